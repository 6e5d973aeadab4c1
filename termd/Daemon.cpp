#include "termd/Daemon.hpp"

#include "platform/Log.hpp"
#include "platform/ProgramNames.hpp"
#include "termd/AgentHooks.hpp"
#include "termd/Caller.hpp"
#include "termd/Failure.hpp"
#include "termd/LocalPeer.hpp"
#include "termd/PtyProcess.hpp"
#include "termd/Session.hpp"
#include "termd/SocketFiles.hpp"

#include "termd/TranscriptTitle.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace corvalune::termd {

using TermProtocol::Frame;
using TermProtocol::Kind;

namespace {

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A phone's request for a new tab counts as open this long.
constexpr double phoneRequestWindow = 10.0;
constexpr std::size_t maxOpenPhoneRequests = 4;
constexpr std::size_t maxTabsAndRequests = 30;
// Silence after which a working agent counts as idle.
constexpr double agentSilence = 10.0;
// After closeAll, the process ends at the latest this long after.
constexpr double closeAllDeadline = 3.0;
// Keys come a few times a second while someone types; a second covers the gaps between them.
constexpr double typingGap = 1.0;

} // namespace

Daemon::Daemon(boost::asio::io_context& context, std::string path, std::string supportFolder)
    : context_(context), path_(std::move(path)), supportFolder_(std::move(supportFolder)),
      refusals_("refused a local client that is not Corvalune", [this] { return now(); })
{
    clock_ = steadySeconds;
    scheduler_ = [this](double seconds, std::function<void()> job) {
        auto timer = std::make_shared<boost::asio::steady_timer>(context_);
        timer->expires_after(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)));
        timer->async_wait([timer, job = std::move(job)](const boost::system::error_code& error) {
            if (!error) job();
        });
    };
    exit_ = [](int code) {
        std::fflush(stderr);
        _exit(code);
    };
    callerCheck_ = [](int fd) { return Caller::isCorvalune(fd); };
    idleSince_ = clock_();
}

Daemon::~Daemon()
{
    if (instanceLock_ >= 0) ::close(instanceLock_);
}

// MARK: start-up and the socket server

void Daemon::run()
{
    if (!listen()) {
        exitProcess(1);
        return;
    }
    if (onListening) onListening();
    AgentHooks::start(shared_from_this());
    // Housekeeping: first 1 s after start, then every second at fixed deadlines.
    tickTimer_ = std::make_unique<boost::asio::steady_timer>(context_);
    auto first = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    scheduleTick(first);
    Log::infof("termd %d listening", static_cast<int>(getpid()));
}

void Daemon::scheduleTick(std::chrono::steady_clock::time_point deadline)
{
    tickTimer_->expires_at(deadline);
    std::weak_ptr<Daemon> weak = weak_from_this();
    tickTimer_->async_wait([weak, deadline](const boost::system::error_code& error) {
        auto self = weak.lock();
        if (!self || error) return;
        self->tick();
        // After a stall (a suspended machine), carry on from now instead of catching up tick by tick.
        auto next = deadline + std::chrono::seconds(1);
        auto current = std::chrono::steady_clock::now();
        if (next < current) next = current + std::chrono::seconds(1);
        self->scheduleTick(next);
    });
}

bool Daemon::listen()
{
    if (auto address = unixAddress(path_)) {
        // Two daemons started together must not both serve: the lock decides, and is held until exit.
        std::string lockPath = path_ + ".lock";
        int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock >= 0) {
            if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
                ::close(lock);
                Log::info("another termd is running; exiting");
                exitProcess(0);
                return false;
            }
            instanceLock_ = lock;
        }
        int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe >= 0) {
            int connected = connect(probe, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un));
            ::close(probe);
            if (connected == 0) {
                Log::info("another termd is running; exiting");
                exitProcess(0);
                return false;
            }
        }
    }
    auto fd = makeUnixListener(path_);
    if (!fd) {
        const int error = errno;
        Failure::report("local socket", "could not listen: errno " + std::to_string(error), Failure::fromErrno(error));
        return false;
    }
    listener_ = *fd;
    struct stat bound {};
    if (lstat(path_.c_str(), &bound) == 0) boundSocket_ = std::make_pair(bound.st_dev, bound.st_ino);
    acceptSource_ = std::make_unique<boost::asio::posix::stream_descriptor>(context_, listener_);
    watchListener();
    return true;
}

void Daemon::watchListener()
{
    if (!acceptSource_) return;
    std::weak_ptr<Daemon> weak = weak_from_this();
    acceptSource_->async_wait(boost::asio::posix::stream_descriptor::wait_read,
                              [weak](const boost::system::error_code& error) {
                                  auto self = weak.lock();
                                  if (!self) return;
                                  if (error) {
                                      Failure::report("local socket", "waiting for clients", error);
                                      return;
                                  }
                                  self->acceptAll();
                                  if (!self->acceptPaused_) self->watchListener();
                              });
}

void Daemon::acceptAll()
{
    if (listener_ < 0) return;
    for (;;) {
        int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            admit(fd);
            continue;
        }
        const int error = errno;
        if (error == EINTR || error == ECONNABORTED) continue;
        if (error == EMFILE || error == ENFILE) {
            // Out of descriptors: the connection stays queued; look again a little later instead of spinning.
            if (!acceptPaused_) {
                Failure::report("local socket", "accept", Failure::fromErrno(error));
                acceptPaused_ = true;
                std::weak_ptr<Daemon> weak = weak_from_this();
                after(0.1, [weak] {
                    if (auto self = weak.lock()) {
                        self->acceptPaused_ = false;
                        self->watchListener();
                    }
                });
            }
            return;
        }
        if (error != EAGAIN) Failure::report("local socket", "accept", Failure::fromErrno(error));
        return;
    }
}

void Daemon::admit(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != getuid()) {
        ::close(fd);
        return;
    }
    if (!callerCheck_(fd)) {
        refusals_.note();
        ::close(fd);
        return;
    }
    auto peer = std::make_shared<LocalPeer>(fd, *this);
    peers_.push_back(peer);
    idleSince_.reset();
    peer->start();
}

void Daemon::refuse(Peer& peer)
{
    if (!isRegistered(peer)) return;
    refusals_.note();
    drop(peer);
}

void Daemon::add(std::shared_ptr<Peer> peer)
{
    if (!peer || isRegistered(*peer)) return;
    peers_.push_back(std::move(peer));
    idleSince_.reset();
}

bool Daemon::isRegistered(const Peer& peer) const
{
    return std::any_of(peers_.begin(), peers_.end(), [&](const auto& p) { return p.get() == &peer; });
}

void Daemon::drop(Peer& peer)
{
    auto it = std::find_if(peers_.begin(), peers_.end(), [&](const auto& p) { return p.get() == &peer; });
    if (it == peers_.end()) return;
    std::shared_ptr<Peer> dropped = *it;
    peers_.erase(it);
    dropped->close();

    // Hand each session it owned to the first other attached peer that has asked for a size.
    for (const auto& session : orderedSessions()) {
        if (!session->isOwner(*dropped)) continue;
        session->owner.reset();
        announceSize(*session);
        for (const auto& candidate : std::vector(peers_)) {
            if (!isRegistered(*candidate) || !candidate->attached.contains(session->id)) continue;
            auto recorded = candidate->sizes.find(session->id);
            if (recorded == candidate->sizes.end()) continue;
            TermProtocol::Size size = recorded->second;
            makeOwner(*session, candidate);
            session->resize(size, true);
            break;
        }
    }
    if (dropped->isRemote()) {
        if (auto* phones = remote()) phones->peerLeft(dropped);
    }
}

std::vector<std::shared_ptr<Peer>> Daemon::localPeers() const
{
    std::vector<std::shared_ptr<Peer>> out;
    for (const auto& p : peers_) {
        if (!p->isRemote()) out.push_back(p);
    }
    return out;
}

std::vector<std::shared_ptr<Peer>> Daemon::remotePeers() const
{
    std::vector<std::shared_ptr<Peer>> out;
    for (const auto& p : peers_) {
        if (p->isRemote()) out.push_back(p);
    }
    return out;
}

PhoneAccess* Daemon::remote()
{
    if (!remote_ && phoneAccessFactory_) {
        auto factory = std::move(phoneAccessFactory_);
        phoneAccessFactory_ = nullptr;
        remote_ = factory(*this);
    }
    return remote_.get();
}

void Daemon::exitProcess(int code)
{
    if (remote_) remote_->stop();
    exit_(code);
}

// MARK: talking to peers

void Daemon::broadcast(const Frame& frame, std::optional<Uuid> toAttached)
{
    // A send can drop a peer: walk a copy and skip whoever left meanwhile.
    for (const auto& peer : std::vector(peers_)) {
        if (!peer->isAuthorized() || !isRegistered(*peer)) continue;
        if (toAttached && !peer->attached.contains(*toAttached)) continue;
        peer->send(frame);
    }
}

void Daemon::broadcastOutput(const Uuid& id, std::span<const ByteView> parts)
{
    for (const auto& peer : std::vector(peers_)) {
        if (!peer->isAuthorized() || !isRegistered(*peer) || !peer->attached.contains(id)) continue;
        peer->sendOutput(id, parts);
    }
}

void Daemon::announceSize(Session& session)
{
    for (const auto& peer : std::vector(peers_)) {
        if (!peer->isAuthorized() || !isRegistered(*peer) || !peer->attached.contains(session.id)) continue;
        TermProtocol::SizeOwner record{session.size.cols, session.size.rows, session.isOwner(*peer)};
        peer->send(TermProtocol::makeFrame(Kind::sizeOwner, session.id, record));
    }
}

void Daemon::makeOwner(Session& session, const std::shared_ptr<Peer>& peer)
{
    auto previous = session.owner.lock();
    session.owner = peer;
    if (previous != peer) announceSize(session);
}

void Daemon::setAgent(const AgentState& state, Session& session)
{
    if (session.agent == state) return;
    session.agent = state;
    session.lastOutput = now();
    broadcast(TermProtocol::makeFrame(Kind::agentState, session.id, state.wire()));
}

void Daemon::setAgent(const Uuid& id, const AgentState& state)
{
    if (auto found = session(id)) setAgent(state, *found);
}

void Daemon::sendInfo(Session& session)
{
    broadcast(TermProtocol::makeFrame(Kind::info, session.id, session.processInfo()));
}

void Daemon::ended(Session& session, std::optional<std::int32_t> code)
{
    auto it = sessions_.find(session.id);
    if (it == sessions_.end() || it->second.get() != &session) return;
    std::shared_ptr<Session> keep = it->second;
    sessions_.erase(it);
    broadcast(TermProtocol::makeFrame(Kind::exited, session.id, TermProtocol::Exit{code}));
    for (const auto& peer : peers_) {
        peer->attached.erase(session.id);
        peer->claims.erase(session.id);
        peer->sizes.erase(session.id);
    }
    Log::info(Failure::tab(session.id) + ": session ended");
    if (exiting_ && sessions_.empty()) exitProcess(0);
}

std::vector<std::string> Daemon::environment(const std::vector<std::string>& base, const Uuid& id) const
{
    std::vector<std::string> out;
    out.reserve(base.size() + 2);
    for (const auto& entry : base) {
        if (entry.starts_with("CORVALUNE_TAB=") || entry.starts_with("CORVALUNE_AGENT_SOCKET=")) continue;
        out.push_back(entry);
    }
    out.push_back("CORVALUNE_TAB=" + id.string());
    if (agentSocket_) out.push_back("CORVALUNE_AGENT_SOCKET=" + *agentSocket_);
    return out;
}

std::vector<std::shared_ptr<Session>> Daemon::orderedSessions() const
{
    std::vector<std::shared_ptr<Session>> out;
    out.reserve(sessions_.size());
    for (const auto& [id, session] : sessions_) out.push_back(session);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a->created != b->created) return a->created < b->created;
        return a->serial < b->serial;
    });
    return out;
}

std::shared_ptr<Session> Daemon::session(const Uuid& id) const
{
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second;
}

std::size_t Daemon::attachedBacklog(const Uuid& id) const
{
    std::size_t most = 0;
    for (const auto& peer : peers_) {
        if (peer->isAuthorized() && peer->attached.contains(id)) most = std::max(most, peer->queuedOutput(id));
    }
    return most;
}

bool Daemon::watchBacklog(const Uuid& id, std::size_t above)
{
    bool all = true;
    for (const auto& peer : peers_) {
        if (peer->isAuthorized() && peer->attached.contains(id) && peer->queuedOutput(id) > above) {
            all = peer->watchBacklog() && all;
        }
    }
    return all;
}

void Daemon::backlogEased()
{
    std::vector<std::shared_ptr<Session>> held;
    for (const auto& [id, session] : sessions_) held.push_back(session);
    for (const auto& session : held) session->backlogEased();
}

void Daemon::keyTyped(const Session& session)
{
    const double at = now();
    const bool started = lastKeyTab_ != session.id || at - lastKeyAt_ >= typingGap;
    lastKeyTab_ = session.id;
    lastKeyAt_ = at;
    if (!started) return;
    // Output already unread stays ahead of this key's echo; what the other tabs read next is bounded.
    for (const auto& [id, other] : sessions_) {
        if (id != session.id) other->typingStarted();
    }
}

bool Daemon::typingElsewhere(const Uuid& id) const
{
    return lastKeyTab_ && *lastKeyTab_ != id && now() - lastKeyAt_ < typingGap;
}

Frame Daemon::sessionsFrame() const
{
    std::vector<TermProtocol::SessionInfo> list;
    for (const auto& session : orderedSessions()) list.push_back(session->info());
    return Frame(Kind::sessions, TermProtocol::noSession, TermProtocol::encode(list));
}

// MARK: housekeeping

void Daemon::tick()
{
    for (const auto& session : orderedSessions()) {
        if (this->session(session->id) != session) continue;
        std::int32_t foreground = session->foregroundPid();
        bool changed = session->refreshProcess();
        if (changed || foreground != session->lastForeground) {
            session->lastForeground = foreground;
            sendInfo(*session);
        }
        if (session->agent.kind() != AgentState::Kind::none) {
            std::string name = session->program ? ProgramNames::cleanProgramName(*session->program) : std::string();
            if (name.empty() || ProgramNames::shells().contains(name)) {
                // A shell is in the foreground again: the agent has left.
                setAgent(AgentState::none(), *session);
            } else if (session->agent.kind() == AgentState::Kind::working &&
                       now() - session->lastOutput > agentSilence) {
                setAgent(AgentState::idle(), *session);
            }
        }
        if (session->agent.kind() == AgentState::Kind::none) {
            if (session->transcript) {
                session->transcript.reset();
                sendInfo(*session);
            }
        } else if (session->transcript && session->transcript->refresh()) {
            sendInfo(*session);
        }
    }
    if (auto* phones = remote()) phones->tick();
    refusals_.flush();
    idleCheck();
}

void Daemon::refreshTitle(Session& session)
{
    if (session.transcript && session.transcript->refresh()) sendInfo(session);
}

bool Daemon::connectionWaiting() const
{
    if (listener_ < 0) return false;
    pollfd watch{listener_, POLLIN, 0};
    return poll(&watch, 1, 0) > 0 && (watch.revents & POLLIN);
}

void Daemon::idleCheck()
{
    if (!sessions_.empty() || !peers_.empty()) {
        idleSince_.reset();
        return;
    }
    if (!idleSince_) {
        idleSince_ = now();
        return;
    }
    if (now() - *idleSince_ <= idleExit) return;
    // A client whose connect already completed is served, not abandoned.
    if (connectionWaiting()) {
        acceptAll();
        if (!peers_.empty()) {
            idleSince_.reset();
            return;
        }
    }
    Log::info("idle; exiting");
    removeOwnSocket();
    exitProcess(0);
}

void Daemon::removeOwnSocket()
{
    struct stat current {};
    if (!boundSocket_ || lstat(path_.c_str(), &current) != 0 || !S_ISSOCK(current.st_mode)) return;
    // Another daemon may have bound the path since; its socket is not ours to remove.
    if (current.st_dev != boundSocket_->first || current.st_ino != boundSocket_->second) return;
    unlink(path_.c_str());
}

void Daemon::closeAll()
{
    Log::info("closing every session");
    exiting_ = true;
    for (const auto& session : orderedSessions()) session->hangUp();
    std::weak_ptr<Daemon> weak = weak_from_this();
    after(closeAllDeadline, [weak] {
        if (auto self = weak.lock()) self->exitProcess(0);
    });
    if (sessions_.empty()) exitProcess(0);
}

// MARK: the dispatcher

void Daemon::handle(const Frame& frame, const std::shared_ptr<Peer>& peer)
{
    if (!peer || !isRegistered(*peer)) return;
    if (peer->isRemote() && !peer->isAuthorized()) {
        if (auto* phones = remote()) phones->handleUnauthorized(frame, peer);
        return;
    }
    if (peer->isRemote() && TermProtocol::isAppOnly(frame.kind)) return;

    switch (frame.kind) {
    case Kind::hello: {
        peer->send(TermProtocol::makeFrame(Kind::welcome, TermProtocol::noSession,
                                           TermProtocol::Welcome{TermProtocol::version, getpid()}));
        if (!peer->isRemote()) {
            auto* phones = remote();
            TermProtocol::RemoteStatus status = phones ? phones->status() : TermProtocol::RemoteStatus{};
            peer->send(TermProtocol::makeFrame(Kind::remoteStatus, TermProtocol::noSession, status));
        }
        break;
    }
    case Kind::create:
        if (peer->isRemote()) {
            openTabForPhone(frame, peer);
        } else {
            createSession(frame, peer);
        }
        break;
    case Kind::attach: attach(frame, peer); break;
    case Kind::input: input(frame, peer); break;
    case Kind::resize: resize(frame, peer); break;
    case Kind::focus: focus(frame, peer); break;
    case Kind::close:
        if (auto found = session(frame.session)) found->hangUp();
        break;
    case Kind::list: peer->send(sessionsFrame()); break;
    case Kind::closeAll: closeAll(); break;
    case Kind::seen:
        if (auto found = session(frame.session); found && found->agent.kind() == AgentState::Kind::done) {
            setAgent(AgentState::idle(), *found);
        }
        break;
    case Kind::remoteConfig:
        if (auto config = TermProtocol::decode<TermProtocol::RemoteConfig>(frame.payload)) {
            if (auto* phones = remote()) phones->apply(*config);
        }
        break;
    case Kind::pairDecision:
        if (auto decision = TermProtocol::decode<TermProtocol::PairDecision>(frame.payload)) {
            if (auto* phones = remote()) phones->decide(*decision);
        }
        break;
    case Kind::revoke: revoke(frame); break;
    case Kind::tailnetSignOut:
        if (auto* phones = remote()) phones->tailnetSignOut();
        break;
    default:
        // auth, pairRequest, pairNonce (only before a phone authenticates) and the daemon's own kinds.
        break;
    }
}

void Daemon::createSession(const Frame& frame, const std::shared_ptr<Peer>& peer)
{
    const Uuid& id = frame.session;
    if (id == TermProtocol::noSession || sessions_.contains(id)) return;
    auto request = TermProtocol::decode<TermProtocol::CreateRequest>(frame.payload);
    if (!request) return;
    phoneOpens_.erase(id);
    auto env = environment(request->environment, id);
    std::shared_ptr<PtyRunner> runner =
        runnerFactory_ ? runnerFactory_() : std::static_pointer_cast<PtyRunner>(std::make_shared<PtyProcess>(context_));
    auto session = Session::make(id, request->size, *this, std::move(runner), ++sessionSerial_);
    sessions_[id] = session;
    peer->attached.insert(id);
    peer->sizes[id] = session->size;
    makeOwner(*session, peer);
    session->start(request->executable, request->argv0, env, request->directory);
    idleSince_.reset();
    Log::info(Failure::tab(id) + ": session started");
    Frame list = sessionsFrame();
    for (const auto& other : std::vector(peers_)) {
        if (other == peer || !other->isAuthorized() || !isRegistered(*other)) continue;
        other->send(list);
    }
}

void Daemon::openTabForPhone(const Frame& frame, const std::shared_ptr<Peer>& peer)
{
    const Uuid& id = frame.session;
    if (id == TermProtocol::noSession || sessions_.contains(id)) return;
    double time = now();
    std::erase_if(phoneOpens_, [&](const auto& entry) { return time - entry.second >= phoneRequestWindow; });
    Frame refused = TermProtocol::makeFrame(Kind::exited, id, TermProtocol::Exit{});
    auto apps = localPeers();
    if (apps.empty() || phoneOpens_.contains(id)) {
        peer->send(refused);
        return;
    }
    if (phoneOpens_.size() + sessions_.size() < maxTabsAndRequests && phoneOpens_.size() < maxOpenPhoneRequests) {
        phoneOpens_[id] = time;
        apps.front()->send(Frame(Kind::openTab, id));
        return;
    }
    peer->send(refused);
}

void Daemon::attach(const Frame& frame, const std::shared_ptr<Peer>& peer)
{
    const Uuid& id = frame.session;
    auto found = session(id);
    if (!found) {
        peer->send(TermProtocol::makeFrame(Kind::exited, id, TermProtocol::Exit{}));
        return;
    }
    peer->attached.insert(id);
    peer->sendOutput(id, found->replay.replayParts());
    peer->send(Frame(Kind::replayDone, id));
    if (auto size = TermProtocol::decode<TermProtocol::Size>(frame.payload)) {
        found->resize(*size, true);
        peer->sizes[id] = found->size;
        makeOwner(*found, peer);
    } else {
        peer->claims.insert(id);
    }
    peer->send(TermProtocol::makeFrame(Kind::info, id, found->processInfo()));
    peer->send(TermProtocol::makeFrame(Kind::agentState, id, found->agent.wire()));
    peer->send(TermProtocol::makeFrame(
        Kind::sizeOwner, id, TermProtocol::SizeOwner{found->size.cols, found->size.rows, found->isOwner(*peer)}));
}

void Daemon::input(const Frame& frame, const std::shared_ptr<Peer>& peer)
{
    auto found = session(frame.session);
    if (!found) return;
    const bool typed = TermProtocol::isTyped(frame.payload);
    if (typed && !found->isOwner(*peer)) {
        makeOwner(*found, peer);
        auto recorded = peer->sizes.find(found->id);
        if (recorded != peer->sizes.end() &&
            (recorded->second.cols != found->size.cols || recorded->second.rows != found->size.rows)) {
            found->resize(recorded->second, true);
        }
    }
    found->write(frame.payload);
    if (typed) keyTyped(*found);
    if (found->agent.kind() == AgentState::Kind::needsYou) setAgent(AgentState::working(), *found);
}

void Daemon::resize(const Frame& frame, const std::shared_ptr<Peer>& peer)
{
    auto found = session(frame.session);
    auto size = TermProtocol::decode<TermProtocol::Size>(frame.payload);
    if (!found || !size) return;
    if (peer->claims.erase(found->id) > 0) makeOwner(*found, peer);
    if (!found->owner.lock()) makeOwner(*found, peer);
    if (found->isOwner(*peer)) {
        found->resize(*size, false);
        peer->sizes[found->id] = found->size;
    } else {
        peer->sizes[found->id] = clampedSize(*size);
    }
}

void Daemon::focus(const Frame& frame, const std::shared_ptr<Peer>& peer)
{
    auto found = session(frame.session);
    if (!found) return;
    if (auto size = TermProtocol::decode<TermProtocol::Size>(frame.payload)) {
        peer->sizes[found->id] = clampedSize(*size);
    }
    peer->claims.erase(found->id);
    makeOwner(*found, peer);
    auto recorded = peer->sizes.find(found->id);
    if (recorded != peer->sizes.end() && recorded->second != found->size) found->resize(recorded->second, true);
}

void Daemon::revoke(const Frame& frame)
{
    auto request = TermProtocol::decode<TermProtocol::Revoke>(frame.payload);
    if (!request) return;
    auto* phones = remote();
    if (phones) phones->removePhone(request->phoneId);
    for (const auto& peer : remotePeers()) {
        if (peer->phoneId() == request->phoneId) drop(*peer);
    }
    if (phones) phones->publishStatus();
}

} // namespace corvalune::termd
