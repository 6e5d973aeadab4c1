#pragma once
// The app's one connection to the session daemon. It finds the daemon's socket in the support folder,
// starts the daemon detached when asked and nothing answers, reads frames on a thread of its own (output
// goes straight to the tab's sink there, every other frame to the main thread) and writes on another.
// It never reconnects by itself.
//
// Starting the daemon waits on a thread of its own for the daemon to say it listens; connectAsync() returns
// at once and reports on the main thread, connect() waits for the same start. One start at a time: whoever
// asks meanwhile joins it.
//
// A connection lives in a shared object that owns the descriptor: the read thread, the write thread and
// the client each hold it, so the descriptor is closed only when none of them can still use its number.

#include "Corvalune/base/MainQueue.hpp"
#include "Corvalune/terminal/DaemonLink.hpp"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvalune::app {

class TermClient : public DaemonLink, public std::enable_shared_from_this<TermClient> {
public:
    struct Options {
        // Empty: the support folder's socket, computed on every use.
        std::string socketPath;
        // Empty: <prefix>/libexec/corvalune-terminal/corvalune-termd of this program's tree (AppLocation).
        std::string helperPath;
        int attempts = 40;
        std::chrono::milliseconds attemptDelay{50};
    };

    static TermClient& shared();
    static std::shared_ptr<TermClient> make(std::shared_ptr<MainQueue> main, Options options);
    ~TermClient() override;

    bool connect(bool start) override;
    Connecting connectAsync(bool start, ConnectDone done) override;
    bool isConnected() const override;
    // A start of the daemon is under way: launched, and not yet listening or given up.
    bool isStarting() const;
    void send(const Frame& frame) override;
    void disconnect() override;
    // Waits until every frame queued so far has been written to the socket and the daemon has admitted
    // the connection (it answered), at most `limit`. False when the time ran out, the connection broke
    // first, or there is no connection. Any thread but the writer.
    bool flush(std::chrono::milliseconds limit);
    void setSink(const Uuid& session, OutputSink sink) override;
    void removeSink(const Uuid& session) override;

    // The connected socket's descriptor, −1 when not connected.
    int fd() const;

    // $XDG_DATA_HOME/Corvalune Terminal (~/.local/share when unset), created with mode 0700.
    static std::string supportFolder();
    // The support folder's termd-v3.sock.
    static std::string socketPath();
    // Where the daemon is installed relative to this program.
    static std::string helperPath();

    // The longest socket path that fits the address with its terminating zero.
    static constexpr std::size_t maxPathLength = 103;

    struct Connection;
    struct Start;

private:
    TermClient(std::shared_ptr<MainQueue> main, Options options);

    std::optional<int> open(const std::string& path) const;
    // Connects when the socket answers, else begins a start (with `start`) or joins the one under way.
    // `done` is kept for a pending start only; `joined` receives that start.
    Connecting begin(bool start, ConnectDone done, std::shared_ptr<Start>* joined);
    // The start's own thread: launches the daemon, waits for its word and connects.
    static void runStart(std::weak_ptr<TermClient> weak, std::shared_ptr<Start> start, std::string path);
    void endStart(const std::shared_ptr<Start>& start, bool connected);
    // Starts the helper; with `readyFd`, also the read end of the pipe it reports listening on (-1 without).
    bool launchHelper(const std::string& socket, int* readyFd = nullptr) const;
    void attach(int fd);
    static void readLoop(std::weak_ptr<TermClient> client, std::shared_ptr<Connection> connection);
    void deliver(Frame frame);
    void lostConnection(const std::shared_ptr<Connection>& connection);
    std::string resolvedSocketPath() const;
    std::string resolvedHelperPath() const;

    std::shared_ptr<MainQueue> main_;
    Options options_;
    mutable std::mutex lock_;
    // Held while a connect looks at the socket and decides, so two threads asking at once make one
    // connection or one start.
    std::mutex connecting_;
    // The start under way, if any (under lock_); startEnded_ tells connect() waiting on it.
    std::shared_ptr<Start> starting_;
    std::condition_variable startEnded_;
    std::shared_ptr<Connection> connection_;
    // Where the latest frame was queued; flush() waits on it even after the connection broke.
    std::shared_ptr<Connection> lastSent_;
    std::map<Uuid, OutputSink> sinks_;
};

} // namespace corvalune::app
