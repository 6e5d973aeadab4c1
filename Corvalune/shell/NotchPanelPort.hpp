#pragma once
// The floating panel and the screens, as the island's controller drives them. The GTK panel and the GDK
// screen list implement these; the tests use fakes.

#include "Corvalune/base/NotchGeometry.hpp"
#include "Corvalune/shell/NotchDetector.hpp"

#include <sigc++/sigc++.h>

#include <vector>

namespace corvalune::app {

class NotchPanelPort {
public:
    virtual ~NotchPanelPort() = default;

    // The panel's frame, global (y up); redraws at once.
    virtual void setFrame(const Rect& windowFrame) = 0;
    virtual void setAlpha(double alpha) = 0;
    virtual double alpha() const = 0;
    // Mouse events outside the interactive part pass to the windows below.
    virtual void setIgnoresMouseEvents(bool ignores) = 0;
    virtual bool ignoresMouseEvents() const = 0;
    // The hosting view's interactive rectangle, panel coordinates (y up).
    virtual void setInteractiveRect(const Rect& rect) = 0;
    virtual Rect interactiveRect() const = 0;
    // Whether the panel may take the keyboard; it never does otherwise.
    virtual void setAllowsKeyFocus(bool allows) = 0;
    virtual bool allowsKeyFocus() const = 0;
    virtual bool isKeyWindow() const = 0;
    // Whether an island opened by hovering may ask for the keyboard (when the settings want it to): not
    // where the display server loses the keyboard it gives a window that is changing size under the pointer.
    virtual bool keyboardOnHoverOpen() const { return true; }
    // Where it may not: while set, the panel takes the keyboard only once clicked, whoever asks before.
    virtual void setKeyboardWaitsForClick(bool waits) {}
    // The open terminal will take the keyboard: where the display server hands it over only on the panel's
    // own request, the request goes out now, with the opening frame.
    virtual void claimKeyboard() {}
    // Shows the panel above other windows without taking the keyboard.
    virtual void orderFrontRegardless() = 0;
    virtual void orderOut() = 0;

    // Emitted when the panel stops being the key window.
    sigc::signal<void()> didResignKey;
    // The toolkit saw the panel's keyboard focus change, either way (the server's word may still differ).
    sigc::signal<void()> keyFocusChanged;
    // Pointer events delivered to the panel itself (motion, enter, leave).
    sigc::signal<void()> localPointerEvent;
    // The pointer left the panel for a place the display server cannot follow it to (a native Wayland
    // window or the shell, seen from Xwayland): the pointer's location stays at this point (global, y up)
    // until it comes back, and is stale while it reads so.
    sigc::signal<void(Point)> pointerLeftUnseen;
};

class NotchScreenSource {
public:
    virtual ~NotchScreenSource() = default;
    virtual NotchScreenList screens() = 0;
    // The pointer's current global location, y up.
    virtual Point pointerLocation() = 0;
    // Places (global, y up) where the pointer must be seen although no panel lies there: a source that
    // learns of the pointer only over the app's own surfaces covers them, invisibly. Replaces the places
    // watched before; none stops watching.
    virtual void watchPointerAt(const std::vector<Rect>& places) {}
    // The pointer arrived at, moved over or left a watched place: its location reads differently now.
    sigc::signal<void()> watchedPointerMoved;
    // The screen parameters changed (monitors added, removed, resized).
    sigc::signal<void()> screensChanged;
};

} // namespace corvalune::app
