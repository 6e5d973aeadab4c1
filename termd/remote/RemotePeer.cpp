/*
 * Carries one phone's frames over an asynchronous TLS WebSocket stream, with state_ deciding what
 * each completion handler may still do. The handshakes lead to ready, where a read loop passes
 * each decoded frame to the daemon and a queue sends bodies out one at a time. Closing runs
 * through that same queue, so order is kept. Handlers capture a shared pointer to the peer, so it
 * must already be owned by one when start() runs.
 */
#include "termd/remote/RemotePeer.hpp"

#include "termd/Failure.hpp"
#include "termd/PeerHost.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>

namespace corvalune::termd {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

// tls_ is declared before stream_, so the context has already been moved into the member when
// *tls_ is used, and it outlives the stream.
RemotePeer::RemotePeer(boost::asio::ip::tcp::socket connection, std::shared_ptr<boost::asio::ssl::context> tls,
                       PeerHost& daemon, std::uint64_t identity)
    : tls_(std::move(tls)), stream_(beast::tcp_stream(std::move(connection)), *tls_), daemon_(daemon),
      identity_(identity), closeTimer_(daemon.context())
{}

RemotePeer::~RemotePeer() = default;

void RemotePeer::start()
{
    stream_.next_layer().async_handshake(boost::asio::ssl::stream_base::server,
                                         [self = self()](beast::error_code error) { self->onHandshake(error); });
}

void RemotePeer::onHandshake(beast::error_code error)
{
    if (state_ != State::handshaking) return;
    if (error) {
        fail("TLS handshake", error);
        return;
    }
    stream_.read_message_max(messageLimit);
    stream_.auto_fragment(false);
    stream_.binary(true);
    // Beast's own handshake and idle timeouts are off, so a silent phone is not dropped by the
    // stream itself.
    stream_.set_option(
        websocket::stream_base::timeout{websocket::stream_base::none(), websocket::stream_base::none(), false});
    stream_.async_accept([self = self()](beast::error_code error) { self->onAccept(error); });
}

void RemotePeer::onAccept(beast::error_code error)
{
    if (state_ != State::handshaking) return;
    if (error) {
        fail("WebSocket handshake", error);
        return;
    }
    state_ = State::ready;
    doRead();
    // Frames sent during the handshakes were only queued; this starts them.
    doWrite();
}

void RemotePeer::doRead()
{
    stream_.async_read(buffer_,
                       [self = self()](beast::error_code error, std::size_t size) { self->onRead(error, size); });
}

void RemotePeer::onRead(beast::error_code error, std::size_t size)
{
    if (state_ != State::ready) return;
    if (error) {
        fail("read", error);
        return;
    }
    if (buffer_.size() > 0) {
        auto data = buffer_.data();
        auto frame =
            TermProtocol::Frame::fromBody(ByteView(static_cast<const std::uint8_t*>(data.data()), data.size()));
        // Without this the next message would be appended to this one, since async_read adds to
        // the buffer.
        buffer_.consume(buffer_.size());
        if (!frame) {
            // A malformed message ends a connection that has not authenticated; a paired phone's is ignored.
            if (!authorized_) {
                fail("malformed message before authentication");
                return;
            }
        } else {
            daemon_.handle(*frame, self());
            // The daemon may have closed this peer while handling the frame; no further read is
            // started then.
            if (state_ != State::ready) return;
        }
    }
    doRead();
}

void RemotePeer::send(const TermProtocol::Frame& frame)
{
    if (state_ == State::closing || state_ == State::closed) return;
    auto body = std::make_shared<Bytes>(frame.body());
    outstanding_ += body->size();
    // The limit itself is still allowed. With 33,000,000 bytes outstanding, a body of 600,000
    // makes 33,600,000, above 33,554,432, so the addition is undone and the phone dropped.
    if (outstanding_ > outstandingLimit) {
        outstanding_ -= body->size();
        fail("phones: a phone is not keeping up; dropping it");
        return;
    }
    queue_.push_back(Outgoing{std::move(body)});
    doWrite();
}

void RemotePeer::doWrite()
{
    // Beast permits one write at a time, so writing_ holds back the rest until the handler clears
    // it. The front entry stays queued meanwhile, which keeps its body alive.
    if (writing_ || queue_.empty() || state_ == State::handshaking || state_ == State::closed) return;
    writing_ = true;
    auto& next = queue_.front();
    if (!next.body) {
        stream_.async_close(websocket::close_code::normal, [self = self()](beast::error_code error) {
            self->writing_ = false;
            if (error) self->fail("close", error);
            self->shutSocket();
        });
        return;
    }
    stream_.async_write(boost::asio::buffer(*next.body),
                        [self = self()](beast::error_code error, std::size_t size) { self->onWrite(error, size); });
}

void RemotePeer::onWrite(beast::error_code error, std::size_t)
{
    writing_ = false;
    if (!queue_.empty()) {
        if (queue_.front().body) outstanding_ -= queue_.front().body->size();
        queue_.pop_front();
    }
    if (state_ == State::closed) return;
    if (error) {
        fail("write", error);
        return;
    }
    doWrite();
}

void RemotePeer::close()
{
    if (state_ == State::closing || state_ == State::closed) return;
    // Before ready there is no WebSocket session to close, so the socket is shut at once.
    if (state_ != State::ready) {
        shutSocket();
        return;
    }
    // Set before queueing the close entry: send() now refuses frames, so nothing can follow it.
    state_ = State::closing;
    // Messages queued before the close still go out first (a last pairResult must reach the phone).
    queue_.push_back(Outgoing{nullptr});
    doWrite();
    closeTimer_.expires_after(std::chrono::seconds(2));
    closeTimer_.async_wait([self = self()](beast::error_code error) {
        if (!error) self->shutSocket();
    });
}

void RemotePeer::shutSocket()
{
    if (state_ == State::closed) return;
    // Set first, so handlers woken by closing the socket find the peer closed and stop.
    state_ = State::closed;
    closeTimer_.cancel();
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(stream_).socket();
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

std::string RemotePeer::name() const
{
    if (phoneId_) return "phone " + phoneId_->string();
    return "phone connection " + std::to_string(identity_);
}

void RemotePeer::fail(std::string_view what, beast::error_code error)
{
    if (state_ == State::closed) return;
    if (!failureLogged_ && !Failure::isCancellation(error)) failureLogged_ = Failure::report(name(), what, error);
    if (state_ == State::closing) return;
    // Dropping may release the daemon's reference; this one keeps the object alive for the check
    // below.
    auto keep = self();
    if (daemon_.isRegistered(*this)) {
        daemon_.drop(*this);
    }
    // A peer that never joined (or already left) the table still has to end its socket.
    if (state_ != State::closed && state_ != State::closing) close();
}

void RemotePeer::authorize(const Uuid& phone)
{
    phoneId_ = phone;
    authorized_ = true;
}

} // namespace corvalune::termd
