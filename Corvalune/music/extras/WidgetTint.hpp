#pragma once
// Colours one widget (an icon or a label) without touching the window's style sheet: indigo for the
// sleep timer's marks, green and orange for the Accessibility status.

#include <gtkmm/widget.h>

namespace corvalune::app {

struct WidgetTint {
    static constexpr const char* indigo = "#5856D6";
    static constexpr const char* green = "#34C759";
    static constexpr const char* orange = "#FF9500";

    // Sets the widget's foreground colour (a "#RRGGBB" constant of ours); a second call replaces the first.
    static void apply(Gtk::Widget& widget, const char* colour);
    // Back to the theme's colour.
    static void clear(Gtk::Widget& widget);
};

} // namespace corvalune::app
