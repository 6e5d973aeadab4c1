#pragma once
// The app's side of phone access. It turns the two phone settings and the owner's wish to pair into the
// daemon's configuration (sent only when it differs from what this connection last got, and in full on
// every new connection), keeps the daemon's last status for the views, asks the owner about each phone
// that wants to pair, and removes paired phones. The daemon does the actual work. Main thread only.

#include "Corvalune/base/NotificationCenter.hpp"
#include "Corvalune/base/Published.hpp"
#include "Corvalune/phones/PairingPrompter.hpp"
#include "Corvalune/terminal/DaemonLink.hpp"
#include "Corvalune/terminal/TerminalPreferences.hpp"
#include "protocol/Records.hpp"

#include <sigc++/sigc++.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvalune::app {

class RemoteAccess : public std::enable_shared_from_this<RemoteAccess> {
public:
    using Clock = std::chrono::steady_clock;
    using Frame = TermProtocol::Frame;

    struct Collaborators {
        std::shared_ptr<DaemonLink> link;
        TerminalPreferences* preferences = nullptr;
        NotificationCenter* center = nullptr;
        std::shared_ptr<PairingPrompter> prompter;
        // Runs the work once the main loop has nothing else to do, so a burst of changes is handled once.
        std::function<void(std::function<void()>)> whenIdle;
        // Runs `connect` away from the main loop, then `done` with its result on the main thread.
        std::function<void(std::function<bool()> connect, std::function<void(bool)> done)> inBackground;
        std::function<Clock::time_point()> now;
    };

    // After a failed start of the daemon, settings changes that leave the phone settings as they were
    // try again only after this long.
    static constexpr std::chrono::seconds retryAfterFailure{10};

    static RemoteAccess& shared();
    // Installs the pairing dialog the shared instance uses; before this, prompts are denied.
    static void setSharedPrompter(std::shared_ptr<PairingPrompter> prompter);
    static std::shared_ptr<RemoteAccess> make(Collaborators collaborators);
    ~RemoteAccess();
    RemoteAccess(const RemoteAccess&) = delete;
    RemoteAccess& operator=(const RemoteAccess&) = delete;

    // The daemon's last status; none before the first, after the connection to the daemon was lost, and
    // after phone access was turned off while the daemon was not connected.
    Published<std::optional<TermProtocol::RemoteStatus>> status;

    // Hooks new connections and settings changes, and connects (starting the daemon) when phone access
    // is on. Once, at launch.
    void start();
    // Takes `pairPrompt` and `remoteStatus`, which it subscribes to on the link; other frames are ignored.
    void handle(const Frame& frame);
    void revoke(const Uuid& phoneId);
    void startPairing();
    void stopPairing();
    void signOutTailnet();

    // The configuration the daemon should have now.
    TermProtocol::RemoteConfig desiredConfig() const;
    bool pairingWanted() const { return pairingWanted_; }

private:
    explicit RemoteAccess(Collaborators collaborators);
    void install();

    struct Attempt {
        bool phoneAccess = false;
        bool phoneAnywhere = false;
        Clock::time_point at{};
        bool failed = false;
    };

    void settingsChanged();
    void applySettings();
    void connectInBackground();
    void attemptEnded(bool access, bool anywhere, bool ok);
    void sendConfig();
    void ask(const TermProtocol::PairPrompt& prompt);
    void handleStatus(const Frame& frame);

    Collaborators c_;
    sigc::connection observer_;
    sigc::connection frames_;
    sigc::connection connects_;
    sigc::connection disconnects_;
    std::optional<TermProtocol::RemoteConfig> lastSent_;
    bool pairingWanted_ = false;
    bool pairingSeenOpen_ = false;
    bool idleScheduled_ = false;
    bool connecting_ = false;
    std::optional<Attempt> lastAttempt_;
};

} // namespace corvalune::app
