#pragma once
// Whether anything the island draws can be seen: false while the screen saver blanks the screen, the
// screen is locked, the session is switched away or the island's panel is hidden or fully covered.
// Sources: the X screen-saver extension, logind's session (LockedHint, Active) on the system bus, the
// ScreenSaver interfaces on the session bus, and the panel's visibility events. Main thread only.

#include "Corvalune/base/Published.hpp"

#include <giomm/dbusconnection.h>
#include <gtkmm/widget.h>

#include <memory>
#include <vector>

namespace corvalune::app {

class DisplayActivity {
public:
    static DisplayActivity& shared();

    // Buses may be empty (that source is then absent); withX selects the X screen-saver extension.
    DisplayActivity(Glib::RefPtr<Gio::DBus::Connection> sessionBus, Glib::RefPtr<Gio::DBus::Connection> systemBus,
                    bool withX);
    ~DisplayActivity();
    DisplayActivity(const DisplayActivity&) = delete;
    DisplayActivity& operator=(const DisplayActivity&) = delete;

    Published<bool> isVisible{true};

    // Follows the visibility of window (the island's panel), replacing any window followed before.
    void watch(Gtk::Widget& window);

    // Inputs, also used by the sources above.
    void setScreensAsleep(bool value);
    void setLockedHint(bool value);
    void setScreenSaverActive(bool value);
    void setSessionInactive(bool value);
    void setPanelHidden(bool value);

    bool screensAsleep() const { return screensAsleep_; }
    bool locked() const { return lockedHint_ || screenSaverActive_; }
    bool sessionInactive() const { return sessionInactive_; }
    bool panelHidden() const { return panelHidden_; }

private:
    void update();
    void observeLogind();
    void observeScreenSaver();
    void observeX();
    void onSessionProperties(const Glib::VariantContainerBase& parameters);
    static GdkFilterReturn screenSaverFilter(GdkXEvent* native, GdkEvent* event, gpointer data);

    bool screensAsleep_ = false;
    bool lockedHint_ = false;
    bool screenSaverActive_ = false;
    bool sessionInactive_ = false;
    bool panelHidden_ = false;

    Glib::RefPtr<Gio::DBus::Connection> sessionBus_;
    Glib::RefPtr<Gio::DBus::Connection> systemBus_;
    std::vector<std::pair<Glib::RefPtr<Gio::DBus::Connection>, guint>> observers_;
    std::vector<sigc::connection> panelObserver_;
    bool xFilter_ = false;
    int xEventBase_ = 0;
    std::shared_ptr<DisplayActivity*> alive_ = std::make_shared<DisplayActivity*>(this);
};

} // namespace corvalune::app
