/*
 * Gives a single widget its own CSS provider and remembers it as object data under one key, so
 * that it can be found and taken away again.
 */
#include "Corvalune/music/extras/WidgetTint.hpp"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace corvalune::app {

namespace {
const char* const providerKey = "corvalune-tint";
} // namespace

void WidgetTint::clear(Gtk::Widget& widget)
{
    auto* old = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(widget.gobj()), providerKey));
    if (old) gtk_style_context_remove_provider(widget.get_style_context()->gobj(), GTK_STYLE_PROVIDER(old));
    // Storing null also runs the `g_object_unref` that `apply` registered.
    g_object_set_data(G_OBJECT(widget.gobj()), providerKey, nullptr);
}

void WidgetTint::apply(Gtk::Widget& widget, const char* colour)
{
    // Without this an earlier provider would stay attached, out of reach of `clear`.
    clear(widget);
    GtkCssProvider* provider = gtk_css_provider_new();
    const std::string css = std::string("* { color: ") + colour + "; }";
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    // One above the application priority, so it wins over a style sheet added at that level.
    gtk_style_context_add_provider(widget.get_style_context()->gobj(), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    // The widget keeps the provider alive and releases it when it goes.
    g_object_set_data_full(G_OBJECT(widget.gobj()), providerKey, provider, g_object_unref);
}

} // namespace corvalune::app
