#include "Corvalune/music/media/BrowserBridgeServer.hpp"

#include "Corvalune/music/media/MediaLog.hpp"

// Asio 1.74 uses std::exchange without including <utility> itself.
#include <utility>

#include <boost/asio.hpp>

#include <arpa/inet.h>
#include <array>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace corvalune::app {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

const HTTPAnswer forbidden{403, "Forbidden", R"({"error":"origin not allowed"})"};
const HTTPAnswer unknownEndpoint{404, "Not Found", R"({"error":"unknown endpoint"})"};
const HTTPAnswer badPayload{400, "Bad Request", R"({"error":"bad payload"})"};

bool hasExtensionOrigin(const std::string& origin)
{
    for (const char* prefix : {"chrome-extension://", "moz-extension://", "safari-web-extension://"})
        if (origin.rfind(prefix, 0) == 0) return true;
    return false;
}

// "127.0.0.1:port" as /proc/net/tcp writes it: the address's bytes as one hex word, then the port.
std::string procAddress(const sockaddr_in& address)
{
    if (address.sin_family != AF_INET) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%08X:%04X", address.sin_addr.s_addr, ntohs(address.sin_port));
    return text;
}

// Loopback TCP is open to every local user: only this user's processes may report or take commands.
bool peerIsThisUser(int socket)
{
    sockaddr_in peerAddress{}, localAddress{};
    socklen_t peerLength = sizeof peerAddress, localLength = sizeof localAddress;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peerAddress), &peerLength) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&localAddress), &localLength) != 0)
        return false;
    const auto peer = procAddress(peerAddress);
    const auto local = procAddress(localAddress);
    if (peer.empty() || local.empty()) return false;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, from, to, state, queues, timer, retransmits;
        unsigned long uid = 0;
        if (!(fields >> slot >> from >> to >> state >> queues >> timer >> retransmits >> uid)) continue;
        if (from == peer && to == local) return uid == static_cast<unsigned long>(::getuid());
    }
    return false;
}

} // namespace

struct BrowserBridgeServer::Loop {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    std::optional<tcp::acceptor> acceptor;
    asio::steady_timer acceptRetry{io};
    // Bumped by every stop, so late callbacks of an old listener change nothing.
    std::uint64_t generation = 0;
    std::map<Connection*, std::shared_ptr<Connection>> connections;
    // Numbers connections in the order they were accepted.
    std::uint64_t accepted = 0;
};

// One request per connection: read until it is complete, answer, close. Dropped without an answer when the
// peer stops sending first, the head or the declared request is too large, or the time is up.
class BrowserBridgeServer::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(BrowserBridgeServer& server, tcp::socket socket, std::uint64_t order)
        : server_(server), socket_(std::move(socket)), deadline_(socket_.get_executor()), order_(order)
    {}

    // Still waiting for its whole request, so not yet being answered.
    bool idle() const { return !closed_ && !answering_; }
    std::uint64_t order() const { return order_; }

    void begin()
    {
        foreign_ = !peerIsThisUser(socket_.native_handle());
        deadline_.expires_after(server_.limits_.requestTime);
        deadline_.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
            if (!error) self->close();
        });
        read();
    }

    void close()
    {
        if (closed_) return;
        closed_ = true;
        deadline_.cancel();
        boost::system::error_code ignored;
        socket_.close(ignored);
        server_.loop_->connections.erase(this);
        server_.connectionClosed();
    }

private:
    void read()
    {
        socket_.async_read_some(asio::buffer(chunk_),
                                [self = shared_from_this()](const boost::system::error_code& error, std::size_t n) {
                                    if (self->closed_) return;
                                    // The end of the peer's sending before a complete request also lands here.
                                    if (error) return self->close();
                                    self->received_.append(self->chunk_.data(), n);
                                    self->consider();
                                });
    }

    void consider()
    {
        const auto headEnd = HTTPRequest::headLength(received_);
        if (!headEnd) {
            if (received_.size() > maximumHeadSize) return close();
            return read();
        }
        // Another user's process gets the refusal without its body being read.
        if (foreign_) return answer(forbidden);
        auto head = HTTPRequest::parseHead(received_);
        if (!head) {
            if (received_.size() > maximumHeadSize) return close();
            return read();
        }
        if (head->contentLength() > maximumRequestSize - *headEnd) return close();
        if (received_.size() - *headEnd < head->contentLength()) return read();
        answer(server_.respond(*HTTPRequest::parse(received_)));
    }

    void answer(const HTTPAnswer& answer)
    {
        answering_ = true;
        reply_ = answer.bytes();
        asio::async_write(socket_, asio::buffer(reply_),
                          [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                              if (self->closed_) return;
                              boost::system::error_code ignored;
                              if (!error) self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
                              self->close();
                          });
    }

    BrowserBridgeServer& server_;
    tcp::socket socket_;
    asio::steady_timer deadline_;
    std::array<char, 65536> chunk_{};
    std::string received_;
    std::string reply_;
    std::uint64_t order_;
    bool foreign_ = false;
    bool answering_ = false;
    bool closed_ = false;
};

BrowserBridgeServer::BrowserBridgeServer(std::shared_ptr<Clock> clock, Limits limits)
    : clock_(std::move(clock)), limits_(limits)
{}

BrowserBridgeServer::~BrowserBridgeServer()
{
    if (!thread_.joinable()) return;
    invokeAndWait([this] { stopOnLoop(); });
    loop_->work.reset();
    loop_->io.stop();
    thread_.join();
}

// The bridge thread exists only once the bridge has been started.
void BrowserBridgeServer::ensureThread()
{
    std::lock_guard lock(threadLock_);
    if (thread_.joinable()) return;
    loop_ = std::make_unique<Loop>();
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "corvalune.bridge");
        loop_->io.run();
    });
}

void BrowserBridgeServer::invokeAndWait(const std::function<void()>& task)
{
    std::promise<void> done;
    asio::post(loop_->io, [&] {
        task();
        done.set_value();
    });
    done.get_future().wait();
}

std::optional<std::uint16_t> BrowserBridgeServer::boundPort() const
{
    std::lock_guard lock(portLock_);
    return boundPort_;
}

void BrowserBridgeServer::start(std::uint16_t port)
{
    ensureThread();
    invokeAndWait([this, port] { startOnLoop(port); });
}

void BrowserBridgeServer::stop()
{
    bool started = false;
    {
        std::lock_guard lock(threadLock_);
        started = thread_.joinable();
    }
    if (started)
        invokeAndWait([this] { stopOnLoop(); });
    else
        clearState();
}

void BrowserBridgeServer::startOnLoop(std::uint16_t port)
{
    if (loop_->acceptor && boundPort() == port) return;
    stopOnLoop();
    // Port 0 would listen on a random port the extension cannot know.
    if (port == 0) return;

    boost::system::error_code error;
    tcp::acceptor acceptor(loop_->io);
    if (acceptor.open(tcp::v4(), error)) {
        mediaLog(LogLevel::error, "Browser bridge could not start: " + error.message());
        return;
    }
    loop_->acceptor.emplace(std::move(acceptor));
    {
        std::lock_guard lock(portLock_);
        boundPort_ = port;
    }
    auto& listener = *loop_->acceptor;
    listener.set_option(tcp::acceptor::reuse_address(true), error);
    if (!listener.bind({asio::ip::address_v4::loopback(), port}, error))
        listener.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        // The failed listener stays until stop() or another port.
        running_ = false;
        mediaLog(LogLevel::error, "Browser bridge failed: " + error.message());
        return;
    }
    running_ = true;
    mediaLog(LogLevel::info, "Browser bridge listening on 127.0.0.1:" + std::to_string(port));
    acceptNext();
}

BrowserBridgeServer::Connection* BrowserBridgeServer::oldestIdle() const
{
    Connection* oldest = nullptr;
    for (const auto& [raw, connection] : loop_->connections)
        if (connection->idle() && (!oldest || connection->order() < oldest->order())) oldest = raw;
    return oldest;
}

void BrowserBridgeServer::acceptNext()
{
    // At the cap, a new connection is still taken while an idle one can make room for it: connections held
    // open without a request must not keep a real one waiting out its whole deadline. Only when every one is
    // being answered does the next wait its turn.
    if (!running_ || accepting_ || (open_ >= limits_.connections && !oldestIdle())) return;
    accepting_ = true;
    loop_->acceptor->async_accept(
        [this, generation = loop_->generation](const boost::system::error_code& error, tcp::socket socket) {
            if (generation != loop_->generation) return;
            accepting_ = false;
            if (error) {
                // Out of descriptors (or memory) now is not out of them for good: try again shortly.
                if (!acceptFailureLogged_)
                    mediaLog(LogLevel::error, "Browser bridge could not accept a connection: " + error.message());
                acceptFailureLogged_ = true;
                loop_->acceptRetry.expires_after(limits_.acceptRetry);
                loop_->acceptRetry.async_wait([this, generation](const boost::system::error_code& waited) {
                    if (!waited && generation == loop_->generation) acceptNext();
                });
                return;
            }
            acceptFailureLogged_ = false;
            if (open_ >= limits_.connections) {
                if (auto* oldest = oldestIdle()) {
                    auto held = loop_->connections.at(oldest);
                    held->close();
                } else {
                    // Every one turned busy meanwhile: no room, and nothing to make it with.
                    boost::system::error_code ignored;
                    socket.close(ignored);
                    return acceptNext();
                }
            }
            auto connection = std::make_shared<Connection>(*this, std::move(socket), ++loop_->accepted);
            loop_->connections.emplace(connection.get(), connection);
            ++open_;
            connection->begin();
            acceptNext();
        });
}

void BrowserBridgeServer::connectionClosed()
{
    --open_;
    acceptNext();
}

void BrowserBridgeServer::stopOnLoop()
{
    ++loop_->generation;
    accepting_ = false;
    running_ = false;
    loop_->acceptRetry.cancel();
    if (loop_->acceptor) {
        boost::system::error_code ignored;
        loop_->acceptor->close(ignored);
        loop_->acceptor.reset();
    }
    auto open = loop_->connections;
    for (auto& [raw, connection] : open) connection->close();
    {
        std::lock_guard lock(portLock_);
        boundPort_.reset();
    }
    clearState();
}

void BrowserBridgeServer::clearState()
{
    std::lock_guard lock(stateLock_);
    latest_.reset();
    latestReceivedAt_ = distantPast;
    pendingCommand_.reset();
}

BrowserBridgeServer::Report BrowserBridgeServer::latestReport() const
{
    std::lock_guard lock(stateLock_);
    return {latest_, latestReceivedAt_};
}

void BrowserBridgeServer::setPendingCommand(BrowserCommand command)
{
    std::lock_guard lock(stateLock_);
    pendingCommand_ = std::move(command);
}

std::optional<BrowserCommand> BrowserBridgeServer::pendingCommand() const
{
    std::lock_guard lock(stateLock_);
    return pendingCommand_;
}

HTTPAnswer BrowserBridgeServer::respond(const HTTPRequest& request)
{
    auto origin = request.headers.find("origin");
    if (!hasExtensionOrigin(origin == request.headers.end() ? std::string() : origin->second)) return forbidden;
    if (request.method != "POST" || request.path.rfind("/now-playing", 0) != 0) return unknownEndpoint;
    auto report = BrowserNowPlaying::decode(request.body);
    if (!report) return badPayload;
    BrowserCommand command;
    {
        std::lock_guard lock(stateLock_);
        if (report->title.empty())
            latest_.reset();
        else
            latest_ = std::move(*report);
        latestReceivedAt_ = clock_->now();
        if (pendingCommand_) command = *pendingCommand_;
        pendingCommand_.reset();
    }
    return {200, "OK", command.encode()};
}

} // namespace corvalune::app
