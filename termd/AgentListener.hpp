#pragma once
// The agent-hook socket (agent-v3.sock): each connection from a process of the same user carries one
// message from a Claude Code hook. Connections are read asynchronously on the daemon's io_context, each
// with its own receive time-out, so a stalled writer holds nothing but its own socket and never delays
// the daemon or other tabs. Events reach `onEvent` on that same io_context.

#include <utility>  // before any Boost header (Boost 1.74 Asio under C++20)

#include "protocol/Uuid.hpp"
#include "termd/AgentState.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace corvalune::termd {

class AgentListener : public std::enable_shared_from_this<AgentListener> {
public:
    using EventHandler = std::function<void(const Uuid& id, const AgentEvent& event)>;

    // How long a connection may go without sending anything.
    static constexpr std::chrono::seconds receiveTimeout{2};
    static constexpr std::size_t readSize = 65'536;
    // A message still unparsed beyond this many bytes is dropped.
    static constexpr std::size_t sizeLimit = 8'388'608;

    // Touches no file; `start()` opens the socket. Make it with std::make_shared. Tests may shorten or
    // lengthen the receive time-out.
    AgentListener(boost::asio::io_context& context, std::string path, EventHandler onEvent,
                  std::chrono::milliseconds timeout = receiveTimeout);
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

    boost::asio::io_context& context;
    std::string path_;
    EventHandler onEvent;
    std::chrono::milliseconds timeout;
    int fd = -1;
    std::unique_ptr<boost::asio::posix::stream_descriptor> source;
    boost::asio::steady_timer retry;
};

} // namespace corvalune::termd
