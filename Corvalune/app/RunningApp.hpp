#pragma once
// Reaching the running app over the session bus. The app uses it for its command line, and so does the front
// in bin/ (front_main.cpp), which links none of the toolkit and not even GIO: it loads GIO only when it has
// an action to hand over, so a plain start costs it no more than an exec.

#include <gio/gio.h>

#include <functional>
#include <string>

namespace corvalune::app::RunningApp {

// The app's own identifier on the session bus; "com.velmor.corvalune" belongs to the sibling editions.
constexpr const char* applicationID = "com.velmor.corvalune.Terminal";

// The bus actions a command line can ask for: each goes to the running app, or starts it and then runs.
// The desktop entry's actions and desktop key bindings (`--toggle`) use them.
struct CommandLineAction {
    const char* option;
    const char* action;
    const char* description;
    bool startsApp;
};
inline constexpr CommandLineAction commandLineActions[] = {
    {"toggle", "toggle", "Open or close the terminal island", true},
    {"settings", "settings", "Show the settings window", true},
    {"about", "about", "Show the About page", true},
    {"quit", "quit", "Quit the running app", false},
};

// The GIO calls the hand-over makes: GIO's own functions in the app (RunningAppLinked.cpp), the same looked
// up in the library the front loads.
struct GioCalls {
    GDBusConnection* (*busGetSync)(GBusType, GCancellable*, GError**);
    GVariant* (*callSync)(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                          const GVariantType*, GDBusCallFlags, gint, GCancellable*, GError**);
    GVariant* (*variantNew)(const gchar*, ...);
    void (*variantGet)(GVariant*, const gchar*, ...);
    void (*variantUnref)(GVariant*);
    GVariant* (*variantNewString)(const gchar*);
    GVariant* (*variantNewArray)(const GVariantType*, GVariant* const*, gsize);
    void (*builderInit)(GVariantBuilder*, const GVariantType*);
    void (*builderAdd)(GVariantBuilder*, const gchar*, ...);
    void (*objectUnref)(gpointer);

    // GIO as linked into this program.
    static const GioCalls& linked();
};

// The launcher's activation token: XDG_ACTIVATION_TOKEN when the app's display is Wayland (asked only
// when that variable is set), else DESKTOP_STARTUP_ID; empty when neither. Changes no variable.
std::string activationToken(const std::function<bool()>& waylandDisplay);

// Runs an action of the running app, passing on the launcher's activation token: its window then comes to
// the front focused (xdg-activation) rather than only asking for attention. GTK passes the startup id on
// only once it is initialised, which a process that merely forwards an action never is. False with the
// bus's error when the call failed.
bool activateOn(const GioCalls& gio, GDBusConnection* bus, const char* action, const std::string& token,
                GError** error);

// Whether the command line only asks for one of the actions above.
bool onlyAsksForAnAction(int argc, char** argv);

// A command line that only asks the running app for one of its actions (what a desktop's key binding runs)
// goes straight over the session bus: GTK would first open the display and read the desktop's settings,
// which the action does not need and a key press waits for. False when no app runs (this process then
// becomes the app), the call fails, or the command line asks for anything else.
bool forwarded(const GioCalls& gio, int argc, char** argv, const std::string& token);

} // namespace corvalune::app::RunningApp
