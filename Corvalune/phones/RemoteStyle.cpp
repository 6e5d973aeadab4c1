/*
 * Registers one style sheet for the default screen and switches style classes on single widgets; a
 * class set before the sheet is registered takes its look once it is.
 */
#include "Corvalune/phones/RemoteStyle.hpp"

#include <gdkmm/screen.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace corvalune::app::RemoteStyle {

void install()
{
    static bool installed = false;
    if (installed) return;
    auto screen = Gdk::Screen::get_default();
    // Without a screen the flag stays false, so a later call tries again instead of leaving the
    // sheet out for good.
    if (!screen) return;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(".cv-red { color: @error_color; }\n"
                        ".cv-green { color: #2ec27e; }\n"
                        ".cv-mono { font-family: monospace; }\n"
                        ".cv-code { font-size: 1.23rem; font-feature-settings: \"tnum\"; }\n"
                        ".cv-stepper-value { font-feature-settings: \"tnum\"; }\n");
    Gtk::StyleContext::add_provider_for_screen(screen, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    installed = true;
}

void setClass(Gtk::Widget& widget, const std::string& name, bool on)
{
    auto context = widget.get_style_context();
    if (on)
        context->add_class(name);
    else
        context->remove_class(name);
}

} // namespace corvalune::app::RemoteStyle
