#pragma once
// The Appearance page: the island's tint, what the closed island shows, the open island's corner radius
// and the size of the island drawn on displays without a notch.

#include "Corvalune/drawing/Color.hpp"
#include "Corvalune/shell/NotchScreenMetrics.hpp"
#include "Corvalune/widgets/FormKit.hpp"

#include <gtkmm/colorbutton.h>

#include <optional>
#include <string>

namespace corvalune::app {

struct WindowServices;

class AppearanceSettings : public FormPage {
public:
    explicit AppearanceSettings(WindowServices& services, bool hasMusic = false);
    ~AppearanceSettings() override;

    static SliderRule cornerRadiusRule() { return SliderRule{8, 28, 1}; }
    static SliderRule widthRule() { return SliderRule{100, 400, 5}; }
    static SliderRule heightRule() { return SliderRule{22, 48, 1}; }
    // The simulated notch's size in force for a stored one: the sliders' upper ends hold, but a smaller
    // stored size (from an older version or an edited file) is drawn as stored down to the smallest notch
    // the island draws, not raised to the sliders' lower ends. Not a number gives that smallest size.
    static double simulatedWidthInForce(double stored);
    static double simulatedHeightInForce(double stored);

    // The tint colour shown for a stored text: the colour it names, or the accent fallback.
    static Rgb tintFromHex(const std::string& text);
    // The Simulated notch footer for the island's screen (none: no screen).
    static std::string simulatedNotchFooter(const std::optional<NotchScreenMetrics>& metrics);

    Gtk::ColorButton& tintWell() { return tintWell_; }

private:
    void updateFooter();

    WindowServices& services_;
    Gtk::ColorButton tintWell_;
    Gtk::ListBoxRow* tintRow_ = nullptr;
    FormSection* simulated_ = nullptr;
    sigc::connection preferencesChanged_;
};

} // namespace corvalune::app
