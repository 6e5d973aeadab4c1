#pragma once
// An HTTPS server on 127.0.0.1 for the tests, with a certificate made for the run and trusted only by the
// clients the test gives its trust database. Replies are scripted per path; every request is recorded.
// It runs on a thread and main context of its own, so a test may block while it answers.

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

typedef struct _GTlsDatabase GTlsDatabase;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;
typedef struct _GHashTable GHashTable;

namespace corvalune::test {

class LocalHttpsServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        bool hang = false; // never answer
    };
    struct Request {
        std::string method;
        std::string path;
        std::string rawQuery;
        std::vector<std::pair<std::string, std::string>> items; // decoded, in order
        std::string userAgent;
        bool hasCookie = false;
    };

    LocalHttpsServer();
    ~LocalHttpsServer();
    LocalHttpsServer(const LocalHttpsServer&) = delete;
    LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;

    // "https://127.0.0.1:<port>".
    const std::string& origin() const { return origin_; }
    // Trusts this server's certificate and nothing else; owned by the server.
    GTlsDatabase* trust() const { return trust_; }

    // Unscripted paths answer 404 with an empty body.
    void script(const std::string& path, Reply reply);
    std::vector<Request> requests() const;
    std::size_t requestCount() const;

private:
    static void handle(SoupServer* server, SoupServerMessage* message, const char* path, GHashTable* query, void* self);
    void run();

    std::filesystem::path folder_;
    std::string origin_;
    GTlsDatabase* trust_ = nullptr;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::string certificatePem_;
    std::string keyPem_;
    mutable std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    std::vector<Request> requests_;
    std::vector<void*> hanging_;
    std::thread thread_;
};

// A loopback port with nothing listening on it.
int closedLoopbackPort();

// A loopback socket that accepts connections into its backlog and never reads or answers; closed with
// the object.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace corvalune::test
