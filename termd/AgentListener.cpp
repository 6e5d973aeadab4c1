#include "termd/AgentListener.hpp"

#include "platform/Log.hpp"
#include "termd/AgentMessage.hpp"
#include "termd/Failure.hpp"
#include "termd/SocketFiles.hpp"

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace corvalune::termd {

namespace {

// How the listener's log lines name it.
constexpr std::string_view subject = "agent socket";

bool isSpace(std::uint8_t byte) { return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n'; }

// Follows the bracket depth of the JSON part as bytes arrive, so the full parse is only tried when the
// top-level value can have closed. A "}" inside a string or inside a nested value does not count.
class JsonEnd {
public:
    // Feeds new bytes of the whole message (identifier line included); true when the top-level value
    // closed within them and nothing but white space followed.
    bool feed(const std::uint8_t* bytes, std::size_t count)
    {
        bool closed = false;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t byte = bytes[i];
            if (!inBody) {
                inBody = byte == '\n';
                continue;
            }
            if (broken) {
                continue;
            }
            if (complete) {
                // Anything but white space after the value can never parse.
                broken = !isSpace(byte);
                continue;
            }
            if (inString) {
                if (escaped) {
                    escaped = false;
                } else if (byte == '\\') {
                    escaped = true;
                } else if (byte == '"') {
                    inString = false;
                }
                continue;
            }
            if (byte == '"') {
                inString = true;
            } else if (byte == '{' || byte == '[') {
                ++depth;
            } else if (byte == '}' || byte == ']') {
                if (depth == 0) {
                    broken = true;
                } else if (--depth == 0) {
                    complete = true;
                    closed = byte == '}';
                }
            }
        }
        return closed && !broken;
    }

    // Whether the bytes so far can parse at all: a closed top-level value with nothing after it.
    bool possible() const { return complete && !broken; }

private:
    bool inBody = false;
    bool inString = false;
    bool escaped = false;
    bool complete = false;
    bool broken = false;
    std::size_t depth = 0;
};

} // namespace

// One hook connection: read until the message parses, the writer stops, stalls or sends too much.
class AgentListener::Connection : public std::enable_shared_from_this<Connection> {
public:
    // Takes ownership of the accepted descriptor.
    Connection(boost::asio::io_context& context, int fd, std::weak_ptr<AgentListener> listener,
               std::chrono::milliseconds timeout)
        : socket(context), timer(context), deadline(context), listener(std::move(listener)), timeout(timeout),
          buffer(readSize)
    {
        boost::system::error_code error;
        socket.assign(boost::asio::local::stream_protocol(), fd, error);
        if (error) {
            Failure::report(subject, "taking a hook connection", error);
            ::close(fd);
        }
    }

    // Reads the message, all of it within `limit` of now.
    void begin(std::chrono::milliseconds limit)
    {
        auto self = shared_from_this();
        deadline.expires_after(limit);
        deadline.async_wait([self](const boost::system::error_code& error) {
            if (error || self->done) {
                return;
            }
            // A writer that trickles keeps each read alive but not the whole message.
            if (auto owner = self->listener.lock()) {
                owner->overDeadline.note();
            }
            self->finish();
        });
        doRead();
    }

    // Closes the connection without looking at what arrived: too many are being read.
    void abandon() { close(); }

    bool finished() const { return done; }

    // Reads the next piece, with the receive time-out armed anew.
    void doRead()
    {
        if (!socket.is_open()) {
            return;
        }
        auto self = shared_from_this();
        const std::uint64_t armed = ++reads;
        timer.expires_after(timeout);
        timer.async_wait([self, armed](const boost::system::error_code& error) {
            // A time-out that fired as data arrived belongs to an earlier read and is ignored.
            if (!error && armed == self->reads) {
                // The writer stalled: what arrived so far is the whole message.
                self->finish();
            }
        });
        socket.async_read_some(boost::asio::buffer(buffer), [self](const boost::system::error_code& error,
                                                                   std::size_t count) { self->onRead(error, count); });
    }

private:
    void onRead(const boost::system::error_code& error, std::size_t count)
    {
        if (done) {
            return;
        }
        timer.cancel();
        if (error || count == 0) {
            // The writer closing its end is how a message usually ends.
            if (error != boost::asio::error::eof) Failure::report(subject, "reading a hook message", error);
            finish();
            return;
        }
        data.insert(data.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
        // Usually the message is complete long before the writer closes (nc waits for its idle time-out).
        if (end.feed(buffer.data(), count) && tryDeliver()) {
            close();
            return;
        }
        if (data.size() > sizeLimit) {
            finish();
            return;
        }
        doRead();
    }

    // The last look at everything received, then the end of the connection.
    void finish()
    {
        if (done) {
            return;
        }
        tryDeliver();
        close();
    }

    bool tryDeliver()
    {
        if (!end.possible()) {
            return false;
        }
        auto message = AgentMessage::parse(data);
        if (!message) {
            return false;
        }
        if (auto owner = listener.lock()) {
            owner->deliver(message->id, AgentMessage::event(message->object));
        }
        return true;
    }

    void close()
    {
        done = true;
        timer.cancel();
        deadline.cancel();
        boost::system::error_code ignored;
        socket.close(ignored);
    }

    boost::asio::local::stream_protocol::socket socket;
    boost::asio::steady_timer timer;
    boost::asio::steady_timer deadline;
    std::weak_ptr<AgentListener> listener;
    std::chrono::milliseconds timeout;
    std::vector<std::uint8_t> buffer;
    std::vector<std::uint8_t> data;
    JsonEnd end;
    std::uint64_t reads = 0;
    bool done = false;
};

AgentListener::AgentListener(boost::asio::io_context& context, std::string path, EventHandler onEvent,
                             std::chrono::milliseconds timeout, Limits limits)
    : context(context), path_(std::move(path)), onEvent(std::move(onEvent)), timeout(timeout), limits(limits),
      retry(context)
{}

AgentListener::~AgentListener()
{
    // The source owns and closes the descriptor.
    source.reset();
}

bool AgentListener::start()
{
    std::optional<int> listening = makeUnixListener(path_);
    if (!listening) {
        Log::errorf("agent socket: could not listen: %s", std::strerror(errno));
        return false;
    }
    fd = *listening;
    source = std::make_unique<boost::asio::posix::stream_descriptor>(context, fd);
    watch();
    return true;
}

void AgentListener::watch()
{
    std::weak_ptr<AgentListener> weak = weak_from_this();
    source->async_wait(boost::asio::posix::stream_descriptor::wait_read,
                       [weak](const boost::system::error_code& error) {
                           auto self = weak.lock();
                           if (!self) {
                               return;
                           }
                           if (error) {
                               Failure::report(subject, "waiting for hook connections", error);
                               return;
                           }
                           if (self->acceptAll()) {
                               self->watch();
                               return;
                           }
                           // Out of descriptors: the connection stays queued; look again shortly.
                           self->retry.expires_after(std::chrono::milliseconds(100));
                           self->retry.async_wait([weak](const boost::system::error_code& error) {
                               if (auto again = weak.lock(); again && !error) {
                                   again->watch();
                                   again->acceptAll();
                               }
                           });
                       });
}

bool AgentListener::acceptAll()
{
    for (;;) {
        int connection = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            const int error = errno;
            if (error == EAGAIN) {
                return true;
            }
            // Out of descriptors or memory: the caller looks again shortly.
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                return false;
            }
            Failure::report(subject, "accept", Failure::fromErrno(error));
            return true;
        }
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
            credentials.uid != ::getuid()) {
            ::close(connection);
            continue;
        }
        admit(std::make_shared<Connection>(context, connection, weak_from_this(), timeout));
    }
}

void AgentListener::admit(std::shared_ptr<Connection> connection)
{
    std::erase_if(reading, [](const std::weak_ptr<Connection>& weak) {
        auto alive = weak.lock();
        return !alive || alive->finished();
    });
    // Descriptors are the daemon's to keep for the app and the shells: past the cap the oldest reader,
    // the likeliest to be stalled, makes room.
    while (reading.size() >= limits.connections) {
        if (auto oldest = reading.front().lock()) {
            oldest->abandon();
        }
        reading.pop_front();
        overCap.note();
    }
    reading.push_back(connection);
    connection->begin(limits.message);
}

void AgentListener::deliver(const Uuid& id, const AgentEvent& event)
{
    std::weak_ptr<AgentListener> weak = weak_from_this();
    boost::asio::post(context, [weak, id, event] {
        if (auto self = weak.lock(); self && self->onEvent) {
            self->onEvent(id, event);
        }
    });
}

} // namespace corvalune::termd
