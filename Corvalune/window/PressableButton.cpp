/*
 * Scales and fades the button as it is pressed and let go: a state change sets the spring's
 * target, a tick callback steps it on each frame, and on_draw() paints with the spring's scale and
 * opacity. The callback stays only until the spring settles, so a button at rest asks for no
 * frames.
 */
#include "Corvalune/window/PressableButton.hpp"

#include <gtkmm/settings.h>

namespace corvalune::app {

PressableButton::PressableButton()
{
    set_relief(Gtk::RELIEF_NONE);
    get_style_context()->add_class("cv-pressable");
    signal_state_flags_changed().connect(sigc::hide(sigc::mem_fun(*this, &PressableButton::onStateFlagsChanged)));
}

PressableButton::~PressableButton()
{
    // The callback holds a bare pointer to this object, so it must not outlive it.
    if (tick_) gtk_widget_remove_tick_callback(GTK_WIDGET(gobj()), tick_);
}

bool PressableButton::animationsEnabled() const
{
    auto settings = Gtk::Settings::get_default();
    return !settings || settings->property_gtk_enable_animations().get_value();
}

void PressableButton::onStateFlagsChanged()
{
    const bool pressed = (get_state_flags() & Gtk::STATE_FLAG_ACTIVE) == Gtk::STATE_FLAG_ACTIVE;
    // Hover and focus changes arrive here too; only a change of the pressed state matters.
    if (pressed == spring_.isPressed()) return;
    spring_.setPressed(pressed);
    if (!animationsEnabled()) {
        spring_.settle();
        queue_draw();
        return;
    }
    if (!tick_) {
        lastFrame_ = 0;
        tick_ = gtk_widget_add_tick_callback(GTK_WIDGET(gobj()), &PressableButton::onTick, this, nullptr);
    }
}

gboolean PressableButton::onTick(GtkWidget*, GdkFrameClock* clock, gpointer data)
{
    auto* self = static_cast<PressableButton*>(data);
    const gint64 now = gdk_frame_clock_get_frame_time(clock);
    // The first tick has no earlier frame and only notes the time. After that, 16,667 microseconds
    // make a step of 0.016667 seconds.
    if (self->lastFrame_) self->spring_.step(static_cast<double>(now - self->lastFrame_) / 1e6);
    self->lastFrame_ = now;
    self->queue_draw();
    if (self->spring_.isSettled()) {
        // G_SOURCE_REMOVE ends the callback, and a kept id would stop the next press from starting
        // one.
        self->tick_ = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

bool PressableButton::on_draw(const Cairo::RefPtr<Cairo::Context>& cr)
{
    const double scale = spring_.scale();
    const double opacity = spring_.opacity();
    if (scale == 1 && opacity == 1) return Gtk::Button::on_draw(cr);
    const double cx = get_allocated_width() / 2.0, cy = get_allocated_height() / 2.0;
    cr->save();
    // Scales about the centre: at 0.9, the left edge of a button 100 wide moves to 5.
    cr->translate(cx, cy);
    cr->scale(scale, scale);
    cr->translate(-cx, -cy);
    // Drawn as a group, overlapping parts of the button fade as one.
    cr->push_group();
    Gtk::Button::on_draw(cr);
    cr->pop_group_to_source();
    cr->paint_with_alpha(opacity);
    cr->restore();
    return true;
}

} // namespace corvalune::app
