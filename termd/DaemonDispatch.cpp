/*
 * Takes one frame at a time from a peer and decides whether that peer may ask for it, then runs
 * the matching request. Requests look their session up by the frame's id and do nothing or answer
 * `exited` when it is gone. Tabs asked for by a phone are passed to a local app, whose own create
 * frame then starts the session. The size requests share one scheme: a session has one owner whose
 * size applies, while `sizes` remembers what the other attached peers want and `claims` marks
 * those still to take over.
 */
#include "termd/Daemon.hpp"

#include "platform/Log.hpp"
#include "termd/Failure.hpp"
#include "termd/PtyProcess.hpp"
#include "termd/Session.hpp"

#include <unistd.h>

#include <algorithm>

// The one frame dispatcher, for app and phone peers alike, and the requests it serves.

namespace corvalune::termd {

using TermProtocol::Frame;
using TermProtocol::Kind;

namespace {

// A phone's request for a new tab counts as open this long.
constexpr double phoneRequestWindow = 10.0;
constexpr std::size_t maxOpenPhoneRequests = 4;
// Running sessions and pending phone requests count together, and only phone requests are held to
// it: with 28 sessions and 2 requests pending, the next is refused.
constexpr std::size_t maxTabsAndRequests = 30;

} // namespace

void Daemon::handle(const Frame& frame, const std::shared_ptr<Peer>& peer)
{
    if (!peer || !isRegistered(*peer)) return;
    if (peer->isRemote() && !peer->isAuthorized()) {
        // Until a phone is authorized, its frames all end here and none reaches the switch below.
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
    case Kind::taken: outputTaken(frame, *peer); break;
    case Kind::close:
        // The session stays in the table until `ended` removes it and tells the peers.
        if (auto found = session(frame.session)) found->hangUp();
        break;
    case Kind::list: peer->send(sessionsFrame()); break;
    case Kind::closeAll: closeAll(); break;
    case Kind::seen:
        // Only `done` is cleared, so a `seen` that arrives after the agent has started again
        // leaves its new state alone.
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
    // When the app is answering a phone's request, the id is the one the phone chose; the request
    // is met and frees its slot.
    phoneOpens_.erase(id);
    auto env = environment(request->environment, id);
    std::shared_ptr<PtyRunner> runner =
        runnerFactory_ ? runnerFactory_() : std::static_pointer_cast<PtyRunner>(std::make_shared<PtyProcess>(context_));
    auto session = Session::make(id, request->size, *this, std::move(runner), ++sessionSerial_);
    // Goes into the table before `start`, because `ended` ignores a session it can't find there
    // and peers would never hear of its exit.
    sessions_[id] = session;
    peer->attached.insert(id);
    peer->sizes[id] = session->size;
    makeOwner(*session, peer);
    session->start(request->executable, request->argv0, env, request->directory);
    idleSince_.reset();
    Log::info(Failure::tab(id) + ": session started");
    Frame list = sessionsFrame();
    // The creator is skipped, as it supplied the id itself.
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
    // Expired requests go first, so that an app that never answered doesn't use up the slots: one
    // made at 100.0 is gone at 110.0.
    std::erase_if(phoneOpens_, [&](const auto& entry) { return time - entry.second >= phoneRequestWindow; });
    // A refusal looks to the phone like a tab that ended without an exit code.
    Frame refused = TermProtocol::makeFrame(Kind::exited, id, TermProtocol::Exit{});
    auto apps = localPeers();
    if (apps.empty() || phoneOpens_.contains(id)) {
        peer->send(refused);
        return;
    }
    if (phoneOpens_.size() + sessions_.size() < maxTabsAndRequests && phoneOpens_.size() < maxOpenPhoneRequests) {
        phoneOpens_[id] = time;
        // Only the longest connected app is asked; sending to all of them would have several try
        // to create the same id.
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
    // Marks where the replayed output stops, so this has to follow it directly.
    peer->send(Frame(Kind::replayDone, id));
    if (auto size = TermProtocol::decode<TermProtocol::Size>(frame.payload)) {
        found->resize(*size, true);
        // Records the size the session settled on, not the one requested.
        peer->sizes[id] = found->size;
        makeOwner(*found, peer);
    } else {
        // Attached without a size: the peer's first resize will make it the owner.
        peer->claims.insert(id);
    }
    // Sent last, once size and ownership are settled, so the peer gets the final values.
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
    // Typing takes the session over. If the app holds it at 120x40 and a phone that recorded 50x30
    // types, the session shrinks to 50x30 before the key is written. Input that isn't typed is
    // passed on without changing the owner.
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
    // The erase uses the claim up, so it takes ownership once; later resizes from a non-owner only
    // record a size.
    if (peer->claims.erase(found->id) > 0) makeOwner(*found, peer);
    if (!found->owner.lock()) makeOwner(*found, peer);
    if (found->isOwner(*peer)) {
        found->resize(*size, false);
        peer->sizes[found->id] = found->size;
    } else {
        // Kept for later: it is applied when this peer types or focuses, or inherits the session
        // in `drop`.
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
    // A claim left behind would let a later plain resize take the session back from another owner.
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
    // `remotePeers` returns a separate list, so `drop` can erase from `peers_` during the loop.
    for (const auto& peer : remotePeers()) {
        if (peer->phoneId() == request->phoneId) drop(*peer);
    }
    if (phones) phones->publishStatus();
}
} // namespace corvalune::termd
