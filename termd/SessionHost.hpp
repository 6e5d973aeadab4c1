#pragma once
// What a session asks of the daemon that keeps it: the clock and the queue, and telling the peers attached
// to it. The daemon implements it; a session holds it for its whole life, which the daemon's table bounds.

#include "protocol/Records.hpp"
#include "protocol/TermProtocol.hpp"
#include "protocol/Uuid.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace corvalune::termd {

class Session;

// Bytes of output each session keeps for clients that attach later.
inline constexpr std::size_t replayCapacity = 2'097'152;

class SessionHost {
public:
    // Monotonic seconds.
    virtual double now() const = 0;
    // Runs a job on the daemon's queue after a delay in seconds.
    virtual void after(double seconds, std::function<void()> job) = 0;
    // A frame to every authorized peer, or only to those attached to `toAttached`.
    virtual void broadcast(const TermProtocol::Frame& frame, std::optional<Uuid> toAttached = std::nullopt) = 0;
    // A session's raw output to every authorized peer attached to it.
    virtual void broadcastOutput(const Uuid& id, std::span<const ByteView> parts) = 0;
    // Tells every authorized peer attached to the session its size and whether it owns it.
    virtual void announceSize(Session& session) = 0;
    // The largest amount of the session's own unread output among the authorized peers attached to it.
    virtual std::size_t attachedBacklog(const Uuid& id) const = 0;
    // Asks the peers attached to a held session that still hold more than `above` of its output to say when
    // their client has read most of it; true when every one of them will.
    virtual bool watchBacklog(const Uuid& id, std::size_t above) = 0;
    // True while keys typed in another session are recent: their echoes would wait behind this one's output.
    virtual bool typingElsewhere(const Uuid& id) const = 0;
    // Removes a session whose shell has ended and tells every authorized peer.
    virtual void ended(Session& session, std::optional<std::int32_t> code) = 0;

protected:
    ~SessionHost() = default;
};

} // namespace corvalune::termd
