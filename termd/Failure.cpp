#include "termd/Failure.hpp"

#include "platform/Log.hpp"

#include <boost/asio/error.hpp>
#include <boost/beast/websocket/error.hpp>

namespace corvalune::termd {

bool Failure::isCancellation(const boost::system::error_code& error)
{
    return error == boost::asio::error::operation_aborted || error == boost::beast::websocket::error::closed;
}

bool Failure::report(std::string_view subject, std::string_view what, const boost::system::error_code& error)
{
    if (isCancellation(error)) return false;
    std::string line = std::string(subject) + ": " + std::string(what);
    if (error) line += ": " + error.message();
    Log::error(line);
    return true;
}

boost::system::error_code Failure::fromErrno(int value)
{
    return boost::system::error_code(value, boost::system::system_category());
}

std::string Failure::tab(const Uuid& id) { return "tab " + id.string(); }

} // namespace corvalune::termd
