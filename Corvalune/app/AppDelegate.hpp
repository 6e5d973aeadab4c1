#pragma once
// The app's delegate: the launch sequence that builds every long-lived object in a fixed order, the early
// exit when the all-in-one edition runs, the quit prompt that decides whether the tabs keep running in
// the daemon, reopen, power-off, the request to show settings and the first-run onboarding.
// Main thread only.

#include "Corvalune/app/AppServices.hpp"
#include "Corvalune/shell/NotchNeighbourWatcher.hpp"
#include "Corvalune/shell/PowerOffObserver.hpp"
#include "Corvalune/shell/StatusItemController.hpp"

#include <sigc++/sigc++.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace corvalune::app {

class AppDelegate {
public:
    enum class TerminateReply { now, cancel };

    // How long a quit waits for the daemon to hold what was sent to it (the closeAll of "End Tabs", the
    // tabs left running) before going anyway.
    static constexpr std::chrono::milliseconds quitFlushLimit{2000};

    struct StatusCallbacks {
        std::function<void()> onToggleNotch, onOpenApp, onOpenSettings, onOpenAbout, onQuit;
    };

    struct Environment {
        // The siblings running now (the all-in-one check at launch).
        std::function<std::set<NotchNeighbour>()> runningNeighbours;
        // Builds the tray item with the delegate's callbacks; none in tests.
        std::function<std::unique_ptr<StatusItemController>(StatusCallbacks)> makeStatusItem;
        // Ends the process's event loop after applicationWillTerminate.
        std::function<void()> terminate;
    };

    AppDelegate(AppServices& services, AlertPresenter& alerts, Environment environment);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    void applicationDidFinishLaunching();
    TerminateReply applicationShouldTerminate();
    void applicationWillTerminate();
    bool applicationShouldHandleReopen();

    // Asks to quit: runs the quit prompt once (a request while any alert is open is ignored) and ends
    // the app when it says so.
    void requestTerminate();

    // The session ends the app (log-out, power-off, a signal): quit without asking, tabs kept.
    void terminateBySession();

    // Power-off announced (true) or a shutdown cancelled (false).
    void setPoweringOff(bool value) { isPoweringOff = value; }
    bool poweringOff() const { return isPoweringOff; }

    // The tray menu's callbacks, each holding the delegate or the island weakly.
    StatusCallbacks statusCallbacks();
    // What the hot key does (also the bus's `toggle`, for desktops where the key is bound to
    // `corvalune-terminal --toggle`): closes the open island, or opens it on the terminal with the keyboard.
    void toggleIsland();

    // The quit prompt's alert for n running tabs.
    static AlertPresenter::Alert quitPrompt(int runningTabs);
    // The all-in-one explanation, found at launch (false) or starting while this app runs (true).
    static AlertPresenter::Alert allInOneAlert(bool canKeepBoth);

    std::shared_ptr<IslandControl> notchController;
    std::unique_ptr<StatusItemController> statusItem;

    // Launch work nothing needs before the island first opens (the tray item, the windows' default icon):
    // run once the loop is idle, or, when the launch opened the island at once, once it has opened, so that
    // neither its first frame nor its first tab waits for it.
    void whenSettled(std::function<void()> work);

    NotchNeighbourWatcher neighbours;

private:
    bool explainAllInOne(bool canKeepBoth);
    void registerModeHotKey();
    void onMusicChange(bool running);
    void onAllInOneLaunch();
    int runAlert(const AlertPresenter::Alert& alert);

    AppServices& services_;
    AlertPresenter& alerts_;
    Environment environment_;
    bool isPoweringOff = false;
    bool alertOpen_ = false;
    bool terminated_ = false;
    std::vector<sigc::connection> observers_;
    std::unique_ptr<PowerOffObserver> powerOff_;
    std::shared_ptr<AppDelegate*> alive_ = std::make_shared<AppDelegate*>(this);
};

} // namespace corvalune::app
