/*
 * Connects the app's handlers to the link's signals; each returned connection is the caller's
 * means to stop.
 */
#include "Corvalune/terminal/DaemonLink.hpp"

#include <algorithm>

namespace corvalune::app {

sigc::connection DaemonLink::subscribe(std::vector<Kind> kinds, FrameHandler handler)
{
    // Every subscriber's slot sees every published frame and filters by its own copy of `kinds`,
    // so an empty list receives nothing.
    return frames_.connect([kinds = std::move(kinds), handler = std::move(handler)](const Frame& frame) {
        if (std::find(kinds.begin(), kinds.end(), frame.kind) != kinds.end()) handler(frame);
    });
}

sigc::connection DaemonLink::onConnect(std::function<void()> handler) { return connected_.connect(std::move(handler)); }

sigc::connection DaemonLink::onDisconnect(std::function<void()> handler)
{
    return disconnected_.connect(std::move(handler));
}

} // namespace corvalune::app
