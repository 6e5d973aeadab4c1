#pragma once
// The loopback HTTP endpoint the browser extension posts what a tab plays to; every answer carries the one
// command waiting for it. Listens on 127.0.0.1 only, on a thread of its own made when it is first started.

#include "Corvalune/music/media/BridgeLifecycle.hpp"
#include "Corvalune/music/media/BrowserBridgeMessages.hpp"
#include "Corvalune/music/media/MediaClock.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace corvalune::app {

// Any local process can connect before its user is known, so connections are bounded in number and in how
// long they may take to send their request. At the cap a new connection takes the place of the oldest one
// still waiting for its request.
struct BrowserBridgeLimits {
    std::size_t connections = 32;
    std::chrono::milliseconds requestTime{10000};
    // After the system refuses a descriptor, the next accept is tried this much later.
    std::chrono::milliseconds acceptRetry{250};
};

class BrowserBridgeServer final : public BridgeLifecycle {
public:
    static constexpr const char* queueLabel = "com.velmor.corvalune.bridge";
    static constexpr double freshnessWindow = 6.0;
    // An unfinished head larger than this is dropped without an answer.
    static constexpr std::size_t maximumHeadSize = 524288;
    // A request whose head declares more than this in all is dropped without an answer; anything up to it
    // is read and answered.
    static constexpr std::size_t maximumRequestSize = 4 * 1024 * 1024;

    using Limits = BrowserBridgeLimits;

    explicit BrowserBridgeServer(std::shared_ptr<Clock> clock = Clock::system(), Limits limits = {});
    ~BrowserBridgeServer() override;
    BrowserBridgeServer(const BrowserBridgeServer&) = delete;
    BrowserBridgeServer& operator=(const BrowserBridgeServer&) = delete;

    // Listens on 127.0.0.1:port; the same port again does nothing, another replaces the listener; port 0
    // listens nowhere. Waits until the listener is up or has failed.
    void start(std::uint16_t port) override;
    // Stops listening, drops open connections and forgets the report and the waiting command.
    void stop() override;

    bool isRunning() const { return running_; }
    std::optional<std::uint16_t> boundPort() const;
    // Connections accepted and not yet closed.
    std::size_t openConnections() const { return open_; }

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
    struct Loop;
    class Connection;

    void ensureThread();
    void invokeAndWait(const std::function<void()>& task);
    void startOnLoop(std::uint16_t port);
    void stopOnLoop();
    void clearState();
    void acceptNext();
    // The connection accepted first of those still waiting for their request; none when all are answering.
    Connection* oldestIdle() const;
    void connectionClosed();

    std::shared_ptr<Clock> clock_;
    Limits limits_;
    std::atomic<bool> running_{false};
    std::atomic<std::size_t> open_{0};

    // Bridge thread only (start and stop hop there).
    std::unique_ptr<Loop> loop_;
    std::thread thread_;
    std::mutex threadLock_;
    bool accepting_ = false;
    bool acceptFailureLogged_ = false;
    std::optional<std::uint16_t> boundPort_;
    mutable std::mutex portLock_;

    mutable std::mutex stateLock_;
    std::optional<BrowserNowPlaying> latest_;
    Instant latestReceivedAt_ = distantPast;
    std::optional<BrowserCommand> pendingCommand_;
};

} // namespace corvalune::app
