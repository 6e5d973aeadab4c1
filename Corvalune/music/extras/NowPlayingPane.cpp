/*
 * Turns engine snapshots, pointer events and frame clock ticks into painted frames and engine
 * commands. Each paint gathers one Input, lays it out and keeps the layout; presses, drags and
 * tooltips are then tested against that kept layout, so the pointer meets what was last drawn.
 * Painting also settles which timers run, because the layout and the measured title decide whether
 * anything moves. The animations step by elapsed seconds in advance(), while the scrubber's timer
 * merely asks for a redraw and its position is worked out from the clock.
 */
#include "Corvalune/music/extras/NowPlayingPane.hpp"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/settings.h>
#include <gtkmm/tooltip.h>

namespace corvalune::app {

using Target = NowPlayingView::Target;

NowPlayingPane::NowPlayingPane(std::shared_ptr<NowPlayingController> engine, Rgb accent, Environment environment)
    : engine_(std::move(engine)), accent_(accent), env_(std::move(environment)), volume_([this](double level) {
          // Levels chosen on the volume control arrive here; without an engine they are dropped.
          if (engine_) engine_->setVolume(level);
      })
{
    // The gaps are filled before anything below reads env_: the pacer already needs the clock, and
    // later code uses the clock, icons and center unchecked.
    if (!env_.clock) env_.clock = Clock::system();
    if (!env_.icons) env_.icons = &SourceIcon::shared();
    if (!env_.center) env_.center = &NotificationCenter::defaultCenter();
    if (!env_.permission) env_.permission = [] { return AccessibilityPermission::shared(); };
    if (env_.reduceMotion) {
        // A given value wins over the desktop's. With neither, the member's default of false
        // stands and the artwork keeps its change of size.
        reduceMotion_ = *env_.reduceMotion;
    } else if (auto settings = Gtk::Settings::get_default()) {
        reduceMotion_ = !settings->property_gtk_enable_animations().get_value();
    }
    // Motion is asked for only while button 1 is held, so move() is fed drags and not plain
    // hovering.
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK);
    set_has_tooltip(true);
    signal_query_tooltip().connect([this](int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
        // A tooltip asked for by keyboard has no pointer position to test, so it gets no text, and
        // false means no tooltip shows.
        const std::string text = keyboard ? std::string() : tooltipAt({double(x), double(y)});
        if (text.empty()) return false;
        tooltip->set_text(text);
        return true;
    });
    const bool playing = engine_ && engine_->snapshot().isPlaying;
    // The spring and the visualizer start at rest in the present state: a pane made in mid-song
    // opens at full size instead of growing into it.
    playing_.reset(playing ? 1 : 0);
    visualizer_ = VisualizerMotion::settled(playing);
    pacer_ = FramePacer(env_.clock->now());
    if (env_.displayVisible) {
        // Away, nothing is drawn; back, the motion picks up at the present rather than where it stopped.
        displayConnection_ = env_.displayVisible->changed().connect([this](bool visible) {
            if (visible) {
                updateTimers(true);
            } else {
                stopTimers();
            }
        });
    }
    if (engine_) {
        snapshotConnection_ =
            engine_->snapshotChanged().connect([this](const NowPlayingSnapshot&) { snapshotChanged(); });
    }
}

NowPlayingPane::~NowPlayingPane()
{
    // The handlers hold a bare this, and the engine, permission and display can outlive the pane,
    // so each connection is cut before the members go.
    snapshotConnection_.disconnect();
    permissionConnection_.disconnect();
    displayConnection_.disconnect();
    stopTimers();
}

void NowPlayingPane::setAccent(const Rgb& accent)
{
    accent_ = accent;
    queue_draw();
}

bool NowPlayingPane::controllable() const { return engine_ && engine_->controllingProvider() != nullptr; }

NowPlayingView::Input NowPlayingPane::input() const
{
    NowPlayingView::Input in;
    if (engine_) in.snapshot = engine_->snapshot();
    in.controllable = controllable();
    in.accent = accent_;
    in.now = env_.clock->now();
    in.scrubFraction = scrub_.fraction();
    in.volume = volume_.shown(in.snapshot.volume.value_or(0));
    in.appIcon = in.snapshot.source ? env_.icons->image(in.snapshot.source) : Glib::RefPtr<Gdk::Pixbuf>();
    in.titleOffset = marquee_.offset(motionTime_);
    in.playing = playing_.value();
    in.reduceMotion = reduceMotion_;
    if (env_.visualizerStyle) in.visualizerStyle = env_.visualizerStyle();
    in.visualizer = visualizer_;
    return in;
}

void NowPlayingPane::paint(cairo_t* cr, double width, double height)
{
    const Rect pane{0, 0, width, height};
    NowPlayingView::Input in = input();
    layout_ = NowPlayingView::layout(cr, pane, in);
    // A new title or a new width starts the title's scroll again from its leading edge.
    marquee_.measure(in.snapshot.title, layout_.titleWidth, layout_.title.width, motionTime_);
    // input() read the offset before the title was measured. Reading it again keeps a new title's
    // first frame from being drawn at the old title's offset.
    in.titleOffset = marquee_.offset(motionTime_);
    NowPlayingView::draw(cr, pane, in, layout_, pressed_);
    // This must follow the layout and the measuring, since needsFrames() reads both. A title that
    // turns out too long starts its frames here.
    updateTimers();
    painted.emit();
}

bool NowPlayingPane::on_draw(const Cairo::RefPtr<Cairo::Context>& cr)
{
    paint(cr->cobj(), get_allocated_width(), get_allocated_height());
    return true;
}

NowPlayingCommands NowPlayingPane::commands()
{
    NowPlayingCommands c;
    // The commands hold the engine weakly: they don't prolong its life, and one run after it is
    // gone does nothing.
    std::weak_ptr<NowPlayingController> weak = engine_;
    auto call = [weak](void (NowPlayingController::*command)()) {
        return [weak, command] {
            if (auto engine = weak.lock()) (engine.get()->*command)();
        };
    };
    c.openPlayerApp = call(&NowPlayingController::openPlayerApp);
    c.toggleShuffle = call(&NowPlayingController::toggleShuffle);
    c.previousTrack = call(&NowPlayingController::previousTrack);
    c.playPause = call(&NowPlayingController::playPause);
    c.nextTrack = call(&NowPlayingController::nextTrack);
    c.cycleRepeat = call(&NowPlayingController::cycleRepeat);
    c.setVolume = [weak](double level) {
        if (auto engine = weak.lock()) engine->setVolume(level);
    };
    c.seek = [weak](double fraction) {
        if (auto engine = weak.lock()) engine->seek(fraction);
    };
    c.requestAccessibility = [this] {
        // A press can come before the pane was ever mapped, so the permission is fetched here too
        // if on_map() hasn't done it.
        if (!permission_) permission_ = env_.permission();
        if (permission_) permission_->request();
    };
    return c;
}

void NowPlayingPane::press(Point p)
{
    const NowPlayingView::Hit* hit = NowPlayingView::hit(layout_, p);
    if (!hit || !hit->enabled) return;
    pressed_ = hit->target;
    if (hit->target == Target::scrubber) {
        // The press itself is the drag's first position: 50 along a bar 200 wide starts at 0.25.
        // Without an engine the duration is 0 and no drag begins.
        scrub_.change(p.x - hit->frame.x, hit->frame.width, engine_ ? engine_->snapshot().duration : 0);
    } else if (hit->target == Target::volume) {
        volume_.drag(p.x - hit->frame.x, hit->frame.width);
    }
    queue_draw();
}

void NowPlayingPane::move(Point p)
{
    if (!pressed_) return;
    // A drag keeps following outside its bar: the frame it started in stays the measure.
    if (*pressed_ == Target::scrubber && layout_.bar) {
        scrub_.change(p.x - layout_.bar->x, layout_.bar->width, engine_ ? engine_->snapshot().duration : 0);
        queue_draw();
    } else if (*pressed_ == Target::volume) {
        volume_.drag(p.x - layout_.slider.x, layout_.slider.width);
        queue_draw();
    }
}

void NowPlayingPane::release(Point p)
{
    if (!pressed_) return;
    const Target target = *pressed_;
    // The press is cleared before anything is sent, so whatever runs in answer to the command
    // already finds no control held.
    pressed_.reset();
    if (target == Target::scrubber) {
        scrub_.release(commands());
    } else if (target == Target::volume) {
        // The levels went out during the drag, so nothing is sent now; shown() simply returns to
        // the player's own level.
        volume_.endDrag();
    } else if (const NowPlayingView::Hit* hit = NowPlayingView::hit(layout_, p); hit && hit->target == target) {
        // A paint between press and release may have moved the controls, and the test uses the
        // newest frames. Sliding off the control cancels the press.
        perform(target);
    }
    queue_draw();
}

void NowPlayingPane::perform(Target target)
{
    const NowPlayingCommands c = commands();
    switch (target) {
    case Target::artwork:
    case Target::appButton: c.openPlayerApp(); return;
    case Target::enableControls: c.requestAccessibility(); return;
    case Target::mute: volume_.pressMute(engine_ ? engine_->snapshot().volume.value_or(0) : 0); return;
    case Target::scrubber:
    case Target::volume: return; // drags, handled on release
    default:
        // The remaining targets are the ones with a counterpart in NowPlayingControls, which
        // decides between the engine's command and the permission.
        if (auto control = NowPlayingView::control(target))
            NowPlayingControls::press(*control, controllable(), c, *env_.center);
        return;
    }
}

std::string NowPlayingPane::tooltipAt(Point p) const
{
    const NowPlayingView::Hit* hit = NowPlayingView::hit(layout_, p);
    if (!hit) return {};
    if (hit->target == Target::mute && engine_) {
        // The control's own tooltip; the mute button says what a press does.
        return VolumeControl::muteTooltip(volume_.shown(engine_->snapshot().volume.value_or(0)));
    }
    return hit->tooltip;
}

void NowPlayingPane::snapshotChanged()
{
    // The engine needs no check here, because the one connection leading to this method is made
    // only when there is an engine.
    const NowPlayingSnapshot& s = engine_->snapshot();
    playing_.setTarget(s.isPlaying ? 1 : 0);
    updateTimers();
    queue_draw();
}

void NowPlayingPane::advance(double dt)
{
    const bool playing = engine_ && engine_->snapshot().isPlaying;
    // The title's scroll is a function of this time and not of the wall clock, so it stands still
    // while no frames run.
    motionTime_ += dt;
    playing_.step(dt);
    visualizer_.advance(dt, playing);
    queue_draw();
}

bool NowPlayingPane::tick()
{
    if (!displayVisible()) return false;
    // A tick that comes too soon yields no dt and moves nothing, but the callback stays for the
    // next one.
    if (auto dt = pacer_.frame(env_.clock->now())) advance(*dt);
    return needsFrames();
}

bool NowPlayingPane::needsFrames() const
{
    const bool playing = engine_ && engine_->snapshot().isPlaying;
    const bool visualizer =
        layout_.trailing == NowPlayingControls::Trailing::visualizerAndName && visualizer_.isMoving(playing);
    // The empty state has nothing that moves. A long title keeps frames coming even while paused;
    // the visualizer counts only where the layout shows it.
    return layout_.player && (marquee_.scrolls() || !playing_.isSettled() || visualizer);
}

void NowPlayingPane::on_map()
{
    Gtk::DrawingArea::on_map();
    if (!permission_) permission_ = env_.permission();
    // The connection outlives hiding, so showing the pane again must not add a second one.
    if (permission_ && !permissionConnection_.connected()) {
        permissionConnection_ = permission_->isGrantedChanged().connect([this](bool) { queue_draw(); });
    }
    updateTimers();
}

void NowPlayingPane::on_unmap()
{
    stopTimers();
    Gtk::DrawingArea::on_unmap();
}

void NowPlayingPane::stopTimers()
{
    scrubberTimer_.disconnect();
    if (tickId_) {
        remove_tick_callback(tickId_);
        // The id is forgotten with the callback: updateTimers() takes a nonzero id to mean frames
        // are running, and a stale one would be removed twice.
        tickId_ = 0;
    }
}

// Timers run only while the pane shows and the display is in use: the scrubber's 0.1 s refresh while
// playing, and frames while anything moves. Frames that start afresh measure from now; frames that resume
// after the display was away take in the time it was away.
void NowPlayingPane::updateTimers(bool resume)
{
    const bool mapped = get_mapped() && displayVisible();
    const bool scrubbing = mapped && engine_ && engine_->snapshot().isPlaying && engine_->snapshot().duration > 0;
    if (scrubbing && !scrubberTimer_.connected()) {
        scrubberTimer_ = Glib::signal_timeout().connect(
            [this] {
                queue_draw();
                return true;
            },
            100);
    } else if (!scrubbing) {
        scrubberTimer_.disconnect();
    }
    if (mapped && !tickId_ && needsFrames()) {
        if (!resume) pacer_ = FramePacer(env_.clock->now());
        tickId_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
            if (tick()) return true;
            // Returning false already removes the callback, so the id is only cleared, which lets
            // updateTimers() start frames again later.
            tickId_ = 0;
            return false;
        });
    }
}

// A click on nothing of the pane's own goes on to the island, which closes on it.
bool NowPlayingPane::on_button_press_event(GdkEventButton* event)
{
    // GDK reports a double click as an extra event besides the plain presses; taking plain presses
    // alone keeps one click from counting twice.
    if (event->type != GDK_BUTTON_PRESS || event->button != 1) return false;
    press({event->x, event->y});
    return pressed_.has_value();
}

bool NowPlayingPane::on_button_release_event(GdkEventButton* event)
{
    if (event->button != 1 || !pressed_) return false;
    release({event->x, event->y});
    return true;
}

bool NowPlayingPane::on_motion_notify_event(GdkEventMotion* event)
{
    move({event->x, event->y});
    return true;
}

} // namespace corvalune::app
