#pragma once
// The Battery page: the charging peek switch and the battery border's mode, thickness and colour. Every
// control writes its setting at once. On a computer without a battery the whole form is disabled under a
// note saying so.

#include "Corvalune/base/Preferences.hpp"
#include "Corvalune/drawing/Color.hpp"
#include "Corvalune/widgets/FormKit.hpp"

#include <gtkmm/button.h>
#include <gtkmm/colorbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/overlay.h>

#include <string>

namespace corvalune::app {

class BatterySettings : public Gtk::Overlay {
public:
    static constexpr const char* defaultColorHex = "#33DB66";

    // `hasBattery`: whether the power monitor reads a battery on this computer.
    BatterySettings(Preferences& preferences, bool hasBattery);

    static SliderRule thicknessRule() { return SliderRule{1, 5, 0.5}; }
    // "2.0 pt", whatever the user's locale.
    static std::string thicknessLabel(double points);
    // The well's colour for a stored text: the colour it names, else the default green.
    static Rgb borderColor(const std::string& hex);
    // "Off", "While plugged in", "Always".
    static std::string title(BatteryBorderMode mode);

    FormPage& form() { return form_; }
    Gtk::ComboBoxText& modePicker() { return modePicker_; }
    Gtk::ColorButton& colorWell() { return colorWell_; }
    Gtk::Button& resetButton() { return reset_; }
    Gtk::ListBoxRow* thicknessRow() { return thicknessRow_; }
    Gtk::Label& note() { return note_; }

private:
    FormPage form_;
    Gtk::ComboBoxText modePicker_;
    Gtk::Button reset_{"Reset"};
    Gtk::ColorButton colorWell_;
    Gtk::Label note_;
    Gtk::ListBoxRow* thicknessRow_ = nullptr;
};

} // namespace corvalune::app
