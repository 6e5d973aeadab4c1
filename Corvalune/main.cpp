// Corvalune Terminal: a tray application with no window of its own until asked. This file only wires the
// delegate to GTK's application object, the tray, the bus and the signals.

#include "Corvalune/shell/AppDelegate.hpp"
#include "Corvalune/shell/GtkAlertPresenter.hpp"
#include "Corvalune/shell/NotchNeighbour.hpp"
#include "Corvalune/shell/UserDefaults.hpp"
#include "Corvalune/terminal/TerminalFocus.hpp"

#include "platform/Log.hpp"

#include <gtkmm/application.h>

#include <gdk/gdk.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdlib>

namespace corvalune {
namespace {

// The app's own identifier on the session bus; "com.velmor.corvalune" belongs to the sibling editions.
constexpr const char* applicationID = "com.velmor.corvalune.Terminal";

// The neighbours the delegate talks to. Parts that are not wired yet answer as "absent": no island, no
// tabs, no window.
class ShellAppServices : public AppServices {
public:
    std::shared_ptr<IslandControl> makeNotchController() override { return nullptr; }
    int runningTabCount() override { return 0; }
    bool isConnected() override { return false; }
    void sendCloseAll() override {}
    bool flush(std::chrono::milliseconds) override { return true; }
    void disconnect() override {}
    void startRemoteAccess() override {}
    void restoreSessions() override {}
    void setTerminalEngaged(bool engaged) override { TerminalFocus::shared().isEngaged = engaged; }
    GlobalHotKey::Preset modeHotKey() override
    {
        // Exactly "off" switches the key off; anything else keeps Ctrl+Space.
        return UserDefaults::standard().stringForKey("terminal.modeHotKey") == "off" ? GlobalHotKey::Preset::off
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
                    return std::make_unique<StatusItemController>(callbacks.onToggleNotch, callbacks.onOpenApp,
                                                                  callbacks.onOpenSettings, callbacks.onOpenAbout,
                                                                  callbacks.onQuit);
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
} // namespace corvalune

int main(int argc, char** argv)
{
    using namespace corvalune;
    Log::setCategory("app");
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
