/*
 * Adds the style sheet to the default screen at most once per process and keeps the result of
 * parsing it for later callers.
 */
#include "Corvalune/window/WindowStyle.hpp"

#include "platform/Log.hpp"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace corvalune::app {

extern const char* const windowCss;

const char* WindowStyle::css() { return windowCss; }

bool WindowStyle::install()
{
    static bool installed = false;
    static bool parsed = false;
    if (installed) return parsed;
    installed = true;
    auto screen = Gdk::Screen::get_default();
    if (!screen) return false;
    auto provider = Gtk::CssProvider::create();
    try {
        parsed = provider->load_from_data(windowCss);
    } catch (const Glib::Error& error) {
        Log::error("Window style sheet: " + std::string(error.what()));
        parsed = false;
    }
    // Added even when loading reported an error; only the log and the return value tell of the
    // failure.
    Gtk::StyleContext::add_provider_for_screen(screen, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return parsed;
}

} // namespace corvalune::app
