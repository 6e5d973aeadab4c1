#pragma once
// Opens a web address in the user's default browser, from a widget of the window (for its screen).

#include <gtkmm/widget.h>

#include <string>

namespace corvalune::app {

struct LinkOpener {
    // Only https addresses are opened; false (and logged) when nothing could be opened.
    static bool open(Gtk::Widget& from, const std::string& url);
};

} // namespace corvalune::app
