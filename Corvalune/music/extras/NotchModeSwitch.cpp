/*
 * Draws the switch between music and terminal and handles its clicks, tooltips and movement. The
 * pane itself stays in the model and is asked for whenever it is needed; the widget keeps only the
 * pill's place and the press springs. A click goes from setPressed() on press to choose() on
 * release, which updates the preference and the model and then calls paneChanged() to send the
 * pill off. A single tick callback drives both the slide and the springs, and ends when all of
 * them rest.
 */
#include "Corvalune/music/extras/NotchModeSwitch.hpp"

#include "Corvalune/drawing/CairoDrawing.hpp"
#include "Corvalune/drawing/SymbolImage.hpp"

#include <gdkmm/frameclock.h>
#include <gtkmm/tooltip.h>

#include <algorithm>
#include <cmath>

namespace corvalune::app {

namespace {

constexpr Rgb onLabel{0, 0, 0, 1};
constexpr Rgb offLabel{1, 1, 1, 0.55};
constexpr double boldWeight = 1.6;

} // namespace

std::array<NotchModeSwitch::Segment, 2> NotchModeSwitch::segments(IslandPane pane)
{
    // Every pane other than the terminal counts as music here, so exactly one segment is on.
    const bool terminal = pane == IslandPane::terminal;
    std::array<Segment, 2> result{{
        {"music.note", "Music", IslandPane::player, !terminal, {}, padding},
        {"terminal", "Terminal", IslandPane::terminal, terminal, {}, padding + segmentWidth},
    }};
    for (auto& s : result) s.label = s.on ? onLabel : offLabel;
    return result;
}

std::optional<std::size_t> NotchModeSwitch::hit(double x, double y)
{
    // The segments span 1.5 to 27.5 and 27.5 to 53.5, with r = 7. The right edge is excluded, so x
    // = 27.5 belongs to the second alone.
    const double r = segmentHeight / 2;
    for (std::size_t i = 0; i < 2; ++i) {
        const double left = padding + static_cast<double>(i) * segmentWidth;
        const double top = padding;
        if (x < left || x >= left + segmentWidth || y < top || y >= top + segmentHeight) continue;
        // Outside the rounded ends of the segment's capsule counts as a miss.
        const double cx = std::clamp(x, left + r, left + segmentWidth - r);
        // Distance to the nearest point of the capsule's middle line. At (2, 2) that point is
        // (8.5, 8.5), so 6.5² + 6.5² = 84.5 exceeds 49 and the corner is a miss.
        const double dx = x - cx, dy = y - (top + r);
        if (dx * dx + dy * dy <= r * r) return i;
    }
    return std::nullopt;
}

NotchModeSwitch::Choice NotchModeSwitch::choice(IslandPane current, TerminalPreferences::HoverTarget target,
                                                IslandPane chosen)
{
    using HoverTarget = TerminalPreferences::HoverTarget;
    // Both fields start empty, meaning no change. From the terminal with hovering already on the
    // player, choosing music sets just the pane.
    Choice c;
    const HoverTarget wanted = chosen == IslandPane::terminal ? HoverTarget::terminal : HoverTarget::player;
    if (wanted != target) c.hoverTarget = wanted;
    // Only a switch between the terminal and the music side changes the pane: choosing music while the
    // lyrics or the timer show leaves them.
    if ((current == IslandPane::terminal) != (chosen == IslandPane::terminal)) c.pane = chosen;
    return c;
}

NotchModeSwitch::NotchModeSwitch(Model model, const Rgb& accent, TerminalPreferences& preferences)
    : model_(std::move(model)), accent_(accent), preferences_(preferences)
{
    set_name("notch-mode-switch");
    set_size_request(static_cast<int>(std::ceil(width())), static_cast<int>(std::ceil(height())));
    // A drawing area gets no button or crossing events unless it asks for them.
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::LEAVE_NOTIFY_MASK);
    set_has_tooltip(true);
    signal_query_tooltip().connect(sigc::mem_fun(*this, &NotchModeSwitch::queryTooltip));
    // Starts the pill in place, so the first showing has no slide.
    pillX_ = targetPillX();
}

NotchModeSwitch::~NotchModeSwitch()
{
    if (tickId_ && gobj()) remove_tick_callback(tickId_); // a widget GTK destroyed took it along
}

double NotchModeSwitch::targetPillX() const
{
    const IslandPane pane = model_.pane ? model_.pane() : IslandPane::terminal;
    for (const auto& s : segments(pane))
        if (s.on) return s.x;
    return padding;
}

void NotchModeSwitch::choose(IslandPane pane)
{
    // Both values are read before either is written, so the choice rests on the state at the
    // click.
    const IslandPane current = model_.pane ? model_.pane() : IslandPane::terminal;
    const Choice c = choice(current, preferences_.hoverTarget.get(), pane);
    if (c.hoverTarget) preferences_.hoverTarget = *c.hoverTarget;
    if (c.pane && model_.setPane) model_.setPane(*c.pane);
    // Needed even if the pane stays the same, and harmless if the model has already reported the
    // change.
    paneChanged();
}

void NotchModeSwitch::setAccent(const Rgb& accent)
{
    accent_ = accent;
    queue_draw();
}

void NotchModeSwitch::paneChanged()
{
    const double target = targetPillX();
    // Already there, so a redraw is enough; the tolerance absorbs rounding.
    if (std::abs(target - pillX_) < 1e-9) {
        queue_draw();
        return;
    }
    // Starting from where the pill is drawn now lets a change in the middle of a slide turn it
    // round without a jump.
    slideFrom_ = pillX_;
    slideStart_ = 0;
    // Ticks come from the frame clock, which an unrealized widget lacks, so the pill goes straight
    // to its place.
    if (!get_realized()) {
        pillX_ = target;
        return;
    }
    sliding_ = true;
    startTicking();
}

void NotchModeSwitch::startTicking()
{
    // A running callback serves the new movement too; a second one would step the springs twice a
    // frame.
    if (tickId_) return;
    lastFrame_ = 0;
    tickId_ = add_tick_callback(sigc::mem_fun(*this, &NotchModeSwitch::onTick));
}

// A pressed segment's label shrinks and dims on the press spring; released, it springs back.
void NotchModeSwitch::setPressed(std::optional<std::size_t> segment)
{
    pressed_ = segment;
    // An empty optional equals no index, so nullopt releases both springs.
    for (std::size_t i = 0; i < press_.size(); ++i) press_[i].setPressed(segment == i);
    if (!get_realized()) {
        for (auto& spring : press_) spring.settle();
        return;
    }
    startTicking();
    queue_draw();
}

// The pill eases out to its segment over the slide's time; the labels follow their press springs.
bool NotchModeSwitch::onTick(const Glib::RefPtr<Gdk::FrameClock>& clock)
{
    const gint64 now = clock->get_frame_time();
    // Frame times are in microseconds. The first tick has no predecessor and counts as a sixtieth
    // of a second.
    const double dt = lastFrame_ ? (now - lastFrame_) / 1e6 : 1.0 / 60;
    lastFrame_ = now;
    bool moving = false;
    for (auto& spring : press_) {
        spring.step(dt);
        moving = moving || !spring.isSettled();
    }
    if (sliding_) {
        // Zero marks a slide that has not had a tick yet: its time runs from the first frame, not
        // from the click.
        if (!slideStart_) slideStart_ = now;
        const double t = std::clamp((now - slideStart_) / (slideSeconds * 1e6), 0.0, 1.0);
        // Cubic ease-out: halfway through the time, 1 - 0.5³ = 0.875 of the way is done, so a pill
        // going from 1.5 to 27.5 is at 24.25.
        const double eased = 1 - std::pow(1 - t, 3);
        const double target = targetPillX();
        pillX_ = slideFrom_ + (target - slideFrom_) * eased;
        if (t >= 1) {
            pillX_ = target;
            sliding_ = false;
        }
    }
    queue_draw();
    if (moving || sliding_) return true;
    // Returning false removes the callback, so the id must be cleared for startTicking() to add a
    // new one and for the destructor not to remove a dead one.
    tickId_ = 0;
    return false;
}

bool NotchModeSwitch::on_draw(const Cairo::RefPtr<Cairo::Context>& context)
{
    cairo_t* cr = context->cobj();
    const double w = width(), h = height();
    roundedRect(cr, 0, 0, w, h, h / 2);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.08);
    cairo_fill(cr);
    roundedRect(cr, pillX_, padding, segmentWidth, segmentHeight, segmentHeight / 2);
    cairo_set_source_rgba(cr, accent_.red, accent_.green, accent_.blue, accent_.alpha);
    cairo_fill(cr);
    const IslandPane pane = model_.pane ? model_.pane() : IslandPane::terminal;
    const auto all = segments(pane);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Segment& s = all[i];
        // Pressed, the label shrinks and dims about its centre.
        const double scale = press_[i].scale();
        Rgb colour = s.label;
        colour.alpha *= std::clamp(press_[i].opacity(), 0.0, 1.0);
        cairo_save(cr);
        // With the origin at the segment's centre, the scale leaves the middle of the symbol where
        // it is.
        cairo_translate(cr, s.x + segmentWidth / 2, padding + segmentHeight / 2);
        cairo_scale(cr, scale, scale);
        SymbolImage::draw(cr, s.symbol, 0, 0, symbolSize, colour, boldWeight);
        cairo_restore(cr);
    }
    return true;
}

bool NotchModeSwitch::on_button_press_event(GdkEventButton* event)
{
    // GTK sends extra events of other types for double and triple clicks; only the plain press
    // counts.
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return false;
    setPressed(hit(event->x, event->y));
    return pressed_.has_value();
}

bool NotchModeSwitch::on_button_release_event(GdkEventButton* event)
{
    if (event->button != 1 || !pressed_) return false;
    // Copied first, because setPressed() empties pressed_.
    const std::size_t pressed = *pressed_;
    setPressed(std::nullopt);
    // Only a release on the segment that was pressed chooses it; one elsewhere, or off both,
    // cancels.
    if (hit(event->x, event->y) == pressed) {
        const IslandPane pane = model_.pane ? model_.pane() : IslandPane::terminal;
        choose(segments(pane)[pressed].chooses);
    }
    return true;
}

bool NotchModeSwitch::on_leave_notify_event(GdkEventCrossing*)
{
    // pressed_ is kept, so coming back to the segment before the release still chooses it.
    if (pressed_) queue_draw();
    return false;
}

bool NotchModeSwitch::queryTooltip(int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip)
{
    // A tooltip asked for by keyboard has no pointer position to look up.
    if (keyboard) return false;
    auto index = hit(x, y);
    if (!index) return false;
    const IslandPane pane = model_.pane ? model_.pane() : IslandPane::terminal;
    tooltip->set_text(segments(pane)[*index].tooltip);
    return true;
}

} // namespace corvalune::app
