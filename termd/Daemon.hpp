#pragma once
// The session daemon: the table of shells and peers, the unix-socket server, the one frame dispatcher and
// the housekeeping tick. Everything here runs on the one io_context thread, the daemon's serial queue.
// Its methods are cut by job: start-up and the socket server in Daemon.cpp, the peer and session tables
// in DaemonPeers.cpp, the housekeeping in DaemonHousekeeping.cpp, the dispatcher in DaemonDispatch.cpp.

#include <utility> // before any Boost header (Boost 1.74 Asio under C++20)

#include "protocol/Records.hpp"
#include "protocol/TermProtocol.hpp"
#include "protocol/Uuid.hpp"
#include "termd/AgentHost.hpp"
#include "termd/AgentState.hpp"
#include "termd/Peer.hpp"
#include "termd/PeerHost.hpp"
#include "termd/PhoneAccess.hpp"
#include "termd/RepeatLog.hpp"
#include "termd/SessionHost.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvalune::termd {

class Session;
class PtyRunner;
class AgentListener;

// Seconds without sessions and peers after which the daemon ends itself.
inline constexpr double idleExit = 20.0;

// The sessions, the peers, the agent hooks and phone access each see the daemon through the narrow
// interface they need.
class Daemon : public std::enable_shared_from_this<Daemon>,
               public SessionHost,
               public AgentHost,
               public PhoneAccessHost {
public:
    // Monotonic seconds; the time rules (idle exit, phone requests, agent silence) read it.
    using Clock = std::function<double()>;
    // Runs a job on the daemon's queue after a delay in seconds.
    using Scheduler = std::function<void(double seconds, std::function<void()> job)>;
    // Ends the process with a code; tests replace it.
    using Exit = std::function<void(int code)>;
    // Makes the pseudo-terminal runner of a new session; tests replace it with a fake.
    using RunnerFactory = std::function<std::shared_ptr<PtyRunner>()>;
    using PhoneAccessFactory = std::function<std::unique_ptr<PhoneAccess>(Daemon&)>;
    // Whether the process at the other end of an accepted socket is the app; tests replace it.
    using CallerCheck = std::function<bool(int fd)>;

    Daemon(boost::asio::io_context& context, std::string path, std::string supportFolder);
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // Listens, starts the housekeeping timer and logs; ends the process with 1 when listening fails.
    void run();
    // Called by run() as soon as the socket listens, before the rest of the start.
    std::function<void()> onListening;
    // Single-instance test (may end the process with 0), then the listener and its accept watch.
    bool listen();
    // Accepts every waiting connection and admits or refuses each.
    void acceptAll();

    // Registers a peer (the phone listener's connections).
    void add(std::shared_ptr<Peer> peer) override;
    // Unregisters and closes a peer and hands its size ownerships on. Nothing when it is not registered.
    void drop(Peer& peer) override;
    void refuse(Peer& peer) override;
    bool isRegistered(const Peer& peer) const override;
    std::vector<std::shared_ptr<Peer>> localPeers() const override;
    std::vector<std::shared_ptr<Peer>> remotePeers() const override;
    // Every registered peer, in registration order.
    std::vector<std::shared_ptr<Peer>> allPeers() const { return peers_; }

    // The one frame dispatcher, for app and phone peers alike.
    void handle(const TermProtocol::Frame& frame, const std::shared_ptr<Peer>& peer) override;

    // A frame to every authorized peer, or only to those attached to `toAttached`.
    void broadcast(const TermProtocol::Frame& frame, std::optional<Uuid> toAttached = std::nullopt) override;
    // A session's raw output to every authorized peer attached to it (see Peer::sendOutput).
    void broadcastOutput(const Uuid& id, std::span<const ByteView> parts) override;
    // Tells every authorized peer attached to the session its size and whether it owns it.
    void announceSize(Session& session) override;
    // Changes a session's agent state and tells every authorized peer.
    void setAgent(const AgentState& state, Session& session) override;
    void setAgent(const Uuid& id, const AgentState& state);
    // Removes a session whose shell has ended and tells every authorized peer.
    void ended(Session& session, std::optional<std::int32_t> code) override;
    // The environment of a new shell: the request's list with the tab and agent-socket variables.
    std::vector<std::string> environment(const std::vector<std::string>& base, const Uuid& id) const;
    // Sessions, oldest first.
    std::vector<std::shared_ptr<Session>> orderedSessions() const;

    // The once-a-second housekeeping.
    void tick();
    // Sends `info` when the session's transcript title changed (after the agent handler set a tracker).
    void refreshTitle(Session& session) override;
    // SIGHUP to every shell; the process ends at the last end or 3 s later.
    void closeAll();

    std::shared_ptr<Session> session(const Uuid& id) const override;
    // The largest amount of the session's own unread output among the authorized peers attached to it.
    std::size_t attachedBacklog(const Uuid& id) const override;
    // Asks the peers attached to a held session that still hold more than `above` of its output to say when
    // their client has read most of it; true when every one of them will.
    bool watchBacklog(const Uuid& id, std::size_t above) override;
    // A peer's client has read most of its backlog: held sessions look again at once.
    void backlogEased() override;
    bool typingElsewhere(const Uuid& id) const override;
    std::size_t sessionCount() const { return sessions_.size(); }

    // The agent-hook socket's path, set only while that socket listens.
    void setAgentSocket(std::optional<std::string> path) override { agentSocket_ = std::move(path); }
    const std::optional<std::string>& agentSocket() const { return agentSocket_; }
    void setAgentListener(std::shared_ptr<AgentListener> listener) override { agents_ = std::move(listener); }

    // The phone access service, made on first use by the installed factory; null without one.
    void setPhoneAccessFactory(PhoneAccessFactory factory) { phoneAccessFactory_ = std::move(factory); }
    PhoneAccess* remote();

    boost::asio::io_context& context() override { return context_; }
    const std::string& path() const { return path_; }
    const std::string& supportFolder() const override { return supportFolder_; }
    double now() const override { return clock_(); }
    void after(double seconds, std::function<void()> job) override { scheduler_(seconds, std::move(job)); }
    // Ends the process: stops phone access, flushes the log, exits.
    void exitProcess(int code);

    // Seams for tests.
    void setClock(Clock clock)
    {
        clock_ = std::move(clock);
        if (idleSince_) idleSince_ = clock_();
    }
    void setScheduler(Scheduler scheduler) { scheduler_ = std::move(scheduler); }
    void setExit(Exit exit) { exit_ = std::move(exit); }
    void setRunnerFactory(RunnerFactory factory) { runnerFactory_ = std::move(factory); }
    void setCallerCheck(CallerCheck check) { callerCheck_ = std::move(check); }
    std::optional<double> idleSince() const { return idleSince_; }
    bool exiting() const { return exiting_; }

private:
    void admit(int fd);
    void watchListener();
    void scheduleTick(std::chrono::steady_clock::time_point deadline);
    void createSession(const TermProtocol::Frame& frame, const std::shared_ptr<Peer>& peer);
    void openTabForPhone(const TermProtocol::Frame& frame, const std::shared_ptr<Peer>& peer);
    void attach(const TermProtocol::Frame& frame, const std::shared_ptr<Peer>& peer);
    void input(const TermProtocol::Frame& frame, const std::shared_ptr<Peer>& peer);
    // A key typed by a person, not a terminal's reply: other tabs' floods go in short passes for a while.
    void keyTyped(const Session& session);
    void resize(const TermProtocol::Frame& frame, const std::shared_ptr<Peer>& peer);
    void focus(const TermProtocol::Frame& frame, const std::shared_ptr<Peer>& peer);
    // The app took some of a tab's output to its view (`taken`): a shell held for it may go on.
    void outputTaken(const TermProtocol::Frame& frame, Peer& peer);
    // What counts as the session's output this peer's client has yet to read (see DaemonPeers.cpp).
    std::size_t unread(const Peer& peer, const Uuid& id) const;
    void revoke(const TermProtocol::Frame& frame);
    void makeOwner(Session& session, const std::shared_ptr<Peer>& peer);
    void sendInfo(Session& session);
    void idleCheck();
    bool connectionWaiting() const;
    void removeOwnSocket();
    TermProtocol::Frame sessionsFrame() const;

    boost::asio::io_context& context_;
    std::unordered_map<Uuid, std::shared_ptr<Session>> sessions_;
    std::vector<std::shared_ptr<Peer>> peers_;
    int listener_ = -1;
    bool acceptPaused_ = false;
    std::unique_ptr<boost::asio::posix::stream_descriptor> acceptSource_;
    std::optional<double> idleSince_;
    bool exiting_ = false;
    std::unique_ptr<boost::asio::steady_timer> tickTimer_;
    std::string path_;
    std::string supportFolder_;
    std::optional<std::string> agentSocket_;
    std::shared_ptr<AgentListener> agents_;
    std::unique_ptr<PhoneAccess> remote_;
    PhoneAccessFactory phoneAccessFactory_;
    std::map<Uuid, double> phoneOpens_;
    // The lock that makes this process the one daemon of its socket path, held until the process ends.
    int instanceLock_ = -1;
    // The socket file this daemon bound, so it never removes another daemon's.
    std::optional<std::pair<dev_t, ino_t>> boundSocket_;
    std::uint64_t sessionSerial_ = 0;
    // The last key typed in any session: where and when.
    std::optional<Uuid> lastKeyTab_;
    double lastKeyAt_ = 0;

    Clock clock_;
    Scheduler scheduler_;
    Exit exit_;
    RunnerFactory runnerFactory_;
    CallerCheck callerCheck_;
    // Any program of the user can connect as often as it likes: the first refusal is logged, later ones
    // are counted into at most one line a minute.
    RepeatLog refusals_;
};

} // namespace corvalune::termd
