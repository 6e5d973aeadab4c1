#pragma once
// The seam between the island and what it shows. A part is a GTK widget the island places over the part's
// frame (the terminal's header and pane, its closed activity) or content the island has drawn with Cairo
// (the music side's). The island places, draws, clicks and animates its parts without knowing what they
// show; the app decides which part goes where, so a new pane adds files in its own folder only.

#include "Corvalune/base/IslandPane.hpp"
#include "Corvalune/base/NotchGeometry.hpp"
#include "Corvalune/base/NotchState.hpp"

#include <cairo.h>
#include <sigc++/sigc++.h>

#include <functional>
#include <optional>
#include <string>

namespace Gtk {
class Widget;
} // namespace Gtk

namespace corvalune::app {

class IslandPart {
public:
    // Where a part goes and what surrounds it, in the island view's coordinates (y down).
    struct Frame {
        Rect rect; // the part's own area
        Rect island; // the island's frame
        IslandPane pane = IslandPane::player; // the open island's pane
        double middleGap = 0; // in the header row: the width over a notch that stays empty
        double notchWidth = 0; // the notch the closed island hangs around
        double activityHeight = 0; // the closed island's activity row
        std::optional<NotchPeek> peek; // the banner of the closed island, while one shows
        double appearance = 1; // how far a closed part has faded in (0...1), coming or going
        bool leaving = false; // a closed part drawn while it fades out, no longer what shows
        std::function<void(IslandPane)> showPane; // switches the open island to another pane
    };

    IslandPart() = default;
    IslandPart(const IslandPart&) = delete;
    IslandPart& operator=(const IslandPart&) = delete;
    virtual ~IslandPart() = default;

    // The widget placed over the frame, owned by the island once placed; none for a drawn part.
    virtual Gtk::Widget* widget() { return nullptr; }
    // Draws the part into its frame.
    virtual void draw(cairo_t* cr, const Frame& frame) {}
    // A click at a point of the view (the button went down); true when the part took it.
    virtual bool click(Point point, const Frame& frame) { return false; }
    // The button that clicked went up, wherever the pointer is.
    virtual void release() {}
    // The wheel turned over a point of the view by `dy` (down is positive); true when the part scrolled.
    virtual bool scroll(Point point, double dy, const Frame& frame) { return false; }
    // The help text at a point of the view as last drawn; empty for none.
    virtual std::string help(Point point) const { return {}; }
    // Whether the drawn content changes every second while it shows (a countdown).
    virtual bool ticksEverySecond() const { return false; }

    // Motion between frames. Whether the part moves when drawn in this frame; then it starts settled when
    // it appears, advances on every frame while anything can be seen, and tells when it has come to rest.
    // A part of the open island advances while it is drawn and isMoving() says so.
    virtual bool animates(const Frame& frame) const { return false; }
    virtual void settle() {}
    virtual void step(double dt) {}
    virtual bool isMoving() const { return false; }

    // Emitted when what the part draws changed.
    sigc::signal<void()> changed;
};

// A part that is a widget and nothing else.
class IslandWidgetPart : public IslandPart {
public:
    explicit IslandWidgetPart(Gtk::Widget* widget) : widget_(widget) {}
    Gtk::Widget* widget() override { return widget_; }

private:
    Gtk::Widget* widget_;
};

} // namespace corvalune::app
