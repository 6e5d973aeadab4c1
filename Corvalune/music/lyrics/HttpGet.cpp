/*
 * Performs one asynchronous GET through libsoup, whose functions are looked up at run time.
 * httpGet builds a Pending that holds the request's state and passes through the callbacks as a
 * raw pointer: onSent receives the stream, then readMore and onRead alternate until the body ends
 * or fails. Every outcome goes through finish, which frees the Pending and calls `done`. A timeout
 * only cancels the running operation, whose own callback then reports the failure.
 */
#include "Corvalune/music/lyrics/HttpGet.hpp"

#include <dlfcn.h>
#include <libsoup/soup.h>

#include <array>
#include <memory>

namespace corvalune::app {
namespace {

// libsoup (and the Kerberos, SQLite and HTTP/2 libraries it brings) is loaded at the first request rather
// than with the app: the edition never asks for lyrics or artwork, and loading it cost some 1.2 MB of memory.
struct Soup {
    // decltype takes each signature from the libsoup headers without evaluating the name, so the
    // program needs no link-time reference to the library.
    decltype(&soup_session_new_with_options) sessionNewWithOptions = nullptr;
    decltype(&soup_session_set_tls_database) sessionSetTlsDatabase = nullptr;
    decltype(&soup_session_send_async) sessionSendAsync = nullptr;
    decltype(&soup_session_send_finish) sessionSendFinish = nullptr;
    decltype(&soup_message_new) messageNew = nullptr;
    decltype(&soup_message_get_status) messageGetStatus = nullptr;
    decltype(&soup_message_get_request_headers) messageGetRequestHeaders = nullptr;
    decltype(&soup_message_headers_replace) messageHeadersReplace = nullptr;
};

template <typename F>
bool resolve(void* library, const char* name, F& function)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

// Null when the library or one of its functions is missing. Main thread.
const Soup* soup()
{
    // The initialiser runs once, and a failure is remembered as well: if loading fails, later
    // requests get null without trying again.
    static const std::unique_ptr<Soup> loaded = []() -> std::unique_ptr<Soup> {
        // Kept loaded: GLib does not let go of the types a library has registered.
        void* library = dlopen("libsoup-3.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        auto s = std::make_unique<Soup>();
        bool found = resolve(library, "soup_session_new_with_options", s->sessionNewWithOptions) &&
                     resolve(library, "soup_session_set_tls_database", s->sessionSetTlsDatabase) &&
                     resolve(library, "soup_session_send_async", s->sessionSendAsync) &&
                     resolve(library, "soup_session_send_finish", s->sessionSendFinish) &&
                     resolve(library, "soup_message_new", s->messageNew) &&
                     resolve(library, "soup_message_get_status", s->messageGetStatus) &&
                     resolve(library, "soup_message_get_request_headers", s->messageGetRequestHeaders) &&
                     resolve(library, "soup_message_headers_replace", s->messageHeadersReplace);
        // All the functions must be found, so callers need to test only the table and not each
        // pointer.
        if (!found) return nullptr;
        return s;
    }();
    return loaded.get();
}

// The state of one request. It holds a reference to each object it points to, and the read buffer
// lives inside it because an asynchronous read writes there after readMore has returned. Only one
// send or read is under way at a time, so one callback at a time is responsible for it.
struct Pending {
    SoupSession* session = nullptr;
    SoupMessage* message = nullptr;
    GCancellable* cancellable = nullptr;
    GSource* timer = nullptr;
    GInputStream* stream = nullptr;
    std::size_t maxBodyBytes = 0;
    bool timedOut = false;
    std::string body;
    std::array<char, 16384> buffer{};
    std::function<void(HttpResult)> done;

    ~Pending()
    {
        // Destroying the source detaches it from its context, so onTimeout cannot run later with a
        // pointer to freed memory. This also holds after the timer has fired, since Pending keeps
        // its own reference.
        if (timer) {
            g_source_destroy(timer);
            g_source_unref(timer);
        }
        if (stream) g_object_unref(stream);
        if (cancellable) g_object_unref(cancellable);
        if (message) g_object_unref(message);
        if (session) g_object_unref(session);
    }
};

// Takes ownership of `raw`; callers must not touch it afterwards. The callback is moved out first
// because Pending, with its timer and its session reference, is gone by the time `done` runs.
void finish(Pending* raw, HttpResult result)
{
    std::unique_ptr<Pending> pending(raw);
    auto done = std::move(pending->done);
    pending.reset();
    done(std::move(result));
}

HttpResult transport(const Pending& pending, const GError* error)
{
    HttpResult result;
    result.kind = HttpResult::Kind::transport;
    // Tested before the error because the time limit works by cancelling, and the error would then
    // speak of a cancelled operation instead of a timeout.
    if (pending.timedOut) {
        result.message = "The request timed out.";
    } else {
        result.message = error && error->message && *error->message ? error->message : "The request failed.";
    }
    return result;
}

void readMore(Pending* pending);

void onRead(GObject* source, GAsyncResult* asyncResult, gpointer data)
{
    auto* pending = static_cast<Pending*>(data);
    GError* error = nullptr;
    const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), asyncResult, &error);
    // A negative count is an error, zero is the end of the body, and a positive count is the
    // number of bytes now in the buffer.
    if (n < 0) {
        HttpResult result = transport(*pending, error);
        g_clear_error(&error);
        finish(pending, std::move(result));
        return;
    }
    if (n == 0) {
        HttpResult result;
        result.kind = HttpResult::Kind::reply;
        // Any HTTP status counts as a reply, so a 404 arrives here too; isSuccess tells them
        // apart.
        result.status = static_cast<int>(soup()->messageGetStatus(pending->message));
        result.body = std::move(pending->body);
        finish(pending, std::move(result));
        return;
    }
    pending->body.append(pending->buffer.data(), static_cast<std::size_t>(n));
    // A body of exactly the limit passes. The check follows each append, so the stored body can
    // exceed the limit by at most one buffer of 16384 bytes before the request is given up. The
    // result keeps its default kind, transport.
    if (pending->body.size() > pending->maxBodyBytes) {
        HttpResult result;
        result.message = "The reply is too large.";
        finish(pending, std::move(result));
        return;
    }
    readMore(pending);
}

void readMore(Pending* pending)
{
    g_input_stream_read_async(pending->stream, pending->buffer.data(), pending->buffer.size(), G_PRIORITY_DEFAULT,
                              pending->cancellable, onRead, pending);
}

void onSent(GObject* source, GAsyncResult* asyncResult, gpointer data)
{
    auto* pending = static_cast<Pending*>(data);
    GError* error = nullptr;
    // Sending finishes with a stream from which the body is still to be read. The caller owns that
    // stream, and Pending releases it.
    pending->stream = soup()->sessionSendFinish(reinterpret_cast<SoupSession*>(source), asyncResult, &error);
    if (!pending->stream) {
        HttpResult result = transport(*pending, error);
        g_clear_error(&error);
        finish(pending, std::move(result));
        return;
    }
    readMore(pending);
}

gboolean onTimeout(gpointer data)
{
    auto* pending = static_cast<Pending*>(data);
    pending->timedOut = true;
    // Pending is not freed here: the cancelled operation still calls onSent or onRead, and freeing
    // it now would leave that callback with a dangling pointer.
    g_cancellable_cancel(pending->cancellable);
    return G_SOURCE_REMOVE;
}

// Carries a request that failed before sending to a later turn of the loop. The message is not
// copied, so it must outlive the wait, as the string literals passed by httpGet do.
struct Failure {
    std::unique_ptr<Pending> pending;
    const char* message;
};

gboolean deliverLater(gpointer data)
{
    std::unique_ptr<Failure> failure(static_cast<Failure*>(data));
    HttpResult result;
    result.message = failure->message;
    finish(failure->pending.release(), std::move(result));
    return G_SOURCE_REMOVE;
}

} // namespace

SoupSession* makeEphemeralSession(unsigned idleTimeoutSeconds, const std::string& userAgent, GTlsDatabase* tlsDatabase)
{
    const Soup* s = soup();
    // A null session may be handed on to httpGet, which reports it through `done`.
    if (!s) return nullptr;
    SoupSession* session =
        s->sessionNewWithOptions("timeout", idleTimeoutSeconds, "user-agent", userAgent.c_str(), nullptr);
    if (tlsDatabase) s->sessionSetTlsDatabase(session, tlsDatabase);
    return session;
}

void httpGet(SoupSession* session, const std::string& url, const HttpGetOptions& options,
             std::function<void(HttpResult)> done)
{
    auto pending = std::make_unique<Pending>();
    pending->maxBodyBytes = options.maxBodyBytes;
    pending->done = std::move(done);
    // Null here stands for the global default context, which g_source_attach accepts.
    GMainContext* context = g_main_context_get_thread_default();
    // Moves `pending` into the idle callback, so the caller has to return straight after using it.
    auto failLater = [&](const char* message) {
        GSource* idle = g_idle_source_new();
        g_source_set_callback(idle, deliverLater, new Failure{std::move(pending), message}, nullptr);
        g_source_attach(idle, context);
        g_source_unref(idle);
    };
    const Soup* s = soup();
    if (!s || !session) {
        failLater("HTTP is not available (libsoup 3 could not be loaded).");
        return;
    }
    pending->session = static_cast<SoupSession*>(g_object_ref(session));
    pending->message = s->messageNew("GET", url.c_str());
    if (!pending->message) {
        failLater("The address is not valid.");
        return;
    }
    if (!options.userAgent.empty()) {
        s->messageHeadersReplace(s->messageGetRequestHeaders(pending->message), "User-Agent",
                                 options.userAgent.c_str());
    }
    pending->cancellable = g_cancellable_new();
    // Runs once and covers sending and reading together, whereas the session's timeout restarts
    // with each wait for the network.
    pending->timer = g_timeout_source_new(static_cast<guint>(options.requestTimeout.count()));
    g_source_set_callback(pending->timer, onTimeout, pending.get(), nullptr);
    g_source_attach(pending->timer, context);
    // From here the callbacks own the request. The timer's pointer stays valid because release
    // does not move the object.
    Pending* raw = pending.release();
    s->sessionSendAsync(raw->session, raw->message, G_PRIORITY_DEFAULT, raw->cancellable, onSent, raw);
}

} // namespace corvalune::app
