#pragma once
// The loopback HTTP endpoint the browser extension posts what a tab plays to; every answer carries the one
// command waiting for it. Listens on 127.0.0.1 only, on a thread of its own made when it is first started.

#include "Corvalune/media/BridgeLifecycle.hpp"
#include "Corvalune/media/BrowserBridgeMessages.hpp"
#include "Corvalune/media/MediaClock.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;
typedef struct _GHashTable GHashTable;
typedef void* gpointer;

namespace corvalune::app {

class BrowserBridgeServer final : public BridgeLifecycle {
public:
    static constexpr const char* queueLabel = "com.velmor.corvalune.bridge";
    static constexpr double freshnessWindow = 6.0;
    // Larger request bodies are refused before they are read.
    static constexpr std::size_t maximumBodySize = 524288;

    explicit BrowserBridgeServer(std::shared_ptr<Clock> clock = Clock::system());
    ~BrowserBridgeServer() override;
    BrowserBridgeServer(const BrowserBridgeServer&) = delete;
    BrowserBridgeServer& operator=(const BrowserBridgeServer&) = delete;

    // Listens on 127.0.0.1:port; the same port again does nothing, another replaces the listener; port 0
    // listens nowhere. Waits until the listener is up or has failed.
    void start(std::uint16_t port) override;
    // Stops listening and forgets the report and the waiting command.
    void stop() override;

    bool isRunning() const { return running_; }
    std::optional<std::uint16_t> boundPort() const;

    // What the extension provider reads and writes.
    struct Report {
        std::optional<BrowserNowPlaying> latest;
        Instant receivedAt = distantPast;
    };
    Report latestReport() const;
    void setPendingCommand(BrowserCommand command);
    std::optional<BrowserCommand> pendingCommand() const;
    const std::shared_ptr<Clock>& clock() const { return clock_; }

    // The rules for one complete request: origin, route, payload, then the report is taken.
    HTTPAnswer respond(const HTTPRequest& request);

private:
    void ensureThread();
    void runLoop();
    void invokeAndWait(const std::function<void()>& task);
    void startOnLoop(std::uint16_t port);
    void stopOnLoop();
    void clearState();
    static void onEarly(SoupServer*, SoupServerMessage*, const char*, GHashTable*, gpointer self);
    static void onRequest(SoupServer*, SoupServerMessage*, const char*, GHashTable*, gpointer self);
    static void answer(SoupServerMessage* message, const HTTPAnswer& answer);
    static void refuseEarly(SoupServerMessage* message, const HTTPAnswer& refusal);
    bool peerIsThisUser(SoupServerMessage* message) const;

    std::shared_ptr<Clock> clock_;
    std::atomic<bool> running_{false};

    // Bridge thread only (start and stop hop there).
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    std::mutex threadLock_;
    SoupServer* listener_ = nullptr;
    std::optional<std::uint16_t> boundPort_;
    mutable std::mutex portLock_;

    mutable std::mutex stateLock_;
    std::optional<BrowserNowPlaying> latest_;
    Instant latestReceivedAt_ = distantPast;
    std::optional<BrowserCommand> pendingCommand_;
};

} // namespace corvalune::app
