#pragma once
// The island's player pane as a widget: it follows the now-playing engine's snapshots, sends the engine's
// commands from its buttons, scrubber and volume slider, and moves while it shows (the scrubber every
// 0.1 s while playing, the scrolling title, the artwork's spring between playing and paused, the small
// visualizer). Presses act on release over the same control; a drag sends one seek on release, the
// volume on every change.

#include "Corvalune/base/NotificationCenter.hpp"
#include "Corvalune/base/Published.hpp"
#include "Corvalune/drawing/Color.hpp"
#include "Corvalune/drawing/FramePacer.hpp"
#include "Corvalune/drawing/Spring.hpp"
#include "Corvalune/music/extras/MarqueeText.hpp"
#include "Corvalune/music/extras/NowPlayingView.hpp"
#include "Corvalune/music/extras/SourceIcon.hpp"
#include "Corvalune/music/media/AccessibilityPermission.hpp"
#include "Corvalune/music/media/MediaClock.hpp"
#include "Corvalune/music/media/NowPlayingController.hpp"

#include <gtkmm/drawingarea.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvalune::app {

// What the pane needs besides the engine; each left empty takes the desktop's own.
struct NowPlayingPaneEnvironment {
    std::shared_ptr<Clock> clock; // none: the system's
    SourceIcon* icons = nullptr; // none: the desktop's
    NotificationCenter* center = nullptr; // none: the default one
    // The permission, asked for when the pane first shows, so that nothing re-reads it before then.
    std::function<std::shared_ptr<AccessibilityPermission>()> permission;
    std::function<VisualizerStyle()> visualizerStyle;
    std::optional<bool> reduceMotion; // none: the desktop's animation setting
    Published<bool>* displayVisible = nullptr; // whether anything on screen can be seen; none: always
};

class NowPlayingPane : public Gtk::DrawingArea {
public:
    using Environment = NowPlayingPaneEnvironment;

    NowPlayingPane(std::shared_ptr<NowPlayingController> engine, Rgb accent, Environment environment = {});
    ~NowPlayingPane() override;

    void setAccent(const Rgb& accent);

    // What the pane shows now, and where everything stood when it was last painted.
    NowPlayingView::Input input() const;
    const NowPlayingView::Layout& layout() const { return layout_; }
    std::optional<NowPlayingView::Target> pressedTarget() const { return pressed_; }
    // Paints the pane into `cr`, over the given size.
    void paint(cairo_t* cr, double width, double height);

    // The pointer, in the pane's coordinates; the event handlers call these.
    void press(Point p);
    void move(Point p);
    void release(Point p);
    std::string tooltipAt(Point p) const;

    // Moves the animations on by dt seconds.
    void advance(double dt);
    bool needsFrames() const;
    // One tick of the frame clock: moves on to the clock's present, at most 30 times a second and not at all
    // while the display is away. False once nothing needs frames.
    bool tick();

    // Emitted after each paint.
    sigc::signal<void()> painted;

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    bool on_motion_notify_event(GdkEventMotion* event) override;
    void on_map() override;
    void on_unmap() override;

private:
    NowPlayingCommands commands();
    bool controllable() const;
    void snapshotChanged();
    void updateTimers(bool resume = false);
    void stopTimers();
    bool displayVisible() const { return !env_.displayVisible || env_.displayVisible->get(); }
    void perform(NowPlayingView::Target target);

    std::shared_ptr<NowPlayingController> engine_;
    Rgb accent_;
    Environment env_;
    std::shared_ptr<AccessibilityPermission> permission_;
    bool reduceMotion_ = false;

    NowPlayingView::Layout layout_;
    std::optional<NowPlayingView::Target> pressed_;
    ScrubDrag scrub_;
    VolumeControl volume_;
    MarqueeText marquee_{NowPlayingView::titleSpeed};
    Spring playing_{0.4, 0.72};
    VisualizerMotion visualizer_;
    double motionTime_ = 0; // seconds of motion since the pane was made

    sigc::connection snapshotConnection_, permissionConnection_, displayConnection_, scrubberTimer_;
    guint tickId_ = 0;
    FramePacer pacer_;
};

} // namespace corvalune::app
