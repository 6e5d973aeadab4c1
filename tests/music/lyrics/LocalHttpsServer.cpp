/*
 * Runs an HTTPS server on the loopback address, with a self-signed certificate made at start and
 * written to a trust database that clients can be given. The constructor starts a thread with its
 * own main context and waits until the server listens or has failed. From then on the test thread
 * scripts replies and reads the request log, while the handler on the server thread records and
 * answers; mutex_ guards what they share. The destructor answers held requests, stops the loop and
 * joins the thread before it frees what that thread used. Two socket helpers at the end stand for
 * a refused and a silent peer.
 */
#include "LocalHttpsServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libsoup/soup.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <condition_variable>
#include <fstream>
#include <stdexcept>

namespace corvalune::test {
namespace {

// The data pointer leads into the BIO's own memory and has no terminating zero, so the text is
// copied by length and must be taken before the BIO is freed.
std::string pem(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext
// stores a copy, so the extension made here is still freed.
void addExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!extension) throw std::runtime_error("certificate extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A self-signed certificate for 127.0.0.1, valid for a day.
std::pair<std::string, std::string> makeCertificate()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // The version field counts from zero, so 2 means X.509 version 3, the one that allows
    // extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(::getpid()));
    // Validity starts an hour in the past, so the certificate is already valid at the first
    // handshake even if clocks differ slightly.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Using the subject as issuer makes the certificate its own root, so a trust database holding
    // just this one can verify it.
    X509_set_issuer_name(cert, name);
    addExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
    // Clients match an IP address against this extension, so the common name alone would not be
    // enough for 127.0.0.1.
    addExtension(cert, NID_subject_alt_name, "IP:127.0.0.1");
    // Signing comes last because the signature covers all the fields above; a later change would
    // make it invalid.
    X509_sign(cert, key, EVP_sha256());

    BIO* certBio = BIO_new(BIO_s_mem());
    BIO* keyBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certBio, cert);
    // No cipher is given, so the key is written unencrypted and can be loaded without a
    // passphrase.
    PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
    auto result = std::pair(pem(certBio), pem(keyBio));
    BIO_free(certBio);
    BIO_free(keyBio);
    X509_free(cert);
    EVP_PKEY_free(key);
    return result;
}

// Turns "a%20b" into "a b" but leaves a plus sign as it is. A malformed escape gives null, which
// becomes a visible marker in the recorded request.
std::string unescape(const std::string& text)
{
    char* decoded = g_uri_unescape_string(text.c_str(), nullptr);
    std::string out = decoded ? decoded : "<bad escape>";
    g_free(decoded);
    return out;
}

} // namespace

LocalHttpsServer::LocalHttpsServer()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "corvalune-https-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the writable buffer of the string.
    folder_ = ::mkdtemp(pattern.data());
    std::tie(certificatePem_, keyPem_) = makeCertificate();
    const auto caFile = folder_ / "trusted.pem";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // database reads it.
    std::ofstream(caFile) << certificatePem_;
    GError* error = nullptr;
    trust_ = g_tls_file_database_new(caFile.c_str(), &error);
    if (!trust_) throw std::runtime_error(error ? error->message : "trust database");

    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::mutex started;
    std::condition_variable ready;
    bool isReady = false;
    std::string failure;
    thread_ = std::thread([&] {
        // Makes this context the thread's default, so the server attaches its sources here and
        // handle() runs on this thread.
        g_main_context_push_thread_default(context_);
        GError* listenError = nullptr;
        // The server needs the private key as well as the certificate, and the loader takes both
        // from one PEM text.
        const std::string both = certificatePem_ + keyPem_;
        GTlsCertificate* certificate = g_tls_certificate_new_from_pem(both.c_str(), -1, &listenError);
        SoupServer* server = nullptr;
        if (certificate) {
            server = soup_server_new("tls-certificate", certificate, nullptr);
            g_object_unref(certificate);
            // A null path makes this the handler for all paths; the choice of reply happens in
            // handle().
            soup_server_add_handler(server, nullptr, &LocalHttpsServer::handle, this, nullptr);
            // Port 0 lets the system pick a free port, so several servers can run at once; the
            // real number is read back from the URI below.
            if (soup_server_listen_local(
                    server, 0,
                    static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_HTTPS | SOUP_SERVER_LISTEN_IPV4_ONLY),
                    &listenError)) {
                GSList* uris = soup_server_get_uris(server);
                origin_ = "https://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
                g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
            }
        }
        {
            std::lock_guard lock(started);
            // origin_ is filled only after listening has succeeded, so an empty one marks failure
            // of either the certificate or the socket.
            if (origin_.empty()) failure = listenError ? listenError->message : "listen";
            isReady = true;
        }
        ready.notify_all();
        g_clear_error(&listenError);
        // After a failure the loop never starts, and the thread runs on to its end so that the
        // constructor can join it.
        if (!origin_.empty()) g_main_loop_run(loop_);
        if (server) {
            soup_server_disconnect(server);
            g_object_unref(server);
        }
        // Runs whatever disconnecting has left pending, without blocking, while this is still the
        // thread's default context.
        while (g_main_context_iteration(context_, FALSE)) {}
        g_main_context_pop_thread_default(context_);
    });
    std::unique_lock lock(started);
    // The condition is checked before waiting, so a signal sent earlier is not missed and a
    // spurious wake-up does no harm.
    ready.wait(lock, [&] { return isReady; });
    if (!failure.empty()) {
        lock.unlock();
        // A throwing constructor never reaches the class's destructor, and destroying a thread
        // that is still joinable would end the program.
        thread_.join();
        throw std::runtime_error("test server: " + failure);
    }
}

LocalHttpsServer::~LocalHttpsServer()
{
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<LocalHttpsServer*>(data);
            std::lock_guard lock(self->mutex_);
            // Held requests get a 503 and are resumed, so their clients are not left with paused
            // messages when the loop quits.
            for (void* message : self->hanging_) {
                soup_server_message_set_status(static_cast<SoupServerMessage*>(message), 503, nullptr);
                soup_server_message_unpause(static_cast<SoupServerMessage*>(message));
            }
            self->hanging_.clear();
            g_main_loop_quit(self->loop_);
            return G_SOURCE_REMOVE;
        },
        this);
    // The thread uses the loop and the context until it ends, so they are released only after the
    // join.
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    g_object_unref(trust_);
    std::error_code ignored;
    // The error_code form reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(folder_, ignored);
}

// Scripting a path again replaces its reply, and requests handled from then on get the new one.
void LocalHttpsServer::script(const std::string& path, Reply reply)
{
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
}

// Returns a copy made under the lock, so a test can walk through it while the server thread adds
// more.
std::vector<LocalHttpsServer::Request> LocalHttpsServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LocalHttpsServer::requestCount() const
{
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void LocalHttpsServer::handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, void* rawSelf)
{
    auto* self = static_cast<LocalHttpsServer*>(rawSelf);
    Request request;
    request.method = soup_server_message_get_method(message);
    request.path = path;
    const char* query = g_uri_get_query(soup_server_message_get_uri(message));
    request.rawQuery = query ? query : "";
    if (!request.rawQuery.empty()) {
        // The query is split before it is decoded, so an encoded ampersand or equals sign stays
        // inside its item: "a=b%3Dc" gives "a" and "b=c". An item without an equals sign gets an
        // empty value.
        gchar** items = g_strsplit(request.rawQuery.c_str(), "&", -1);
        for (gchar** item = items; *item; ++item) {
            const std::string text = *item;
            const auto equals = text.find('=');
            request.items.emplace_back(unescape(text.substr(0, equals)),
                                       equals == std::string::npos ? "" : unescape(text.substr(equals + 1)));
        }
        g_strfreev(items);
    }
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    const char* agent = soup_message_headers_get_one(headers, "User-Agent");
    request.userAgent = agent ? agent : "";
    request.hasCookie = soup_message_headers_get_one(headers, "Cookie") != nullptr;

    std::lock_guard lock(self->mutex_);
    // Recorded before any answer is set, so a client that has its reply can already find the
    // request in the log. Unscripted and held requests count too.
    self->requests_.push_back(std::move(request));
    const auto it = self->replies_.find(path);
    const Reply reply = it != self->replies_.end() ? it->second : Reply{404, "", false};
    // A paused message sends nothing; it is remembered here so that the destructor can finish it.
    if (reply.hang) {
        soup_server_message_pause(message);
        self->hanging_.push_back(message);
        return;
    }
    soup_server_message_set_status(message, static_cast<guint>(reply.status), nullptr);
    // The reply is a local copy, so libsoup must copy the body as well. The type is the same for
    // all bodies, pictures included.
    soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, reply.body.data(),
                                     reply.body.size());
}

// Binding to port 0 makes the system choose a free port, which getsockname then reveals. The
// socket never listens and is closed again, so a connection to that port should be refused.
int closedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

SilentListener::SilentListener()
{
    // The socket listens but accept() is never called. The kernel still completes the TCP
    // connection, so a client gets through connecting and then waits for a TLS answer that does
    // not come.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 8);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
}

SilentListener::~SilentListener() { ::close(fd_); }

} // namespace corvalune::test
