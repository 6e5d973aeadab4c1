/*
 * Hands web addresses to the desktop's default handler and logs each outcome.
 */
#include "Corvalune/widgets/LinkOpener.hpp"

#include "platform/Log.hpp"

#include <gtkmm/window.h>

namespace corvalune::app {

bool LinkOpener::open(Gtk::Widget& from, const std::string& url)
{
    if (url.rfind("https://", 0) != 0) {
        Log::error("Not opening a link that is not https: " + url);
        return false;
    }
    // Null when the widget is not inside a window; GTK then opens the address without a parent.
    auto* toplevel = dynamic_cast<Gtk::Window*>(from.get_toplevel());
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(toplevel ? toplevel->gobj() : nullptr, url.c_str(), GDK_CURRENT_TIME, &error)) {
        Log::error("Could not open " + url + ": " + (error ? error->message : "unknown error"));
        if (error) g_error_free(error);
        return false;
    }
    Log::info("Opened " + url);
    return true;
}

} // namespace corvalune::app
