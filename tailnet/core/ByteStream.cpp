/*
 * Forwards each stream call to one TCP socket: a read completes with whatever has arrived, a write
 * once the whole buffer is sent or an error occurs, and shutdown and close discard their error
 * codes.
 */
#include "tailnet/core/ByteStream.hpp"

#include <boost/asio/write.hpp>

namespace corvalune::tailnet {

void TcpStream::asyncReadSome(boost::asio::mutable_buffer buffer, Handler handler)
{
    socket_.async_read_some(buffer, std::move(handler));
}

void TcpStream::asyncWriteAll(boost::asio::const_buffer buffer, Handler handler)
{
    boost::asio::async_write(socket_, buffer, std::move(handler));
}

void TcpStream::shutdownSend()
{
    boost::system::error_code ignored;
    socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
}

void TcpStream::close()
{
    boost::system::error_code ignored;
    socket_.close(ignored);
}

} // namespace corvalune::tailnet
