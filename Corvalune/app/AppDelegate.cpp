/*
 * Carries the terminal app from launch through use to quit. Launch either explains that the
 * all-in-one edition is running and quits, or builds the island, hooks up hot key, neighbour and
 * power-off callbacks, restores the sessions and picks the onboarding. A quit goes through
 * requestTerminate, which asks applicationShouldTerminate and ends the event loop once that
 * answers now. The flags alertOpen_, terminated_ and isPoweringOff are shared by these paths, so a
 * quit is decided once and without a prompt at power-off. Callbacks that may outlast the delegate
 * reach it through a weak pointer to alive_; the notification observers capture it directly and
 * are disconnected in the destructor.
 */
#include "Corvalune/app/AppDelegate.hpp"

#include "Corvalune/base/AppInfo.hpp"
#include "Corvalune/base/NotificationCenter.hpp"
#include "Corvalune/base/Preferences.hpp"
#include "Corvalune/shell/NotchHostingView.hpp"

#include "platform/Log.hpp"

#include <glibmm/main.h>

#include <cstdlib>

namespace corvalune::app {
namespace {

constexpr const char* terminalStepsShownKey = "onboarding.terminalStepsShown";

} // namespace

AppDelegate::AppDelegate(AppServices& services, AlertPresenter& alerts, Environment environment)
    : services_(services), alerts_(alerts), environment_(std::move(environment))
{}

// Clearing the pointer inside alive_ comes first: a callback that already locked the shared box
// keeps the box, not the delegate, and must find null there. The observers hold a plain this, so
// they have to be disconnected before the members go.
AppDelegate::~AppDelegate()
{
    *alive_ = nullptr;
    for (auto& observer : observers_) observer.disconnect();
}

AlertPresenter::Alert AppDelegate::quitPrompt(int n)
{
    AlertPresenter::Alert alert;
    alert.message = n == 1 ? "Keep the terminal tab running?" : "Keep " + std::to_string(n) + " terminal tabs running?";
    alert.informativeText =
        std::string("They keep running in the background, Claude Code included, and come back when ") +
        "Corvalune Terminal" + " opens again. Ending them closes every shell and anything running in it.";
    // applicationShouldTerminate acts on these positions: 0 keeps the tabs, 1 ends them, anything
    // else cancels. Reordering the buttons means changing it too. With n = 3 the prompt reads
    // "Keep 3 terminal tabs running?" and offers "End Tabs".
    alert.buttons = {"Keep Running", n == 1 ? "End Tab" : "End Tabs", "Cancel"};
    return alert;
}

AlertPresenter::Alert AppDelegate::allInOneAlert(bool canKeepBoth)
{
    AlertPresenter::Alert alert;
    alert.message = "Corvalune already includes the terminal";
    if (canKeepBoth) {
        alert.informativeText = "Corvalune just opened, and it has the same terminal built in. Running both puts two "
                                "islands over the notch, and only one can use Ctrl+Space.";
        alert.buttons = {"Quit Corvalune Terminal", "Keep Both"};
    } else {
        alert.informativeText = "Corvalune is running, and it has the same terminal built in, so Corvalune Terminal "
                                "will quit. Open the terminal from Corvalune's notch or with Ctrl+Space.";
        alert.buttons = {"OK"};
    }
    return alert;
}

int AppDelegate::runAlert(const AlertPresenter::Alert& alert)
{
    // A modal dialog keeps serving the main loop (hot key, menu, bus signals); the flag keeps a second
    // quit or explanation from stacking another dialog on this one.
    alertOpen_ = true;
    int pressed = alerts_.run(alert);
    alertOpen_ = false;
    return pressed;
}

// True for the first button alone. "Keep Both" (1) and a dialog ended without a button (-1) both
// give false, so closing the explanation leaves the app running when there is a choice.
bool AppDelegate::explainAllInOne(bool canKeepBoth) { return runAlert(allInOneAlert(canKeepBoth)) == 0; }

void AppDelegate::applicationDidFinishLaunching()
{
    Log::info("Corvalune Terminal " + AppInfo::version() + " (" + AppInfo::build() + ") launching");

    // Without a provider the set is empty and the launch goes on as if no sibling were running.
    auto siblings = environment_.runningNeighbours ? environment_.runningNeighbours() : std::set<NotchNeighbour>{};
    if (siblings.count(NotchNeighbour::allInOne)) {
        // The answer is ignored because there is no choice here: Escape quits just as OK does. The
        // return below leaves notchController null, which later code has to accept.
        explainAllInOne(false);
        requestTerminate();
        return;
    }

    Log::info("Terminal-only build \u2014 no music");

    notchController = services_.makeNotchController();
    if (notchController) notchController->start();
    std::weak_ptr<IslandControl> notch = notchController;
    std::weak_ptr<AppDelegate*> self = alive_;

    if (environment_.makeStatusItem) {
        whenSettled([self] {
            // The island may have been opened and the delegate destroyed before this runs, hence
            // the check; an item that already exists is kept.
            if (auto alive = self.lock(); alive && *alive && !(*alive)->statusItem)
                (*alive)->statusItem = (*alive)->environment_.makeStatusItem((*alive)->statusCallbacks());
        });
    }

    // The island is held weakly so that this observer does not keep it alive. The hot key is
    // registered again because the preset is read from the services at registration and may be
    // what changed.
    observers_.push_back(NotificationCenter::defaultCenter().observe(Preferences::didChangeNotification, [this, notch] {
        if (auto island = notch.lock()) {
            island->rebuildPanel();
            island->refreshHitRegion();
        }
        registerModeHotKey();
    }));

    registerModeHotKey();

    // Both handlers are set before start(), so whatever it reports finds them in place.
    neighbours.onMusicChange = [self](bool running) {
        if (auto alive = self.lock(); alive && *alive) (*alive)->onMusicChange(running);
    };
    neighbours.onAllInOneLaunch = [self] {
        if (auto alive = self.lock(); alive && *alive) (*alive)->onAllInOneLaunch();
    };
    neighbours.start();

    services_.startRemoteAccess();
    services_.restoreSessions();

    powerOff_ = std::make_unique<PowerOffObserver>([self](bool poweringOff) {
        if (auto alive = self.lock(); alive && *alive) (*alive)->setPoweringOff(poweringOff);
    });

    observers_.push_back(NotificationCenter::defaultCenter().observe(
        corvaluneShowSettings, [this] { services_.showPage(AppServices::Page::general); }));

    // The argument selects the flow: false runs the whole onboarding for someone who has not
    // finished a first run, true shows just the terminal and phone steps to someone who has but
    // lacks the second key. With both keys set nothing starts.
    UserDefaults& defaults = Preferences::shared().defaults;
    if (!defaults.boolForKey(Preferences::hasCompletedFirstRunKey))
        services_.startOnboarding(false);
    else if (!UserDefaults::standard().boolForKey(terminalStepsShownKey))
        services_.startOnboarding(true);
}

// The work runs once at most, and is dropped if the delegate goes first. A missing or closed
// island lets it run at the first low-priority idle; otherwise it waits one springResponse more,
// converted from seconds to milliseconds, so 0.5 would mean 500.
void AppDelegate::whenSettled(std::function<void()> work)
{
    std::weak_ptr<AppDelegate*> self = alive_;
    Glib::signal_idle().connect_once(
        [self, work = std::move(work)] {
            auto alive = self.lock();
            if (!alive || !*alive) return;
            auto island = (*alive)->notchController;
            if (!island || island->isClosed()) {
                work();
                return;
            }
            // Opened at once (`--toggle`, a desktop's key binding): after its first frame, its first tab and
            // its opening spring.
            Glib::signal_timeout().connect_once(
                [self, work] {
                    if (auto again = self.lock(); again && *again) work();
                },
                static_cast<unsigned>(NotchHostingView::springResponse * 1000));
        },
        Glib::PRIORITY_LOW);
}

AppDelegate::StatusCallbacks AppDelegate::statusCallbacks()
{
    std::weak_ptr<IslandControl> notch = notchController;
    std::weak_ptr<AppDelegate*> self = alive_;
    // Wraps an action so that it does nothing once the delegate is gone, which lets the tray hold
    // these callbacks without owning the delegate.
    auto withSelf = [self](auto action) {
        return [self, action] {
            if (auto alive = self.lock(); alive && *alive) action(**alive);
        };
    };
    StatusCallbacks callbacks;
    // Unlike toggleIsland, opening from the tray does not engage the terminal.
    callbacks.onToggleNotch = [notch] {
        auto island = notch.lock();
        if (!island) return;
        if (island->isOpen())
            island->close();
        else
            island->open(true);
    };
    callbacks.onOpenApp = withSelf([](AppDelegate& d) { d.services_.showPage(AppServices::Page::home); });
    callbacks.onOpenSettings = withSelf([](AppDelegate& d) { d.services_.showPage(AppServices::Page::general); });
    callbacks.onOpenAbout = withSelf([](AppDelegate& d) { d.services_.showPage(AppServices::Page::about); });
    callbacks.onQuit = withSelf([](AppDelegate& d) { d.requestTerminate(); });
    return callbacks;
}

void AppDelegate::registerModeHotKey()
{
    std::weak_ptr<AppDelegate*> self = alive_;
    GlobalHotKey::shared().registerPreset(services_.modeHotKey(), [self] {
        if (auto alive = self.lock(); alive && *alive) (*alive)->toggleIsland();
    });
}

void AppDelegate::toggleIsland()
{
    // The local copy keeps the island alive for the whole call, even if a step here were to reset
    // the member.
    auto island = notchController;
    if (!island) return;
    if (island->isOpen()) {
        Log::debug("Island: closed by toggle");
        island->close();
        return;
    }
    Log::debug("Island: opened by toggle");
    island->open(true);
    services_.setTerminalEngaged(true);
}

void AppDelegate::onMusicChange(bool running)
{
    Log::info(running ? "Corvalune Music is running: standing aside"
                      : "Corvalune Music is not running: using the notch");
    if (!notchController) return;
    // Read before the setter, which would otherwise make every report look unchanged. A repeated
    // report stops below, without touching the panel.
    const bool changed = notchController->standsAside() != running;
    notchController->setStandsAside(running);
    if (!changed) return;
    // An island the user has open is left open. Otherwise the pending hover-open is cancelled
    // first, so it cannot open the island after it was put away, then a peek is ended and the
    // state forced to closed.
    if (running && !notchController->isOpen()) {
        notchController->cancelOpenWorkItem();
        notchController->endPeek();
        if (!notchController->isClosed()) notchController->setStateClosed();
    }
    notchController->updatePanelVisibility();
    notchController->refreshHitRegion();
}

void AppDelegate::onAllInOneLaunch()
{
    if (alertOpen_ || terminated_) return;
    // runAlert has cleared alertOpen_ by now, so requestTerminate is not turned away. With tabs
    // running the quit prompt still follows, and cancelling it keeps the app open.
    if (explainAllInOne(true)) requestTerminate();
}

void AppDelegate::requestTerminate()
{
    if (alertOpen_ || terminated_) {
        Log::debug("Quit: already being decided");
        return;
    }
    if (applicationShouldTerminate() == TerminateReply::cancel) return;
    // Set before terminate() so that a request arriving while the loop winds down is ignored. A
    // cancelled quit returned earlier and leaves it false, so the user can ask again.
    terminated_ = true;
    if (environment_.terminate) environment_.terminate();
}

void AppDelegate::terminateBySession()
{
    // Must precede requestTerminate: this is what makes applicationShouldTerminate skip the
    // prompt.
    isPoweringOff = true;
    if (terminated_) return;
    if (alertOpen_) {
        // An open dialog runs a loop of its own that a normal quit would not end: leave at once.
        services_.disconnect();
        // Called by hand because std::exit does not go back through the event loop, and the island
        // would not be stopped.
        applicationWillTerminate();
        std::exit(0);
    }
    requestTerminate();
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    const int n = services_.runningTabCount();
    // With no tabs there is nothing to ask about. At power-off the tabs are kept without asking,
    // and without the flush that "Keep Running" does.
    if (n < 1 || isPoweringOff) {
        services_.disconnect();
        return TerminateReply::now;
    }
    const int pressed = runAlert(quitPrompt(n));
    if (pressed == 0) {
        // A tab asked for just before the quit exists only once the daemon has taken the connection, and
        // it takes none from an app that is gone: wait for it (bounded), so the tabs really keep running.
        if (services_.isConnected() && !services_.flush(quitFlushLimit))
            Log::error("Quit: the terminal helper did not take the tabs in time");
        services_.disconnect();
        return TerminateReply::now;
    }
    if (pressed == 1) {
        if (services_.isConnected()) {
            services_.sendCloseAll();
            // The frame is written on the client's write thread: wait until it is out (bounded) rather
            // than sleeping a fixed time and hoping, so the tabs really end.
            if (!services_.flush(quitFlushLimit))
                Log::error("Quit: the request to end the tabs could not be sent in time");
            services_.disconnect();
        }
        return TerminateReply::now;
    }
    // Reached by "Cancel" (2) and by Escape or closing the dialog (-1). The connection is
    // untouched, so the app carries on as before.
    return TerminateReply::cancel;
}

void AppDelegate::applicationWillTerminate()
{
    // Null when the launch ended early because of the all-in-one edition.
    if (notchController) notchController->stop();
}

bool AppDelegate::applicationShouldHandleReopen()
{
    services_.present();
    return true;
}

} // namespace corvalune::app
