#pragma once
// Supervises the tailnet bridge program: starts it with its four flags, reads its status lines, keeps
// the last status, restarts it 5 s after it ends while it is wanted, passes "logout" on, and stops it
// (closes its input, terminates it 3 s later if it still runs). Everything runs on the daemon's
// io_context thread; the bridge's output and its end arrive there as asynchronous events.

#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "protocol/Records.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvalune::termd {

// How long a bridge that ended, or is missing, waits before the next start, and how long one told to end
// has before it is killed.
struct SidecarDelays {
    std::chrono::milliseconds restart{std::chrono::seconds(5)};
    std::chrono::milliseconds terminate{std::chrono::seconds(3)};
};

class TailnetSidecar {
public:
    using Delays = SidecarDelays;
    static constexpr const char* missingProgramText = "This build of Corvalune has no built-in Tailscale.";
    static constexpr const char* stoppedText = "Tailscale stopped; restarting\xE2\x80\xA6";

    // `folder` is the bridge's state folder; `onChange` runs whenever `status()` changes. The program
    // is `executable()` unless another path is given. Tests shorten the delays.
    TailnetSidecar(boost::asio::io_context& context, std::string folder, std::function<void()> onChange,
                   std::string program = executable(), Delays delays = {});
    ~TailnetSidecar();
    TailnetSidecar(const TailnetSidecar&) = delete;
    TailnetSidecar& operator=(const TailnetSidecar&) = delete;

    // "corvalune-tailnet" beside the daemon's own program file (links resolved).
    static std::string executable();
    // The bridge's name on the tailnet for a computer name.
    static std::string hostname(std::string_view name);

    // Runs the bridge with these values; nothing happens when it already runs with them.
    void start(const std::string& hostname, std::uint16_t tailnetPort, std::int64_t localPort);
    void stop();
    // Writes "logout" to the running bridge; nothing when none runs.
    void signOut();

    const std::optional<TermProtocol::TailnetStatus>& status() const { return status_; }

private:
    struct Launch {
        std::string hostname;
        std::uint16_t tailnetPort = 0;
        std::int64_t localPort = 0;
        bool operator==(const Launch&) const = default;
    };
    struct Child;

    void launch(const Launch& values);
    void readOutput(const std::shared_ptr<Child>& child);
    void watchExit(const std::shared_ptr<Child>& child);
    void childFinished(const std::shared_ptr<Child>& child);
    void received(std::string_view data);
    void exited();
    void setStatus(TermProtocol::TailnetStatus status);
    void scheduleRetry(std::function<void()> action);
    void cancelRetry();
    void closeInput();

    boost::asio::io_context& context_;
    std::string folder_;
    std::function<void()> onChange_;
    std::string program_;
    Delays delays_;
    std::shared_ptr<Child> process_;
    int input_ = -1;
    std::string buffer_;
    std::optional<Launch> running_;
    bool restartPending_ = false;
    bool wanted_ = false;
    std::optional<TermProtocol::TailnetStatus> status_;

    // Children not reaped yet, the current one and stopped ones.
    std::vector<std::shared_ptr<Child>> children_;
    // One timer for the delayed start, whether after an exit or while the program is missing; a new
    // schedule replaces the old one, and `retryGeneration_` voids a wait that already completed.
    boost::asio::steady_timer retryTimer_;
    std::uint64_t retryGeneration_ = 0;
    // Handlers hold this weakly and do nothing once the sidecar is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace corvalune::termd
