#pragma once
// Owns the island: the floating panel over the notch, the view model and the pointer tracking. Builds the
// panel for the chosen screen and rebuilds it when screens or settings change, opens and closes the island,
// hands the open terminal the keyboard, shows and ends peeks, and hides the island while another edition
// stands in its place. Main thread only.

#include "Corvalune/shell/IslandServices.hpp"
#include "Corvalune/shell/MouseTracker.hpp"
#include "Corvalune/shell/NotchPanelPort.hpp"
#include "Corvalune/shell/NotchViewModel.hpp"

#include "platform/Log.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvalune::app {

// The battery monitor's hooks, fed by the music side's monitor while it runs; with that side off,
// neither hook fires.
struct IslandPowerMonitor {
    std::function<void(std::optional<IslandBatteryReading>)> onChange;
    std::function<void(IslandBatteryReading)> onChargerConnected;
    bool hasSource = false;
};

struct NotchControllerPorts {
    NotchScheduler* scheduler = nullptr;
    NotchScreenSource* screens = nullptr;
    std::function<IslandSettings()> settings;
    IslandTerminalLink terminal;
    // Builds the panel and its hosting view for a layout.
    std::function<std::unique_ptr<NotchPanelPort>(const NotchLayout&, NotchViewModel&)> makePanel;
    // The "alignment" haptic; nothing on Linux.
    std::function<void()> performHaptic;
    std::function<void(LogLevel, const std::string&)> log;
    // Writes the terminal preference that says whether hovering targets the terminal.
    std::function<void(bool)> setHoverTargetIsTerminal;
    // Called once for every panel created (display activity watches it).
    std::function<void(NotchPanelPort&)> panelCreated;
    // Says when the pointer moves; without one (or where it cannot) the pointer is polled.
    std::shared_ptr<PointerMotionSource> pointerMotion;
};

class NotchController {
public:
    static constexpr double screenChangeDebounce = 0.4;
    static constexpr double focusDelay = 0.05;
    static constexpr double standAsideHideDelay = 0.4;
    static constexpr double songPeekDuration = 3.5;
    static constexpr double chargingPeekDuration = 3.2;
    static constexpr double paneChangeGrace = 0.7;

    NotchController(IslandMedia& media, NotchControllerPorts ports);
    ~NotchController();
    NotchController(const NotchController&) = delete;
    NotchController& operator=(const NotchController&) = delete;

    void start();
    void stop();
    void rebuildPanel();
    void open(bool pinned);
    void close();
    void toggleMode();
    void showPeek(const NotchPeek& peek, double seconds);
    void endPeek();
    void updatePanelVisibility();
    void updateTerminalFocus();
    void refreshHitRegion();
    void handleMouse(Point p);
    void updateMousePassThrough(Point cursor);
    // Cancels and clears a pending hover-open (when another edition takes the notch).
    void cancelPendingHoverOpen() { cancelOpenWorkItem(true); }

    // Written by the app while another edition owns the notch; call updatePanelVisibility() and
    // refreshHitRegion() after changing it.
    bool standsAside = false;

    NotchViewModel& viewModel() { return *viewModel_; }
    MouseTracker& mouseTracker() { return mouseTracker_; }
    NotchPanelPort* panel() { return panel_.get(); }
    const std::optional<NotchLayout>& layout() const { return layout_; }
    IslandPowerMonitor& power() { return power_; }
    bool isPinnedOpen() const { return isPinnedOpen_; }
    bool hasOpenWorkItem() const { return openWorkItem_ != nullptr; }
    const std::optional<std::string>& lastSongKey() const { return lastSongKey_; }

private:
    void log(LogLevel level, const std::string& message);
    void scheduleRebuild();
    void handleSnapshot();
    void onResignKey();
    void watchOtherScreens(const NotchScreenList& list, const NotchScreen& current, const IslandSettings& settings);
    Rect zoneFor(const NotchLayout& layout) const;
    void cancelOpenWorkItem(bool clear);
    std::function<void()> weakly(std::function<void()> fn);

    NotchControllerPorts ports_;
    IslandMedia& media_;
    std::unique_ptr<NotchViewModel> viewModel_;
    std::unique_ptr<NotchPanelPort> panel_;
    std::optional<NotchLayout> layout_;
    MouseTracker mouseTracker_;
    IslandPowerMonitor power_;
    std::shared_ptr<NotchWorkItem> peekWorkItem_;
    std::optional<std::string> lastSongKey_;
    std::shared_ptr<NotchWorkItem> openWorkItem_;
    std::vector<sigc::connection> cancellables_;
    bool isPinnedOpen_ = false;
    sigc::connection resignKeyObserver_;
    sigc::connection keyFocusObserver_;
    sigc::connection localPointerObserver_;
    sigc::connection leftUnseenObserver_;
    // Where the display server put the pointer when it left the panel for a place the server cannot see;
    // while the pointer's location still reads so, it is stale and counts as away from the island.
    std::optional<Point> staleLocation_;
    double paneChangedAt_ = -1e300;
    std::shared_ptr<NotchWorkItem> hideWorkItem_;
    std::shared_ptr<NotchWorkItem> rebuildWorkItem_;
    sigc::connection screenObserver_;
    sigc::connection watchedPointerObserver_;
    // Set by an explicit open or close; no hover-open is scheduled again until the pointer has left the
    // notch, so closing with the pointer on the notch does not reopen the island.
    bool suppressHoverOpenUntilLeave_ = false;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

} // namespace corvalune::app
