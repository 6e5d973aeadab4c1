#pragma once
// A connected byte stream as the relay sees it: the node's tailnet side and the local TCP side both
// look like this, so one relay serves whatever transport the node hands out.

#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <functional>
#include <memory>

namespace corvalune::tailnet {

class ByteStream {
public:
    using Handler = std::function<void(boost::system::error_code, std::size_t)>;

    virtual ~ByteStream() = default;

    // Reads what is available (at least one byte) or reports end of input as boost::asio::error::eof.
    virtual void asyncReadSome(boost::asio::mutable_buffer buffer, Handler handler) = 0;
    // Writes the whole buffer.
    virtual void asyncWriteAll(boost::asio::const_buffer buffer, Handler handler) = 0;
    // Half-close: the peer sees end of input while it can still send to us.
    virtual void shutdownSend() = 0;
    virtual void close() = 0;
};

// A plain TCP socket as a ByteStream.
class TcpStream final : public ByteStream {
public:
    explicit TcpStream(boost::asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

    void asyncReadSome(boost::asio::mutable_buffer buffer, Handler handler) override;
    void asyncWriteAll(boost::asio::const_buffer buffer, Handler handler) override;
    void shutdownSend() override;
    void close() override;

    boost::asio::ip::tcp::socket& socket() { return socket_; }

private:
    boost::asio::ip::tcp::socket socket_;
};

// Where the node hands over connections that arrive from the tailnet.
class TailnetListener {
public:
    using AcceptHandler = std::function<void(boost::system::error_code, std::unique_ptr<ByteStream>)>;

    virtual ~TailnetListener() = default;
    virtual void asyncAccept(AcceptHandler handler) = 0;
    virtual void close() = 0;
};

} // namespace corvalune::tailnet
