/*
 * Converts what GDK knows of monitors and the pointer into the island's y-up points and emits a
 * signal when either changes. Monitor changes arrive as display and screen signals, on X11 also
 * through a filter on the root window's properties, and elsewhere through each monitor's own
 * properties and a comparison with the last geometry seen. Where the island is a layer surface,
 * transparent windows over the requested places record the pointer, which pointerLocation() then
 * reads. A monitor change destroys those windows before listeners hear of it, so they have to ask
 * for their places again.
 */
#include "Corvalune/shell/GdkNotchScreens.hpp"

#include "Corvalune/shell/DisplayBackend.hpp"
#include "Corvalune/shell/NotchPanel.hpp"
#include "Corvalune/shell/ScreenInfo.hpp"

#include <gdkmm/monitor.h>
#include <gdkmm/screen.h>
#include <gdkmm/seat.h>
#include <glibmm/main.h>
#include <gtk-layer-shell/gtk-layer-shell.h>
#include <gtkmm/window.h>

#include <gdk/gdkx.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>

namespace corvalune::app {

namespace {

// A panel that appears or goes (the shell starting after the app) changes the work area, not the monitors.
GdkFilterReturn watchWorkArea(GdkXEvent* native, GdkEvent*, gpointer data)
{
    // The cast holds only on X11, the one backend for which the constructor installs this filter.
    auto* event = static_cast<XEvent*>(native);
    if (event->type != PropertyNotify) return GDK_FILTER_CONTINUE;
    char* name = XGetAtomName(event->xproperty.display, event->xproperty.atom);
    if (!name) return GDK_FILTER_CONTINUE;
    // Copied so that Xlib's string can be freed at once, before either way out below.
    const std::string atom = name;
    XFree(name);
    // rfind from position 0 is a prefix test: the second name can carry a suffix, so
    // "_GTK_WORKAREAS_D0" matches too.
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
    // A watching surface on a monitor that went would watch nothing; the controller names new places.
    knownGeometry_ = monitorGeometry();
    // The order matters. The snapshot is renewed first, so a pointer reading made by a listener
    // finds no difference and does not emit again. The watches go before the signal, because
    // watchPointerAt() ignores a request equal to the one in force and would otherwise keep the
    // old surfaces.
    auto changed = [this] {
        knownGeometry_ = monitorGeometry();
        watchMonitors();
        dropWatches();
        screensChanged.emit();
    };
    watchMonitors();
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
        // Setting the events replaces the whole mask, so the property bit is added to what GDK
        // already selected on the root window.
        gdk_window_set_events(root_, GdkEventMask(gdk_window_get_events(root_) | GDK_PROPERTY_CHANGE_MASK));
        gdk_window_add_filter(root_, &watchWorkArea, this);
    }
}

// The idle callbacks, the signal handlers and the root filter all hold a bare pointer to this
// object, so each has to be undone here. root_ is set only on X11.
GdkNotchScreens::~GdkNotchScreens()
{
    monitorCheck_.disconnect();
    for (auto& c : monitorConnections_) c.disconnect();
    watchedReport_.disconnect();
    dropWatches();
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
        // GDK gives the top edge with y growing downwards, the frame wants the bottom edge with y
        // growing upwards. With a root height of 1440, a monitor at y 0 that is 1080 high gets the
        // frame y 1440 - 0 - 1080 = 360.
        screen.frame = {double(g.get_x()), rootHeight - g.get_y() - g.get_height(), double(g.get_width()),
                        double(g.get_height())};
        screen.name = monitor->get_model();
        Gdk::Rectangle area;
        monitor->get_workarea(area);
        // An empty work area tells nothing, so reservedTop keeps its default. Otherwise it is the
        // gap between the monitor's top and the work area's: 32 for a monitor at y 0 whose area
        // begins at y 32.
        if (area.get_width() > 0 && area.get_height() > 0) {
            screen.reservedTop = std::max(0, area.get_y() - g.get_y());
        }
        list.screens.push_back(screen);
        if (primary && primary == monitor) {
            list.mainIndex = list.screens.size() - 1;
        }
    }
    // GDK may name no primary monitor, as on Wayland; the first screen then stands in.
    if (!list.mainIndex && !list.screens.empty()) {
        list.mainIndex = 0;
    }
    return list;
}

// The monitors' places and sizes in points, in list order.
std::vector<std::array<int, 4>> GdkNotchScreens::monitorGeometry() const
{
    std::vector<std::array<int, 4>> geometry;
    for (int i = 0; display_ && i < display_->get_n_monitors(); ++i) {
        Gdk::Rectangle g;
        display_->get_monitor(i)->get_geometry(g);
        geometry.push_back({g.get_x(), g.get_y(), g.get_width(), g.get_height()});
    }
    return geometry;
}

// GDK's Wayland backend does not always signal an output that comes or changes its scale (sway) on the
// display or the screen, but each monitor says when its geometry or scale changes: then (from the main loop,
// not from inside the display's dispatch) and at every reading of the pointer the monitors are compared with
// those last seen.
void GdkNotchScreens::watchMonitors()
{
    for (auto& c : monitorConnections_) c.disconnect();
    monitorConnections_.clear();
    if (!display_ || GDK_IS_X11_DISPLAY(display_->gobj())) return;
    for (int i = 0; i < display_->get_n_monitors(); ++i) {
        auto monitor = display_->get_monitor(i);
        for (auto* property : {"geometry", "scale-factor"}) {
            monitorConnections_.push_back(monitor->connect_property_changed_with_return(property, [this] {
                // A change of both geometry and scale, or of several monitors, shares one check:
                // the connection counts as connected until the idle callback has run and returned
                // false.
                if (monitorCheck_.connected()) return;
                monitorCheck_ = Glib::signal_idle().connect([this] {
                    noticeMonitorChanges();
                    return false;
                });
            }));
        }
    }
}

void GdkNotchScreens::noticeMonitorChanges()
{
    if (!display_ || GDK_IS_X11_DISPLAY(display_->gobj())) return;
    auto geometry = monitorGeometry();
    // The lists are compared in order, so a monitor that moved, changed size, came or went makes a
    // difference.
    if (geometry == knownGeometry_) return;
    // Stored before the signal: a listener that calls pointerLocation() comes back into this
    // method and must find nothing new.
    knownGeometry_ = std::move(geometry);
    dropWatches();
    screensChanged.emit();
}

Point GdkNotchScreens::pointerLocation()
{
    // This may emit screensChanged before any position is returned.
    noticeMonitorChanges();
    // A Wayland client sees the pointer only over its own surfaces: elsewhere it is far from the island.
    if (DisplayBackend::islandIsLayerSurface()) {
        if (auto p = NotchPanel::layerPointer()) return *p;
        return watchedPointer_.value_or(Point{-1e6, -1e6});
    }
    if (!display_ || !display_->get_default_seat() || !display_->get_default_seat()->get_pointer()) {
        return {};
    }
    int x = 0;
    int y = 0;
    display_->get_default_seat()->get_pointer()->get_position(x, y);
    return NotchPanel::globalFromRoot(x, y);
}

// Told from the main loop, not from the watching surface's own handler: what the island does with it may
// replace the watching surfaces.
void GdkNotchScreens::reportWatchedPointer()
{
    // Many motion events before the loop is idle lead to one signal. Nothing is lost, since the
    // listener reads the latest position from pointerLocation().
    if (watchedReport_.connected()) return;
    watchedReport_ = Glib::signal_idle().connect([this] {
        watchedPointerMoved.emit();
        return false;
    });
}

// The three go together: a position without its surface would be stale, and an emptied watched_
// lets the same places be asked for again.
void GdkNotchScreens::dropWatches()
{
    watches_.clear();
    watched_.clear();
    watchedPointer_.reset();
}

void GdkNotchScreens::watchPointerAt(const std::vector<Rect>& places)
{
    // Repeating the request in force costs nothing and leaves the surfaces, and the pointer they
    // recorded, alone.
    if (places == watched_ || !display_ || !DisplayBackend::islandIsLayerSurface()) return;
    dropWatches();
    watched_ = places;
    const double rootHeight = NotchPanel::rootHeight();
    for (const Rect& place : places) {
        // Root pixels (y down), within the monitor under the place's top centre.
        const int left = int(std::floor(place.minX()));
        // The y axis is flipped back: with a root height of 1080, a place from y 1040 to 1080 has
        // its top at 0 and its bottom at 40. A place reaching above the root gives a negative top,
        // which is raised to 0 for finding the monitor.
        const int top = int(std::floor(rootHeight - place.maxY()));
        auto monitor = display_->get_monitor_at_point(int(std::floor(place.midX())), std::max(0, top));
        if (!monitor) continue;
        Gdk::Rectangle g;
        monitor->get_geometry(g);
        // Edges are rounded outwards, so a place from 100.4 to 200.6 covers pixels 100 to 201, and
        // are then cut to the monitor.
        const int x0 = std::max(left, g.get_x());
        const int y0 = std::max(top, g.get_y());
        const int x1 = std::min(int(std::ceil(place.maxX())), g.get_x() + g.get_width());
        const int y1 = std::min(int(std::ceil(rootHeight - place.minY())), g.get_y() + g.get_height());
        // Nothing of the place lies on this monitor, and a window needs a positive size.
        if (x1 <= x0 || y1 <= y0) continue;

        auto window = std::make_unique<Gtk::Window>(Gtk::WINDOW_TOPLEVEL);
        GtkWindow* w = window->gobj();
        DisplayBackend::hangIslandLayer(w, "corvalune-island-watch");
        gtk_layer_set_monitor(w, monitor->gobj());
        // Layer margins count from the monitor's own edges, not the root's: x0 2000 on a monitor
        // that starts at 1920 gives a left margin of 80.
        gtk_layer_set_margin(w, GTK_LAYER_SHELL_EDGE_LEFT, x0 - g.get_x());
        gtk_layer_set_margin(w, GTK_LAYER_SHELL_EDGE_TOP, y0 - g.get_y());
        window->set_decorated(false);
        window->set_accept_focus(false);
        window->set_app_paintable(true);
        window->set_size_request(x1 - x0, y1 - y0);
        // The visual has to be set before show() realizes the window; without an alpha channel the
        // clear drawing below could not be transparent.
        if (auto visual = window->get_screen()->get_rgba_visual()) gtk_widget_set_visual(GTK_WIDGET(w), visual->gobj());
        window->add_events(Gdk::POINTER_MOTION_MASK | Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
        // Nothing is drawn: the place looks as if the surface were not there.
        window->signal_draw().connect([](const Cairo::RefPtr<Cairo::Context>& cr) {
            // The source operator overwrites the pixels, alpha included; the default one would
            // blend a clear colour in and change nothing. Returning true keeps GTK from drawing on
            // top.
            cr->set_operator(Cairo::OPERATOR_SOURCE);
            cr->set_source_rgba(0, 0, 0, 0);
            cr->paint();
            return true;
        });
        // Event positions count from the window's corner, so its root position is added: x0 1000
        // and an event at 12.7 give 1012.
        auto seen = [this, x0, y0](double x, double y) {
            watchedPointer_ = NotchPanel::globalFromRoot(std::floor(x0 + x), std::floor(y0 + y));
            reportWatchedPointer();
        };
        window->signal_enter_notify_event().connect([seen](GdkEventCrossing* e) {
            seen(e->x, e->y);
            return false;
        });
        window->signal_motion_notify_event().connect([seen](GdkEventMotion* e) {
            seen(e->x, e->y);
            return false;
        });
        window->signal_leave_notify_event().connect([this](GdkEventCrossing* e) {
            // Moving into a child window also sends a leave event, though the pointer is still
            // over the place.
            if (e->detail != GDK_NOTIFY_INFERIOR) {
                watchedPointer_.reset();
                reportWatchedPointer();
            }
            return false;
        });
        window->show();
        watches_.push_back(std::move(window));
    }
}

} // namespace corvalune::app
