#pragma once
// The floating panel over the notch: an undecorated RGBA toplevel kept above every window, on every
// desktop and out of the task list. The window covers only the island's current shape (grown before an
// opening animation, shrunk after a closing one), over a fixed panel frame that the island's rectangles
// refer to: where X input shapes are not honoured (Xwayland under native windows) nothing else takes a
// click. Its X input shape is the island's interactive rectangle, so clicks elsewhere reach the windows
// below; without a compositor a bounding shape keeps the transparent margin from covering the desktop. It takes the keyboard only while `allowsKeyFocus` is set; when that ends it
// hands the keyboard back, and no key that reaches it afterwards goes on to its widgets. On a Wayland
// compositor with the layer shell it is an overlay layer surface instead: placed by its margins, never
// unmapped, its input region the same rectangle, and the pointer known only from its own events.

#include "Corvalune/shell/FocusHandback.hpp"
#include "Corvalune/shell/LayerPlace.hpp"
#include "Corvalune/shell/NotchHostingView.hpp"
#include "Corvalune/shell/NotchPanelPort.hpp"

#include <gtkmm/gesturemultipress.h>
#include <gtkmm/layout.h>
#include <gtkmm/window.h>

#include <chrono>
#include <functional>
#include <optional>

namespace corvalune::app {

class NotchPanel : public Gtk::Window, public NotchPanelPort {
public:
    NotchPanel(const NotchLayout& layout, NotchViewModel& model, IslandTerminalLink terminal);
    ~NotchPanel() override;

    NotchHostingView& hostingView() { return hostingView_; }

    void setFrame(const Rect& windowFrame) override;
    void setAlpha(double alpha) override;
    double alpha() const override { return alpha_; }
    void setIgnoresMouseEvents(bool ignores) override;
    bool ignoresMouseEvents() const override { return ignoresMouseEvents_; }
    void setInteractiveRect(const Rect& rect) override;
    Rect interactiveRect() const override { return hostingView_.interactiveRect; }
    void setAllowsKeyFocus(bool allows) override;
    bool allowsKeyFocus() const override { return allowsKeyFocus_; }
    bool isKeyWindow() const override;
    bool keyboardOnHoverOpen() const override;
    void setKeyboardWaitsForClick(bool waits) override;
    void claimKeyboard() override;
    void orderFrontRegardless() override;
    void orderOut() override;

    // Asks for the keyboard (only while allowed); the terminal's view does this when it takes focus.
    void makeKey();

    // The part of the panel frame its window covers (view coordinates, y down).
    const Rect& shownRect() const { return shown_; }

    // Converts between the island's global y-up points and X11's root pixels.
    static double rootHeight();
    static Point globalFromRoot(double x, double y);

    // Whether the panel is a layer surface (a Wayland compositor with the layer shell) rather than a window.
    bool isLayerSurface() const { return layerSurface_; }
    // Where a layer surface last saw the pointer (global, y up); none while the pointer is elsewhere. A
    // Wayland client learns where the pointer is only over its own surfaces.
    static std::optional<Point> layerPointer();

protected:
    bool on_motion_notify_event(GdkEventMotion* event) override;
    bool on_enter_notify_event(GdkEventCrossing* event) override;
    bool on_leave_notify_event(GdkEventCrossing* event) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    bool on_map_event(GdkEventAny* event) override;
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_scroll_event(GdkEventScroll* event) override;
    void on_realize() override;

private:
    void updateWindowRect(bool force);
    bool mayShow() const;
    void scrollToShown();
    void applyInputShape();
    void applyBoundingShape();
    cairo_region_t* outlineRegion() const;
    void onActiveChanged();
    bool filterKeys(GdkEvent* event);
    void onClickInside();
    void handBackFocus();
    bool pointerInsideInteractive() const;
    void initLayerSurface();
    void placeLayerSurface(int rootX, int rootY);
    void updateLayerKeyboard();
    void holdLayerPointer();
    void awaitPointerBack(std::function<void()> gone, int waitsLeft = 8);
    bool ownChangeUnderPointer() const;
    void handBackLayerKeyboard();
    void trackLayerPointer(bool inside);
    Point viewPoint(GdkWindow* window, double x, double y, double xRoot, double yRoot) const;

    NotchViewModel& model_;
    // Scrolls the panel-sized view so that the window shows its shown part.
    Gtk::Layout viewport_;
    NotchHostingView hostingView_;
    Rect frame_;
    Rect shown_;
    double alpha_ = 1;
    bool ignoresMouseEvents_ = false;
    bool allowsKeyFocus_ = false;
    bool waitsForClick_ = false;
    bool wasActive_ = false;
    bool orderedOut_ = true;
    bool layerSurface_ = false;
    // The island asked for the keyboard since it was last allowed to have it.
    bool wantsKeyboard_ = false;
    // Unmapped and mapped again to hand the keyboard back; pointer crossings caused by that are no moves.
    bool remappedForKeyboard_ = false;
    // The window's top-left corner in root pixels, where it was last put.
    int rootX_ = 0;
    int rootY_ = 0;
    // A layer surface's place as the compositor has it, and the pointer's last place over it in root pixels.
    LayerPlace layerPlace_;
    struct {
        double x = 0;
        double y = 0;
    } layerPointerRoot_;
    std::chrono::steady_clock::time_point reconfiguredAt_;
    static constexpr std::chrono::milliseconds reconfigureGrace{500};
    static constexpr unsigned lostPointerWait = 600; // ms
    unsigned pointerEvents_ = 0; // motions and enters seen
    unsigned pointerEventsAtReconfigure_ = 0;
    sigc::connection lostPointer_;
    app::FocusHandback focus_;
    sigc::connection islandChanged_;
    sigc::connection compositedChanged_;
    Glib::RefPtr<Gtk::GestureMultiPress> clickCapture_;
};

} // namespace corvalune::app
