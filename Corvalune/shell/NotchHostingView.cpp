/*
 * Draws the island with cairo inside a GTK fixed container and animates it from one look to the
 * next. The model signals it listens to end in refresh(), which asks NotchRootView for the wanted
 * look (target_), aims the springs at it and starts a frame callback; advance() then steps the
 * springs and copies their values into current_, which on_draw() paints. Content comes from island
 * parts: one with a widget is placed as a child and fades by widget opacity, one without is
 * painted in on_draw(). The frame callback removes itself once springs, fades and moving parts
 * rest, so code that begins a motion has to call startTicking().
 */
#include "Corvalune/shell/NotchHostingView.hpp"

#include "Corvalune/base/AccentPalette.hpp"
#include "Corvalune/drawing/CairoDrawing.hpp"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/tooltip.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvalune::app {

// The user's own accent when chosen; otherwise the one for what plays. The music side publishes no
// artwork or player while it is off, so the fallback colour is then the one shown.
Rgb NotchHostingView::islandAccent(const IslandSettings& settings)
{
    return AccentPalette::accent(AccentSubject{}, settings.accentMode, settings.customAccentHex);
}

// The connections made to the model and the terminal link are kept because their handlers hold
// this; the destructor cuts them. No part is registered yet at the closing refresh(), so it only
// sets up the outline.
NotchHostingView::NotchHostingView(NotchViewModel& model, IslandTerminalLink terminal)
    : model_(model), terminal_(std::move(terminal))
{
    // Without a window of its own the view paints on its parent's surface, which is why on_draw()
    // has to clear before it draws.
    set_has_window(false);
    auto again = [this] { refresh(); };
    connections_.push_back(model_.stateChanged.connect(again));
    connections_.push_back(model_.paneChanged.connect([this](IslandPane) { refresh(); }));
    connections_.push_back(model_.layoutChanged.connect(again));
    connections_.push_back(model_.preferencesChanged.connect(again));
    connections_.push_back(model_.peekChanged.connect(again));
    connections_.push_back(model_.media.snapshotChanged.connect(again));
    signal_query_tooltip().connect([this](int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
        // A keyboard request has no useful pointer position, so only pointer requests are
        // answered. The header is asked first and the body only when the header gave no text; a
        // part that has not been painted is skipped, and returning false shows no tooltip.
        const PaneParts* parts = drawsOpenPane() && !keyboard ? shownPaneParts() : nullptr;
        if (!parts) return false;
        std::string help;
        for (const auto& part : {parts->header, parts->body}) {
            if (help.empty() && part && drawnOpenParts_.contains(part.get())) help = part->help({double(x), double(y)});
        }
        if (help.empty()) return false;
        tooltip->set_text(help);
        return true;
    });
    if (terminal_.observeAgent) {
        connections_.push_back(terminal_.observeAgent(again));
    }
    refresh();
}

// The callbacks capture this, while the model and the shared parts may live longer than the view,
// so each kind is cut here: signals, part changes, the frame callback and the one-second timer.
NotchHostingView::~NotchHostingView()
{
    for (auto& c : connections_) {
        c.disconnect();
    }
    for (auto& [part, c] : partChanged_) {
        c.disconnect();
    }
    if (tickId_) {
        remove_tick_callback(tickId_);
    }
    secondTimer_.disconnect();
}

// The layout pointer refers into the model's own optional, so the result is good only until the
// layout changes; refresh() uses it up at once. An empty agentWantsUser hook counts as false.
NotchRootView::Inputs NotchHostingView::inputs() const
{
    IslandSettings settings = model_.preferences();
    NotchRootView::Inputs in;
    in.layout = model_.layout() ? &*model_.layout() : nullptr;
    in.state = model_.state();
    in.pane = model_.pane();
    in.peek = model_.peek();
    in.snapshotHasSourceAndTitle = model_.media.snapshot.hasSourceAndTitle();
    in.showClosedActivity = settings.showClosedActivity;
    in.hoverTargetIsTerminal = settings.hoverTargetIsTerminal;
    in.agentWantsUser = terminal_.agentWantsUser && terminal_.agentWantsUser();
    in.panelCornerRadius = settings.panelCornerRadius;
    return in;
}

// Recomputes the wanted look and aims the animations at it without stepping them. A change in the
// middle of a motion therefore carries on from the size now drawn instead of jumping. The order
// matters: the helpers called further down read target_, so it is set first.
void NotchHostingView::refresh()
{
    target_ = NotchRootView::look(inputs());
    if (!target_) {
        // Without current_ on_draw() stops after clearing, and the next look appears at once.
        // Closed fades may still be under way and need frames, since advance() is what hides their
        // widgets at the end.
        current_.reset();
        placeChildren();
        updateDrawnFades();
        if (!closedFadesSettled()) startTicking();
        islandChanged.emit();
        queue_draw();
        return;
    }
    if (!current_) {
        // The first look appears at once; later changes animate.
        current_ = target_;
        width_.reset(target_->size.width);
        height_.reset(target_->size.height);
        flare_.reset(target_->topFlare);
        radius_.reset(target_->bottomRadius);
        stroke_.reset(target_->strokeOpacity);
        shadow_.reset(target_->shadowOpacity);
        contentOpacity_.reset(target_->showsOpenContent ? 1 : 0);
    }
    // springsState_ is the state the springs were last tuned for, so finding open here while the
    // model says otherwise means the island is closing. A refresh that leaves the state alone
    // keeps the tuning, and a close still in motion stays on the closing spring.
    if (model_.state() != springsState_) {
        // Closing moves on a quicker, stiffer spring than opening and every other change.
        const bool closing = springsState_ == NotchState::open;
        springsState_ = model_.state();
        for (Spring* s : {&width_, &height_, &flare_, &radius_, &stroke_, &shadow_}) {
            if (closing) {
                s->configure(closeResponse, closeDampingFraction);
            } else {
                s->configure(springResponse, springDampingFraction);
            }
        }
    }
    // These three have no spring and switch at once; only sizes, radii and opacities are animated.
    current_->centerX = target_->centerX;
    current_->showsOpenContent = target_->showsOpenContent;
    current_->closedContent = target_->closedContent;
    width_.setTarget(target_->size.width);
    height_.setTarget(target_->size.height);
    flare_.setTarget(target_->topFlare);
    radius_.setTarget(target_->bottomRadius);
    stroke_.setTarget(target_->strokeOpacity);
    shadow_.setTarget(target_->shadowOpacity);
    contentOpacity_.setTarget(target_->showsOpenContent ? 1 : 0);
    const bool motion = showsMotion();
    // Settling happens only on the step from not showing to showing. Doing it on each refresh
    // would cut short a motion the part is in the middle of. shownClosedPart() cannot be null here
    // because showsMotion() has just tested it.
    if (motion && !motionShown_) {
        // A part that appears starts settled for what it shows now.
        shownClosedPart()->settle();
    }
    motionShown_ = motion;
    placeChildren();
    updateDrawnFades();
    set_has_tooltip(drawsOpenPane());
    updateSecondTimer();
    // Started even when nothing moved: the callback then finds everything at rest on its first
    // frame and ends itself.
    startTicking();
    islandChanged.emit();
    queue_draw();
}

// Does nothing while a callback is already running. The zero frame time marks a fresh start, so
// onTick() assumes a sixtieth of a second for the first frame instead of counting the idle time as
// one huge step.
void NotchHostingView::startTicking()
{
    if (!tickId_) {
        lastFrameTime_ = 0;
        tickId_ = add_tick_callback(sigc::mem_fun(*this, &NotchHostingView::onTick));
    }
}

// The parts' clock grows by frame steps while the display is active and by the whole absence on
// return: leaving at 100 s and coming back at 130 s adds 30 s to partsTime_. The outline springs
// and fades do not depend on this flag.
void NotchHostingView::setDisplayActive(bool active)
{
    if (active == displayActive_) return;
    displayActive_ = active;
    // The monotonic clock counts microseconds, hence the division; clock_ replaces it when set.
    const double now = clock_ ? clock_() : g_get_monotonic_time() / 1e6;
    if (active) {
        partsTime_ += std::max(now - awaySince_, 0.0);
    } else {
        awaySince_ = now;
    }
    if (active && motionNeeded()) startTicking();
}

// Goes by target_, not by what is drawn now, so it turns null as soon as the island is told to
// close, while open widgets may still be fading. The pointer leads into paneParts_ and is null for
// a pane with no entry.
const NotchHostingView::PaneParts* NotchHostingView::shownPaneParts() const
{
    if (!target_ || !target_->showsOpenContent) return nullptr;
    auto found = paneParts_.find(model_.pane());
    return found == paneParts_.end() ? nullptr : &found->second;
}

// One self-drawn part is enough, so a pane may pair a widget header with a drawn body. Callers
// still have to check widget() on each part.
bool NotchHostingView::drawsOpenPane() const
{
    const PaneParts* parts = shownPaneParts();
    if (!parts) return false;
    return (parts->header && !parts->header->widget()) || (parts->body && !parts->body->widget());
}

// Needs target_, so callers test drawsOpenPane() first. The rectangles belong to the final island,
// not to the outline still growing towards it, so painting, clicks and scrolls agree on positions
// during the animation.
IslandPart::Frame NotchHostingView::openFrame(bool header) const
{
    IslandPart::Frame frame;
    frame.island = NotchRootView::islandFrame(*target_);
    frame.rect = header ? NotchRootView::headerRect(frame.island) : NotchRootView::paneRect(frame.island);
    frame.pane = model_.pane();
    if (model_.layout()) {
        frame.middleGap = NotchRootView::headerMiddleGap(model_.layout()->metrics);
        frame.notchWidth = model_.layout()->metrics.notchSize.width;
        frame.activityHeight = model_.layout()->activityRect.height;
    }
    // Captures the model rather than the view, so a part that keeps the frame depends only on the
    // model staying alive.
    frame.showPane = [&model = model_](IslandPane pane) { model.setPane(pane); };
    return frame;
}

// The part of the closed content shown now; a banner's part only while there is a banner.
IslandPart* NotchHostingView::shownClosedPart() const
{
    if (!target_ || target_->closedContent == NotchRootView::ClosedContent::none) return nullptr;
    if (target_->closedContent == NotchRootView::ClosedContent::peek && !model_.peek()) return nullptr;
    auto found = closedParts_.find(target_->closedContent);
    return found == closedParts_.end() ? nullptr : found->second.get();
}

// A banner fills the island; the activity row hangs beside the notch at the top.
IslandPart::Frame NotchHostingView::closedFrame(const Rect& island, NotchRootView::ClosedContent content) const
{
    IslandPart::Frame frame;
    frame.island = island;
    frame.pane = model_.pane();
    if (model_.layout()) {
        frame.notchWidth = model_.layout()->metrics.notchSize.width;
        frame.activityHeight = model_.layout()->activityRect.height;
    }
    if (content == NotchRootView::ClosedContent::peek) {
        // The model's banner wins; lastPeek_ steps in for one that is fading out after the model
        // has dropped it.
        frame.peek = model_.peek() ? model_.peek() : lastPeek_;
        frame.rect = island;
    } else {
        // The height comes from the layout, not from the animated island, so the row keeps its
        // height while the outline moves.
        frame.rect = {island.x, 0, island.width, frame.activityHeight};
    }
    return frame;
}

// Each drawn closed content fades towards shown or gone; a banner keeps its last look while it goes.
void NotchHostingView::updateDrawnFades()
{
    IslandPart* shown = shownClosedPart();
    // A closed part with a widget counts as none here, because placeChildren() runs its fade in
    // closedFades_.
    const auto shownContent = shown && !shown->widget() ? target_->closedContent : NotchRootView::ClosedContent::none;
    // Saved while the model still has the banner; by the time the fade-out starts it may be gone.
    if (shownContent == NotchRootView::ClosedContent::peek) lastPeek_ = model_.peek();
    for (const auto& [content, part] : closedParts_) {
        if (!part || part->widget()) continue;
        const double seconds = content == NotchRootView::ClosedContent::peek ? peekFadeSeconds : closedFadeSeconds;
        // The start values apply only when the entry is new, so fresh content fades in from zero
        // and a running fade keeps its present value.
        EaseOut& fade = drawnFades_.try_emplace(content, seconds, 0.0).first->second;
        fade.setTarget(content == shownContent ? 1 : 0);
    }
}

double NotchHostingView::drawnClosedOpacity(NotchRootView::ClosedContent content) const
{
    auto found = drawnFades_.find(content);
    return found == drawnFades_.end() ? 0 : std::clamp(found->second.value(), 0.0, 1.0);
}

bool NotchHostingView::showsMotion() const
{
    IslandPart* part = shownClosedPart();
    return part && part->animates(closedFrame(NotchRootView::islandFrame(*target_), target_->closedContent));
}

// Parts drawn in the open pane that move by themselves (timed lyrics following the music).
bool NotchHostingView::openPaneMoving() const
{
    if (!drawsOpenPane()) return false;
    const PaneParts* parts = shownPaneParts();
    for (const auto& part : {parts->header, parts->body})
        if (part && !part->widget() && part->isMoving()) return true;
    return false;
}

// An inactive display ends the parts' need for frames but not that of the springs and fades, which
// advance() tests separately.
bool NotchHostingView::motionNeeded() const
{
    return displayActive_ && ((showsMotion() && shownClosedPart()->isMoving()) || openPaneMoving());
}

// A part that counts down is redrawn every second while it shows.
void NotchHostingView::updateSecondTimer()
{
    bool wanted = false;
    if (drawsOpenPane()) {
        const PaneParts* parts = shownPaneParts();
        wanted =
            (parts->header && parts->header->ticksEverySecond()) || (parts->body && parts->body->ticksEverySecond());
    }
    // A timer that already runs is left alone; restarting it on every refresh would keep pushing
    // the next redraw back.
    if (wanted && !secondTimer_.connected()) {
        secondTimer_ = Glib::signal_timeout().connect_seconds(
            [this] {
                queue_draw();
                return true;
            },
            1);
    } else if (!wanted) {
        secondTimer_.disconnect();
    }
}

// Frame times are in microseconds, so two frames 16,667 apart give a step of about 0.0167 s.
bool NotchHostingView::onTick(const Glib::RefPtr<Gdk::FrameClock>& clock)
{
    const gint64 now = clock->get_frame_time();
    const double dt = lastFrameTime_ ? (now - lastFrameTime_) / 1e6 : 1.0 / 60;
    lastFrameTime_ = now;
    if (advance(dt)) return true;
    // Cleared before settled is emitted: returning false removes this callback, and a handler that
    // calls startTicking() must be able to add a new one instead of finding the old id.
    tickId_ = 0;
    this->settled.emit();
    return false;
}

// Moves everything by dt seconds and tells whether another frame is needed. The pacer decides
// whether the parts move on this frame; when it gives no step they wait, while springs and fades
// go on.
bool NotchHostingView::advance(double dt)
{
    for (Spring* s : {&width_, &height_, &flare_, &radius_, &stroke_, &shadow_}) {
        s->step(dt);
    }
    contentOpacity_.step(dt);
    if (displayActive_) partsTime_ += dt;
    const std::optional<double> partsDt = displayActive_ ? partsPacer_.frame(partsTime_) : std::nullopt;
    if (partsDt) {
        // A part serving several contents moves once per frame.
        std::set<IslandPart*> stepped;
        // Closed parts are stepped whether or not they show, so one that is fading out keeps
        // moving until it is gone.
        for (const auto& [content, part] : closedParts_) {
            if (part && stepped.insert(part.get()).second) part->step(*partsDt);
        }
        if (drawsOpenPane()) {
            const PaneParts* parts = shownPaneParts();
            for (const auto& part : {parts->header, parts->body}) {
                if (part && !part->widget() && stepped.insert(part.get()).second) part->step(*partsDt);
            }
        }
    }
    // There is no look to update when only fades are left running after the target vanished.
    if (current_) {
        current_->size = {width_.value(), height_.value()};
        current_->topFlare = flare_.value();
        current_->bottomRadius = radius_.value();
        current_->strokeOpacity = stroke_.value();
        current_->shadowOpacity = shadow_.value();
    }
    // All open widgets share one opacity, so switching panes in an open island swaps them without
    // a fade.
    for (Gtk::Widget* w : openWidgets()) {
        w->set_opacity(std::clamp(contentOpacity_.value(), 0.0, 1.0));
    }
    for (auto& [content, fade] : drawnFades_) fade.step(dt);
    for (auto& [w, fade] : closedFades_) {
        fade.step(dt);
        w->set_opacity(std::clamp(fade.value(), 0.0, 1.0));
        // Faded out: gone until it shows again.
        if (fade.isSettled() && fade.target() == 0) w->hide();
    }
    islandChanged.emit();
    queue_draw();
    bool settled = closedFadesSettled() && contentOpacity_.isSettled();
    for (Spring* s : {&width_, &height_, &flare_, &radius_, &stroke_, &shadow_}) {
        settled = settled && s->isSettled();
    }
    if (settled && !motionNeeded()) {
        // A widget at zero opacity would still take input, so the open ones are hidden once
        // everything rests, unless the target shows open content.
        if (!target_ || !target_->showsOpenContent) {
            for (Gtk::Widget* w : openWidgets()) w->hide();
        }
        return false;
    }
    return true;
}

// Told to all parts, not just the shown ones, because the pane may have changed between press and
// release.
void NotchHostingView::buttonReleased()
{
    for (IslandPart* part : allParts()) part->release();
}

EaseOut& NotchHostingView::closedFade(Gtk::Widget* widget)
{
    return closedFades_.try_emplace(widget, closedFadeSeconds, 0.0).first->second;
}

// Empty maps count as settled.
bool NotchHostingView::closedFadesSettled() const
{
    auto settled = [](const auto& entry) { return entry.second.isSettled(); };
    return std::all_of(closedFades_.begin(), closedFades_.end(), settled) &&
           std::all_of(drawnFades_.begin(), drawnFades_.end(), settled);
}

Rect NotchHostingView::drawnFrame() const { return current_ ? NotchRootView::islandFrame(*current_) : Rect{}; }

// interactiveRect has y going up, the view has y going down, so the rectangle is flipped: in a
// panel 400 high, one from y 300 to 400 becomes y 0 to 100.
Rect NotchHostingView::shownRect() const
{
    if (!model_.layout()) return {};
    const Rect& frame = model_.layout()->windowFrame;
    const Rect clickable = interactiveRect.isEmpty() ? Rect{}
                                                     : Rect{interactiveRect.x, frame.height - interactiveRect.maxY(),
                                                            interactiveRect.width, interactiveRect.height};
    return NotchRootView::shownRect(current_, target_, clickable, frame.size());
}

// Covers both the drawn and the wanted island, so the result is large enough while growing and
// while shrinking. Edges are rounded to the nearest pixel and held to the panel: 99.6 to 300.4 in
// a panel 600 wide gives x 100 and width 200.
Rect NotchHostingView::bodyRect() const
{
    if (!model_.layout()) return {};
    Rect r;
    if (current_) r = r.united(NotchRootView::islandFrame(*current_));
    if (target_) r = r.united(NotchRootView::islandFrame(*target_));
    // The sum is not finite if any one of the four is infinite or not a number, so one test covers
    // them all.
    if (r.isEmpty() || !std::isfinite(r.x + r.y + r.width + r.height)) return {};
    const Size panel = model_.layout()->windowFrame.size();
    const double x0 = std::clamp(std::round(r.minX()), 0.0, std::max(0.0, panel.width));
    const double y0 = std::clamp(std::round(r.minY()), 0.0, std::max(0.0, panel.height));
    // The left edge is the lower limit for the right one, which keeps the width from going
    // negative; the bottom edge is treated likewise.
    const double x1 = std::clamp(std::round(r.maxX()), x0, std::max(0.0, panel.width));
    const double y1 = std::clamp(std::round(r.maxY()), y0, std::max(0.0, panel.height));
    return {x0, y0, x1 - x0, y1 - y0};
}

// Looks at the outline springs only. Fades and parts that move by themselves keep the callback
// running without counting as animation here.
bool NotchHostingView::isAnimating() const
{
    if (!tickId_) return false;
    for (const Spring* s : {&width_, &height_, &flare_, &radius_, &stroke_, &shadow_}) {
        if (!s->isSettled()) return true;
    }
    return false;
}

// Built from the same values as the path on_draw() fills; the two have to stay alike.
NotchPath NotchHostingView::currentOutline() const
{
    if (!current_) {
        return {};
    }
    return NotchShape{current_->topFlare, current_->bottomRadius, true}.path(drawnFrame());
}

// The open content is laid out at its final size at once and fades in while the outline grows behind
// it: resizing a terminal on every frame would reflow it and send a size to the daemon each time.
void NotchHostingView::placeChildren()
{
    // GTK wants whole pixels, and the lower limit of 1 keeps a collapsed rectangle from asking for
    // a size of zero or less.
    auto place = [this](Gtk::Widget* w, const Rect& r) {
        w->show();
        w->set_size_request(std::max(1, int(std::lround(r.width))), std::max(1, int(std::lround(r.height))));
        move(*w, int(std::lround(r.x)), int(std::lround(r.y)));
    };
    const PaneParts* shown = shownPaneParts();
    Gtk::Widget* shownHeader = shown && shown->header ? shown->header->widget() : nullptr;
    Gtk::Widget* shownBody = shown && shown->body ? shown->body->widget() : nullptr;
    // While the island closes, neither condition holds until the opacity has dropped, so the old
    // widgets stay and fade; advance() hides them at rest.
    if (contentOpacity_.value() <= 0.001 || (target_ && target_->showsOpenContent)) {
        // Gone, or the open island shows another pane (or a drawn one).
        for (Gtk::Widget* w : openWidgets()) {
            if (w != shownHeader && w != shownBody) w->hide();
        }
    }
    if (shownHeader || shownBody) {
        Rect island = NotchRootView::islandFrame(*target_);
        if (shownHeader) {
            // A header widget stands in the header's right part, beside the notch's gap; its content
            // starts at that part's leading edge.
            const Rect header = NotchRootView::headerRect(island);
            const double gap = model_.layout() ? std::clamp(NotchRootView::headerMiddleGap(model_.layout()->metrics),
                                                            0.0, header.width)
                                               : 0.0;
            // With a header 600 wide and a gap of 200, each side is 200 and the widget starts 400
            // from the header's left edge. Clamping the gap to the header keeps the side from
            // going negative.
            const double side = (header.width - gap) / 2;
            place(shownHeader, Rect{header.x + side + gap, header.y, side, header.height});
        }
        if (shownBody) place(shownBody, NotchRootView::paneRect(island));
    }
    Gtk::Widget* shownClosed = nullptr;
    if (target_ && model_.layout()) {
        auto found = closedParts_.find(target_->closedContent);
        if (found != closedParts_.end() && found->second) shownClosed = found->second->widget();
    }
    for (const auto& [content, part] : closedParts_) {
        Gtk::Widget* w = part ? part->widget() : nullptr;
        if (!w) continue;
        // The fade belongs to the widget, so a widget serving several closed contents has only
        // one.
        EaseOut& fade = closedFade(w);
        if (w == shownClosed) {
            const NotchLayout& l = *model_.layout();
            double width = l.activityRect.width;
            double height = l.activityRect.height;
            w->set_size_request(int(std::lround(width)), int(std::lround(height)));
            // Centred on the target's centre at the top of the panel: centre 300 and width 280 put
            // it at x 160.
            move(*w, int(std::lround(target_->centerX - width / 2)), 0);
            // A hidden widget starts from zero, while one caught fading out turns round from its
            // present opacity. The opacity is set before show() so that it does not flash up at an
            // old value.
            if (!w->get_visible()) fade.reset(0);
            fade.setTarget(1);
            w->set_opacity(std::clamp(fade.value(), 0.0, 1.0));
            w->show();
        } else if (fade.target() != 0) {
            // Fades out where it stands; the frames hide it once it is gone.
            fade.setTarget(0);
        } else if (fade.isSettled()) {
            w->hide();
        }
    }
}

// A part may stand in several slots but is listed once. release() relies on this list to see
// whether a part is still in use.
std::vector<IslandPart*> NotchHostingView::allParts() const
{
    std::vector<IslandPart*> parts;
    auto add = [&parts](const std::shared_ptr<IslandPart>& part) {
        if (part && std::find(parts.begin(), parts.end(), part.get()) == parts.end()) parts.push_back(part.get());
    };
    for (const auto& [pane, pp] : paneParts_) {
        add(pp.header);
        add(pp.body);
    }
    for (const auto& [content, part] : closedParts_) add(part);
    return parts;
}

std::vector<Gtk::Widget*> NotchHostingView::openWidgets() const
{
    std::vector<Gtk::Widget*> widgets;
    for (const auto& [pane, pp] : paneParts_) {
        for (const auto& part : {pp.header, pp.body}) {
            Gtk::Widget* w = part ? part->widget() : nullptr;
            if (w && std::find(widgets.begin(), widgets.end(), w) == widgets.end()) widgets.push_back(w);
        }
    }
    return widgets;
}

// A part's widget becomes the view's child, and its changes redraw the view.
void NotchHostingView::adopt(const std::shared_ptr<IslandPart>& part)
{
    // A part used in several slots is connected once; a second connection would handle each change
    // twice.
    if (!part || partChanged_.contains(part.get())) return;
    // The position is provisional; placeChildren() sets the real one when the part shows.
    if (Gtk::Widget* w = part->widget(); w && w->get_parent() != this) put(*w, 0, 0);
    // A part's change does not recompute the look. It can start or stop the one-second timer, wake
    // the frame callback and repaint.
    partChanged_[part.get()] = part->changed.connect([this] {
        updateSecondTimer();
        if (motionNeeded()) startTicking();
        queue_draw();
    });
}

// Drops a replaced part once nothing holds it here any more.
void NotchHostingView::release(const std::shared_ptr<IslandPart>& part)
{
    // The caller must have overwritten the slot already, or allParts() would still find the part
    // and nothing would be released.
    if (!part) return;
    const std::vector<IslandPart*> parts = allParts();
    if (std::find(parts.begin(), parts.end(), part.get()) != parts.end()) return;
    if (auto found = partChanged_.find(part.get()); found != partChanged_.end()) {
        found->second.disconnect();
        partChanged_.erase(found);
    }
    drawnOpenParts_.erase(part.get());
    if (Gtk::Widget* w = part->widget(); w && w->get_parent() == this) {
        // The fade is keyed by the widget's address, so it has to go with the widget: advance()
        // would otherwise use a pointer that may be dead.
        closedFades_.erase(w);
        remove(*w);
    }
}

void NotchHostingView::setPaneParts(IslandPane pane, std::shared_ptr<IslandPart> header,
                                    std::shared_ptr<IslandPart> body)
{
    // The copy keeps the old parts alive until they are released. Putting the same part back is
    // harmless: release() still finds it in a slot and adopt() finds it connected. Either part may
    // be null.
    PaneParts old = paneParts_[pane];
    paneParts_[pane] = {header, body};
    release(old.header);
    release(old.body);
    adopt(header);
    adopt(body);
    placeChildren();
    set_has_tooltip(drawsOpenPane());
    updateSecondTimer();
    queue_draw();
}

void NotchHostingView::setClosedPart(NotchRootView::ClosedContent content, std::shared_ptr<IslandPart> part)
{
    std::shared_ptr<IslandPart> old = closedParts_[content];
    closedParts_[content] = part;
    release(old);
    adopt(part);
    // A part put in while it shows starts settled, as if it had just appeared.
    const bool motion = showsMotion();
    if (motion && (!motionShown_ || old != part)) shownClosedPart()->settle();
    motionShown_ = motion;
    placeChildren();
    // A drawn fade belongs to the content, not to the part, so a drawn replacement carries on at
    // the opacity the old part had reached. A new widget starts its own fade from zero.
    updateDrawnFades();
    if (motionNeeded() || !closedFadesSettled()) startTicking();
    queue_draw();
}

// Takes view coordinates with y going down and returns whether the click was used. In a panel 400
// high, a click at y 10 is tested against interactiveRect at 390.
bool NotchHostingView::click(double x, double y)
{
    if (!current_ || !model_.layout()) {
        return false;
    }
    // Hit testing answers only inside the interactive rectangle (panel coordinates, y up).
    const double panelHeight = model_.layout()->windowFrame.height;
    if (!interactiveRect.contains({x, panelHeight - y})) {
        return false;
    }
    // The second test uses the outline as drawn now, with half a point to spare, so during an
    // animation a click counts only where the island already is.
    if (!drawnFrame().grown(0.5).contains({x, y})) {
        return false;
    }
    if (drawsOpenPane() && model_.state() == NotchState::open && clickOpenContent(x, y)) {
        return true;
    }
    // Reached when no open part took the click. A close or open request counts as used even if no
    // handler is set.
    switch (NotchRootView::clickAction(model_.state(), model_.pane())) {
    case NotchRootView::ClickAction::none: return false;
    case NotchRootView::ClickAction::requestClose:
        if (model_.requestClose) model_.requestClose();
        return true;
    case NotchRootView::ClickAction::requestOpen:
        if (model_.requestOpen) model_.requestOpen();
        return true;
    }
    return false;
}

// Offers the scroll to the header, then to the body, and stops at the first one that lies under
// the pointer and accepts it. Only a used scroll causes a repaint.
bool NotchHostingView::scroll(double x, double y, double dy)
{
    if (!current_ || model_.state() != NotchState::open || !drawsOpenPane()) return false;
    const PaneParts* parts = shownPaneParts();
    for (bool header : {true, false}) {
        const std::shared_ptr<IslandPart>& part = header ? parts->header : parts->body;
        if (!part || !drawnOpenParts_.contains(part.get())) continue;
        const IslandPart::Frame frame = openFrame(header);
        if (frame.rect.contains({x, y}) && part->scroll({x, y}, dy, frame)) {
            queue_draw();
            return true;
        }
    }
    return false;
}

// A soft shadow: the outline rendered to a mask, box-blurred three times (close to a Gaussian), painted
// in black below the island.
void NotchHostingView::drawShadow(cairo_t* cr, const NotchPath& path, double opacity)
{
    // The margin leaves room for the blur to spread. With a shadow radius of 20 it is 40, the box
    // radius is 10, and three passes reach 30 pixels outwards.
    const int margin = int(NotchRootView::shadowRadius) * 2;
    Rect frame = drawnFrame();
    // The top flare is added on both sides because it widens the outline beyond the frame.
    const int w = int(std::ceil(frame.width + 2 * (margin + current_->topFlare)));
    const int h = int(std::ceil(frame.height + 2 * margin));
    // An empty or oversized mask means no shadow; the limit holds the one-byte-per-pixel buffer to
    // about 64 MiB.
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) {
        return;
    }
    const double ox = frame.x - margin - current_->topFlare;
    const double oy = frame.y - margin;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* mc = cairo_create(mask);
    cairo_translate(mc, -ox, -oy);
    appendNotchPath(mc, path);
    cairo_set_source_rgba(mc, 0, 0, 0, 1);
    cairo_fill(mc);
    cairo_destroy(mc);
    // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards, or
    // it may work with stale contents.
    cairo_surface_flush(mask);

    unsigned char* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    const int radius = std::max(1, int(NotchRootView::shadowRadius / 2));
    // Results wait here until a row or column is done, because the running sum still has to
    // subtract original pixels that writing in place would have overwritten.
    std::vector<int> line(std::max(w, h));
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) { // horizontal
            unsigned char* row = data + y * stride;
            int sum = 0;
            for (int x = -radius; x <= radius; ++x) sum += row[std::clamp(x, 0, w - 1)];
            for (int x = 0; x < w; ++x) {
                line[x] = sum / (2 * radius + 1);
                // Slides the window by one pixel instead of summing it again. With radius 2, going
                // from x 3 to 4 adds pixel 6 and drops pixel 1; beyond the ends the edge pixel is
                // repeated.
                sum += row[std::min(x + radius + 1, w - 1)] - row[std::max(x - radius, 0)];
            }
            for (int x = 0; x < w; ++x) row[x] = static_cast<unsigned char>(line[x]);
        }
        for (int x = 0; x < w; ++x) { // vertical
            int sum = 0;
            // Columns step by the stride, not the width, since cairo may pad its rows.
            for (int y = -radius; y <= radius; ++y) sum += data[std::clamp(y, 0, h - 1) * stride + x];
            for (int y = 0; y < h; ++y) {
                line[y] = sum / (2 * radius + 1);
                sum += data[std::min(y + radius + 1, h - 1) * stride + x] - data[std::max(y - radius, 0) * stride + x];
            }
            for (int y = 0; y < h; ++y) data[y * stride + x] = static_cast<unsigned char>(line[y]);
        }
    }
    cairo_surface_mark_dirty(mask);
    cairo_save(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, opacity);
    cairo_mask_surface(cr, mask, ox, oy + NotchRootView::shadowOffsetY);
    cairo_restore(cr);
    cairo_surface_destroy(mask);
}

void NotchHostingView::drawClosedContent(cairo_t* cr, const Rect& island)
{
    if (!current_ || !model_.layout()) {
        return;
    }
    // The terminal's activity is a widget; everything else beside the notch is drawn by its part, what goes
    // under what comes.
    for (bool leaving : {true, false}) {
        for (const auto& [content, fade] : drawnFades_) {
            auto found = closedParts_.find(content);
            IslandPart* part = found == closedParts_.end() ? nullptr : found->second.get();
            const double opacity = std::clamp(fade.value(), 0.0, 1.0);
            // The first pass takes content whose fade heads for zero, the second the rest, so new
            // content is painted over what it replaces.
            if (!part || part->widget() || (fade.target() == 0) != leaving || opacity <= 0.001) continue;
            IslandPart::Frame frame = closedFrame(island, content);
            if (content == NotchRootView::ClosedContent::peek && !frame.peek) continue;
            frame.appearance = opacity;
            frame.leaving = leaving;
            cairo_save(cr);
            // The part is painted into a group and blended once, so overlapping shapes inside it
            // do not shine through each other halfway through a fade. frame.appearance only
            // informs the part; the fade itself is applied here.
            cairo_push_group(cr);
            part->draw(cr, frame);
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, opacity);
            cairo_restore(cr);
        }
    }
}

// The drawn parts of the open island's pane, fading with the open content.
void NotchHostingView::drawOpenContent(cairo_t* cr)
{
    const double opacity = std::clamp(contentOpacity_.value(), 0.0, 1.0);
    if (!model_.layout() || opacity <= 0.001) return;
    // Not null, because on_draw() comes here only after drawsOpenPane() said yes.
    const PaneParts* parts = shownPaneParts();

    cairo_save(cr);
    cairo_push_group(cr);
    // Rebuilt by each paint that gets this far, so clicks, scrolls and tooltips go to the parts
    // this paint put on screen.
    drawnOpenParts_.clear();
    for (bool header : {true, false}) {
        const std::shared_ptr<IslandPart>& part = header ? parts->header : parts->body;
        if (part && !part->widget()) {
            part->draw(cr, openFrame(header));
            drawnOpenParts_.insert(part.get());
        }
    }
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, opacity);
    cairo_restore(cr);
}

// The header takes a click before the body.
bool NotchHostingView::clickOpenContent(double x, double y)
{
    const PaneParts* parts = shownPaneParts();
    for (bool header : {true, false}) {
        const std::shared_ptr<IslandPart>& part = header ? parts->header : parts->body;
        // Unlike scroll(), this does not test the part's rectangle: the header is also offered
        // clicks that land in the body and must turn them down itself.
        if (part && drawnOpenParts_.contains(part.get()) && part->click({x, y}, openFrame(header))) return true;
    }
    return false;
}

bool NotchHostingView::on_draw(const Cairo::RefPtr<Cairo::Context>& context)
{
    cairo_t* cr = context->cobj();
    cairo_save(cr);
    // The source operator replaces the pixels; painting transparent black with the default
    // operator would leave the last frame in place.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    if (!current_) {
        return true;
    }
    const Rect island = drawnFrame();
    const NotchPath path = NotchShape{current_->topFlare, current_->bottomRadius, true}.path(island);
    // Without a compositor the translucent shadow cannot blend with what lies behind the window,
    // so it is left out.
    if (current_->shadowOpacity > 0.005 && get_screen()->is_composited()) {
        drawShadow(cr, path, current_->shadowOpacity);
    }
    cairo_save(cr);
    appendNotchPath(cr, path);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill(cr);
    if (current_->strokeOpacity > 0.001) {
        // cairo_fill() used up the path, so it is added again for the stroke, which straddles the
        // outline with half its width on either side.
        appendNotchPath(cr, path);
        cairo_set_source_rgba(cr, 1, 1, 1, current_->strokeOpacity);
        cairo_set_line_width(cr, NotchRootView::strokeWidth);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(cr, 10);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    cairo_save(cr);
    appendNotchPath(cr, path);
    // Open content is laid out at its final size, so this clip keeps drawn parts inside an outline
    // that is still growing.
    cairo_clip(cr);
    if (!current_->showsOpenContent) {
        drawClosedContent(cr, island);
    } else if (drawsOpenPane()) {
        drawOpenContent(cr);
    } else {
        // The pane has no self-drawn part, so entries from an earlier paint must not go on
        // receiving input.
        drawnOpenParts_.clear();
    }
    cairo_restore(cr);
    // The child widgets are painted last, above the drawn content, and after the restore, so the
    // outline clip does not apply to them.
    Gtk::Fixed::on_draw(context);
    return true;
}

} // namespace corvalune::app
