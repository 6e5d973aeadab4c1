#pragma once
// One tab as the daemon keeps it: a shell on a pseudo-terminal, the last 2 MiB it printed, what runs in its
// foreground, its agent state and which peer owns its size.
//
// A session ends in two steps: its runner reports the exit (after the last output) or a failed start, then
// Daemon::ended removes it from the table and tells every peer. Nothing keeps it after that.

#include "protocol/Records.hpp"
#include "protocol/Uuid.hpp"
#include "termd/AgentState.hpp"
#include "termd/PtyRunner.hpp"
#include "termd/ReplayBuffer.hpp"

#include <memory>
#include <optional>
#include <string>

namespace corvalune::termd {

class SessionHost;
class Peer;
class TranscriptTitle;

class Session : public std::enable_shared_from_this<Session> {
public:
    // Makes the session and wires its runner's callbacks; the shell is not started yet.
    static std::shared_ptr<Session> make(const Uuid& id, const TermProtocol::Size& size, SessionHost& daemon,
                                         std::shared_ptr<PtyRunner> runner, std::uint64_t serial);

    // Starts the shell: the executable with no arguments, argv[0], environment and folder as given.
    void start(const std::string& executable, const std::string& argv0, const std::vector<std::string>& environment,
               const std::string& directory);
    // Writes input bytes to the shell unchanged.
    void write(ByteView bytes) { process->send(bytes); }
    // SIGHUP now, SIGKILL 2 s later to what still runs.
    void hangUp();
    // Clamps, stores and applies a size; forceRedraw makes a same-size resize reach the program.
    void resize(TermProtocol::Size size, bool forceRedraw);
    // The terminal's foreground group, the shell's pid when it reports none, 0 when the shell has ended.
    std::int32_t foregroundPid() const;
    TermProtocol::SessionInfo info() const;
    TermProtocol::ProcessInfo processInfo() const;
    std::optional<std::string> title() const;
    // Reads the foreground program and folder; true when either changed.
    bool refreshProcess();

    bool isOwner(const Peer& peer) const;
    // A client read much of its backlog: a held shell is let go as soon as its output has drained.
    void backlogEased();
    // Keys began to be typed in another session: this one's passes shrink before its next read.
    void typingStarted() { checkBacklog(0); }

    const Uuid id;
    const TermProtocol::Date created;
    const std::uint64_t serial; // creation order among sessions of equal `created`
    TermProtocol::Size size;
    std::weak_ptr<Peer> owner;
    std::shared_ptr<TranscriptTitle> transcript;
    ReplayBuffer replay;
    std::int32_t lastForeground = 0;
    std::optional<std::string> program;
    std::optional<std::string> directory;
    AgentState agent;
    double lastOutput;
    std::shared_ptr<PtyRunner> process;

private:
    Session(const Uuid& id, const TermProtocol::Size& size, SessionHost& daemon, std::shared_ptr<PtyRunner> runner,
            std::uint64_t serial);
    void dataReceived(ByteView bytes);
    // While the attached clients have much unsent output, the shell's output waits; see Session.cpp.
    void checkBacklog(std::size_t passed);
    // Holds the shell's output until the clients have read down to `low`.
    void hold(std::size_t low);
    void scheduleBacklogCheck();
    // Lets the held output flow again; `drained` false when the hold ran out of time instead.
    void endHold(bool drained);
    void processFailedToStart(const std::string& description);

    SessionHost& daemon_;
    bool outputPaused_ = false;
    std::size_t holdLow_ = 0;
    double pausedAt_ = 0;
    bool watched_ = false; // every client behind has said it tells when it has read its backlog
    double checkDue_ = 0; // when the pending look at the backlog runs; 0 when none is pending
    std::size_t freeFlow_ = 0; // output still let through unheld after a hold that ran out of time
};

// A size with each side clamped to 2...1000.
TermProtocol::Size clampedSize(TermProtocol::Size size);

} // namespace corvalune::termd
