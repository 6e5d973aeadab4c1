#include "termd/Daemon.hpp"

#include "platform/Log.hpp"
#include "termd/Failure.hpp"
#include "termd/Session.hpp"

#include <algorithm>

// The peer table and the session table: who is registered, what each is told, and who owns a session's size.

namespace corvalune::termd {

using TermProtocol::Frame;
using TermProtocol::Kind;

namespace {

// Keys come a few times a second while someone types; a second covers the gaps between them.
constexpr double typingGap = 1.0;

} // namespace

// MARK: the peer table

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
        peer->forgetOutput(session.id);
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

// While keys are typed in another tab, output the app has read but its view has not taken yet waits ahead of
// nothing in the socket, but it is what the flood's view works through before the next slice: it counts, so a
// flood's shell is held to what the view shows, and the socket stays clear for the echoes. Otherwise only what
// is on its way counts, and the app's own cap holds a flood back.
std::size_t Daemon::unread(const Peer& peer, const Uuid& id) const
{
    return typingElsewhere(id) ? peer.unshownOutput(id) : peer.queuedOutput(id);
}

std::size_t Daemon::attachedBacklog(const Uuid& id) const
{
    std::size_t most = 0;
    for (const auto& peer : peers_) {
        if (peer->isAuthorized() && peer->attached.contains(id)) most = std::max(most, unread(*peer, id));
    }
    return most;
}

bool Daemon::watchBacklog(const Uuid& id, std::size_t above)
{
    const bool typing = typingElsewhere(id);
    bool all = true;
    for (const auto& peer : peers_) {
        if (peer->isAuthorized() && peer->attached.contains(id) && unread(*peer, id) > above) {
            // A client that tells what it took says so with `taken` (see outputTaken).
            all = (peer->watchBacklog() || (typing && peer->tellsTaken())) && all;
        }
    }
    return all;
}

void Daemon::outputTaken(const TermProtocol::Frame& frame, Peer& peer)
{
    if (!peer.attached.contains(frame.session)) return;
    auto taken = TermProtocol::decode<TermProtocol::Taken>(frame.payload);
    if (!taken) return;
    peer.outputTaken(frame.session, static_cast<std::uint64_t>(taken->bytes));
    if (auto held = session(frame.session)) held->backlogEased();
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
} // namespace corvalune::termd
