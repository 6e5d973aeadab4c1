/*
 * Runs a small HTTP server on its own GLib loop thread and trades one playback report for one
 * waiting command per request. Callers on other threads hop to the loop for start and stop and
 * block until the work is done, while the report, its time and the waiting command are shared
 * under stateLock_. A request first passes the early check on peer and body size, then its full
 * form is copied into a plain HTTPRequest and judged by respond(), which knows nothing of libsoup.
 * The context and loop are made once, before the thread, and released only after it has been
 * joined.
 */
#include "Corvalune/media/BrowserBridgeServer.hpp"

#include "Corvalune/media/MediaLog.hpp"

#include <libsoup/soup.h>

#include <arpa/inet.h>
#include <cstdio>
#include <fstream>
#include <future>
#include <netinet/in.h>
#include <sstream>
#include <unistd.h>

namespace corvalune::app {

namespace {

const HTTPAnswer forbidden{403, "Forbidden", R"({"error":"origin not allowed"})"};
const HTTPAnswer unknownEndpoint{404, "Not Found", R"({"error":"unknown endpoint"})"};
const HTTPAnswer badPayload{400, "Bad Request", R"({"error":"bad payload"})"};
const HTTPAnswer tooLarge{413, "Payload Too Large", R"({"error":"bad payload"})"};

bool hasExtensionOrigin(const std::string& origin)
{
    // rfind with position 0 tests the start of the string only. A missing Origin header arrives
    // here as an empty string and matches no prefix.
    for (const char* prefix : {"chrome-extension://", "moz-extension://", "safari-web-extension://"})
        if (origin.rfind(prefix, 0) == 0) return true;
    return false;
}

// "127.0.0.1:port" as /proc/net/tcp writes it: the address's bytes as one hex word, then the port.
std::string procAddress(GSocketAddress* address)
{
    if (!address || !G_IS_INET_SOCKET_ADDRESS(address)) return {};
    sockaddr_in native{};
    if (!g_socket_address_to_native(address, &native, sizeof native, nullptr) || native.sin_family != AF_INET)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%08X:%04X", native.sin_addr.s_addr, ntohs(native.sin_port));
    return text;
}

} // namespace

BrowserBridgeServer::BrowserBridgeServer(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

BrowserBridgeServer::~BrowserBridgeServer()
{
    // A bridge that was never started has no thread, context or loop to tear down.
    if (!thread_.joinable()) return;
    invokeAndWait([this] { stopOnLoop(); });
    // The hop above has run inside the loop, so the loop is known to be running and this quit
    // cannot come too early and be lost. The unrefs wait for the join because the thread uses both
    // objects until it ends.
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

// The bridge thread exists only once the bridge has been started.
void BrowserBridgeServer::ensureThread()
{
    // A joinable thread_ is the mark of a started bridge. The lock keeps two simultaneous starts
    // from making two loops, and context_ and loop_ are set before the thread that reads them
    // exists.
    std::lock_guard lock(threadLock_);
    if (thread_.joinable()) return;
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] { runLoop(); });
}

void BrowserBridgeServer::runLoop()
{
    pthread_setname_np(pthread_self(), "corvalune.bridge");
    // The server made on this thread attaches its sources to the thread's default context. Without
    // this push they would go to the global one, and the handlers would not run here.
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
}

void BrowserBridgeServer::invokeAndWait(const std::function<void()>& task)
{
    // The promise, the call record and the task all live on the caller's stack, and the wait at
    // the end keeps them alive until the loop has run the task. A call queued before the loop runs
    // is picked up once it does. On the loop's own thread GLib runs the task at once, so the wait
    // does not block.
    std::promise<void> done;
    struct Call {
        const std::function<void()>* task;
        std::promise<void>* done;
    } call{&task, &done};
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
            auto* call = static_cast<Call*>(data);
            (*call->task)();
            // Comes after the task, and nothing may touch the call record afterwards: the caller
            // can wake and drop it.
            call->done->set_value();
            return G_SOURCE_REMOVE;
        },
        &call);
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
    // With no thread there is no loop to hop to, yet setPendingCommand() works without one, so the
    // state still has to be cleared.
    if (started)
        invokeAndWait([this] { stopOnLoop(); });
    else
        clearState();
}

void BrowserBridgeServer::startOnLoop(std::uint16_t port)
{
    // A change of port goes through the full stop, which also drops the last report and the
    // waiting command.
    if (listener_ && boundPort() == port) return;
    stopOnLoop();
    // Port 0 would listen on a random port the extension cannot know.
    if (port == 0) return;

    listener_ = soup_server_new(nullptr, nullptr);
    if (!listener_) {
        mediaLog(LogLevel::error, "Browser bridge could not start: the HTTP server could not be made");
        return;
    }
    // The null path registers both handlers for every path, so unknown paths reach respond() and
    // get its 404 body.
    soup_server_add_early_handler(listener_, nullptr, &BrowserBridgeServer::onEarly, this, nullptr);
    soup_server_add_handler(listener_, nullptr, &BrowserBridgeServer::onRequest, this, nullptr);
    {
        std::lock_guard lock(portLock_);
        // Recorded before listening, so after a failure boundPort() still names the port that was
        // asked for; running_ tells whether listening worked.
        boundPort_ = port;
    }
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, port);
    GError* error = nullptr;
    const bool listening = soup_server_listen(listener_, address, static_cast<SoupServerListenOptions>(0), &error);
    g_object_unref(address);
    g_object_unref(loopback);
    if (!listening) {
        // The failed listener stays until stop() or another port.
        running_ = false;
        mediaLog(LogLevel::error, std::string("Browser bridge failed: ") + (error ? error->message : "unknown error"));
        g_clear_error(&error);
        return;
    }
    running_ = true;
    mediaLog(LogLevel::info, "Browser bridge listening on 127.0.0.1:" + std::to_string(port));
}

void BrowserBridgeServer::stopOnLoop()
{
    if (listener_) {
        // Closes the listening socket and open connections before our reference is dropped, so the
        // port is free for the next listener.
        soup_server_disconnect(listener_);
        g_object_unref(listener_);
        listener_ = nullptr;
    }
    {
        std::lock_guard lock(portLock_);
        boundPort_.reset();
    }
    running_ = false;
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
    // Report and time are copied under one lock, so the pair belongs together.
    return {latest_, latestReceivedAt_};
}

void BrowserBridgeServer::setPendingCommand(BrowserCommand command)
{
    std::lock_guard lock(stateLock_);
    // There is a single slot: a newer command replaces one that has not been fetched yet.
    pendingCommand_ = std::move(command);
}

std::optional<BrowserCommand> BrowserBridgeServer::pendingCommand() const
{
    std::lock_guard lock(stateLock_);
    return pendingCommand_;
}

HTTPAnswer BrowserBridgeServer::respond(const HTTPRequest& request)
{
    // The checks run in order and the first failure decides the answer, so a foreign origin gets
    // 403 even on an unknown path. No refusal touches the stored report or uses up the waiting
    // command.
    auto origin = request.headers.find("origin");
    if (!hasExtensionOrigin(origin == request.headers.end() ? std::string() : origin->second)) return forbidden;
    // The path is matched by its start because it carries the query: "/now-playing?tab=3" passes.
    if (request.method != "POST" || request.path.rfind("/now-playing", 0) != 0) return unknownEndpoint;
    auto report = BrowserNowPlaying::decode(request.body);
    if (!report) return badPayload;
    // Keeps its default "none" when nothing is waiting, so the answer is then {"command":"none"}.
    BrowserCommand command;
    {
        // Taking and clearing the command within one lock hands it to a single request. An empty
        // title clears the report but still moves the received time forward.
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

// Loopback TCP is open to every local user: only this user's processes may report or take commands.
bool BrowserBridgeServer::peerIsThisUser(SoupServerMessage* message) const
{
    // The client's end of the connection has its own row in the table, with the peer as local
    // address and this server as remote one. A client on port 51000 talking to 8080 shows as
    // "0100007F:C738 0100007F:1F90". That row's uid is the client's; our own end has the pair
    // reversed. No matching row, or an address that is not IPv4, counts as a refusal.
    const auto peer = procAddress(soup_server_message_get_remote_address(message));
    const auto local = procAddress(soup_server_message_get_local_address(message));
    if (peer.empty() || local.empty()) return false;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, from, to, state, queues, timer, retransmits;
        unsigned long uid = 0;
        if (!(fields >> slot >> from >> to >> state >> queues >> timer >> retransmits >> uid)) continue;
        if (from == peer && to == local) return uid == static_cast<unsigned long>(getuid());
    }
    return false;
}

void BrowserBridgeServer::answer(SoupServerMessage* message, const HTTPAnswer& answer)
{
    soup_server_message_set_status(message, static_cast<guint>(answer.status), answer.reason.c_str());
    // The body is copied because the answer may be a temporary that is gone before libsoup sends
    // it.
    soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, answer.body.data(),
                                     answer.body.size());
    auto* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_message_headers_replace(headers, "Connection", "close");
}

// Answers without reading the body: the server would otherwise read (and hold) all of it first.
void BrowserBridgeServer::refuseEarly(SoupServerMessage* message, const HTTPAnswer& refusal)
{
    soup_message_body_set_accumulate(soup_server_message_get_request_body(message), FALSE);
    // From here libsoup no longer writes to the connection, so the refusal goes out as raw bytes
    // and the stream is ours to close and unref. If there is nothing to take, the normal answer is
    // used.
    GIOStream* stream = soup_server_message_steal_connection(message);
    if (!stream) return answer(message, refusal);
    const auto bytes = refusal.bytes();
    g_output_stream_write_all(g_io_stream_get_output_stream(stream), bytes.data(), bytes.size(), nullptr, nullptr,
                              nullptr);
    if (G_IS_SOCKET_CONNECTION(stream))
        g_socket_shutdown(g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream)), FALSE, TRUE, nullptr);
    g_io_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
}

// After the head, before the body: refuse what must not be read at all.
void BrowserBridgeServer::onEarly(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data)
{
    auto* self = static_cast<BrowserBridgeServer*>(data);
    if (!self->peerIsThisUser(message)) return refuseEarly(message, forbidden);
    auto* headers = soup_server_message_get_request_headers(message);
    const auto encoding = soup_message_headers_get_encoding(headers);
    // A chunked body does not announce its size, so the limit below could not be applied before
    // reading.
    if (encoding == SOUP_ENCODING_CHUNKED) return refuseEarly(message, badPayload);
    // A body of exactly 524288 bytes still passes; 524289 gets the 413.
    if (encoding == SOUP_ENCODING_CONTENT_LENGTH &&
        soup_message_headers_get_content_length(headers) > static_cast<goffset>(maximumBodySize))
        return refuseEarly(message, tooLarge);
}

void BrowserBridgeServer::onRequest(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data)
{
    auto* self = static_cast<BrowserBridgeServer*>(data);
    HTTPRequest request;
    request.method = soup_server_message_get_method(message);
    GUri* uri = soup_server_message_get_uri(message);
    request.path = g_uri_get_path(uri);
    if (const char* query = g_uri_get_query(uri)) request.path += std::string("?") + query;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(message));
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
        gchar* lower = g_ascii_strdown(name, -1);
        // Names are lowered because respond() looks up "origin" in a case-sensitive map. When a
        // name repeats, the last value stands.
        request.headers[lower] = value;
        g_free(lower);
    }
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    GBytes* bytes = soup_message_body_flatten(body);
    gsize size = 0;
    const char* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // An empty body can come back as a null pointer, which assign() must not be given.
    request.body.assign(raw ? raw : "", size);
    g_bytes_unref(bytes);
    answer(message, self->respond(request));
}

} // namespace corvalune::app
