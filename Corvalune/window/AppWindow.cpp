#include "Corvalune/window/AppWindow.hpp"

#include "Corvalune/shell/StatusItemIcon.hpp"
#include "Corvalune/window/OnboardingView.hpp"
#include "Corvalune/window/WindowServices.hpp"

#include <gdk/gdkx.h>
#include <gdkmm/monitor.h>
#include <giomm/application.h>
#include <glibmm/main.h>
#include <gtkmm/application.h>
#include <gtkmm/icontheme.h>

#include <utility>

namespace corvalune::app {
namespace {

AppWindow* instance = nullptr;

} // namespace

Gtk::Window* AppWindow::shown() { return instance && instance->get_visible() ? instance : nullptr; }

AppWindow::AppWindow(AppWindowController& controller, WindowServices& services)
    : Gtk::Window(Gtk::WINDOW_TOPLEVEL), controller_(controller), services_(services),
      root_(controller.navigation, services)
{
    set_title(title);
    set_type_hint(Gdk::WINDOW_TYPE_HINT_NORMAL);
    set_default_size(WindowFrame::contentWidth, WindowFrame::contentHeight);
    set_position(Gtk::WIN_POS_CENTER);
    setIcon();
    add(root_);
    root_.show_all();
    if (auto app = Glib::RefPtr<Gtk::Application>::cast_dynamic(Gio::Application::get_default()))
        app->add_window(*this);
    restoreFrame();
    instance = this;
}

AppWindow::~AppWindow()
{
    if (instance == this) instance = nullptr;
    saveTimer_.disconnect();
}

void AppWindow::setIcon()
{
    // The installed icon from the theme; from a staged or uninstalled tree, the artwork beside the program.
    auto theme = Gtk::IconTheme::get_default();
    if (theme && theme->has_icon(iconName)) {
        set_icon_name(iconName);
        return;
    }
    std::error_code error;
    const auto artwork = StatusItemIcon::artworkPath();
    if (!std::filesystem::exists(artwork, error)) return;
    try {
        set_icon(Gdk::Pixbuf::create_from_file(artwork.string()));
    } catch (const Glib::Error&) {
        // An unreadable icon leaves the window without one.
    }
}

void AppWindow::restoreFrame()
{
    auto stored = WindowFrame::stored(services_.standardDefaults);
    if (!stored) return;
    auto saved = WindowFrame::parse(*stored);
    if (!saved) return;
    std::vector<FrameRect> areas;
    auto display = Gdk::Display::get_default();
    for (int i = 0; display && i < display->get_n_monitors(); ++i) {
        Gdk::Rectangle area;
        display->get_monitor(i)->get_workarea(area);
        areas.push_back(FrameRect{area.get_x(), area.get_y(), area.get_width(), area.get_height()});
    }
    auto frame = WindowFrame::restore(*saved, areas);
    if (!frame) return;
    set_position(Gtk::WIN_POS_NONE);
    set_default_size(frame->width, frame->height);
    move(frame->x, frame->y);
    savedFrame_ = *frame;
}

FrameRect AppWindow::frame()
{
    int x = 0, y = 0, w = 0, h = 0;
    get_position(x, y);
    get_size(w, h);
    return FrameRect{x, y, w, h};
}

void AppWindow::saveFrame()
{
    saveTimer_.disconnect();
    // Between show() and the map event, and once hidden, the position is the bare window's while the
    // manager adds or takes away its frame: not where the user put it.
    if (!get_realized() || !onScreen_) return;
    const FrameRect now = frame();
    // Only a frame the user changed is kept; a window that stayed where it opened writes nothing.
    if (!savedFrame_ || *savedFrame_ == now) return;
    savedFrame_ = now;
    services_.standardDefaults.set(WindowFrame::key, WindowFrame::format(now));
}

bool AppWindow::on_map_event(GdkEventAny* event)
{
    onScreen_ = true;
    // Where the window first opened is the frame it starts from.
    if (!savedFrame_) savedFrame_ = frame();
    const bool handled = Gtk::Window::on_map_event(event);
    if (std::exchange(presentOnMap_, false)) presentWithServerTime();
    return handled;
}

bool AppWindow::on_unmap_event(GdkEventAny* event)
{
    onScreen_ = false;
    saveTimer_.disconnect();
    return Gtk::Window::on_unmap_event(event);
}

bool AppWindow::on_configure_event(GdkEventConfigure* event)
{
    const bool handled = Gtk::Window::on_configure_event(event);
    if (!onScreen_) return handled;
    saveTimer_.disconnect();
    saveTimer_ = Glib::signal_timeout().connect(
        [this] {
            saveFrame();
            return false;
        },
        500);
    return handled;
}

void AppWindow::orderFront()
{
    if (!get_visible()) root_.refresh();
    show();
}

void AppWindow::makeKeyAndOrderFront()
{
    if (!get_mapped()) {
        presentOnMap_ = true;
        show();
        return;
    }
    presentWithServerTime();
}

// Presented with the server's time once mapped: a window mapped and activated in one go is placed by some
// managers (mutter) under the window that had the focus, though it gets the keyboard.
void AppWindow::presentWithServerTime()
{
    auto gdkWindow = get_window();
    guint32 time = GDK_CURRENT_TIME;
    if (gdkWindow && GDK_IS_X11_WINDOW(gdkWindow->gobj())) time = gdk_x11_get_server_time(gdkWindow->gobj());
    raiseOnFocus_ = true;
    present(time);
}

bool AppWindow::on_focus_in_event(GdkEventFocus* event)
{
    if (std::exchange(raiseOnFocus_, false)) {
        if (auto gdkWindow = get_window()) gdkWindow->raise();
    }
    return Gtk::Window::on_focus_in_event(event);
}

bool AppWindow::on_delete_event(GdkEventAny*)
{
    saveFrame();
    hide();
    controller_.windowWillClose();
    return true;
}

bool AppWindow::on_key_press_event(GdkEventKey* event)
{
    if (!event) return Gtk::Window::on_key_press_event(event);
    // While the onboarding shows, Return is its right-hand button, whichever control has the focus.
    if (auto* onboarding = root_.onboarding(); onboarding && onboarding->handleKey(*event)) return true;
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const guint key = gdk_keyval_to_lower(event->keyval);
    // As in other preferences windows: Ctrl+W closes it, Ctrl+Q quits the app as the tray's Quit does.
    if (modifiers == GDK_CONTROL_MASK && key == GDK_KEY_w) {
        close();
        return true;
    }
    if (modifiers == GDK_CONTROL_MASK && key == GDK_KEY_q) {
        if (auto app = Gio::Application::get_default(); app && app->has_action("quit")) app->activate_action("quit");
        return true;
    }
    if (Gtk::Window::on_key_press_event(event)) return true;
    // Escape closes the window unless the control with the focus used it.
    if (modifiers == 0 && event->keyval == GDK_KEY_Escape) {
        close();
        return true;
    }
    return false;
}

} // namespace corvalune::app
