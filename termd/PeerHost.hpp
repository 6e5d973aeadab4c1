#pragma once
// What a connected client (LocalPeer, RemotePeer) asks of the daemon: its io_context and queue, the one frame
// dispatcher, and leaving the peer table. The daemon implements it and outlives its peers.

#include <utility> // before any Boost header (Boost 1.74 Asio under C++20)

#include "protocol/TermProtocol.hpp"

#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>

namespace corvalune::termd {

class Peer;

class PeerHost {
public:
    virtual boost::asio::io_context& context() = 0;
    // Runs a job on the daemon's queue after a delay in seconds.
    virtual void after(double seconds, std::function<void()> job) = 0;
    // The one frame dispatcher, for app and phone peers alike.
    virtual void handle(const TermProtocol::Frame& frame, const std::shared_ptr<Peer>& peer) = 0;
    // Unregisters and closes a peer. Nothing when it is not registered.
    virtual void drop(Peer& peer) = 0;
    // A local client that spoke before it was admitted, or on whose connection another process wrote:
    // logged as a refused client, then dropped.
    virtual void refuse(Peer& peer) = 0;
    virtual bool isRegistered(const Peer& peer) const = 0;
    // A peer's client has read most of its backlog: held sessions look again at once.
    virtual void backlogEased() = 0;

protected:
    ~PeerHost() = default;
};

} // namespace corvalune::termd
