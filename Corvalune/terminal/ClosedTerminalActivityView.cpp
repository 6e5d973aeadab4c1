/*
 * Draws the row beside the closed notch and decides when it must be redrawn. Any change of the
 * observed status or of the blink preference leads to a redraw and to scheduleFrame(), which keeps
 * at most one one-shot timer in frame_; each timer redraws and arms the next. currentIndicator()
 * is worked out afresh from the status at each use, so drawing and timing follow the same rules.
 * Mapping starts the animation and unmapping stops it.
 */
#include "Corvalune/terminal/ClosedTerminalActivityView.hpp"

#include "Corvalune/drawing/SymbolImage.hpp"
#include "Corvalune/terminal/ActivityGlyphs.hpp"
#include "Corvalune/terminal/TerminalPreferences.hpp"
#include "Corvalune/terminal/TerminalTheme.hpp"

#include <glibmm/main.h>
#include <gtk/gtk.h>

#include <cmath>

namespace corvalune::app {

// The colour is parsed once, on first use, and its channels are scaled from 0–255 to 0–1 (0x5A is
// 90, about 0.35). If the text could not be parsed, the tint is white.
const Rgb& ClosedTerminalActivityView::tint()
{
    static const Rgb colour = [] {
        auto rgb = TerminalTheme::rgb("#5AF78E");
        return rgb ? Rgb{rgb->red / 255.0, rgb->green / 255.0, rgb->blue / 255.0, 1} : Rgb{1, 1, 1, 1};
    }();
    return colour;
}

// The system's orange has no platform colour here; this is its dark-appearance value.
const Rgb& ClosedTerminalActivityView::needsYouTint()
{
    static const Rgb colour{255 / 255.0, 159 / 255.0, 10 / 255.0, 1};
    return colour;
}

// The order of the tests is the priority: an agent in any state but `none` hides the shell's
// state, and unseen output hides a running program. The blinking cursor is what remains.
ClosedTerminalActivityView::Indicator ClosedTerminalActivityView::indicator(const AgentState& agent,
                                                                            const TerminalStatus::Activity& activity,
                                                                            bool needsAttention)
{
    using K = Indicator::Kind;
    switch (agent.kind()) {
    case AgentState::Case::needsYou: return {K::needsYou, "hand.raised.fill", 10, needsYouTint(), 1};
    case AgentState::Case::working: return {K::working, "sparkle", 10, tint(), 1};
    case AgentState::Case::idle: return {K::idle, "sparkle", 10, tint(), 0.7};
    case AgentState::Case::done: return {K::done, "checkmark.circle.fill", 12, tint(), 1};
    case AgentState::Case::none: break;
    }
    if (needsAttention) return {K::pulsingDot, "", 0, tint(), 1};
    if (activity.kind() == TerminalStatus::Activity::Case::running)
        return {K::running, activity.symbol(), 10, tint(), 1};
    return {K::blinkingCursor, "", 0, tint(), 1};
}

// With a notch of 200 and sides of 42 the row is 84 + 200 + 4 = 288 wide; the column centres lie
// at 2 + 21 = 23 and 2 + 42 + 200 + 21 = 265, each 23 from its end.
double ClosedTerminalActivityView::rowWidth(double notchWidth, double sideWidth)
{
    return 2 * sideWidth + notchWidth + 2 * endPadding;
}

double ClosedTerminalActivityView::glyphCentre(double sideWidth) { return endPadding + sideWidth / 2; }

double ClosedTerminalActivityView::indicatorCentre(double notchWidth, double sideWidth)
{
    return endPadding + sideWidth + notchWidth + sideWidth / 2;
}

// `status` is kept by reference and must outlive the view. A notch width of 0 means that it is
// derived from the allocation.
ClosedTerminalActivityView::ClosedTerminalActivityView(TerminalStatus& status, double notchWidth, double sideWidth)
    : status_(status), notchWidth_(notchWidth), sideWidth_(sideWidth)
{
    set_name("closed-terminal-activity");
    // The signals carry different types, so the lambda is generic; it ignores the value because
    // statusChanged() reads all three again.
    auto again = [this](const auto&) { statusChanged(); };
    observers_.push_back(status_.agent.changed().connect(again));
    observers_.push_back(status_.activity.changed().connect(again));
    observers_.push_back(status_.needsAttention.changed().connect(again));
    observers_.push_back(TerminalPreferences::shared().cursorBlink.changed().connect([this](bool) {
        // The restart comes before scheduleFrame(), which asks blink_ whether another frame is
        // due.
        restartBlink();
        queue_draw();
        scheduleFrame();
    }));
}

ClosedTerminalActivityView::~ClosedTerminalActivityView()
{
    // The timer and the observers hold a bare `this`, so they must be gone before the view is.
    frame_.disconnect();
    for (auto& c : observers_) c.disconnect();
}

double ClosedTerminalActivityView::effectiveNotchWidth() const
{
    if (notchWidth_ > 0) return notchWidth_;
    // The island's activity band is the notch plus two side columns.
    return std::max(0.0, get_allocated_width() - 2 * sideWidth_);
}

ClosedTerminalActivityView::Indicator ClosedTerminalActivityView::currentIndicator() const
{
    return indicator(status_.agent.get(), status_.activity.get(), status_.needsAttention.get());
}

// A pulse gets a new start time on every status change that leaves it showing, while the blink
// restarts only when the kind changes. A change within the same kind therefore does not prolong
// the cursor's blinking.
void ClosedTerminalActivityView::statusChanged()
{
    auto kind = currentIndicator().kind;
    if (kind == Indicator::Kind::pulsingDot || kind == Indicator::Kind::needsYou) pulseShownAt_ = referenceSeconds();
    if (kind != shownKind_) restartBlink();
    shownKind_ = kind;
    queue_draw();
    scheduleFrame();
}

void ClosedTerminalActivityView::on_map()
{
    // The base class marks the widget as mapped; before that scheduleFrame() would return without
    // arming a timer.
    Gtk::DrawingArea::on_map();
    pulseShownAt_ = referenceSeconds();
    shownKind_ = currentIndicator().kind;
    restartBlink();
    scheduleFrame();
}

// The defaults stand when there are no GTK settings. Both the desktop and the terminal preference
// must allow blinking; the timeout is in seconds, as `since` is.
void ClosedTerminalActivityView::restartBlink()
{
    gboolean desktopBlinks = TRUE;
    gint timeout = 10;
    if (GtkSettings* settings = gtk_settings_get_default())
        g_object_get(settings, "gtk-cursor-blink", &desktopBlinks, "gtk-cursor-blink-timeout", &timeout, nullptr);
    blink_.enabled = desktopBlinks && TerminalPreferences::shared().cursorBlink.get();
    blink_.timeout = timeout;
    blink_.since = referenceSeconds();
}

void ClosedTerminalActivityView::on_unmap()
{
    frame_.disconnect();
    Gtk::DrawingArea::on_unmap();
}

// Redraws only as often as the shown animation changes: smoothly while a mark fades or pulses, not at all
// between the cursor's blinks, and never once the cursor rests.
void ClosedTerminalActivityView::scheduleFrame()
{
    // Dropping the pending timer first keeps a burst of status changes from starting several
    // chains of frames.
    frame_.disconnect();
    if (!get_mapped()) return;
    double t = referenceSeconds();
    double wait = 1.0 / 30;
    switch (currentIndicator().kind) {
    case Indicator::Kind::blinkingCursor:
    case Indicator::Kind::idle: {
        auto next = blink_.nextFrame(t);
        // No next frame means that the cursor rests; the chain ends here until a status change, a
        // preference change or mapping starts it again.
        if (!next) return;
        wait = *next;
        break;
    }
    case Indicator::Kind::done: return; // nothing moves
    default: break;
    }
    // The wait is cut to whole milliseconds, so 1/30 s becomes 33. The lower bound of 1 keeps a
    // tiny wait from becoming a zero interval that would fire without pause.
    frame_ = Glib::signal_timeout().connect(
        [this] {
            queue_draw();
            scheduleFrame();
            // This timer ends here; scheduleFrame() has already stored its successor, if one is
            // due.
            return false;
        },
        static_cast<unsigned>(std::max(1.0, wait * 1000)));
}

bool ClosedTerminalActivityView::on_draw(const Cairo::RefPtr<Cairo::Context>& context)
{
    cairo_t* cr = context->cobj();
    const double notch = effectiveNotchWidth();
    const double width = rowWidth(notch, sideWidth_);
    const double x0 = (get_allocated_width() - width) / 2;
    const double cy = get_allocated_height() / 2.0;
    const double t = referenceSeconds();

    PromptGlyph::draw(cr, x0 + glyphCentre(sideWidth_), cy, glyphSize, tint());

    Indicator ind = currentIndicator();
    const double cx = x0 + indicatorCentre(notch, sideWidth_);
    Rgb symbolColour = ind.colour;
    // Only the symbol is dimmed; the mark beside it is drawn with the undimmed `ind.colour`.
    symbolColour.alpha *= ind.symbolOpacity;
    // `drawMark` receives the centre of the mark. For a symbol of 10 and a mark of, say, 8 the
    // total is 21: the symbol is centred at cx - 5.5 and the mark at cx + 6.5.
    auto withMark = [&](double markWidth, auto drawMark) {
        // A row of the symbol and the mark, 3 points apart, centred in the column.
        double total = ind.symbolSize + 3 + markWidth;
        double left = cx - total / 2;
        SymbolImage::draw(cr, ind.symbol, left + ind.symbolSize / 2, cy, ind.symbolSize, symbolColour);
        drawMark(left + ind.symbolSize + 3 + markWidth / 2);
    };
    switch (ind.kind) {
    case Indicator::Kind::needsYou:
        withMark(PulsingDot::side, [&](double x) { PulsingDot::draw(cr, x, cy, ind.colour, t, pulseShownAt_); });
        break;
    case Indicator::Kind::working:
    case Indicator::Kind::running:
        withMark(WorkingDots::width, [&](double x) { WorkingDots::draw(cr, x, cy, ind.colour, t); });
        break;
    case Indicator::Kind::idle:
        withMark(BlinkingCursor::width,
                 [&](double x) { BlinkingCursor::draw(cr, x, cy, ind.colour, blink_.opacity(t)); });
        break;
    case Indicator::Kind::done: SymbolImage::draw(cr, ind.symbol, cx, cy, ind.symbolSize, ind.colour); break;
    case Indicator::Kind::pulsingDot: PulsingDot::draw(cr, cx, cy, ind.colour, t, pulseShownAt_); break;
    case Indicator::Kind::blinkingCursor: BlinkingCursor::draw(cr, cx, cy, ind.colour, blink_.opacity(t)); break;
    }
    return true;
}

} // namespace corvalune::app
