/*
 * Builds the battery settings page and ties its controls to the preferences in both directions: a
 * change by the user writes the preference, and a change of the preference refreshes the control.
 * Handlers keep references to the preferences, which must therefore outlive the page. Without a
 * battery the same page is built, then disabled under a note.
 */
#include "Corvalune/music/extras/BatterySettings.hpp"

#include "Corvalune/widgets/PageHeader.hpp"

#include <cmath>
#include <cstdio>

namespace corvalune::app {

namespace {
// Fills the picker and also maps its ids back to modes, so a mode missing here could be neither
// shown nor chosen.
constexpr BatteryBorderMode modes[] = {BatteryBorderMode::off, BatteryBorderMode::pluggedIn, BatteryBorderMode::always};
} // namespace

std::string BatterySettings::thicknessLabel(double points)
{
    // Tenths by hand: printf would follow the user's decimal comma.
    const double clamped = thicknessRule().clamp(points);
    // Rounding before splitting lets the carry through: 1.96 gives 20 tenths and reads 2.0, where
    // the limits allow it.
    const long tenths = std::lround(clamped * 10);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " pt";
}

Rgb BatterySettings::borderColor(const std::string& hex)
{
    if (auto colour = colorFromHex(hex)) return *colour;
    // The default has to remain a text that colorFromHex() accepts, since its result is used
    // directly.
    return *colorFromHex(defaultColorHex);
}

std::string BatterySettings::title(BatteryBorderMode mode)
{
    switch (mode) {
    case BatteryBorderMode::off: return "Off";
    case BatteryBorderMode::pluggedIn: return "While plugged in";
    case BatteryBorderMode::always: return "Always";
    }
    return "";
}

BatterySettings::BatterySettings(Preferences& preferences, bool hasBattery)
{
    add(form_);
    form_.addHeader(Gtk::manage(new PageHeader(AppPage::battery)));
    Bindings& bindings = form_.bindings;

    auto& charging = form_.addSection("Charging", "Plug in, and the closed notch shows the charge level for a few "
                                                  "seconds.");
    charging.addRow("Show the battery when charging starts", bindings.boundSwitch(preferences.showChargingPeek));

    auto& border = form_.addSection("Battery border", "A line traces the notch, filled to the battery level. While "
                                                      "charging, a light runs along it. The colour is used by the "
                                                      "charging display too.");
    // The raw value is the entry's id, so titles can be reworded without touching the lookup
    // below.
    for (BatteryBorderMode mode : modes) modePicker_.append(std::string(rawValue(mode)), title(mode));
    modePicker_.get_accessible()->set_name("Show");
    auto& picker = bindings.add([this, &preferences] {
        modePicker_.set_active_id(std::string(rawValue(preferences.batteryBorderMode.get())));
    });
    picker.guard(modePicker_.signal_changed().connect([this, &preferences] {
        // An id that matches no mode, such as the empty one when nothing is selected, leaves the
        // preference as it is.
        for (BatteryBorderMode mode : modes)
            if (modePicker_.get_active_id().raw() == rawValue(mode)) preferences.batteryBorderMode = mode;
    }));
    picker.follow(preferences.batteryBorderMode);
    // Comes after the entries are appended, because set_active_id() can select only an id already
    // in the list.
    picker.sync();
    border.addRow("Show", &modePicker_);

    thicknessRow_ = border.addRow("Thickness", bindings.boundSlider(preferences.batteryBorderWidth, thicknessRule(),
                                                                    &BatterySettings::thicknessLabel, "Thickness"));
    auto enableThickness = [this, &preferences] {
        thicknessRow_->set_sensitive(preferences.batteryBorderMode.get() != BatteryBorderMode::off);
    };
    bindings.add(enableThickness).follow(preferences.batteryBorderMode);
    // The binding serves later changes; this call sets the row's first state.
    enableThickness();

    auto* colour = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
    reset_.set_relief(Gtk::RELIEF_NONE);
    reset_.get_style_context()->add_class("cv-link");
    colorWell_.set_use_alpha(false);
    colorWell_.set_title("Colour");
    colorWell_.get_accessible()->set_name("Colour");
    colour->pack_start(reset_, Gtk::PACK_SHRINK);
    colour->pack_start(colorWell_, Gtk::PACK_SHRINK);
    auto& well = bindings.add([this, &preferences] {
        const Rgb c = borderColor(preferences.batteryColorHex.get());
        Gdk::RGBA rgba;
        rgba.set_rgba(c.red, c.green, c.blue, 1);
        colorWell_.set_rgba(rgba);
        // Exactly the default text hides the button; the same green written otherwise still offers it.
        const bool custom = preferences.batteryColorHex.get() != defaultColorHex;
        // Needed because show_all() at the end of the constructor would otherwise bring the hidden
        // button back.
        reset_.set_no_show_all(!custom);
        if (custom)
            reset_.show();
        else
            reset_.hide();
    });
    well.guard(colorWell_.signal_color_set().connect([this, &preferences] {
        const Gdk::RGBA rgba = colorWell_.get_rgba();
        preferences.batteryColorHex = hexString(Rgb{rgba.get_red(), rgba.get_green(), rgba.get_blue(), 1});
    }));
    // Writes exactly the text the comparison above looks for, so the button disappears after a
    // reset.
    well.guard(reset_.signal_clicked().connect([&preferences] { preferences.batteryColorHex = defaultColorHex; }));
    well.follow(preferences.batteryColorHex);
    well.sync();
    border.addRow("Colour", colour);

    note_.set_text("This computer has no battery, so none of these apply.");
    note_.get_style_context()->add_class("dim-label");
    note_.get_style_context()->add_class("cv-callout");
    note_.set_valign(Gtk::ALIGN_START);
    note_.set_margin_top(8);
    note_.set_line_wrap(true);
    if (!hasBattery) {
        form_.column().set_sensitive(false);
        // The note lies over the form and outside its column, so it is not greyed out with the
        // controls.
        add_overlay(note_);
    }
    show_all();
}

} // namespace corvalune::app
