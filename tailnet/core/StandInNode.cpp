/*
 * Plays a tailnet node on loopback TCP, with the sign-in kept as JSON in the state folder. After
 * start has loaded that record, clients and listeners can be obtained until close. A client
 * without a sign-in requests a login address; a GET of that address sets signedIn, and from then
 * on the tailnet acceptors hand connections over. Node, clients, listeners and handlers share one
 * State, whose lock guards the changing fields, while accepts and socket work run on the
 * io_context.
 */
#include "tailnet/core/StandInNode.hpp"

#include "platform/AtomicFile.hpp"
#include "protocol/Json.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvalune::tailnet {

namespace asio = boost::asio;
using asio::ip::tcp;

// Shared by pointer, so that clients, listeners and pending handlers may outlive the node object.
// The mutex is not recursive: code that holds it must not call anything that locks it again.
struct StandInNode::State {
    explicit State(asio::io_context& io) : io(io) {}

    asio::io_context& io;
    std::mutex lock;
    // Stays true after close, so a node runs once: unstarted, started, then closed for good.
    bool started = false;
    bool closed = false;
    std::string dir;
    std::string hostname;
    bool signedIn = false;
    std::string token; // the current one-time login token; empty when none is offered
    // Null until the first login request; then kept and reused for later logins.
    std::shared_ptr<tcp::acceptor> loginAcceptor;
    unsigned short loginPort = 0;
    std::vector<std::shared_ptr<tcp::acceptor>> tailnetAcceptors;
    // Files that tell local programs which port each listener really has; close removes them.
    std::vector<std::string> endpointFiles;

    // Meaningful only once start has set dir.
    std::string statePath() const { return dir + "/" + StandInNode::stateFileName; }
};

namespace {

// Writes `text` to `path` so that readers never see half of it; the error's text, or empty.
std::string writeWhole(const std::string& path, const std::string& text)
{
    const std::error_code error = writeFileAtomically(path, text, 0600);
    return error ? "write " + path + ": " + error.message() : std::string();
}

// Returns 16 random bytes as 32 hex digits, so a byte 0xa7 becomes "a7". An empty result means
// failure and must not be offered as a token, because an empty token stands for none.
std::string randomToken()
{
    unsigned char bytes[16];
    std::size_t done = 0;
    while (done < sizeof bytes) {
        // The call may be interrupted or deliver fewer bytes than asked, so the loop continues
        // from what it already has.
        ssize_t n = ::getrandom(bytes + done, sizeof bytes - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        done += static_cast<std::size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return token;
}

// Caller holds state.lock.
std::string saveSignIn(StandInNode::State& state)
{
    // Only the flag is saved. A login token lives in memory and does not survive a restart.
    nlohmann::json record = {{"signedIn", state.signedIn}};
    return writeWhole(state.statePath(), record.dump() + "\n");
}

// Caller holds state.lock.
void loadSignIn(StandInNode::State& state)
{
    std::ifstream in(state.statePath());
    // Without a file the flag keeps its value, which is false on a new node.
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    // A text that does not parse becomes a null record, which the checks below pass over, leaving
    // signedIn unchanged.
    auto record = corvalune::json::parse(text.str()).value_or(nlohmann::json());
    if (record.is_object() && record.contains("signedIn") && record["signedIn"].is_boolean())
        state.signedIn = record["signedIn"].get<bool>();
}

// One HTTP exchange on the login responder: a GET of the current login address signs the node in.
class LoginExchange : public std::enable_shared_from_this<LoginExchange> {
public:
    // The request buffer is capped at 8192 bytes. A header that has not ended by then makes the
    // read fail, and the connection is closed without a reply.
    LoginExchange(std::shared_ptr<StandInNode::State> state, tcp::socket socket)
        : state_(std::move(state)), socket_(std::move(socket)), request_(8192)
    {}

    void begin()
    {
        auto self = shared_from_this();
        // Waits for the blank line that ends the HTTP header; a request body is not looked at.
        asio::async_read_until(socket_, request_, "\r\n\r\n",
                               [self](boost::system::error_code error, std::size_t) { self->onRequest(error); });
    }

private:
    void onRequest(boost::system::error_code error)
    {
        if (error) {
            socket_.close(error);
            return;
        }
        std::istream in(&request_);
        std::string method, target, version;
        in >> method >> target >> version;
        bool signedIn = false;
        {
            // Check, sign-in and clearing of the token happen under one lock, so of two requests
            // for the same address only one succeeds. The lock is released before the reply is
            // sent.
            std::lock_guard guard(state_->lock);
            // Without the test for an empty token, a request for "/login/" would match while no
            // login is offered.
            if (method == "GET" && !state_->token.empty() && target == "/login/" + state_->token) {
                state_->signedIn = true;
                state_->token.clear();
                saveSignIn(*state_);
                signedIn = true;
            }
        }
        const std::string body = signedIn ? StandInNode::signedInText : "Not found\n";
        // Kept in a member because async_write only refers to the bytes, which must stay in place
        // until its handler runs.
        reply_ = std::string(signedIn ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.0 404 Not Found\r\n") +
                 "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\nConnection: close\r\n\r\n" + body;
        auto self = shared_from_this();
        asio::async_write(socket_, asio::buffer(reply_), [self](boost::system::error_code, std::size_t) {
            boost::system::error_code ignored;
            self->socket_.shutdown(tcp::socket::shutdown_both, ignored);
            self->socket_.close(ignored);
        });
    }

    std::shared_ptr<StandInNode::State> state_;
    tcp::socket socket_;
    asio::streambuf request_;
    std::string reply_;
};

// Serves logins one accept at a time, arming the next after each connection. The handler holds the
// acceptor, so the loop lives on until an accept fails, as it does when the acceptor is closed.
void acceptLogins(std::shared_ptr<StandInNode::State> state, std::shared_ptr<tcp::acceptor> acceptor)
{
    acceptor->async_accept([state, acceptor](boost::system::error_code error, tcp::socket socket) {
        if (error) return; // closed with the node
        std::make_shared<LoginExchange>(state, std::move(socket))->begin();
        acceptLogins(state, acceptor);
    });
}

// Answers from the shared State without waiting for the network, which is why the deadlines go
// unused. It may be kept after the node closes; its calls then report that the node is not
// running.
class StandInClient final : public LocalClient {
public:
    explicit StandInClient(std::shared_ptr<StandInNode::State> state) : state_(std::move(state)) {}

    NodeStatusResult statusWithoutPeers(Deadline) override
    {
        std::lock_guard guard(state_->lock);
        if (!state_->started || state_->closed) return {std::nullopt, "node is not running"};
        NodeStatus status;
        NodeSelf self;
        if (state_->signedIn) {
            status.backendState = "Running";
            status.tailscaleIPs = {asio::ip::make_address("2001:db8::1"), asio::ip::make_address("192.0.2.1")};
            // The name ends in a dot, as a fully qualified DNS name does: hostname "box" gives
            // "box.standin.invalid.".
            self.dnsName = state_->hostname + ".standin.invalid.";
            // Must equal the key used in userLogins below, which links the node to its login name.
            self.userId = 1;
            status.userLogins[1] = "stand-in";
        } else {
            status.backendState = "NeedsLogin";
            if (!state_->token.empty())
                status.authURL = "http://127.0.0.1:" + std::to_string(state_->loginPort) + "/login/" + state_->token;
        }
        status.self = self;
        return {status, {}};
    }

    // Opens the login responder on first use and then issues a token. Each further call replaces
    // the token, so an address handed out earlier stops working. When already signed in it does
    // nothing and reports success.
    std::string startLoginInteractive(Deadline) override
    {
        std::lock_guard guard(state_->lock);
        if (!state_->started || state_->closed) return "node is not running";
        if (state_->signedIn) return {};
        if (!state_->loginAcceptor) {
            boost::system::error_code error;
            auto acceptor = std::make_shared<tcp::acceptor>(state_->io);
            // Port 0 lets the system pick a free port, which is read back once the acceptor
            // listens.
            tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
            acceptor->open(loopback.protocol(), error);
            if (!error) acceptor->bind(loopback, error);
            if (!error) acceptor->listen(asio::socket_base::max_listen_connections, error);
            if (error) return "login responder: " + error.message();
            state_->loginPort = acceptor->local_endpoint().port();
            // Stored only after open, bind and listen have all succeeded, so a failed attempt
            // leaves nothing behind and the next call tries again.
            state_->loginAcceptor = acceptor;
            // This call may come from another thread, so the first accept is posted to the one
            // that runs the io_context.
            asio::post(state_->io, [state = state_, acceptor] { acceptLogins(state, acceptor); });
        }
        std::string token = randomToken();
        if (token.empty()) return "no random bytes for a login token";
        state_->token = token;
        return {};
    }

    std::string logout(Deadline) override
    {
        std::lock_guard guard(state_->lock);
        if (!state_->started || state_->closed) return "node is not running";
        // Affects new connections only: the tailnet acceptors stay open and drop what arrives,
        // while streams already handed over go on.
        state_->signedIn = false;
        state_->token.clear();
        return saveSignIn(*state_);
    }

private:
    std::shared_ptr<StandInNode::State> state_;
};

// Accepts the next tailnet connection; nobody reaches a node that is not signed in.
void acceptTailnet(std::shared_ptr<StandInNode::State> state, std::shared_ptr<tcp::acceptor> acceptor,
                   TailnetListener::AcceptHandler handler)
{
    // The handler runs once per request, with either an error or an open stream. Connections
    // refused for lack of a sign-in do not reach it; the accept is simply repeated with the same
    // handler.
    acceptor->async_accept(
        [state, acceptor, handler = std::move(handler)](boost::system::error_code error, tcp::socket socket) mutable {
            if (error) {
                handler(error, nullptr);
                return;
            }
            bool open;
            {
                // Locked in a scope of its own, so that neither the handler nor the next accept
                // runs with the lock held.
                std::lock_guard guard(state->lock);
                open = state->signedIn && !state->closed;
            }
            if (!open) {
                boost::system::error_code ignored;
                socket.close(ignored);
                acceptTailnet(std::move(state), std::move(acceptor), std::move(handler));
                return;
            }
            handler({}, std::make_unique<TcpStream>(std::move(socket)));
        });
}

// The stand-in's tailnet side: loopback TCP that only lets connections through while signed in.
class StandInListener final : public TailnetListener {
public:
    StandInListener(std::shared_ptr<StandInNode::State> state, std::shared_ptr<tcp::acceptor> acceptor)
        : state_(std::move(state)), acceptor_(std::move(acceptor))
    {}

    void asyncAccept(AcceptHandler handler) override { acceptTailnet(state_, acceptor_, std::move(handler)); }

    void close() override
    {
        // Posted so that the acceptor is touched on the io_context; the captured pointer keeps it
        // alive if the listener is destroyed first. A pending accept then ends with an error,
        // which reaches its handler.
        asio::post(state_->io, [acceptor = acceptor_] {
            boost::system::error_code ignored;
            acceptor->close(ignored);
        });
    }

private:
    std::shared_ptr<StandInNode::State> state_;
    std::shared_ptr<tcp::acceptor> acceptor_;
};

bool isPortText(const std::string& port)
{
    // Five digits at most keep the value at or below 99999, so the sum cannot overflow; the range
    // check then refuses texts such as "0" and "70000".
    if (port.empty() || port.size() > 5) return false;
    unsigned value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

} // namespace

StandInNode::StandInNode(asio::io_context& io) : state_(std::make_shared<State>(io)) {}

// Closing here covers an owner that did not call close; a second close has no effect.
StandInNode::~StandInNode() { close(); }

void StandInNode::disableLogUpload()
{
    // The stand-in keeps no logs and uploads nothing.
}

// The folder must already exist. Nothing is stored until that is checked, so a start that failed
// on it can be repeated.
std::string StandInNode::start(const NodeConfig& config)
{
    std::lock_guard guard(state_->lock);
    if (state_->started) return "node already started";
    struct stat info {};
    if (::stat(config.dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return "state folder " + config.dir + " is missing";
    state_->dir = config.dir;
    state_->hostname = config.hostname;
    loadSignIn(*state_);
    state_->started = true;
    return {};
}

std::shared_ptr<LocalClient> StandInNode::localClient(std::string& error)
{
    std::lock_guard guard(state_->lock);
    if (!state_->started || state_->closed) {
        error = "node is not running";
        return nullptr;
    }
    return std::make_shared<StandInClient>(state_);
}

std::unique_ptr<TailnetListener> StandInNode::listen(const std::string& port, std::string& error)
{
    std::lock_guard guard(state_->lock);
    if (!state_->started || state_->closed) {
        error = "node is not running";
        return nullptr;
    }
    if (!isPortText(port)) {
        error = "listen tcp :" + port + ": invalid port";
        return nullptr;
    }
    auto acceptor = std::make_shared<tcp::acceptor>(state_->io);
    tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    boost::system::error_code failure;
    acceptor->open(loopback.protocol(), failure);
    if (!failure) acceptor->bind(loopback, failure);
    if (!failure) acceptor->listen(asio::socket_base::max_listen_connections, failure);
    if (failure) {
        error = "listen tcp :" + port + ": " + failure.message();
        return nullptr;
    }
    const std::string file = state_->dir + "/" + endpointFilePrefix + port;
    // Written after listen has succeeded, so whoever reads the address can connect at once. If
    // writing fails, the acceptor is released on return and its port closes.
    std::string written = writeWhole(file, "127.0.0.1:" + std::to_string(acceptor->local_endpoint().port()) + "\n");
    if (!written.empty()) {
        error = written;
        return nullptr;
    }
    // Recorded so that close can reach the acceptor and the file even when the listener object is
    // gone.
    state_->tailnetAcceptors.push_back(acceptor);
    state_->endpointFiles.push_back(file);
    return std::make_unique<StandInListener>(state_, acceptor);
}

// Reports an error only before start; repeated calls succeed without doing anything.
std::string StandInNode::close()
{
    std::lock_guard guard(state_->lock);
    if (!state_->started) return "not started";
    if (state_->closed) return {};
    // Set before the acceptors close, so a connection that arrives in between is refused by the
    // check in acceptTailnet.
    state_->closed = true;
    state_->token.clear();
    for (const auto& file : state_->endpointFiles) ::unlink(file.c_str());
    // Copies of the pointers let the posted handler work without State or its lock.
    auto login = state_->loginAcceptor;
    auto tailnet = state_->tailnetAcceptors;
    // Acceptors belong to the network thread; close them there.
    asio::post(state_->io, [login, tailnet] {
        boost::system::error_code ignored;
        if (login) login->close(ignored);
        for (const auto& acceptor : tailnet) acceptor->close(ignored);
    });
    return {};
}

} // namespace corvalune::tailnet
