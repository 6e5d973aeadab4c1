#pragma once
// Where the app's dialogs appear: over the window they belong to, transient for it and centred on it; with
// no such window on screen, centred on the screen. The same with or without a window manager.

#include <gtkmm/window.h>

namespace corvalune::app {

struct DialogPlacement {
    // Call before the dialog is shown. `owner` may be none, or a window that is not shown.
    static void place(Gtk::Window& dialog, Gtk::Window* owner);
};

} // namespace corvalune::app
