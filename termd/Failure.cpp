/*
 * Turns failed operations into log lines, leaving out cancellations, and supplies the wording and
 * error codes that callers build them from.
 */
#include "termd/Failure.hpp"

#include "platform/Log.hpp"

#include <boost/asio/error.hpp>
#include <boost/beast/websocket/error.hpp>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace corvalune::termd {

bool Failure::isCancellation(const boost::system::error_code& error)
{
    // `closed` is what a WebSocket read reports after an orderly closing handshake.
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

void Failure::report(std::string_view text) { Log::error(text); }

void Failure::reportf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // Measuring the text uses up `args`, so the second pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // One byte extra for the terminator, trimmed again below: 5 characters take a buffer of 6. A
    // negative length, meaning a formatting error, counts as 0 and logs an empty line.
    std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.resize(text.size() - 1);
    Log::error(text);
}

boost::system::error_code Failure::fromErrno(int value)
{
    return boost::system::error_code(value, boost::system::system_category());
}

std::string Failure::tab(const Uuid& id) { return "tab " + id.string(); }

} // namespace corvalune::termd
