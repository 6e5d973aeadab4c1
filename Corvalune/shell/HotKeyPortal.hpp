#pragma once
// Ctrl+Space through the desktop's global shortcuts portal (org.freedesktop.portal.GlobalShortcuts), where the
// session offers one (KDE Plasma; GNOME from 48; under X11 and Wayland alike): one portal session with one
// shortcut, "toggle", whose preferred trigger is Ctrl+Space. Each activation runs the given action on the main
// loop. Everything is asynchronous (the portal may ask the user first): the outcome is reported once, on the
// main loop; an activation before that cannot happen. Main thread only.

#include <giomm/dbusconnection.h>

#include <functional>
#include <memory>
#include <string>

namespace corvalune::app {

class HotKeyPortal {
public:
    enum class Outcome {
        bound, // detail: the trigger the desktop chose, as it describes it (may be empty)
        unavailable, // no portal, or one without global shortcuts; detail says why
        failed, // the portal is there but refused or failed; detail says how
    };
    using Report = std::function<void(Outcome, const std::string& detail)>;

    static constexpr const char* shortcutId = "toggle";
    static constexpr const char* preferredTrigger = "CTRL+space";

    // On the given bus, else on the session bus.
    explicit HotKeyPortal(Glib::RefPtr<Gio::DBus::Connection> bus = {});
    // Closes the portal session, so the desktop lets the key go.
    ~HotKeyPortal();
    HotKeyPortal(const HotKeyPortal&) = delete;
    HotKeyPortal& operator=(const HotKeyPortal&) = delete;

    // Starts binding; report runs once with the outcome. Called once per object.
    void start(std::function<void()> onToggle, Report report);

private:
    struct Session;
    std::shared_ptr<Session> session_;
};

} // namespace corvalune::app
