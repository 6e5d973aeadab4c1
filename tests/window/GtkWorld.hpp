#pragma once
// In-process GTK for the window's GUI tests: GTK set up once with animations off and the window's style
// sheet, widgets found by accessible name or text, keys and accessibility actions sent as a user's would
// be, and screenshots of a window written for a person to look at.

#include "Corvalune/window/WindowStyle.hpp"

#include "support/MainLoop.hpp"

#include <atk/atk.h>
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvalune::test {

class GtkEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static Gtk::Main* kit = new Gtk::Main(false);
        (void)kit;
        Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
        app::WindowStyle::install();
    }
};

inline auto* const gtkEnvironment = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

// Runs the loop until nothing is pending (bounded), so idle work such as pruned views is done.
inline void settle()
{
    for (int i = 0; i < 200 && Gtk::Main::events_pending(); ++i) Gtk::Main::iteration(false);
}

inline void collect(Gtk::Widget* widget, std::vector<Gtk::Widget*>& out)
{
    if (!widget) return;
    out.push_back(widget);
    if (auto* container = dynamic_cast<Gtk::Container*>(widget))
        for (Gtk::Widget* child : container->get_children()) collect(child, out);
}

inline std::string accessibleName(Gtk::Widget* widget)
{
    const char* name = atk_object_get_name(gtk_widget_get_accessible(widget->gobj()));
    return name ? name : "";
}

// The first widget of type T, shown, whose accessible name (or label text) is `name`.
template <class T>
T* find(Gtk::Widget& root, const std::string& name)
{
    std::vector<Gtk::Widget*> all;
    collect(&root, all);
    for (auto* widget : all) {
        auto* typed = dynamic_cast<T*>(widget);
        if (!typed || !widget->is_visible()) continue;
        if (accessibleName(widget) == name) return typed;
        if (auto* label = dynamic_cast<Gtk::Label*>(widget); label && label->get_text() == name) return typed;
        if (auto* button = dynamic_cast<Gtk::Button*>(widget); button && button->get_label() == name) return typed;
    }
    return nullptr;
}

// Whether a shown label with exactly this text is in the tree (mapped on screen).
inline bool showsText(Gtk::Widget& root, const std::string& text)
{
    std::vector<Gtk::Widget*> all;
    collect(&root, all);
    for (auto* widget : all)
        if (auto* label = dynamic_cast<Gtk::Label*>(widget); label && label->get_mapped() && label->get_text() == text)
            return true;
    return false;
}

// Every shown label's text, in tree order.
inline std::vector<std::string> texts(Gtk::Widget& root)
{
    std::vector<Gtk::Widget*> all;
    collect(&root, all);
    std::vector<std::string> out;
    for (auto* widget : all)
        if (auto* label = dynamic_cast<Gtk::Label*>(widget); label && label->get_mapped())
            out.push_back(label->get_text());
    return out;
}

// The accessibility action a screen reader would run ("toggle", "click", ...).
inline bool doAction(Gtk::Widget& widget, const std::string& action)
{
    AtkObject* accessible = gtk_widget_get_accessible(widget.gobj());
    if (!ATK_IS_ACTION(accessible)) return false;
    AtkAction* actions = ATK_ACTION(accessible);
    for (int i = 0; i < atk_action_get_n_actions(actions); ++i) {
        const char* name = atk_action_get_name(actions, i);
        if (name && action == name) return atk_action_do_action(actions, i);
    }
    return false;
}

// A key press and release as the X server delivers them to the toplevel window of `widget`, which routes
// them to its focus widget as with a real keyboard.
inline void sendKey(Gtk::Widget& widget, guint keyval)
{
    auto toplevel = widget.get_toplevel()->get_window();
    ASSERT_TRUE(toplevel);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    guint16 keycode = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys,
                                          &count) &&
        count > 0)
        keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(toplevel->gobj()));
        event->key.send_event = FALSE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = 0;
        event->key.keyval = keyval;
        event->key.hardware_keycode = keycode;
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

// Gives the widget the focus, then presses a key.
inline void pressKey(Gtk::Widget& widget, guint keyval)
{
    widget.grab_focus();
    settle();
    sendKey(widget, keyval);
    settle();
}

// A toplevel window showing a view, mapped, with the focus.
class TestWindow : public Gtk::Window {
public:
    explicit TestWindow(int width = 840, int height = 660)
    {
        set_default_size(width, height);
        set_title("Window test");
    }
    void showView(Gtk::Widget* view)
    {
        add(*view);
        show_all();
        present();
        EXPECT_TRUE(spinUntil([this] { return get_mapped(); }));
        settle();
    }
};

// Waits (bounded) until the window's frame clock has run a few frames, so layout and painting are done.
inline void waitFrames(Gtk::Widget& widget, int frames = 3)
{
    int seen = 0;
    guint id = gtk_widget_add_tick_callback(
        widget.gobj(),
        [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
            ++*static_cast<int*>(data);
            return G_SOURCE_CONTINUE;
        },
        &seen, nullptr);
    spinUntil([&] { return seen >= frames; }, std::chrono::seconds(5));
    gtk_widget_remove_tick_callback(widget.gobj(), id);
    settle();
}

// Writes a screenshot of a window to $CORVALUNE_SCREENSHOTS (or the build's screenshots folder).
inline std::filesystem::path screenshot(Gtk::Window& window, const std::string& name)
{
    waitFrames(window);
    // Drawn into an image of its own, so the picture does not depend on when the X server last painted.
    const int width = window.get_allocated_width(), height = window.get_allocated_height();
    if (width <= 1 || height <= 1) return {};
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height);
    auto cr = Cairo::Context::create(surface);
    gtk_widget_draw(GTK_WIDGET(window.gobj()), cr->cobj());
    surface->flush();
    const char* folder = std::getenv("CORVALUNE_SCREENSHOTS");
    std::filesystem::path dir = folder && *folder ? folder : std::filesystem::current_path() / "screenshots";
    std::filesystem::create_directories(dir);
    auto file = dir / (name + ".png");
    surface->write_to_png(file.string());
    return file;
}

} // namespace corvalune::test
