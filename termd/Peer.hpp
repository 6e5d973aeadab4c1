#pragma once
// A connected client of the daemon: the app over the unix socket (LocalPeer) or a phone (RemotePeer).
//
// The daemon owns its peers through shared pointers in its table; sessions name their size owner through a
// weak pointer, so a peer that goes away stops owning. Everything here is touched only on the daemon's
// io_context thread.

#include "protocol/Records.hpp"
#include "protocol/TermProtocol.hpp"
#include "protocol/Uuid.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>

namespace corvalune::termd {

class Peer : public std::enable_shared_from_this<Peer> {
public:
    virtual ~Peer() = default;

    // Sessions whose output, info, agentState and sizeOwner frames this peer receives.
    std::set<Uuid> attached;
    // The size this peer last asked for in each session; used when it becomes the size owner.
    std::map<Uuid, TermProtocol::Size> sizes;
    // Sessions attached without a size: a pending claim that its next resize for that session settles.
    std::set<Uuid> claims;

    // True for phone connections.
    virtual bool isRemote() const = 0;
    // Always true for local peers; a phone becomes authorized when it authenticates.
    virtual bool isAuthorized() const = 0;
    // The paired phone this connection speaks for, once authorized; none for local peers.
    virtual std::optional<Uuid> phoneId() const { return std::nullopt; }
    // How log lines name this peer: the client's process id or the phone's id.
    virtual std::string name() const = 0;

    // Queues one frame to the client. Never blocks; may drop the peer (through Daemon::drop).
    virtual void send(const TermProtocol::Frame& frame) = 0;
    // Ends the connection. Called once per peer by Daemon::drop; a second call does nothing.
    virtual void close() = 0;
    // Queues a session's raw output as `output` frames of at most rawChunkLength bytes, cut from the parts
    // taken together; nothing for no bytes. The default builds frames; a peer may encode in place instead.
    virtual void sendOutput(const Uuid& session, std::span<const ByteView> parts)
    {
        for (ByteView part : parts) countSent(session, part.size());
        Bytes chunk;
        for (ByteView part : parts) {
            while (!part.empty()) {
                std::size_t take = std::min(part.size(), TermProtocol::rawChunkLength - chunk.size());
                chunk.insert(chunk.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(take));
                part = part.subspan(take);
                if (chunk.size() == TermProtocol::rawChunkLength) {
                    send(TermProtocol::Frame(TermProtocol::Kind::output, session, std::move(chunk)));
                    chunk.clear();
                }
            }
        }
        if (!chunk.empty()) send(TermProtocol::Frame(TermProtocol::Kind::output, session, std::move(chunk)));
    }
    // Bytes on their way to the client that it has not read yet; shells slow down while their clients fall behind.
    virtual std::size_t queuedBytes() const { return 0; }
    // The part of that backlog a session's own output makes up: a shell is held back for its own flood, not
    // for another tab's. Peers that do not tell sessions apart weigh their whole backlog.
    virtual std::size_t queuedOutput(const Uuid& /*session*/) const { return queuedBytes(); }
    // Asks for Daemon::backlogEased once the client has read most of its backlog; false when this peer will not
    // tell, and the daemon looks again a moment later instead.
    virtual bool watchBacklog() { return false; }

    // A client that reads every tab's output at once (the app) may keep some of it before its view takes it;
    // with `taken` it says how much it took. From its first `taken` on, what it was sent and has not said it
    // took counts as not shown. A client that never says shows what it has read.
    bool tellsTaken() const { return tellsTaken_; }
    void outputTaken(const Uuid& session, std::uint64_t bytes)
    {
        tellsTaken_ = true;
        auto& count = shown_[session];
        count.taken = std::min(count.sent, count.taken + bytes);
    }
    // The session's output the client has not shown yet: at least what is still on its way to it.
    std::size_t unshownOutput(const Uuid& session) const
    {
        const std::size_t onItsWay = queuedOutput(session);
        auto found = shown_.find(session);
        if (!tellsTaken_ || found == shown_.end()) return onItsWay;
        return std::max<std::size_t>(onItsWay, static_cast<std::size_t>(found->second.sent - found->second.taken));
    }
    void forgetOutput(const Uuid& session) { shown_.erase(session); }

protected:
    // Every byte of a session's output sent to this client, a replay's too (the client takes those as well).
    void countSent(const Uuid& session, std::size_t bytes) { shown_[session].sent += bytes; }

private:
    struct Shown {
        std::uint64_t sent = 0;
        std::uint64_t taken = 0;
    };
    std::map<Uuid, Shown> shown_;
    bool tellsTaken_ = false;
};

} // namespace corvalune::termd
