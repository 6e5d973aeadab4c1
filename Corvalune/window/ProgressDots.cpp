/*
 * Draws a row of capsules and slides the emphasis from one to another when the index changes.
 * set() records the new count and index and, where a move is to be animated, resets the clock and
 * adds a tick callback. The callback turns frame time into progress_, and on_draw() derives each
 * capsule's width from that. A change that is not animated sets progress_ to 1, the resting state.
 */
#include "Corvalune/window/ProgressDots.hpp"

#include "Corvalune/drawing/CairoDrawing.hpp"
#include "Corvalune/widgets/Brand.hpp"

#include <gtkmm/settings.h>

#include <cmath>

namespace corvalune::app {
namespace {

constexpr double duration = 0.2;

// Quadratic ease with both halves meeting at 0.5: 0.25 gives 0.125 and 0.75 gives 0.875, so the
// move starts and ends slowly.
double easeInOut(double t) { return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2; }

} // namespace

ProgressDots::ProgressDots()
{
    set_halign(Gtk::ALIGN_CENTER);
    set_valign(Gtk::ALIGN_CENTER);
}

ProgressDots::~ProgressDots()
{
    // The tick callback holds a raw pointer to this object, so it has to go before the object
    // does.
    if (tick_) gtk_widget_remove_tick_callback(GTK_WIDGET(gobj()), tick_);
}

// One wide capsule plus a dot and a gap for each of the others: 3 gives 22 + 2 × 14 = 50. Zero or
// less gives 0 rather than the width of a lone capsule.
double ProgressDots::rowWidth(int count)
{
    if (count <= 0) return 0;
    return currentWidth + (count - 1) * (dotSize + spacing);
}

void ProgressDots::set(int count, int index)
{
    // Compared with the old fields, so this must come before they are overwritten. A different
    // count is a new row with nothing to move from, and it appears at rest.
    const bool animate = count == count_ && index != index_ && count_ > 0;
    previous_ = animate ? index_ : index;
    count_ = count;
    index_ = index;
    set_size_request(static_cast<int>(std::ceil(rowWidth(count))), static_cast<int>(dotSize));
    auto settings = Gtk::Settings::get_default();
    const bool animations = !settings || settings->property_gtk_enable_animations().get_value();
    if (animate && animations) {
        progress_ = 0;
        // Zero means "not started": the first tick puts its own frame time here, so the move
        // begins with the first frame rather than with this call.
        start_ = 0;
        if (!tick_) tick_ = gtk_widget_add_tick_callback(GTK_WIDGET(gobj()), &ProgressDots::onTick, this, nullptr);
    } else {
        progress_ = 1;
    }
    queue_draw();
}

gboolean ProgressDots::onTick(GtkWidget*, GdkFrameClock* clock, gpointer data)
{
    auto* self = static_cast<ProgressDots*>(data);
    const gint64 now = gdk_frame_clock_get_frame_time(clock);
    if (!self->start_) self->start_ = now;
    // Frame time is in microseconds: 100000 after the start is 0.1 s, half of the duration, so
    // 0.5. The cap keeps a late frame from overshooting.
    self->progress_ = std::min(1.0, static_cast<double>(now - self->start_) / 1e6 / duration);
    self->queue_draw();
    if (self->progress_ >= 1) {
        // Returning G_SOURCE_REMOVE ends the callback; clearing the id lets the next set() add a
        // new one and keeps the destructor from removing a dead id.
        self->tick_ = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

bool ProgressDots::on_draw(const Cairo::RefPtr<Cairo::Context>& context)
{
    cairo_t* cr = context->cobj();
    const double t = easeInOut(progress_);
    auto fg = get_style_context()->get_color(get_state_flags());
    double x = (get_allocated_width() - rowWidth(count_)) / 2;
    const double y = (get_allocated_height() - dotSize) / 2;
    for (int i = 0; i < count_; ++i) {
        double width = dotSize;
        if (i == index_) width = dotSize + (currentWidth - dotSize) * t;
        // The old capsule loses what the new one gains, so the two widths add up to 29 and the row
        // keeps its length throughout. At rest both indices are equal, and without the second test
        // the current capsule would be drawn 7 wide.
        if (i == previous_ && previous_ != index_) width = currentWidth - (currentWidth - dotSize) * t;
        roundedRect(cr, x, y, width, dotSize, dotSize / 2);
        if (i == index_) {
            cairo_pattern_t* gradient = Brand::gradient(x, x + width);
            cairo_set_source(cr, gradient);
            cairo_fill(cr);
            cairo_pattern_destroy(gradient);
        } else {
            cairo_set_source_rgba(cr, fg.get_red(), fg.get_green(), fg.get_blue(), 0.25);
            cairo_fill(cr);
        }
        x += width + spacing;
    }
    return true;
}

} // namespace corvalune::app
