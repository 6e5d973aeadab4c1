#pragma once
// Pairing a new phone, as a state machine without I/O: the pairing window, the commit of this computer's
// nonce, the phone's nonce, the reveal, the six-digit code and the request waiting for the owner's decision,
// with the rate limits and time-outs. `Remote` feeds it frames and sends what it answers.
//
// Per connection: none -> committed (after pairCommit) -> pending (after pairReveal) -> decided or timed out.
// Only one pairing runs at a time.

#include "protocol/Records.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvalune::termd {

class Pairing {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using Now = std::function<TimePoint()>;
    using Random = std::function<bool(std::span<std::uint8_t>)>;
    // The identity of one phone connection.
    using Connection = std::uint64_t;

    static constexpr auto windowLength = std::chrono::seconds(120);
    static constexpr auto decisionLimit = std::chrono::seconds(60);
    static constexpr auto rateWindow = std::chrono::seconds(60);
    static constexpr std::size_t rateLimit = 5;
    static constexpr std::size_t minimumPhoneNonce = 16;
    static constexpr std::size_t nameLength = 40;

    // What the phone is told, word for word.
    struct Reason {
        static constexpr std::string_view updateApp = "Update the Corvalune app on this phone to pair";
        static constexpr std::string_view windowClosed =
            "On your computer, click Pair a Phone in Corvalune Settings \u2192 Terminal, then try again";
        static constexpr std::string_view busy = "Another phone is pairing; try again in a minute";
        static constexpr std::string_view tooMany = "Too many pairing requests; wait a minute";
        static constexpr std::string_view noApp = "Open Corvalune on your computer to pair";
        static constexpr std::string_view noNonce = "Could not start pairing";
        static constexpr std::string_view noToken = "Could not make a key";
        static constexpr std::string_view denied = "The computer said no";
        static constexpr std::string_view timedOut = "The request timed out";
        static constexpr std::string_view turnedOff = "Phone access was turned off";
        static constexpr std::string_view notPaired = "This phone is not paired with this computer";
    };

    struct Committed {
        Bytes nonce;
        std::string name;
    };

    struct Pending {
        Connection connection = 0;
        std::string name;
        TimePoint created;
    };

    // The answer to one phone frame.
    struct Step {
        enum class Action { drop, reply, send };
        Action action = Action::drop;
        std::string reason; // reply: the reason text
        std::vector<TermProtocol::Frame> toPhone; // send: frames for the phone, in order
        std::optional<TermProtocol::PairPrompt> prompt; // send: the prompt for every app
    };

    explicit Pairing(Now now = Clock::now, Random random = nullptr);

    // The pairing window.
    void openWindow();
    void closeWindow() { pairingUntil.reset(); }
    bool windowOpen() const;
    // Seconds left rounded up and at least 1, while the window is open.
    std::optional<std::int64_t> secondsLeft() const;

    // A phone's pairRequest; `hasIdentity` and `hasApp` are the daemon's state at this moment.
    Step requestPairing(Connection connection, ByteView payload, bool hasIdentity, bool hasApp);
    // A phone's pairNonce; `fingerprint` is the certificate's, none when no identity is loaded.
    Step receiveNonce(Connection connection, ByteView payload, const Bytes* fingerprint, bool hasApp);
    // Takes out the request the owner decided on; none when unknown, decided or expired.
    std::optional<Pending> takePending(const Uuid& requestId);
    // Removes requests older than the decision limit and returns their connections.
    std::vector<Connection> expire();
    // Forgets everything of a connection that left.
    void forget(Connection connection);
    // Removes every waiting request and returns their connections.
    std::vector<Connection> takeAllPending();
    bool isPending(Connection connection) const;
    bool isCommitted(Connection connection) const { return committed.contains(connection); }

    static std::string cleanName(std::string_view name);

    std::optional<TimePoint> pairingUntil;
    std::map<Connection, Committed> committed;
    std::map<Uuid, Pending> pending;
    std::vector<TimePoint> recentRequests;

private:
    static Step drop() { return Step{}; }
    static Step reply(std::string_view reason) { return Step{Step::Action::reply, std::string(reason), {}, {}}; }

    Now now_;
    Random random_;
};

} // namespace corvalune::termd
