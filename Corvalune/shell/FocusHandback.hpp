#pragma once
// The X keyboard focus around the island's panel. The panel takes the keyboard only while the open
// terminal wants it; when it gives it up, the focus goes back to the window that held it before (when
// that window still shows), else to where X sends it without a window manager (the pointer's window),
// else the window manager chooses. All answers come from the X server itself, never from the toolkit's
// cached view, so a focus change still in flight is never mistaken for the current one.

#include <gdk/gdk.h>

namespace corvalune::app {

class FocusHandback {
public:
    enum class Result {
        notHeld, // the keyboard was not in the panel; nothing to do
        returned, // the keyboard went back to the window that had it, or to the pointer's window
        askManager, // the window manager should choose: the caller hides and shows the panel
    };

    // Notes the window that holds the keyboard now, unless it is the panel (or inside it).
    void remember(GdkWindow* panel);
    // Whether the keyboard is in the panel now, by the server's word: set on it, or (unless
    // `explicitOnly`) following the pointer while the pointer is over it.
    static bool holdsFocus(GdkWindow* panel, bool explicitOnly = false);
    // Gives the keyboard back when the panel holds it. Flushed before it returns, so keys the server
    // handles after this go to the new focus.
    Result handBack(GdkWindow* panel);

    unsigned long remembered() const { return remembered_; }

private:
    unsigned long remembered_ = 0;
};

} // namespace corvalune::app
