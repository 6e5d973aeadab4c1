#include "Corvalune/shell/GdkNotchScreens.hpp"

#include "Corvalune/shell/NotchPanel.hpp"
#include "Corvalune/shell/ScreenInfo.hpp"

#include <gdkmm/monitor.h>
#include <gdkmm/screen.h>
#include <gdkmm/seat.h>

#include <gdk/gdkx.h>

#include <X11/Xlib.h>

#include <algorithm>

namespace corvalune::app {

namespace {

// A panel that appears or goes (the shell starting after the app) changes the work area, not the monitors.
GdkFilterReturn watchWorkArea(GdkXEvent* native, GdkEvent*, gpointer data)
{
    auto* event = static_cast<XEvent*>(native);
    if (event->type != PropertyNotify) return GDK_FILTER_CONTINUE;
    char* name = XGetAtomName(event->xproperty.display, event->xproperty.atom);
    if (!name) return GDK_FILTER_CONTINUE;
    const std::string atom = name;
    XFree(name);
    if (atom == "_NET_WORKAREA" || atom.rfind("_GTK_WORKAREAS", 0) == 0) {
        static_cast<GdkNotchScreens*>(data)->screensChanged.emit();
    }
    return GDK_FILTER_CONTINUE;
}

} // namespace

GdkNotchScreens::GdkNotchScreens(Glib::RefPtr<Gdk::Display> display) : display_(std::move(display))
{
    if (!display_) {
        return;
    }
    auto changed = [this] { screensChanged.emit(); };
    connections_.push_back(
        display_->signal_monitor_added().connect([changed](const Glib::RefPtr<Gdk::Monitor>&) { changed(); }));
    connections_.push_back(
        display_->signal_monitor_removed().connect([changed](const Glib::RefPtr<Gdk::Monitor>&) { changed(); }));
    if (auto screen = display_->get_default_screen()) {
        connections_.push_back(screen->signal_size_changed().connect(changed));
        connections_.push_back(screen->signal_monitors_changed().connect(changed));
    }
    if (GDK_IS_X11_DISPLAY(display_->gobj())) {
        root_ = gdk_screen_get_root_window(display_->get_default_screen()->gobj());
        gdk_window_set_events(root_, GdkEventMask(gdk_window_get_events(root_) | GDK_PROPERTY_CHANGE_MASK));
        gdk_window_add_filter(root_, &watchWorkArea, this);
    }
}

GdkNotchScreens::~GdkNotchScreens()
{
    if (root_) gdk_window_remove_filter(root_, &watchWorkArea, this);
    for (auto& c : connections_) {
        c.disconnect();
    }
}

NotchScreenList GdkNotchScreens::screens()
{
    NotchScreenList list;
    if (!display_) {
        return list;
    }
    const double rootHeight = NotchPanel::rootHeight();
    auto primary = display_->get_primary_monitor();
    for (int i = 0; i < display_->get_n_monitors(); ++i) {
        auto monitor = display_->get_monitor(i);
        Gdk::Rectangle g;
        monitor->get_geometry(g);
        NotchScreen screen;
        screen.displayID = displayID(monitor->gobj());
        screen.frame = {double(g.get_x()), rootHeight - g.get_y() - g.get_height(), double(g.get_width()),
                        double(g.get_height())};
        screen.name = monitor->get_model();
        Gdk::Rectangle area;
        monitor->get_workarea(area);
        if (area.get_width() > 0 && area.get_height() > 0) {
            screen.reservedTop = std::max(0, area.get_y() - g.get_y());
        }
        list.screens.push_back(screen);
        if (primary && primary == monitor) {
            list.mainIndex = list.screens.size() - 1;
        }
    }
    if (!list.mainIndex && !list.screens.empty()) {
        list.mainIndex = 0;
    }
    return list;
}

Point GdkNotchScreens::pointerLocation()
{
    if (!display_ || !display_->get_default_seat() || !display_->get_default_seat()->get_pointer()) {
        return {};
    }
    int x = 0;
    int y = 0;
    display_->get_default_seat()->get_pointer()->get_position(x, y);
    return NotchPanel::globalFromRoot(x, y);
}

} // namespace corvalune::app
