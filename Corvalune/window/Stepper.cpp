/*
 * Shows a number through a caller's formatter and turns button clicks into proposed values. A
 * click does not change the stored value: press() only emits the new one, and the label moves once
 * the owner answers with setValue(). As setValue() emits nothing, the owner can connect it to its
 * own change signal without a loop.
 */
#include "Corvalune/window/Stepper.hpp"

#include <atkmm/object.h>

#include <algorithm>

namespace corvalune::app {

Stepper::Stepper(double lower, double upper, double step, std::function<std::string(double)> label,
                 const std::string& name)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8), lower_(lower), upper_(upper), step_(step), text_(std::move(label)),
      buttons_(Gtk::ORIENTATION_HORIZONTAL), minus_("\u2212"), plus_("+")
{
    label_.set_xalign(1);
    label_.get_style_context()->add_class("cv-stepper-value");
    buttons_.get_style_context()->add_class("linked");
    buttons_.pack_start(minus_, Gtk::PACK_SHRINK);
    buttons_.pack_start(plus_, Gtk::PACK_SHRINK);
    pack_start(label_, Gtk::PACK_SHRINK);
    pack_start(buttons_, Gtk::PACK_SHRINK);
    minus_.get_accessible()->set_name(name + " decrement");
    plus_.get_accessible()->set_name(name + " increment");
    minus_.signal_clicked().connect([this] { press(-1); });
    plus_.signal_clicked().connect([this] { press(1); });
    // Calls the formatter at once, so `label` must hold a function by now.
    setValue(lower);
}

void Stepper::setValue(double value)
{
    value_ = value;
    label_.set_text(text_(value));
    minus_.set_sensitive(value > lower_);
    plus_.set_sensitive(value < upper_);
}

void Stepper::press(double direction)
{
    // Clamping also brings an outside value back in one click: with a range of 1 to 10 and a step
    // of 1, "−" at 15 proposes 10, not 14.
    const double next = std::clamp(value_ + direction * step_, lower_, upper_);
    if (next == value_) return;
    changed_.emit(next);
}

} // namespace corvalune::app
