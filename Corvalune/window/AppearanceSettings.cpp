/*
 * Builds the page section by section and binds its controls to preferences, so a choice is stored
 * without a save step. The tint is the linked part: accentMode decides whether the colour row
 * shows, and with customAccentHex it decides the tint of the style picker. The hasMusic flag
 * selects the wording and which sections exist. The simulated notch footer is refreshed on every
 * preferences change through an observer that the destructor disconnects.
 */
#include "Corvalune/window/AppearanceSettings.hpp"

#include "Corvalune/base/AppAccentColor.hpp"
#include "Corvalune/shell/NotchDetector.hpp"
#include "Corvalune/widgets/Brand.hpp"
#include "Corvalune/widgets/PageHeader.hpp"
#include "Corvalune/window/WindowServices.hpp"

namespace corvalune::app {

Rgb AppearanceSettings::tintFromHex(const std::string& text)
{
    // A text that names no colour yields the fallback, so callers need no error path.
    return colorFromHex(text).value_or(AppAccentColor::fallback);
}

double AppearanceSettings::simulatedWidthInForce(double stored)
{
    // Only the lower bound differs from the slider's: a stored 500 still comes down to 400, while
    // 100 is not the floor here.
    return SliderRule{NotchDetector::smallestSimulatedWidth, widthRule().upper, widthRule().step}.clamp(stored);
}

double AppearanceSettings::simulatedHeightInForce(double stored)
{
    return SliderRule{NotchDetector::smallestSimulatedHeight, heightRule().upper, heightRule().step}.clamp(stored);
}

std::string AppearanceSettings::simulatedNotchFooter(const std::optional<NotchScreenMetrics>& metrics)
{
    // Without metrics the second text is used, the same as for a display without a notch.
    if (metrics && metrics->hasPhysicalNotch)
        return "This display has a real notch, so these are unused. They apply on external and older displays.";
    return std::string("This display has no notch, so ") + "Corvalune Terminal" + " draws one of its own at this size.";
}

AppearanceSettings::AppearanceSettings(WindowServices& services, bool hasMusic) : services_(services)
{
    Preferences& preferences = services.preferences;
    addHeader(Gtk::manage(new PageHeader(AppPage::appearance)));

    auto& colour = addSection("Colour");
    auto* tint = bindings.boundRadios<AccentMode>(
        preferences.accentMode,
        {{AccentMode::artwork, hasMusic ? "Match what is playing" : "Default"}, {AccentMode::custom, "Custom colour"}});
    colour.addRow("Darev tint", tint);
    tint->get_accessible()->set_name("Darev tint");

    // The stored hex is always written with alpha 1, so the button offers no transparency.
    tintWell_.set_use_alpha(false);
    tintWell_.set_title("Tint colour");
    // One binding works both ways: this part loads the stored hex into the button, and the guarded
    // handler below writes the user's pick back as hex.
    auto& well = bindings.add([this, &preferences] {
        const Rgb c = tintFromHex(preferences.customAccentHex.get());
        Gdk::RGBA rgba;
        rgba.set_rgba(c.red, c.green, c.blue, 1);
        tintWell_.set_rgba(rgba);
    });
    well.guard(tintWell_.signal_color_set().connect([this, &preferences] {
        const Gdk::RGBA rgba = tintWell_.get_rgba();
        preferences.customAccentHex = hexString(Rgb{rgba.get_red(), rgba.get_green(), rgba.get_blue(), 1});
    }));
    well.follow(preferences.customAccentHex);
    well.sync();
    tintRow_ = colour.addRow("Tint colour", &tintWell_);
    auto showWell = [this, &preferences, hasMusic, section = &colour] {
        const bool custom = preferences.accentMode.get() == AccentMode::custom;
        // GTK skips a widget with this flag in show_all(), so a hidden row stays hidden when the
        // whole page is shown. It must be cleared before the show_all() below, which would
        // otherwise do nothing.
        tintRow_->set_no_show_all(!custom);
        if (custom)
            tintRow_->show_all();
        else
            tintRow_->hide();
        // The artwork explanation appears only with music and without a custom colour; an empty
        // text replaces it in the other cases.
        section->setFooter(hasMusic && !custom ? "The notch takes its colour from the current artwork \u2014 or, "
                                                 "when a player supplies none, from that app's icon."
                                               : "");
    };
    bindings.add(showWell).follow(preferences.accentMode);
    showWell();

    // Both branches bind showClosedActivity; only the label differs, so the setting carries over
    // between them.
    if (!hasMusic) {
        auto& closed =
            addSection("Closed notch", "The closed notch shows whether a tab is busy, and what Claude Code is doing.");
        closed.addRow("Show the terminal's status", bindings.boundSwitch(preferences.showClosedActivity));
    } else {
        auto& beat = addSection("Beat animation", "Plays beside the album art while music plays. It shows that "
                                                  "something is playing rather than measuring the sound.");
        // A fixed box keeps the row in place while the picker inside it is replaced.
        auto* holder = Gtk::manage(new Gtk::Box);
        beat.addWidgetRow(holder);
        // The picker takes its tint when built, so a change of tint builds it anew.
        auto& picker = bindings.add([this, &preferences, holder] {
            // get_children() returns a separate list, so removing from the box while looping is
            // fine.
            for (Gtk::Widget* old : holder->get_children()) holder->remove(*old);
            // In artwork mode the picker is tinted with the brand pink, not with a colour taken
            // from the artwork.
            const Rgb tint = preferences.accentMode.get() == AccentMode::custom
                                 ? tintFromHex(preferences.customAccentHex.get())
                                 : Brand::pink();
            // With no picker built, the box simply stays empty.
            if (auto built = services_.plugins.buildStylePicker(preferences.visualizerStyle, tint)) {
                // Ownership passes from the unique_ptr to the box, which drops the picker when a
                // rebuild removes it.
                Gtk::Widget* widget = Gtk::manage(built.release());
                widget->set_hexpand(true);
                holder->pack_start(*widget, Gtk::PACK_EXPAND_WIDGET);
                widget->show_all();
            }
        });
        picker.follow(preferences.accentMode);
        picker.follow(preferences.customAccentHex);
        picker.sync();
        auto& closed = addSection("Closed notch", "When the song changes, the closed notch grows for a few seconds to "
                                                  "show its title, then shrinks back.");
        closed.addRow("Show album art and beat animation", bindings.boundSwitch(preferences.showClosedActivity));
        closed.addRow("Show the song when it changes", bindings.boundSwitch(preferences.showSongChangePeek));
    }

    auto points = [](SliderRule rule) { return [rule](double v) { return rule.pointsLabel(v); }; };
    auto& open = addSection("Open notch");
    open.addRow("Corner radius", bindings.boundSlider(preferences.panelCornerRadius, cornerRadiusRule(),
                                                      points(cornerRadiusRule()), "Corner radius"));

    auto& simulated = addSection("Simulated notch");
    // The labels tell the size the island draws, also for a stored size below the slider's range.
    auto inForce = [](double (*size)(double)) {
        // The slider's own rule is not used for this label: size(v) has already bounded the value,
        // and the wide range only formats it.
        return [size](double v) { return SliderRule{0, 1e6, 1}.pointsLabel(size(v)); };
    };
    simulated.addRow("Width", bindings.boundSlider(preferences.simulatedNotchWidth, widthRule(),
                                                   inForce(simulatedWidthInForce), "Width"));
    simulated.addRow("Height", bindings.boundSlider(preferences.simulatedNotchHeight, heightRule(),
                                                    inForce(simulatedHeightInForce), "Height"));
    // Must be set before updateFooter(), which dereferences it.
    simulated_ = &simulated;
    updateFooter();
    // The island's screen may change with any setting (the display it attaches to, the notch size).
    preferencesChanged_ = services.center.observe(Preferences::didChangeNotification,
                                                  sigc::mem_fun(*this, &AppearanceSettings::updateFooter));
}

// The observer calls into this page, while the centre it is registered with is reached through
// services, which the page does not own.
AppearanceSettings::~AppearanceSettings() { preferencesChanged_.disconnect(); }

void AppearanceSettings::updateFooter()
{
    // notchMetrics is an optional callback; left empty, it counts as having no screen.
    simulated_->setFooter(simulatedNotchFooter(services_.notchMetrics ? services_.notchMetrics() : std::nullopt));
}

} // namespace corvalune::app
