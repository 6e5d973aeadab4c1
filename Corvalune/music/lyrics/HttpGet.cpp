#include "Corvalune/music/lyrics/HttpGet.hpp"

#include <libsoup/soup.h>

#include <array>
#include <memory>

namespace corvalune::app {
namespace {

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
    if (n < 0) {
        HttpResult result = transport(*pending, error);
        g_clear_error(&error);
        finish(pending, std::move(result));
        return;
    }
    if (n == 0) {
        HttpResult result;
        result.kind = HttpResult::Kind::reply;
        result.status = static_cast<int>(soup_message_get_status(pending->message));
        result.body = std::move(pending->body);
        finish(pending, std::move(result));
        return;
    }
    pending->body.append(pending->buffer.data(), static_cast<std::size_t>(n));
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
    pending->stream = soup_session_send_finish(SOUP_SESSION(source), asyncResult, &error);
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
    g_cancellable_cancel(pending->cancellable);
    return G_SOURCE_REMOVE;
}

gboolean deliverLater(gpointer data)
{
    auto* pending = static_cast<Pending*>(data);
    HttpResult result;
    result.message = "The address is not valid.";
    finish(pending, std::move(result));
    return G_SOURCE_REMOVE;
}

} // namespace

SoupSession* makeEphemeralSession(unsigned idleTimeoutSeconds, const std::string& userAgent, GTlsDatabase* tlsDatabase)
{
    SoupSession* session =
        soup_session_new_with_options("timeout", idleTimeoutSeconds, "user-agent", userAgent.c_str(), nullptr);
    if (tlsDatabase) soup_session_set_tls_database(session, tlsDatabase);
    return session;
}

void httpGet(SoupSession* session, const std::string& url, const HttpGetOptions& options,
             std::function<void(HttpResult)> done)
{
    auto pending = std::make_unique<Pending>();
    pending->session = SOUP_SESSION(g_object_ref(session));
    pending->maxBodyBytes = options.maxBodyBytes;
    pending->done = std::move(done);
    pending->message = soup_message_new(SOUP_METHOD_GET, url.c_str());
    GMainContext* context = g_main_context_get_thread_default();
    if (!pending->message) {
        GSource* idle = g_idle_source_new();
        g_source_set_callback(idle, deliverLater, pending.release(), nullptr);
        g_source_attach(idle, context);
        g_source_unref(idle);
        return;
    }
    if (!options.userAgent.empty()) {
        soup_message_headers_replace(soup_message_get_request_headers(pending->message), "User-Agent",
                                     options.userAgent.c_str());
    }
    pending->cancellable = g_cancellable_new();
    pending->timer = g_timeout_source_new(static_cast<guint>(options.requestTimeout.count()));
    g_source_set_callback(pending->timer, onTimeout, pending.get(), nullptr);
    g_source_attach(pending->timer, context);
    Pending* raw = pending.release();
    soup_session_send_async(raw->session, raw->message, G_PRIORITY_DEFAULT, raw->cancellable, onSent, raw);
}

} // namespace corvalune::app
