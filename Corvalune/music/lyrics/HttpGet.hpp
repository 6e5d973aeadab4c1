#pragma once
// One plain GET over libsoup with an overall time limit and a cap on the reply's size. The answer arrives
// on the main context that started the request, exactly once.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

typedef struct _SoupSession SoupSession;
typedef struct _GTlsDatabase GTlsDatabase;

namespace corvalune::app {

struct HttpResult {
    enum class Kind { reply, transport };
    Kind kind = Kind::transport;
    int status = 0; // the HTTP status of a reply
    std::string body; // the reply's body, possibly empty
    std::string message; // what went wrong, for a transport failure

    bool isSuccess() const { return kind == Kind::reply && status >= 200 && status <= 299; }
};

struct HttpGetOptions {
    std::chrono::milliseconds requestTimeout{60000};
    std::size_t maxBodyBytes = 4 * 1024 * 1024;
    std::string userAgent; // none: the session's
};

// A session with no cookie jar, cache or stored credentials; `idleTimeoutSeconds` bounds each wait for
// the network; a null `tlsDatabase` means the system's trusted authorities. The caller owns the result.
SoupSession* makeEphemeralSession(unsigned idleTimeoutSeconds, const std::string& userAgent,
                                  GTlsDatabase* tlsDatabase = nullptr);

// Starts the GET. A URL that does not parse fails at once, through `done`, on a later turn of the loop.
// The session is kept alive until `done` has run.
void httpGet(SoupSession* session, const std::string& url, const HttpGetOptions& options,
             std::function<void(HttpResult)> done);

} // namespace corvalune::app
