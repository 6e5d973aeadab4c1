// Corvalune Terminal: a tray application with no window of its own until asked. This file only wires the
// delegate to GTK's application object, the tray, the bus and the signals.

#include "Corvalune/app/AppDelegate.hpp"
#include "Corvalune/app/GtkAlertPresenter.hpp"
#include "Corvalune/app/NotchIsland.hpp"
#include "Corvalune/app/RunningApp.hpp"
#include "Corvalune/base/AppInfo.hpp"
#include "Corvalune/base/NotificationCenter.hpp"
#include "Corvalune/music/MusicSide.hpp"
#include "Corvalune/phones/RemoteAccess.hpp"
#include "Corvalune/shell/DisplayBackend.hpp"
#include "Corvalune/shell/NotchNeighbour.hpp"
#include "Corvalune/shell/StatusItemController.hpp"
#include "Corvalune/shell/StatusItemIcon.hpp"
#include "Corvalune/shell/TrayHostWatch.hpp"
#include "Corvalune/terminal/TermClient.hpp"
#include "Corvalune/terminal/TerminalFocus.hpp"
#include "Corvalune/terminal/TerminalPreferences.hpp"
#include "Corvalune/terminal/TerminalSession.hpp"
#include "Corvalune/terminal/TerminalSessions.hpp"
#include "Corvalune/terminal/VteTerminalView.hpp"
#include "Corvalune/window/AppWindowController.hpp"
#include "Corvalune/window/PairingPrompt.hpp"
#include "Corvalune/window/TerminalPages.hpp"
#include "Corvalune/window/WindowPlugins.hpp"
#include "Corvalune/window/WindowServices.hpp"
#include "Corvalune/window/WindowStyle.hpp"
#include "protocol/TermProtocol.hpp"

#include "platform/Log.hpp"
#include "platform/ProcessPrivacy.hpp"

#include <giomm/init.h>
#include <glibmm/main.h>
#include <glibmm/miscutils.h>
#include <gtkmm/application.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/window.h>

#include <gdk/gdk.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace corvalune::app {
namespace {

using RunningApp::applicationID;
using RunningApp::CommandLineAction;
using RunningApp::commandLineActions;

// Every window's icon, so the desktop shows the app's own wherever it was started from: the installed one
// from the icon theme, else the artwork beside the program (a staged tree has no desktop entry the shell
// could take it from).
void setDefaultIcon()
{
    auto theme = Gtk::IconTheme::get_default();
    if (theme && theme->has_icon(applicationID)) {
        Gtk::Window::set_default_icon_name(applicationID);
        return;
    }
    const auto artwork = StatusItemIcon::artworkPath();
    if (artwork.empty() || ::access(artwork.c_str(), R_OK) != 0) return;
    try {
        Gtk::Window::set_default_icon(Gdk::Pixbuf::create_from_file(artwork.string()));
    } catch (const Glib::Error&) {
        // An unreadable artwork leaves the windows with the toolkit's default.
    }
}

// The command line's options; the actions (RunningApp) and the version.
void addOptions(Gio::Application& app)
{
    for (const CommandLineAction& entry : commandLineActions)
        app.add_main_option_entry(Gio::Application::OPTION_TYPE_BOOL, entry.option, '\0', entry.description);
    app.add_main_option_entry(Gio::Application::OPTION_TYPE_BOOL, "version", '\0', "Print the version and exit");
}

void printVersion()
{
    std::printf("Corvalune Terminal %s (%s)\n", AppInfo::version().c_str(), AppInfo::build().c_str());
}

// Whether the command line asks for the version or for help: text that needs no display, while GTK's
// application opens the display as it is made (and ends the process when there is none).
bool asksOnlyForText(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;
        if (arg == "--version" || arg == "-h" || arg == "-?" || arg.rfind("--help", 0) == 0) return true;
    }
    return false;
}

// The version or help, from a plain application object with the same options (and GTK's, for --help-gtk).
int printText(int argc, char** argv)
{
    Gio::init();
    auto app = Gio::Application::create(applicationID, Gio::APPLICATION_NON_UNIQUE);
    addOptions(*app.operator->());
    g_application_add_option_group(app->gobj(), gtk_get_option_group(FALSE));
    app->signal_handle_local_options().connect(
        [](const Glib::RefPtr<Glib::VariantDict>& options) -> int {
            if (options->contains("version")) printVersion();
            return 0;
        },
        false);
    return app->run(argc, argv);
}

// The neighbours the delegate talks to: the island, the tab model, the daemon client, phone access and the
// app window.
class ShellAppServices : public AppServices {
public:
    AppWindowController appWindow;

    // Made with the island; idle while its switch is off.
    std::unique_ptr<MusicSide> music;

    std::shared_ptr<IslandControl> makeNotchController() override
    {
        music = std::make_unique<MusicSide>();
        music->registerWindowParts(WindowServices::standard());
        return std::make_shared<NotchIsland>(*music);
    }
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
    void startRemoteAccess() override { RemoteAccess::shared().start(); }
    void restoreSessions() override { TerminalSessions::shared().restore(); }
    void setTerminalEngaged(bool engaged) override { TerminalFocus::shared().isEngaged = engaged; }
    GlobalHotKey::Preset modeHotKey() override
    {
        return TerminalPreferences::shared().modeHotKey.get() == TerminalPreferences::HotKeyPreset::off
                   ? GlobalHotKey::Preset::off
                   : GlobalHotKey::Preset::controlSpace;
    }
    void showPage(Page page) override
    {
        appWindow.navigation.isOnboarding = false;
        appWindow.navigation.page = page == Page::general ? AppPage::general
                                    : page == Page::about ? AppPage::about
                                                          : AppPage::home;
        appWindow.present();
    }
    void startOnboarding(bool whatsNewOnly) override
    {
        appWindow.navigation.onboardingSteps =
            whatsNewOnly ? std::optional<std::vector<OnboardingStep>>(WhatsNew::steps()) : std::nullopt;
        appWindow.navigation.isOnboarding = true;
        appWindow.present();
    }
    void present() override { appWindow.present(); }
};

void activateRemotely(const Glib::RefPtr<Gtk::Application>& app, const char* action, const std::string& token)
{
    auto bus = app->get_dbus_connection();
    if (!bus) {
        app->activate_action(action);
        return;
    }
    GError* error = nullptr;
    if (!RunningApp::activateOn(RunningApp::GioCalls::linked(), bus->gobj(), action, token, &error) && error) {
        std::fprintf(stderr, "corvalune-terminal: %s\n", error->message);
        g_error_free(error);
    }
}

struct CorvaluneMain {
    static AppDelegate& delegate(const Glib::RefPtr<Gtk::Application>& app)
    {
        static ShellAppServices* services = new ShellAppServices;
        static GtkAlertPresenter* alerts = new GtkAlertPresenter;
        static AppDelegate* instance =
            new AppDelegate(*services, *alerts,
                            AppDelegate::Environment{
                                [] { return NotchNeighbours::running(); },
                                [](AppDelegate::StatusCallbacks callbacks) {
                                    static auto* trayWatch = new TrayHostWatch;
                                    (void)trayWatch;
                                    auto item = std::make_unique<StatusItemController>(
                                        callbacks.onToggleNotch, callbacks.onOpenApp, callbacks.onOpenSettings,
                                        callbacks.onOpenAbout, callbacks.onQuit);
                                    if (services->music) services->music->addTrayEntry(*item);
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
    // One malloc heap for every thread: each of the app's threads would otherwise get a heap of its own, and
    // the read thread's kept about 1 MB, mostly free, after ten tabs had flooded.
    mallopt(M_ARENA_MAX, 1);
    // What the user types and the daemon's trust in this process stay with it: no other process of the
    // user may attach to it or read its memory.
    if (!ProcessPrivacy::seal()) Log::error("could not make the process non-dumpable");
    TerminalSessions::sharedViewFactory() = VteTerminalView::factory();
    // X11, unless the compositor can carry the island as a layer surface (logged once the app has launched:
    // its version comes first).
    static const DisplayBackend backend = DisplayBackend::select();
    // A Wayland launcher hands its activation token on in XDG_ACTIVATION_TOKEN; GTK 3 reads only
    // DESKTOP_STARTUP_ID, which on Wayland carries the same token, to activate this app's first window with
    // it. Tabs must not inherit either.
    static const std::string activationToken =
        RunningApp::activationToken([] { return backend.kind == DisplayBackend::Kind::wayland; });
    if (std::getenv("XDG_ACTIVATION_TOKEN")) Glib::unsetenv("XDG_ACTIVATION_TOKEN");
    if (!activationToken.empty()) Glib::setenv("DESKTOP_STARTUP_ID", activationToken);

    // Whatever name the program was started by (a link, a wrapper), the toolkit's program name, and with it
    // the WM_CLASS instance, stays the one the desktop entry names.
    g_set_prgname("corvalune-terminal");
    Glib::set_application_name("Corvalune Terminal");
    if (asksOnlyForText(argc, argv)) return printText(argc, argv);
    if (RunningApp::forwarded(RunningApp::GioCalls::linked(), argc, argv, activationToken)) return 0;
    auto app = Gtk::Application::create(applicationID, Gio::APPLICATION_FLAGS_NONE);
    addOptions(*app.operator->());
    static std::string pendingAction;
    app->signal_handle_local_options().connect(
        [app](const Glib::RefPtr<Glib::VariantDict>& options) -> int {
            if (options->contains("version")) {
                printVersion();
                return 0;
            }
            for (const CommandLineAction& entry : commandLineActions) {
                if (!options->contains(entry.option)) continue;
                try {
                    app->register_application();
                } catch (const Glib::Error& error) {
                    std::fprintf(stderr, "corvalune-terminal: %s\n", error.what().c_str());
                    return 1;
                }
                if (app->is_remote()) {
                    activateRemotely(app, entry.action, activationToken);
                    return 0;
                }
                if (!entry.startsApp) return 0;
                pendingAction = entry.action;
                return -1;
            }
            return -1;
        },
        false);
    bool launched = false;
    app->signal_startup().connect([app] {
        app->hold();
        // WM_CLASS: its instance (the program name) is what the desktop entry's StartupWMClass names, so docks
        // match the app's windows to the entry; its class is the name a shell shows where it finds no entry.
        // Set once the toolkit has made its own from the program name.
        gdk_set_program_class("Corvalune Terminal");
        WindowStyle::install();
        registerTerminalPages(WindowPlugins::shared());
        RemoteAccess::setSharedPrompter(std::make_shared<PairingPrompt>());
        // The tray menu's entries as application actions, exported on the session bus for scripts,
        // the desktop and tests. Each does what its menu entry does.
        auto callbacks = [app] { return CorvaluneMain::delegate(app).statusCallbacks(); };
        app->add_action("open-app", [callbacks] { callbacks().onOpenApp(); });
        app->add_action("settings", [callbacks] { callbacks().onOpenSettings(); });
        app->add_action("about", [callbacks] { callbacks().onOpenAbout(); });
        // The quit prompt runs a loop of its own: the caller on the bus gets its answer first, not when the
        // prompt is answered.
        app->add_action("quit",
                        [callbacks] { Glib::signal_idle().connect_once([callbacks] { callbacks().onQuit(); }); });
        app->add_action("toggle", [app] { CorvaluneMain::delegate(app).toggleIsland(); });
        app->signal_window_added().connect([](Gtk::Window* window) {
            window->property_is_active().signal_changed().connect([window] {
                if (window->property_is_active().get_value())
                    NotificationCenter::defaultCenter().post(corvaluneAppDidBecomeActive);
            });
        });
    });
    app->signal_activate().connect([app, &launched] {
        if (!launched) {
            launched = true;
            CorvaluneMain::delegate(app).applicationDidFinishLaunching();
            // Each window realized after the default icon is set loads it in several sizes, which the
            // island's windows, shown at once by a `--toggle` start, need not wait for. Set later, it still
            // reaches the windows already made.
            CorvaluneMain::delegate(app).whenSettled([] { setDefaultIcon(); });
            Log::info(backend.logLine());
            if (!pendingAction.empty()) app->activate_action(std::exchange(pendingAction, std::string()));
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
