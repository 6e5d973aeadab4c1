#pragma once
// The agent-hook socket (agent-v3.sock): each connection from a process of the same user carries one
// message from a Claude Code hook. Connections are read asynchronously on the daemon's io_context, each
// with its own receive time-out and a deadline for the whole message, and only so many at once, so
// stalled or trickling writers hold a bounded number of descriptors for a bounded time and never delay
// the daemon or other tabs. Events reach `onEvent` on that same io_context.

#include <utility> // before any Boost header (Boost 1.74 Asio under C++20)

#include "protocol/Uuid.hpp"
#include "termd/AgentState.hpp"
#include "termd/RepeatLog.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace corvalune::termd {

// A hook sends its message at once; a writer that trickles is cut off by these.
struct AgentReadLimits {
    // The whole message must have arrived within this time of the accept.
    std::chrono::milliseconds message{std::chrono::seconds(5)};
    // Connections read at once; beyond it the oldest is closed.
    std::size_t connections = 64;
};

class AgentListener : public std::enable_shared_from_this<AgentListener> {
public:
    using EventHandler = std::function<void(const Uuid& id, const AgentEvent& event)>;

    // How long a connection may go without sending anything.
    static constexpr std::chrono::seconds receiveTimeout{2};
    static constexpr std::size_t readSize = 65'536;
    // A message still unparsed beyond this many bytes is dropped.
    static constexpr std::size_t sizeLimit = 8'388'608;

    using Limits = AgentReadLimits;

    // Touches no file; `start()` opens the socket. Make it with std::make_shared. Tests may shorten or
    // lengthen the receive time-out and the limits.
    AgentListener(boost::asio::io_context& context, std::string path, EventHandler onEvent,
                  std::chrono::milliseconds timeout = receiveTimeout, Limits limits = {});
    ~AgentListener();
    AgentListener(const AgentListener&) = delete;
    AgentListener& operator=(const AgentListener&) = delete;

    // Listens at `path` (mode 0600) and begins accepting; false, logged, when the socket cannot be made.
    bool start();

    const std::string& path() const { return path_; }

private:
    class Connection;

    void watch();
    // Accepts every pending connection; false when the process ran out of descriptors.
    bool acceptAll();
    void deliver(const Uuid& id, const AgentEvent& event);
    void admit(std::shared_ptr<Connection> connection);

    boost::asio::io_context& context;
    std::string path_;
    EventHandler onEvent;
    std::chrono::milliseconds timeout;
    Limits limits;
    std::deque<std::weak_ptr<Connection>> reading; // oldest first
    // Limits that were hit, each logged the first time and then at most once a minute with a count.
    RepeatLog overCap{"agent socket: too many hook connections being read; closed the oldest"};
    RepeatLog overDeadline{"agent socket: a hook connection sent no whole message in time; closed it"};
    int fd = -1;
    std::unique_ptr<boost::asio::posix::stream_descriptor> source;
    boost::asio::steady_timer retry;
};

} // namespace corvalune::termd
