/*
 * Folds independent reasons for being unseen into the one published isVisible. Callbacks from
 * D-Bus, the X event filter and the panel's signals each end in a setter, which stores its flag
 * and runs update(). The flags start false and change only on events, since no source is asked for
 * its current state. D-Bus callbacks reach the object through the weakly held alive_, while the X
 * filter and panel handlers use a plain pointer and must be removed before the object goes.
 */
#include "Corvalune/shell/DisplayActivity.hpp"

#include "platform/Log.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtkmm/window.h>

#include <X11/extensions/scrnsaver.h>

#include <cstdlib>
#include <unistd.h>

namespace corvalune::app {
namespace {

// Turns a failed connection into an empty pointer, which the observe methods take as an absent
// source.
Glib::RefPtr<Gio::DBus::Connection> busOrNone(Gio::DBus::BusType type)
{
    try {
        return Gio::DBus::Connection::get_sync(type);
    } catch (const Glib::Error&) {
        return {};
    }
}

bool gdkIsX11()
{
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display);
}

} // namespace

DisplayActivity& DisplayActivity::shared()
{
    // Nothing here deletes this instance, so its destructor does not run at exit. The first call
    // should come after GDK has opened its display, because observeX() checks the display just
    // once.
    static DisplayActivity* activity =
        new DisplayActivity(busOrNone(Gio::DBus::BUS_TYPE_SESSION), busOrNone(Gio::DBus::BUS_TYPE_SYSTEM), true);
    return *activity;
}

DisplayActivity::DisplayActivity(Glib::RefPtr<Gio::DBus::Connection> sessionBus,
                                 Glib::RefPtr<Gio::DBus::Connection> systemBus, bool withX)
    : sessionBus_(std::move(sessionBus)), systemBus_(std::move(systemBus))
{
    // This can block: the logind lookup is a synchronous call with a timeout of 2000 ms.
    observeLogind();
    observeScreenSaver();
    if (withX) observeX();
}

DisplayActivity::~DisplayActivity()
{
    *alive_ = nullptr;
    // Subscription ids belong to one connection, hence the stored pairs. A callback still
    // delivered after this finds the null set above and does nothing.
    for (auto& [bus, id] : observers_) bus->signal_unsubscribe(id);
    for (auto& connection : panelObserver_) connection.disconnect();
    // GDK matches a filter by function and data together, so both must equal those given in
    // observeX().
    if (xFilter_) {
        gdk_window_remove_filter(nullptr, &DisplayActivity::screenSaverFilter, this);
    }
}

void DisplayActivity::update()
{
    // One reason is enough to hide. If the lock hint clears while the screen saver is still
    // active, locked() stays true and so does the hidden state.
    const bool visible = !(screensAsleep_ || locked() || sessionInactive_ || panelHidden_);
    // Assigns only on a change, so repeated inputs do not touch the published value.
    if (visible != isVisible.get()) isVisible = visible;
}

void DisplayActivity::setScreensAsleep(bool value)
{
    screensAsleep_ = value;
    update();
}

void DisplayActivity::setLockedHint(bool value)
{
    lockedHint_ = value;
    update();
}

void DisplayActivity::setScreenSaverActive(bool value)
{
    screenSaverActive_ = value;
    update();
}

void DisplayActivity::setSessionInactive(bool value)
{
    sessionInactive_ = value;
    update();
}

void DisplayActivity::setPanelHidden(bool value)
{
    panelHidden_ = value;
    update();
}

void DisplayActivity::onSessionProperties(const Glib::VariantContainerBase& parameters)
{
    // PropertiesChanged(s interface, a{sv} changed, as invalidated)
    if (parameters.get_n_children() < 2) return;
    Glib::VariantBase changed;
    parameters.get_child(changed, 1);
    GVariant* dict = changed.gobj();
    // The "b" format writes a gboolean, which is an int; a C++ bool would be too small.
    gboolean value = FALSE;
    // The signal carries only what changed. A missing key, or one of another type, makes the
    // lookup fail and leaves the flag as it was.
    if (g_variant_lookup(dict, "LockedHint", "b", &value)) setLockedHint(value);
    if (g_variant_lookup(dict, "Active", "b", &value)) setSessionInactive(!value);
}

void DisplayActivity::observeLogind()
{
    if (!systemBus_) return;
    std::string sessionPath = "/org/freedesktop/login1/session/auto";
    try {
        const char* id = std::getenv("XDG_SESSION_ID");
        Glib::VariantContainerBase reply;
        if (id && *id) {
            reply = systemBus_->call_sync(
                "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "GetSession",
                Glib::VariantContainerBase::create_tuple(Glib::Variant<Glib::ustring>::create(id)), {},
                "org.freedesktop.login1", 2000);
        } else {
            // Without a session id in the environment, logind is asked which session this process
            // belongs to.
            reply =
                systemBus_->call_sync("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "GetSessionByPID",
                                      Glib::VariantContainerBase::create_tuple(
                                          Glib::Variant<guint32>::create(static_cast<guint32>(::getpid()))),
                                      {}, "org.freedesktop.login1", 2000);
        }
        // The child comes with its own reference, and its string is copied into sessionPath before
        // that reference is dropped.
        GVariant* path = g_variant_get_child_value(reply.gobj(), 0);
        sessionPath = g_variant_get_string(path, nullptr);
        g_variant_unref(path);
    } catch (const Glib::Error&) {
        // No logind, or no session of ours: the "auto" path stands in; signals may simply never come.
    }
    // Captured weakly so that the subscription does not keep alive_ in existence.
    std::weak_ptr<DisplayActivity*> weak = alive_;
    guint id = systemBus_->signal_subscribe(
        [weak](const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring&, const Glib::ustring&,
               const Glib::ustring&, const Glib::ustring&, const Glib::VariantContainerBase& parameters) {
            if (auto alive = weak.lock(); alive && *alive) (*alive)->onSessionProperties(parameters);
        },
        "org.freedesktop.login1", "org.freedesktop.DBus.Properties", "PropertiesChanged", sessionPath,
        "org.freedesktop.login1.Session");
    observers_.emplace_back(systemBus_, id);
}

void DisplayActivity::observeScreenSaver()
{
    if (!sessionBus_) return;
    std::weak_ptr<DisplayActivity*> weak = alive_;
    // Both interfaces feed the same flag, so the latest signal from either decides it.
    for (const char* name : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"}) {
        guint id = sessionBus_->signal_subscribe(
            [weak](const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring&, const Glib::ustring&,
                   const Glib::ustring&, const Glib::ustring&, const Glib::VariantContainerBase& parameters) {
                auto alive = weak.lock();
                if (!alive || !*alive || parameters.get_n_children() < 1) return;
                Glib::VariantBase child;
                parameters.get_child(child, 0);
                // g_variant_get_boolean requires a boolean, so a signal with another payload is
                // dropped here.
                if (!child.is_of_type(Glib::VARIANT_TYPE_BOOL)) return;
                (*alive)->setScreenSaverActive(g_variant_get_boolean(child.gobj()));
            },
            name, name, "ActiveChanged", "", "");
        observers_.emplace_back(sessionBus_, id);
    }
}

void DisplayActivity::observeX()
{
    if (!gdkIsX11()) {
        Log::info("Display activity: no X screen saver on this display; only the session's screen saver is watched");
        return;
    }
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    int errorBase = 0;
    // Fills xEventBase_, which the filter needs to recognise the extension's events, so it must
    // precede adding the filter.
    if (!XScreenSaverQueryExtension(display, &xEventBase_, &errorBase)) return;
    XScreenSaverSelectInput(display, DefaultRootWindow(display), ScreenSaverNotifyMask);
    // The extension's events reach only a filter for all windows, not one on the root window.
    gdk_window_add_filter(nullptr, &DisplayActivity::screenSaverFilter, this);
    // Tells the destructor that there is a filter to remove; the early returns above leave it
    // false.
    xFilter_ = true;
}

GdkFilterReturn DisplayActivity::screenSaverFilter(GdkXEvent* native, GdkEvent*, gpointer data)
{
    auto* self = static_cast<DisplayActivity*>(data);
    auto* event = static_cast<XEvent*>(native);
    // Extension event numbers are assigned by the server at run time, hence the base plus the
    // offset.
    if (event->type == self->xEventBase_ + ScreenSaverNotify) {
        auto* notify = reinterpret_cast<XScreenSaverNotifyEvent*>(event);
        // Other states, such as cycling, match neither test and leave the flag alone.
        if (notify->state == ScreenSaverOn) self->setScreensAsleep(true);
        if (notify->state == ScreenSaverOff) self->setScreensAsleep(false);
    }
    // The event is only observed, so GDK goes on handling it.
    return GDK_FILTER_CONTINUE;
}

void DisplayActivity::watch(Gtk::Widget& window)
{
    // Dropping the old connections first keeps a previously watched window from changing
    // panelHidden_.
    for (auto& connection : panelObserver_) connection.disconnect();
    panelObserver_.clear();
    window.add_events(Gdk::VISIBILITY_NOTIFY_MASK | Gdk::STRUCTURE_MASK);
    // panelHidden keeps its last value until the new window reports.
    panelObserver_.push_back(window.signal_visibility_notify_event().connect(
        [this](GdkEventVisibility* event) {
            // Only full cover counts as hidden; a partly covered panel is still visible.
            setPanelHidden(event->state == GDK_VISIBILITY_FULLY_OBSCURED);
            return false;
        },
        false));
    panelObserver_.push_back(window.signal_unmap_event().connect(
        [this](GdkEventAny*) {
            // The flag set here stays until a later visibility event reports the window as not
            // fully covered.
            setPanelHidden(true);
            return false;
        },
        false));
}

} // namespace corvalune::app
