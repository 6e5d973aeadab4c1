#pragma once
// The staged daemon as a real process for integration tests, and clients that speak frames to it.
//
// TermdProcess builds a private install tree (<root>/libexec/corvalune-terminal/corvalune-termd copied from the
// stage, <root>/bin/corvalune-terminal a test client signed as the app) and a private HOME, starts the
// daemon there with a clean environment and CORVALUNE_VERBOSE=1, and captures its standard error (the log,
// one "[INFO] message" line each). The log is kept, and its path printed, when the test failed.
//
// FrameClient connects through a client program (by default the signed one, so the daemon admits it) and
// then talks frames through it: the program keeps the connection and relays, since the daemon refuses a
// connection that another process also holds. Every wait has a timeout; nothing asserts on time.

#include "platform/UserFolders.hpp"
#include "protocol/Records.hpp"
#include "protocol/TermProtocol.hpp"

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvalune::test {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

class TermdProcess {
public:
    TermdProcess();
    ~TermdProcess();
    TermdProcess(const TermdProcess&) = delete;
    TermdProcess& operator=(const TermdProcess&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path home() const { return root_ / "home"; }
    // The daemon is started with XDG_DATA_HOME=<home>/.local/share.
    std::filesystem::path supportFolder() const { return home() / ".local/share" / UserFolders::supportFolderName; }
    std::filesystem::path socketPath() const { return supportFolder() / TermProtocol::socketName(); }
    std::filesystem::path daemonPath() const { return root_ / "libexec/corvalune-terminal/corvalune-termd"; }
    // The test client signed as the app, where the caller check expects the app.
    std::filesystem::path clientPath() const { return root_ / "bin/corvalune-terminal"; }
    std::filesystem::path logPath() const { return logPath_; }

    // Starts the daemon with `--socket <socketPath()>` (or the given arguments) and waits until it logs
    // that it listens. False when it did not.
    bool start(Millis timeout = 10s);
    // Starts with exactly these arguments and does not wait.
    void launch(const std::vector<std::string>& arguments);
    // Starts with these arguments and waits for the exit code; -1 when it did not end in time.
    int runToExit(const std::vector<std::string>& arguments, Millis timeout = 10s);

    pid_t pid() const { return pid_; }
    bool running();
    // The exit code once the process ended (a signal gives 128 + its number); none after the timeout.
    std::optional<int> waitForExit(Millis timeout);
    void kill();

    // For a daemon started with CORVALUNE_TEST_CLOCK_STEP=<seconds> in daemonEnvironment, whose clock
    // stands still: moves it on by one step and waits until the daemon says its housekeeping ran with the
    // new time. False when it did not (it may have ended in that housekeeping).
    bool stepClock(Millis timeout = 10s);

    std::string log() const;
    bool waitForLog(const std::string& text, Millis timeout = 5s) const;
    // How many lines of the log contain the text.
    int countLog(const std::string& text) const;

    // More entries for the daemon's own environment ("NAME=value"), used by the next launch.
    std::vector<std::string> daemonEnvironment;
    // A program the daemon runs under, its arguments first (the daemon's command line is appended); used by
    // the next launch. pid() is then that program's.
    std::vector<std::string> wrapper;
    // Another user to run the daemon as (the test must be root): the whole tree is given to that user at
    // the next launch, as an ordinary user's daemon runs among files of its own.
    std::optional<std::pair<uid_t, gid_t>> user;

    // Environment entries every shell the tests create receives ("HOME=…", "PATH=…", …).
    std::vector<std::string> shellEnvironment() const;

private:
    std::filesystem::path root_;
    std::filesystem::path logPath_;
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
    int runs_ = 0;
};

// Writes all the bytes to a socket, waiting briefly whenever it is full; false when the connection failed.
bool sendAll(int fd, ByteView bytes);

// Another user to run a client program as (the test must be root). The program starts in `directory`,
// entered while still root, so a socket path relative to it needs no right on the folders above.
struct ClientUser {
    uid_t uid;
    gid_t gid;
    std::filesystem::path directory;
};

// How a client program is started beyond its path: programs it runs under (their arguments first, the
// client's path and socket appended), more environment entries ("NAME=value") and arguments after the socket.
struct ClientLaunch {
    std::vector<std::string> wrapper;
    std::vector<std::string> environment;
    std::vector<std::string> arguments;
};

class FrameClient {
public:
    // Connects to `socket` through `program` (see TermdTestClient.cpp), run by this user or by `user`.
    FrameClient(const std::filesystem::path& program, const std::filesystem::path& socket,
                const std::optional<ClientUser>& user = std::nullopt, const ClientLaunch& launch = {});
    // Connects to the daemon as the app.
    explicit FrameClient(const TermdProcess& daemon) : FrameClient(daemon.clientPath(), daemon.socketPath()) {}
    ~FrameClient();
    FrameClient(const FrameClient&) = delete;
    FrameClient& operator=(const FrameClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool send(const TermProtocol::Frame& frame);
    bool sendRaw(ByteView bytes);
    template <class T>
    bool send(TermProtocol::Kind kind, const Uuid& session, const T& record)
    {
        return send(TermProtocol::makeFrame(kind, session, record));
    }

    // The next frame, or none when the timeout passes or the stream ended.
    std::optional<TermProtocol::Frame> next(Millis timeout = 5s);
    // The first frame that matches, skipping others (they are kept in `skipped`).
    std::optional<TermProtocol::Frame> waitFor(const std::function<bool(const TermProtocol::Frame&)>& match,
                                               Millis timeout = 5s);
    std::optional<TermProtocol::Frame> waitFor(TermProtocol::Kind kind, Millis timeout = 5s);
    std::optional<TermProtocol::Frame> waitFor(TermProtocol::Kind kind, const Uuid& session, Millis timeout = 5s);
    // Collects `output` of a session until the text appears; false after the timeout.
    bool waitForOutput(const Uuid& session, const std::string& text, Millis timeout = 5s);
    // Output of a session collected so far by waitForOutput and by skipping.
    std::string& outputOf(const Uuid& session);
    // True when the daemon closed the connection (end of stream) within the timeout.
    bool waitForClose(Millis timeout = 5s);
    // No frame at all during `quiet`.
    bool silentFor(Millis quiet);

    // hello → welcome (and remoteStatus for the app); the welcome record, or none.
    std::optional<TermProtocol::Welcome> hello();
    // create with /bin/sh (or the given program) in HOME; waits for the sizeOwner that answers it.
    bool create(const Uuid& session, const TermdProcess& daemon, int cols = 80, int rows = 24,
                const std::string& executable = "/bin/sh", const std::vector<std::string>& extraEnvironment = {});
    bool typeText(const Uuid& session, const std::string& text);

    void close();

    std::vector<TermProtocol::Frame> skipped;

private:
    bool fill(Millis timeout);
    void noteOutput(const TermProtocol::Frame& frame);

    int fd_ = -1;
    int channel_ = -1;
    pid_t relay_ = -1;
    bool ended_ = false;
    TermProtocol::FrameReader reader_;
    Bytes buffer_;
    std::vector<std::pair<Uuid, std::string>> outputs_;
};

// A copy of the test client signed with another identifier, or left unsigned, at a path of the caller's.
bool stageClientCopy(const std::filesystem::path& to, const std::optional<std::string>& identifier);

// A fresh random session identifier.
Uuid newSession();

} // namespace corvalune::test
