/*
 * Accepts tailnet connections one after another and gives each its own relay to the target, a
 * host:port text. The accept loop is posted to the io_context; each accepted stream goes to a
 * Relay, which resolves and connects under a timer and then runs two copy loops, one per
 * direction. The next accept is requested as soon as the dial has begun, so a slow target does not
 * delay it. Handlers hold shared pointers to their objects, so both classes must be owned by a
 * shared_ptr before their work starts.
 */
#include "tailnet/core/Forwarder.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>

namespace corvalune::tailnet {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

/*
 * One relayed connection. Teardown takes several events:
 *   1. the dial to the target ends (connected, failed, or cut by the 5 s timer; on failure the tailnet
 *      side is closed and nothing else happens);
 *   2. each direction copies until its source ends, then half-closes its destination (`pumpsLeft`
 *      counts the directions still running);
 *   3. when both have ended, the target connection is closed, then the tailnet one.
 * Every handler holds the object alive, so it lives exactly as long as some step is pending.
 */
class Relay : public std::enable_shared_from_this<Relay> {
public:
    Relay(asio::io_context& io, std::unique_ptr<ByteStream> tailnet)
        : tailnet_(std::move(tailnet)), resolver_(io), socket_(io), timer_(io)
    {}

    void dial(const std::string& target)
    {
        std::string host, port;
        if (!splitHostPort(target, host, port)) {
            tailnet_->close();
            return;
        }
        // One timer covers name lookup and connecting together, so a slow lookup leaves less time
        // for the connect.
        auto self = shared_from_this();
        timer_.expires_after(Forwarder::connectTimeout);
        timer_.async_wait([self](boost::system::error_code error) {
            // Cancelling the timer cannot recall a handler that is already queued, and such a
            // handler arrives without an error. The dialled_ flag keeps it from closing a socket
            // whose dial has already ended.
            if (error || self->dialled_) return;
            self->timedOut_ = true;
            self->resolver_.cancel();
            boost::system::error_code ignored;
            self->socket_.close(ignored);
        });
        resolver_.async_resolve(host, port,
                                [self](boost::system::error_code error, tcp::resolver::results_type results) {
                                    // The lookup may have succeeded just before the timer fired,
                                    // with its handler still queued; timedOut_ stops a connect
                                    // from starting then.
                                    if (error || self->timedOut_) {
                                        self->fail();
                                        return;
                                    }
                                    asio::async_connect(self->socket_, results,
                                                        [self](boost::system::error_code error, const tcp::endpoint&) {
                                                            self->onConnect(error);
                                                        });
                                });
    }

private:
    // State of one copy direction. The stream pointers do not own; tailnet_ and target_ do. A
    // direction has either a read or a write pending, never both, so one buffer is enough.
    struct Pump {
        ByteStream* from = nullptr;
        ByteStream* to = nullptr;
        std::array<char, 32 * 1024> buffer{};
    };

    void fail()
    {
        // Set before the cancel, so that a timer handler already queued returns at once.
        dialled_ = true;
        timer_.cancel();
        boost::system::error_code ignored;
        socket_.close(ignored);
        tailnet_->close();
    }

    void onConnect(boost::system::error_code error)
    {
        if (error || timedOut_) {
            fail();
            return;
        }
        dialled_ = true;
        timer_.cancel();
        // The connected socket moves into a stream here, so from now on target_ is what must be
        // closed, not socket_.
        target_ = std::make_unique<TcpStream>(std::move(socket_));
        pumps_[0].from = tailnet_.get();
        pumps_[0].to = target_.get();
        pumps_[1].from = target_.get();
        pumps_[1].to = tailnet_.get();
        // Set before the first read, since finish counts down from it.
        pumpsLeft_ = 2;
        doRead(pumps_[0]);
        doRead(pumps_[1]);
    }

    void doRead(Pump& pump)
    {
        auto self = shared_from_this();
        // The pump is captured by reference, which stays valid because it is a member of the relay
        // that self keeps alive.
        pump.from->asyncReadSome(asio::buffer(pump.buffer),
                                 [self, &pump](boost::system::error_code error, std::size_t n) {
                                     if (error) {
                                         self->finish(pump);
                                         return;
                                     }
                                     self->doWrite(pump, n);
                                 });
    }

    void doWrite(Pump& pump, std::size_t n)
    {
        auto self = shared_from_this();
        // Reading resumes only after the whole chunk is written, so a slow receiver holds back its
        // sender and the buffer is not overwritten while in use.
        pump.to->asyncWriteAll(asio::buffer(pump.buffer.data(), n),
                               [self, &pump](boost::system::error_code error, std::size_t) {
                                   if (error) {
                                       self->finish(pump);
                                       return;
                                   }
                                   self->doRead(pump);
                               });
    }

    // One direction has ended: its destination sees end of input while the other direction flows on.
    void finish(Pump& pump)
    {
        pump.to->shutdownSend();
        // The first direction to end brings the count from 2 to 1 and returns; the second brings
        // it to 0 and closes both streams.
        if (--pumpsLeft_ > 0) return;
        target_->close();
        tailnet_->close();
    }

    std::unique_ptr<ByteStream> tailnet_;
    std::unique_ptr<TcpStream> target_;
    tcp::resolver resolver_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    bool dialled_ = false;
    bool timedOut_ = false;
    int pumpsLeft_ = 0;
    std::array<Pump, 2> pumps_;
};

} // namespace

// Splits at the last colon, so the colons inside an IPv6 host stay in the host: "[::1]:80" gives
// "::1" and "80". A text ending in a colon succeeds with an empty port.
bool splitHostPort(const std::string& text, std::string& host, std::string& port)
{
    auto colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return true;
}

Forwarder::Forwarder(asio::io_context& io, std::unique_ptr<TailnetListener> listener, std::string target)
    : io_(io), listener_(std::move(listener)), target_(std::move(target))
{}

void Forwarder::begin()
{
    asio::post(io_, [self = shared_from_this()] { self->doAccept(); });
}

void Forwarder::close() { listener_->close(); }

void Forwarder::doAccept()
{
    listener_->asyncAccept(
        [self = shared_from_this()](boost::system::error_code error, std::unique_ptr<ByteStream> connection) {
            self->onAccept(error, std::move(connection));
        });
}

void Forwarder::onAccept(boost::system::error_code error, std::unique_ptr<ByteStream> connection)
{
    // No new accept is requested after an error, which ends the loop and drops the reference its
    // handler held.
    if (error) return;
    // No owner is stored: the handlers started by dial keep the relay alive, and with an unusable
    // target it is gone after this line.
    std::make_shared<Relay>(io_, std::move(connection))->dial(target_);
    doAccept();
}

} // namespace corvalune::tailnet
