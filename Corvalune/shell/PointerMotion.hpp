#pragma once
// Where the platform says that the pointer moved, for the island's tracker: on X11 the server's raw motion
// events, which come wherever the pointer is, over any window, and never while it rests (not so under
// Xwayland, which polls instead); on a Wayland layer surface the surface's own pointer events (the island's
// and those of the surfaces watching other screens, which reach the tracker as its local events), which are
// all a client learns of the pointer there.

#include "Corvalune/shell/MouseTracker.hpp"

#include <memory>

namespace corvalune::app {

struct PointerMotion {
    // The source for the display GDK opened; its start() fails where neither applies, and then the tracker
    // polls.
    static std::shared_ptr<PointerMotionSource> platform();
};

} // namespace corvalune::app
