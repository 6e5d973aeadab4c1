#pragma once
// One phone connection: TLS 1.3 with WebSocket framing, one binary message per frame body.
//
// Lifetime: the daemon's peer table owns the peer; every pending handler holds it too. close() is
// idempotent; after it no handler calls into the daemon again. Every failure goes through fail(). Teardown
// of a ready connection takes several events: the queued messages go out, then a close message (1000), then
// the socket is shut; a timer shuts the socket 2 s after close() in any case.

#include <utility> // before any Boost header (Boost 1.74 Asio under C++20)

#include "termd/Peer.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvalune::termd {

class PeerHost;

class RemotePeer : public Peer {
public:
    using Stream = boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;

    // Bytes handed to the network and not yet processed above which a phone is dropped.
    static constexpr std::size_t outstandingLimit = 33'554'432;
    // The largest message a phone may send.
    static constexpr std::size_t messageLimit = 1'048'576;

    RemotePeer(boost::asio::ip::tcp::socket connection, std::shared_ptr<boost::asio::ssl::context> tls,
               PeerHost& daemon, std::uint64_t identity);
    ~RemotePeer() override;

    // Runs the TLS and WebSocket handshakes, then the receive loop.
    void start();

    bool isRemote() const override { return true; }
    bool isAuthorized() const override { return authorized_; }
    std::optional<Uuid> phoneId() const override { return phoneId_; }
    std::string name() const override;
    void send(const TermProtocol::Frame& frame) override;
    void close() override;

    // Marks the connection as the paired phone `phone`.
    void authorize(const Uuid& phone);
    // The connection's identity: a number no other connection of this daemon has.
    std::uint64_t identity() const { return identity_; }
    // What the daemon's output hold-back weighs: a phone that lags far behind slows a flooding shell, as a local
    // client does, instead of being dropped at the limit. The first few MiB in flight are the network's own
    // window and do not count.
    static constexpr std::size_t inFlightAllowance = 4'194'304;
    std::size_t queuedBytes() const override
    {
        return outstanding_ > inFlightAllowance ? outstanding_ - inFlightAllowance : 0;
    }

private:
    enum class State { handshaking, ready, closing, closed };
    struct Outgoing {
        std::shared_ptr<Bytes> body; // none: the close message
    };

    std::shared_ptr<RemotePeer> self() { return std::static_pointer_cast<RemotePeer>(shared_from_this()); }
    void onHandshake(boost::beast::error_code error);
    void onAccept(boost::beast::error_code error);
    void doRead();
    void onRead(boost::beast::error_code error, std::size_t size);
    void doWrite();
    void onWrite(boost::beast::error_code error, std::size_t size);
    void shutSocket();
    // The one failure path: logs the first failure of this connection (cancellations and an orderly close
    // from the phone not at all), then drops the peer through the daemon (which calls close()).
    void fail(std::string_view what, boost::beast::error_code error = {});

    std::shared_ptr<boost::asio::ssl::context> tls_;
    Stream stream_;
    PeerHost& daemon_;
    std::uint64_t identity_;
    boost::beast::flat_buffer buffer_;
    std::deque<Outgoing> queue_;
    bool writing_ = false;
    std::size_t outstanding_ = 0;
    State state_ = State::handshaking;
    bool authorized_ = false;
    std::optional<Uuid> phoneId_;
    bool failureLogged_ = false;
    boost::asio::steady_timer closeTimer_;
};

} // namespace corvalune::termd
