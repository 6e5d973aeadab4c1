#pragma once
// Ctrl+Space through the desktop's global shortcuts portal (org.freedesktop.portal.GlobalShortcuts), where the
// session offers one (KDE Plasma; GNOME from 48; under X11 and Wayland alike): one portal session with one
// shortcut, "toggle", whose preferred trigger is Ctrl+Space. Each activation runs the given action on the main
// loop. Everything is asynchronous (the portal may ask the user first): the outcome is reported once, on the
// main loop; an activation before that cannot happen. Only what the portal reports as bound counts as bound.
// Main thread only.
//
// The portal refuses callers whose /proc entries it cannot open, and the app keeps its own closed (it is
// non-dumpable): the app talks to the portal through a helper program of its own (corvalune-hotkey), which
// holds the portal session and tells the app, one line each on its standard output, what was bound and
// when the key was pressed.

#include <giomm/dbusconnection.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvalune::app {

class HotKeyPortal {
public:
    enum class Outcome {
        bound, // detail: the trigger the desktop chose, as it describes it (may be empty)
        notBound, // the portal answered, but bound no key for the shortcut; detail says what it answered
        unavailable, // no portal, or one without global shortcuts; detail says why
        failed, // the portal is there but refused or failed; detail says how
    };
    using Report = std::function<void(Outcome, const std::string& detail)>;

    static constexpr const char* shortcutId = "toggle";
    static constexpr const char* preferredTrigger = "CTRL+space";
    // What the desktop shows for the shortcut in its settings.
    static constexpr const char* description = "Show or hide the terminal";
    // The portal session's token; KDE names its shortcut component after it.
    static constexpr const char* sessionToken = "corvalune_terminal";

    // Closes the portal session, so the desktop lets the key go.
    virtual ~HotKeyPortal() = default;

    // Starts binding; report runs once with the outcome. Called once per object.
    virtual void start(std::function<void()> onToggle, Report report) = 0;

    // Talks to the portal from this process: on the given bus, else on the session bus.
    static std::unique_ptr<HotKeyPortal> inProcess(Glib::RefPtr<Gio::DBus::Connection> bus = {});
    // Talks to it through the helper program at this path, which this object starts and ends.
    static std::unique_ptr<HotKeyPortal> throughHelper(std::string program);
    // <prefix>/libexec/corvalune-terminal/corvalune-hotkey of this program's tree (AppLocation).
    static std::string helperPath();

    // The helper's lines: an outcome, or an activation.
    struct Message {
        bool activated = false;
        Outcome outcome = Outcome::failed;
        std::string detail;
    };
    static std::string line(Outcome outcome, const std::string& detail);
    static std::string activatedLine();
    // Nothing for a line that is neither.
    static std::optional<Message> parse(const std::string& line);
};

} // namespace corvalune::app
