#pragma once
// A number with "−" and "+" beside it. The label always shows the stored value as it is, even outside
// the range; the buttons step from it, stay within the range and go insensitive at its ends. Setting the
// value from the program never reports a change.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <cstdint>
#include <functional>
#include <string>

namespace corvalune::app {

class Stepper : public Gtk::Box {
public:
    Stepper(double lower, double upper, double step, std::function<std::string(double)> label, const std::string& name);

    void setValue(double value);
    void setLines(std::int64_t value) { setValue(static_cast<double>(value)); }
    double value() const { return value_; }
    // A button was pressed: the new value.
    sigc::signal<void(double)>& signalChanged() { return changed_; }

    Gtk::Button& decrement() { return minus_; }
    Gtk::Button& increment() { return plus_; }
    Gtk::Label& valueLabel() { return label_; }

private:
    void press(double direction);

    double lower_, upper_, step_;
    double value_ = 0;
    std::function<std::string(double)> text_;
    Gtk::Label label_;
    Gtk::Box buttons_;
    Gtk::Button minus_;
    Gtk::Button plus_;
    sigc::signal<void(double)> changed_;
};

} // namespace corvalune::app
