#include "Corvalune/shell/NotchPanel.hpp"

#include "Corvalune/shell/DisplayBackend.hpp"

#include "platform/Log.hpp"

#include <gdk/gdkx.h>
#include <gdkmm/display.h>
#include <gdkmm/monitor.h>
#include <gdkmm/screen.h>
#include <gdkmm/seat.h>
#include <glibmm/main.h>
#include <gtk-layer-shell/gtk-layer-shell.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>

// Xlib's macros clash with other headers; it comes last.
#include <X11/Xlib.h>

namespace corvalune::app {

namespace {

// Pixels from points; non-finite or huge values never reach X.
int toPixel(double v)
{
    if (!std::isfinite(v)) {
        return 0;
    }
    return static_cast<int>(std::clamp(v, -1e6, 1e6));
}

cairo_rectangle_int_t outward(const Rect& r)
{
    const int x0 = toPixel(std::floor(r.minX()));
    const int y0 = toPixel(std::floor(r.minY()));
    const int x1 = toPixel(std::ceil(r.maxX()));
    const int y1 = toPixel(std::ceil(r.maxY()));
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// The pointer over the layer surface, global; shared with the screen source, which has no other way to know.
std::optional<Point>& layerPointerSeen()
{
    static std::optional<Point> seen;
    return seen;
}

} // namespace

std::optional<Point> NotchPanel::layerPointer() { return layerPointerSeen(); }

// The child of the root window that holds this window (its frame, where a window manager gives one).
static ::Window topLevelOf(Display* display, ::Window window)
{
    for (int depth = 0; window != 0 && depth < 16; ++depth) {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root) return window;
        window = parent;
    }
    return 0;
}

// An X11 client in a Wayland session (not the app on GDK's own Wayland backend, which also sees WAYLAND_DISPLAY).
static bool underXwayland()
{
    static const bool xwayland = [] {
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        GdkDisplay* display = gdk_display_get_default();
        return wayland && *wayland && display && GDK_IS_X11_DISPLAY(display);
    }();
    return xwayland;
}

double NotchPanel::rootHeight()
{
    auto display = Gdk::Display::get_default();
    double height = 0;
    for (int i = 0; display && i < display->get_n_monitors(); ++i) {
        Gdk::Rectangle g;
        display->get_monitor(i)->get_geometry(g);
        height = std::max(height, double(g.get_y() + g.get_height()));
    }
    return height;
}

// The pixel's bottom-left corner, so every pixel lies inside its own monitor.
Point NotchPanel::globalFromRoot(double x, double y) { return {x, rootHeight() - 1 - y}; }

NotchPanel::NotchPanel(const NotchLayout& layout, NotchViewModel& model, IslandTerminalLink terminal)
    : Gtk::Window(Gtk::WINDOW_TOPLEVEL), model_(model), hostingView_(model, std::move(terminal))
{
    set_title("Corvalune Terminal");
    set_decorated(false);
    set_resizable(false);
    set_keep_above(true);
    stick();
    set_skip_taskbar_hint(true);
    set_skip_pager_hint(true);
    set_type_hint(Gdk::WINDOW_TYPE_HINT_DOCK);
    set_accept_focus(false);
    set_focus_on_map(false);
    set_app_paintable(true);
    initLayerSurface();
    if (auto visual = get_screen()->get_rgba_visual()) {
        gtk_widget_set_visual(GTK_WIDGET(gobj()), visual->gobj());
    }
    add_events(Gdk::POINTER_MOTION_MASK | Gdk::BUTTON_MOTION_MASK | Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK |
               Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK);
    add(viewport_);
    viewport_.put(hostingView_, 0, 0);
    viewport_.show();
    hostingView_.show();
    // The layout clamps its scroll position to its allocation: once the window has its new size, scroll again.
    viewport_.signal_size_allocate().connect([this](Gtk::Allocation&) { scrollToShown(); }, true);
    signal_configure_event().connect(
        [this](GdkEventConfigure* e) {
            if (layerSurface_) layerPlace_.configured(e->width, e->height);
            return false;
        },
        false);
    property_is_active().signal_changed().connect(sigc::mem_fun(*this, &NotchPanel::onActiveChanged));
    property_is_active().signal_changed().connect([this] { keyFocusChanged.emit(); });
    // Ahead of every other handler, so no key gets past it to the terminal.
    signal_event().connect(sigc::mem_fun(*this, &NotchPanel::filterKeys), false);
    // A click anywhere in the island, seen on its way down before the widget under it asks for the keyboard,
    // lets it have it: in the capture phase, never claimed, so the click still reaches that widget.
    clickCapture_ = Gtk::GestureMultiPress::create(*this);
    clickCapture_->set_propagation_phase(Gtk::PHASE_CAPTURE);
    clickCapture_->set_button(0);
    clickCapture_->signal_pressed().connect([this](int, double, double) { onClickInside(); });
    islandChanged_ = hostingView_.islandChanged.connect([this] {
        updateWindowRect(false);
        applyInputShape();
        applyBoundingShape();
    });
    compositedChanged_ = get_screen()->signal_composited_changed().connect([this] {
        applyBoundingShape();
        setAlpha(alpha_);
    });
    setFrame(layout.windowFrame);
}

NotchPanel::~NotchPanel()
{
    lostPointer_.disconnect();
    islandChanged_.disconnect();
    compositedChanged_.disconnect();
    if (layerSurface_) layerPointerSeen().reset();
}

// On a compositor with the layer shell the panel is an overlay surface hung from the top edge, placed by
// its margins and reserving nothing; it takes no keyboard until the open terminal wants it.
void NotchPanel::initLayerSurface()
{
    if (!DisplayBackend::islandIsLayerSurface()) return;
    DisplayBackend::hangIslandLayer(gobj(), "corvalune-island");
    layerSurface_ = true;
    // A widget of the island taking the focus (the terminal when it opens, or on a click) asks for the keyboard.
    signal_set_focus().connect([this](Gtk::Widget* widget) {
        if (!widget || !allowsKeyFocus_ || wantsKeyboard_) return;
        wantsKeyboard_ = true;
        updateLayerKeyboard();
    });
}

// On the monitor the island was laid out for (the one under the panel frame's top centre; the frame may
// overhang a narrow one), at margins from that monitor's corner.
void NotchPanel::placeLayerSurface(int rootX, int rootY)
{
    auto display = get_display();
    Glib::RefPtr<Gdk::Monitor> monitor = display->get_monitor_at_point(
        toPixel(std::floor(frame_.midX())), toPixel(std::round(rootHeight() - frame_.maxY())));
    if (!monitor) return;
    Gdk::Rectangle g;
    monitor->get_geometry(g);
    GtkWindow* window = gobj();
    if (gtk_layer_get_monitor(window) != monitor->gobj()) gtk_layer_set_monitor(window, monitor->gobj());
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_LEFT, rootX - g.get_x());
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, rootY - g.get_y());
}

// Exclusive once the island asks for the keyboard: with "on demand" the compositor would hand it over only
// on a click, and a hot key opens the island ready to type. Before that, while it may have it, on demand
// where the compositor knows the mode (a click in the island then gives it the keyboard). Back to none, the
// compositor returns the keyboard to the window that had it.
void NotchPanel::updateLayerKeyboard()
{
    GtkLayerShellKeyboardMode mode = GTK_LAYER_SHELL_KEYBOARD_MODE_NONE;
    if (allowsKeyFocus_ && !orderedOut_) {
        if (wantsKeyboard_) {
            mode = GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE;
        } else if (gtk_layer_get_protocol_version() >= 4) {
            mode = GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND;
        }
    }
    if (gtk_layer_get_keyboard_mode(gobj()) != mode) gtk_layer_set_keyboard_mode(gobj(), mode);
}

// The pointer's place from the surface's own events: its position in the window plus where the window is.
void NotchPanel::trackLayerPointer(bool inside)
{
    auto window = get_window();
    auto seat = get_display()->get_default_seat();
    auto pointer = seat ? seat->get_pointer() : Glib::RefPtr<Gdk::Device>();
    if (!inside || !window || !pointer) {
        layerPointerSeen().reset();
        return;
    }
    double x = 0;
    double y = 0;
    gdk_window_get_device_position_double(window->gobj(), pointer->gobj(), &x, &y, nullptr);
    const LayerPlace::Box at = layerPlace_.applied();
    layerPointerRoot_ = {std::floor(at.x + x), std::floor(at.y + y)};
    layerPointerSeen() = globalFromRoot(layerPointerRoot_.x, layerPointerRoot_.y);
}

void NotchPanel::on_realize()
{
    Gtk::Window::on_realize();
    applyInputShape();
    applyBoundingShape();
}

void NotchPanel::setFrame(const Rect& windowFrame)
{
    frame_ = windowFrame;
    const int width = std::max(1, toPixel(std::round(windowFrame.width)));
    const int height = std::max(1, toPixel(std::round(windowFrame.height)));
    viewport_.set_size(width, height);
    hostingView_.set_size_request(width, height);
    updateWindowRect(true);
    applyInputShape();
    applyBoundingShape();
    queue_draw();
}

// Grows at once; shrinks only once the island has come to rest, so a closing animation is not cut off.
void NotchPanel::updateWindowRect(bool force)
{
    // Under Xwayland the compositor sends every click on the window's rectangle to it, whatever its input
    // shape: the window covers the island's body only (its flare and shadow are left out).
    Rect wanted = underXwayland() && !layerSurface_ ? hostingView_.bodyRect() : hostingView_.shownRect();
    // Before the island has a look, the whole frame (nothing is drawn in it yet, and it is not shown).
    if (wanted.isEmpty()) wanted = {0, 0, std::round(frame_.width), std::round(frame_.height)};
    if (!force && hostingView_.isAnimating()) wanted = wanted.united(shown_);
    if (!force && wanted == shown_) {
        if (mayShow() && !get_visible()) show();
        return;
    }
    shown_ = wanted;
    const int width = std::max(1, toPixel(shown_.width));
    const int height = std::max(1, toPixel(shown_.height));
    const double top = rootHeight() - frame_.maxY() + shown_.y;
    set_size_request(width, height);
    resize(width, height);
    rootX_ = toPixel(std::floor(frame_.x + shown_.x));
    rootY_ = toPixel(std::round(top));
    if (layerSurface_) {
        placeLayerSurface(rootX_, rootY_);
        layerPlace_.asked({rootX_, rootY_, width, height});
    } else {
        move(rootX_, rootY_);
    }
    reconfiguredAt_ = std::chrono::steady_clock::now();
    pointerEventsAtReconfigure_ = pointerEvents_;
    scrollToShown();
    applyInputShape();
    queue_draw();
    if (mayShow() && !get_visible()) show();
}

// Mapped only once the island has a look and the window its size: a compositing manager (mutter) mapping
// it at one size and resizing it at once would show nothing of it until the island next changes size.
bool NotchPanel::mayShow() const
{
    return !orderedOut_ && !hostingView_.shownRect().isEmpty() && (alpha_ > 0 || get_screen()->is_composited());
}

void NotchPanel::scrollToShown()
{
    if (auto h = viewport_.get_hadjustment(); h && h->get_value() != shown_.x) h->set_value(shown_.x);
    if (auto v = viewport_.get_vadjustment(); v && v->get_value() != shown_.y) v->set_value(shown_.y);
}

void NotchPanel::setAlpha(double alpha)
{
    alpha_ = alpha;
    if (layerSurface_) {
        // Drawn with it (a Wayland toplevel has no opacity of its own); the surface stays mapped.
        if (mayShow() && !get_visible()) show();
        applyInputShape();
        queue_draw();
        return;
    }
    if (get_screen()->is_composited()) {
        set_opacity(alpha);
        if (mayShow() && !get_visible()) show();
        return;
    }
    // Without a compositor opacity means nothing: hide the panel instead.
    if (alpha <= 0) {
        hide();
    } else if (mayShow()) {
        show();
    }
}

void NotchPanel::setIgnoresMouseEvents(bool ignores)
{
    ignoresMouseEvents_ = ignores;
    applyInputShape();
}

void NotchPanel::setInteractiveRect(const Rect& rect)
{
    hostingView_.interactiveRect = rect;
    updateWindowRect(false);
    applyInputShape();
}

bool NotchPanel::pointerInsideInteractive() const
{
    if (layerSurface_) {
        const auto seen = layerPointerSeen();
        return seen && hostingView_.interactiveRect.offset(frame_.x, frame_.y).contains(*seen);
    }
    auto display = Gdk::Display::get_default();
    if (!display || !display->get_default_seat() || !display->get_default_seat()->get_pointer()) {
        return false;
    }
    int x = 0;
    int y = 0;
    display->get_default_seat()->get_pointer()->get_position(x, y);
    Point p = globalFromRoot(x, y);
    return hostingView_.interactiveRect.offset(frame_.x, frame_.y).contains(p);
}

// X routes pointer input by shape, so the input shape is the interactive rectangle: clicks outside it
// reach the windows below, and the island sees the pointer arrive. It is emptied only while the island
// must ignore the pointer even over itself (standing aside).
void NotchPanel::applyInputShape()
{
    auto window = get_window();
    if (!window) {
        return;
    }
    const Rect r = hostingView_.interactiveRect;
    cairo_region_t* region = nullptr;
    const bool hidden = layerSurface_ && (orderedOut_ || alpha_ <= 0);
    if ((ignoresMouseEvents_ && pointerInsideInteractive()) || r.isEmpty() || hidden) {
        region = cairo_region_create();
    } else {
        Rect inWindow{r.x - shown_.x, frame_.height - r.y - r.height - shown_.y, r.width, r.height};
        cairo_rectangle_int_t rect = outward(inWindow);
        region = cairo_region_create_rectangle(&rect);
        // Only the island as drawn takes clicks: the rectangle reaches a little past its outline (and past its
        // rounded corners), where a click belongs to the window below.
        if (!hostingView_.currentOutline().empty()) {
            cairo_region_t* drawn = outlineRegion();
            cairo_region_intersect(region, drawn);
            cairo_region_destroy(drawn);
        }
    }
    gdk_window_input_shape_combine_region(window->gobj(), region, 0, 0);
    cairo_region_destroy(region);
}

// The pixels of the window inside the island's outline as drawn now.
cairo_region_t* NotchPanel::outlineRegion() const
{
    const int width = std::max(1, toPixel(shown_.width));
    const int height = std::max(1, toPixel(shown_.height));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A1, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, -shown_.x, -shown_.y);
    appendNotchPath(cr, hostingView_.currentOutline());
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_region_t* region = gdk_cairo_region_create_from_surface(surface);
    cairo_surface_destroy(surface);
    return region;
}

// Without a compositor transparent pixels show black, so the window is cut to the island's outline.
void NotchPanel::applyBoundingShape()
{
    auto window = get_window();
    if (!window) {
        return;
    }
    if (get_screen()->is_composited()) {
        gdk_window_shape_combine_region(window->gobj(), nullptr, 0, 0);
        return;
    }
    cairo_region_t* region = outlineRegion();
    gdk_window_shape_combine_region(window->gobj(), region, 0, 0);
    cairo_region_destroy(region);
}

void NotchPanel::setAllowsKeyFocus(bool allows)
{
    if (allows && !allowsKeyFocus_) {
        if (auto window = get_window()) focus_.remember(window->gobj());
    }
    // Letting go of the keyboard it holds (one granted later is handed back when it arrives).
    const bool holdsKeyboard = layerSurface_ && !allows && allowsKeyFocus_ && has_toplevel_focus();
    allowsKeyFocus_ = allows;
    set_accept_focus(allows && !waitsForClick_);
    if (!allows) wantsKeyboard_ = false;
    if (layerSurface_) {
        updateLayerKeyboard();
        if (holdsKeyboard) handBackLayerKeyboard();
        return;
    }
    if (!allows) handBackFocus();
}

void NotchPanel::setKeyboardWaitsForClick(bool waits)
{
    waitsForClick_ = waits;
    set_accept_focus(allowsKeyFocus_ && !waitsForClick_);
}

// A layer surface's keyboard mode goes out with its next frame, the first one drawn open: a click the user
// makes on another window once the island shows comes after it, and moves the keyboard on (the island
// closes). Elsewhere the terminal's own focus request is the one that counts.
void NotchPanel::claimKeyboard()
{
    if (layerSurface_) makeKey();
}

// Back to the window that had the keyboard; when it is gone and a window manager runs, hiding the panel
// for a moment makes the manager choose.
void NotchPanel::handBackFocus()
{
    auto window = get_window();
    if (!window) return;
    if (focus_.handBack(window->gobj()) == app::FocusHandback::Result::askManager) {
        const bool wasOut = orderedOut_;
        orderOut();
        if (!wasOut) orderFrontRegardless();
    }
}

// The click's own time: the window manager grants a focus request no older than the user's last input.
void NotchPanel::onClickInside()
{
    if (!waitsForClick_) return;
    setKeyboardWaitsForClick(false);
    if (layerSurface_ || !allowsKeyFocus_ || !get_window()) return;
    const guint32 time = gtk_get_current_event_time();
    present(time != GDK_CURRENT_TIME ? time : gdk_x11_get_server_time(get_window()->gobj()));
}

// Not every compositor moves the keyboard on when a layer surface stops taking it: KWin keeps the surface
// as its active window, and keys go nowhere. Unmapped, the surface loses the keyboard on every compositor,
// which gives it to the window that had it; mapped again at once, the island stays in place.
void NotchPanel::handBackLayerKeyboard()
{
    if (!get_visible()) return;
    Log::debug("Island: the layer surface unmapped for a moment to hand the keyboard back");
    hide();
    show();
    holdLayerPointer();
}

// The pointer resting on the island stays there as far as the island can tell, though the surface hears of
// it again only when the compositor next looks (and a leave may come first): when no pointer event comes
// back, it counts as gone.
void NotchPanel::holdLayerPointer()
{
    if (!layerPointerSeen()) return;
    remappedForKeyboard_ = true;
    awaitPointerBack([this] {
        if (!remappedForKeyboard_) return;
        remappedForKeyboard_ = false;
        Log::debug("Island: the pointer did not come back to the surface; it left");
        trackLayerPointer(false);
        localPointerEvent.emit();
    });
}

// Whether the pointer came back after the island's own change is judged once that change is on screen and
// the display server has answered, never by the clock alone: a busy app (a large island at scale 2, a
// loaded machine) may draw its new size, or read the server's answer, later than any fixed wait. The wait
// starts again while the window is still changing size (a few times at most: a window manager may never
// grant the size); then a round trip to the server, then an idle turn of the main loop, by which every
// pointer event the server sent until then has been handled.
void NotchPanel::awaitPointerBack(std::function<void()> gone, int waitsLeft)
{
    const unsigned seen = pointerEvents_;
    const auto since = std::chrono::steady_clock::now();
    lostPointer_.disconnect();
    lostPointer_ = Glib::signal_timeout().connect(
        [this, seen, since, waitsLeft, gone = std::move(gone)] {
            if (pointerEvents_ != seen) return false;
            const bool sized = get_allocated_width() == std::max(1, toPixel(shown_.width)) &&
                               get_allocated_height() == std::max(1, toPixel(shown_.height));
            if ((reconfiguredAt_ > since || !sized) && waitsLeft > 0) {
                awaitPointerBack(gone, waitsLeft - 1);
                return false;
            }
            gdk_display_sync(get_display()->gobj());
            lostPointer_ = Glib::signal_idle().connect(
                [this, seen, gone] {
                    if (pointerEvents_ == seen) gone();
                    return false;
                },
                Glib::PRIORITY_LOW);
            return false;
        },
        lostPointerWait);
}

// A leave that may be the island's own doing: the window changed size or place and no pointer event came
// since (the pointer rested through it), or it did so a moment ago. Either way it is told once the change
// is on screen (see awaitPointerBack), however long the app takes to get there.
bool NotchPanel::ownChangeUnderPointer() const
{
    return pointerEvents_ == pointerEventsAtReconfigure_ ||
           std::chrono::steady_clock::now() - reconfiguredAt_ < reconfigureGrace;
}

// By the server's word: the toolkit's own flag lags behind a focus change in flight.
bool NotchPanel::isKeyWindow() const
{
    if (layerSurface_) return has_toplevel_focus();
    auto window = const_cast<NotchPanel*>(this)->get_window();
    return window && app::FocusHandback::holdsFocus(window->gobj());
}

// Under Xwayland the island grows under a resting pointer as it opens, and the compositor drops the keyboard
// it gives the window meanwhile (which would close the island at once): a click into the terminal, or an
// island opened on purpose, takes it there.
bool NotchPanel::keyboardOnHoverOpen() const { return !underXwayland(); }

void NotchPanel::onActiveChanged()
{
    auto window = get_window();
    if (property_is_active().get_value()) {
        // A focus request that the window manager granted only after the island let go of the keyboard.
        // (The pointer merely resting on the closed island, while keys follow the pointer, is no such
        // request: those keys go nowhere.)
        if (!allowsKeyFocus_) {
            if (layerSurface_) {
                handBackLayerKeyboard();
            } else if (window && app::FocusHandback::holdsFocus(window->gobj(), true)) {
                handBackFocus();
            }
            return;
        }
        wasActive_ = true;
        return;
    }
    if (!wasActive_ || !window) return;
    // The toolkit also reports a passing loss while the pointer's implicit focus gives way to the
    // explicit one; only a loss the server confirms counts.
    if (app::FocusHandback::holdsFocus(window->gobj())) return;
    wasActive_ = false;
    didResignKey.emit();
}

// Keys that reach the panel while it may not have the keyboard (typed while it closed, delivered before
// the focus moved on) go nowhere rather than into a hidden shell.
bool NotchPanel::filterKeys(GdkEvent* event)
{
    if (event->type != GDK_KEY_PRESS && event->type != GDK_KEY_RELEASE) return false;
    return !allowsKeyFocus_;
}

void NotchPanel::orderFrontRegardless()
{
    orderedOut_ = false;
    if (layerSurface_) {
        updateLayerKeyboard();
        applyInputShape();
        queue_draw();
    }
    if (mayShow()) show();
    if (auto window = get_window()) {
        window->raise();
    }
}

// A layer surface stays mapped: unmapping destroys it, and a new one would start without the input region.
void NotchPanel::orderOut()
{
    orderedOut_ = true;
    if (layerSurface_) {
        updateLayerKeyboard();
        applyInputShape();
        queue_draw();
        return;
    }
    hide();
}

void NotchPanel::makeKey()
{
    if (!allowsKeyFocus_) {
        return;
    }
    auto window = get_window();
    if (!window) {
        return;
    }
    // The compositor gives a layer surface the keyboard by its keyboard mode, not by request.
    if (layerSurface_) {
        wantsKeyboard_ = true;
        updateLayerKeyboard();
        return;
    }
    // A real timestamp keeps focus-stealing prevention from refusing the request.
    guint32 time = GDK_IS_X11_WINDOW(window->gobj()) ? gdk_x11_get_server_time(window->gobj()) : GDK_CURRENT_TIME;
    present(time);
}

bool NotchPanel::on_motion_notify_event(GdkEventMotion* event)
{
    ++pointerEvents_;
    remappedForKeyboard_ = false;
    if (layerSurface_) trackLayerPointer(true);
    localPointerEvent.emit();
    return Gtk::Window::on_motion_notify_event(event);
}

bool NotchPanel::on_enter_notify_event(GdkEventCrossing* event)
{
    ++pointerEvents_;
    remappedForKeyboard_ = false;
    // The toolkit's own crossing after the window changed size or place (no time: not from the compositor)
    // has only the last place the compositor reported, relative to where the surface was then.
    const bool fromToolkit = event->time == GDK_CURRENT_TIME;
    if (layerSurface_ && !(fromToolkit && layerPointerSeen())) trackLayerPointer(true);
    localPointerEvent.emit();
    return Gtk::Window::on_enter_notify_event(event);
}

bool NotchPanel::on_leave_notify_event(GdkEventCrossing* event)
{
    // Under Xwayland, a leave whose position is still inside the window, while the server finds no window
    // under the pointer, went where the X server cannot see the pointer (a native window or the shell). A
    // real X server always knows where the pointer is (and the panel hidden and shown again for a moment
    // sends such leaves there).
    auto window = get_window();
    // A layer surface's leave is the pointer leaving it for good (a child window's leave is an entry elsewhere).
    if (layerSurface_) {
        if (window && event->window == window->gobj() && event->detail != GDK_NOTIFY_INFERIOR) {
            // Unmapped for a moment by the island itself: no leave (see handBackLayerKeyboard).
            if (remappedForKeyboard_) return Gtk::Window::on_leave_notify_event(event);
            // The surface moved and grew for the island's own change of size: the compositor may place it
            // before its new size comes, and the resting pointer then leaves it for a moment. Only where the
            // moved surface at its old size misses the pointer; a leave anywhere else is the pointer's own.
            if (ownChangeUnderPointer() && layerPointerSeen() &&
                layerPlace_.changeUncovers(layerPointerRoot_.x, layerPointerRoot_.y)) {
                Log::debug("Island: the surface's own change of size took the pointer; waiting for it to come back");
                holdLayerPointer();
                return Gtk::Window::on_leave_notify_event(event);
            }
            trackLayerPointer(false);
        }
        localPointerEvent.emit();
        return Gtk::Window::on_leave_notify_event(event);
    }
    if (underXwayland() && window && event->window == window->gobj() && event->detail != GDK_NOTIFY_INFERIOR &&
        GDK_IS_X11_WINDOW(window->gobj())) {
        int originX = 0;
        int originY = 0;
        window->get_origin(originX, originY);
        const double x = event->x_root - originX;
        const double y = event->y_root - originY;
        Display* display = GDK_WINDOW_XDISPLAY(window->gobj());
        ::Window root = 0;
        ::Window child = 0;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned mask = 0;
        // The window manager's own windows (a full-screen guard below every window) may lie under a
        // pointer the server has lost; only our own window there means the server still sees it.
        gdk_x11_display_error_trap_push(gdk_window_get_display(window->gobj()));
        const bool onOurWindow =
            XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX, &winY, &mask) &&
            child != 0 && child == topLevelOf(display, GDK_WINDOW_XID(window->gobj()));
        gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(window->gobj()));
        // Inside the window as the toolkit last heard of it, or where the island has just asked to put it: the
        // window manager moves and resizes it in steps, and the toolkit learns its size after its place.
        const bool insideNow = x >= 0 && y >= 0 && x < window->get_width() && y < window->get_height();
        const bool insideAsked = event->x_root >= rootX_ && event->y_root >= rootY_ &&
                                 event->x_root < rootX_ + shown_.width && event->y_root < rootY_ + shown_.height;
        if (!onOurWindow && (insideNow || insideAsked)) {
            // The compositor takes the pointer from a window it is moving or resizing and gives it back only
            // when the pointer next moves: right after the island's own change of size that is no leave.
            // When the pointer does not come back soon, the compositor kept it: it is gone as far as the
            // island can tell.
            if (ownChangeUnderPointer()) {
                Log::debug("Island: the window's own change of size hid the pointer; not a leave");
                const Point at = globalFromRoot(std::floor(event->x_root), std::floor(event->y_root));
                awaitPointerBack([this, at] {
                    Log::debug("Island: the pointer did not come back; it left");
                    pointerLeftUnseen.emit(at);
                });
                return Gtk::Window::on_leave_notify_event(event);
            }
            Log::debug("Island: the pointer left for a place the display server cannot see");
            pointerLeftUnseen.emit(globalFromRoot(std::floor(event->x_root), std::floor(event->y_root)));
            return Gtk::Window::on_leave_notify_event(event);
        }
    }
    localPointerEvent.emit();
    return Gtk::Window::on_leave_notify_event(event);
}

// A pane's widget passes on an event it does not take in its own window's coordinates: the position on
// the screen says where it is in the panel, whose view the window shows from its shown part on.
Point NotchPanel::viewPoint(GdkWindow* eventWindow, double x, double y, double xRoot, double yRoot) const
{
    if (auto window = get_window(); window && eventWindow != window->gobj()) {
        int originX = 0;
        int originY = 0;
        window->get_origin(originX, originY);
        x = xRoot - originX;
        y = yRoot - originY;
    }
    return {x + shown_.x, y + shown_.y};
}

bool NotchPanel::on_button_press_event(GdkEventButton* event)
{
    // Servers without the shape extension deliver every click here; only the island's own take effect.
    const Point p = viewPoint(event->window, event->x, event->y, event->x_root, event->y_root);
    if (event->type == GDK_BUTTON_PRESS && event->button == 1 && hostingView_.click(p.x, p.y)) {
        return true;
    }
    return Gtk::Window::on_button_press_event(event);
}

// The toolkit gives a surface a fresh input region each time it is mapped.
bool NotchPanel::on_map_event(GdkEventAny* event)
{
    const bool handled = Gtk::Window::on_map_event(event);
    applyInputShape();
    return handled;
}

bool NotchPanel::on_draw(const Cairo::RefPtr<Cairo::Context>& cr)
{
    if (!layerSurface_ || (alpha_ >= 1 && !orderedOut_)) return Gtk::Window::on_draw(cr);
    if (orderedOut_ || alpha_ <= 0) {
        cr->save();
        cr->set_operator(Cairo::OPERATOR_SOURCE);
        cr->set_source_rgba(0, 0, 0, 0);
        cr->paint();
        cr->restore();
        return true;
    }
    cr->push_group();
    Gtk::Window::on_draw(cr);
    cr->pop_group_to_source();
    cr->paint_with_alpha(alpha_);
    return true;
}

bool NotchPanel::on_scroll_event(GdkEventScroll* event)
{
    // One notch of a wheel moves drawn content by about two lines of text.
    constexpr double wheelStep = 40;
    double dy = 0;
    switch (event->direction) {
    case GDK_SCROLL_UP: dy = -wheelStep; break;
    case GDK_SCROLL_DOWN: dy = wheelStep; break;
    case GDK_SCROLL_SMOOTH: dy = event->delta_y * wheelStep; break;
    default: break;
    }
    const Point p = viewPoint(event->window, event->x, event->y, event->x_root, event->y_root);
    if (dy != 0 && hostingView_.scroll(p.x, p.y, dy)) return true;
    return Gtk::Window::on_scroll_event(event);
}

bool NotchPanel::on_button_release_event(GdkEventButton* event)
{
    if (event->button == 1) hostingView_.buttonReleased();
    return Gtk::Window::on_button_release_event(event);
}

} // namespace corvalune::app
