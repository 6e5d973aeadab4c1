#pragma once
// The brand logo as an image of a given height, or none when the app has no logo.

#include <gtkmm/image.h>

namespace corvalune::app {

struct LogoImage {
    // A managed image `height` pixels high, aspect ratio kept; null when there is no logo.
    static Gtk::Image* make(int height);
};

} // namespace corvalune::app
