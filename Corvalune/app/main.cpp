// Corvalune Terminal: a tray application with no window of its own until asked. This file only wires the
// delegate to GTK's application object, the tray, the bus and the signals.

#include "Corvalune/app/AppDelegate.hpp"
#include "Corvalune/app/GtkAlertPresenter.hpp"
#include "Corvalune/app/NotchIsland.hpp"
#include "Corvalune/shell/NotchNeighbour.hpp"
#include "Corvalune/shell/SleepTimer.hpp"
#include "Corvalune/shell/StatusItemController.hpp"
#include "Corvalune/terminal/TermClient.hpp"
#include "Corvalune/terminal/TerminalFocus.hpp"
#include "Corvalune/terminal/TerminalPreferences.hpp"
#include "Corvalune/terminal/TerminalSession.hpp"
#include "Corvalune/terminal/TerminalSessions.hpp"
#include "Corvalune/terminal/ViravIrezivivView.hpp"
#include "protocol/TermProtocol.hpp"

#include "platform/Log.hpp"

#include <gtkmm/application.h>

#include <gdk/gdk.h>
#include <glib-unix.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

namespace corvalune::app {
namespace {

// The app's own identifier on the session bus; "com.velmor.corvalune" belongs to the sibling editions.
constexpr const char* applicationID = "com.velmor.corvalune.Terminal";

// The neighbours the delegate talks to: the island, the tab model and the daemon client. Phone access
// and the app window are not part of the app yet; their calls do nothing until they are.
class ShellAppServices : public AppServices {
public:
    std::shared_ptr<IslandControl> makeNotchController() override { return std::make_shared<NotchIsland>(); }
    int runningTabCount() override
    {
        int n = 0;
        for (const auto& session : TerminalSessions::shared().sessions.get())
            if (session && session->isRunning) ++n;
        return n;
    }
    bool isConnected() override { return TermClient::shared().isConnected(); }
    void sendCloseAll() override
    {
        TermClient::shared().send(TermProtocol::Frame(TermProtocol::Kind::closeAll, TermProtocol::noSession));
    }
    bool flush(std::chrono::milliseconds limit) override { return TermClient::shared().flush(limit); }
    void disconnect() override { TermClient::shared().disconnect(); }
    void startRemoteAccess() override {}
    void restoreSessions() override { TerminalSessions::shared().restore(); }
    void setTerminalEngaged(bool engaged) override { TerminalFocus::shared().isEngaged = engaged; }
    GlobalHotKey::Preset modeHotKey() override
    {
        return TerminalPreferences::shared().modeHotKey.get() == TerminalPreferences::HotKeyPreset::off
                   ? GlobalHotKey::Preset::off
                   : GlobalHotKey::Preset::controlSpace;
    }
    void showPage(Page) override {}
    void startOnboarding(bool) override {}
    void present() override {}
};

struct CorvaluneMain {
    static AppDelegate& delegate(const Glib::RefPtr<Gtk::Application>& app)
    {
        static ShellAppServices* services = new ShellAppServices;
        static GtkAlertPresenter* alerts = new GtkAlertPresenter;
        static AppDelegate* instance = new AppDelegate(
            *services, *alerts,
            AppDelegate::Environment{
                [] { return NotchNeighbours::running(); },
                [](AppDelegate::StatusCallbacks callbacks) {
                    auto item = std::make_unique<StatusItemController>(callbacks.onToggleNotch, callbacks.onOpenApp,
                                                                       callbacks.onOpenSettings, callbacks.onOpenAbout,
                                                                       callbacks.onQuit);
                    item->sleepTimerState = [] {
                        return StatusItemController::sleepTimerStateOf(SleepTimer::shared());
                    };
                    item->onSleepTimer = [](int tag) {
                        StatusItemController::chooseSleepTimer(SleepTimer::shared(), tag);
                    };
                    return item;
                },
                [app] {
                    delegate(app).applicationWillTerminate();
                    app->release();
                    app->quit();
                },
            });
        return *instance;
    }
};

} // namespace
} // namespace corvalune::app

int main(int argc, char** argv)
{
    using namespace corvalune;
    using namespace corvalune::app;
    Log::setCategory("app");
    TerminalSessions::sharedViewFactory() = ViravIrezivivView::factory();
    // The hot key, the screen saver and the island are X11 facilities.
    gdk_set_allowed_backends("x11");

    auto app = Gtk::Application::create(applicationID, Gio::APPLICATION_FLAGS_NONE);
    bool launched = false;
    app->signal_startup().connect([app] { app->hold(); });
    app->signal_activate().connect([app, &launched] {
        if (!launched) {
            launched = true;
            CorvaluneMain::delegate(app).applicationDidFinishLaunching();
        } else {
            // A second start of the app lands here through the bus: treat it as reopening.
            CorvaluneMain::delegate(app).applicationShouldHandleReopen();
        }
    });

    // Termination by the session (log-out, power-off, kill): quit without asking; the tabs keep running.
    auto onSignal = +[](gpointer data) -> gboolean {
        auto* application = static_cast<Glib::RefPtr<Gtk::Application>*>(data);
        Log::info("Quit: terminated by a signal");
        CorvaluneMain::delegate(*application).terminateBySession();
        return G_SOURCE_CONTINUE;
    };
    static Glib::RefPtr<Gtk::Application> appHandle = app;
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) g_unix_signal_add(signal, onSignal, &appHandle);

    return app->run(argc, argv);
}
