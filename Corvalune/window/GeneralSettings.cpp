/*
 * Lays out the page and treats its controls in two ways. Most are bound straight to preferences,
 * but the login switch mirrors state held by the login-item service, so it has its own handler.
 * onLaunchAtLogin() asks the service for the change, and on failure showLoginItemState() later
 * reads the real state back into the switch.
 */
#include "Corvalune/window/GeneralSettings.hpp"

#include "Corvalune/widgets/PageHeader.hpp"
#include "Corvalune/window/WindowServices.hpp"

#include <glibmm/main.h>

namespace corvalune::app {

GeneralSettings::GeneralSettings(WindowServices& services) : services_(services)
{
    Preferences& preferences = services.preferences;
    addHeader(Gtk::manage(new PageHeader(AppPage::general)));

    auto& startup = addSection("Startup");
    const bool packaged = services.loginItems.isPackaged();
    launchAtLogin_ = Gtk::manage(new Gtk::Switch);
    // Set before the handler is connected, so filling in the current state does not register or
    // unregister anything.
    launchAtLogin_->set_active(loginItemState(services.loginItems));
    // An app that is not packaged shows the switch off and greyed out, with the note below giving
    // the reason.
    launchAtLogin_->set_sensitive(packaged);
    launchChanged_ = launchAtLogin_->property_active().signal_changed().connect(
        sigc::mem_fun(*this, &GeneralSettings::onLaunchAtLogin));
    startup.addRow(std::string("Launch ") + "Corvalune Terminal" + " at login", launchAtLogin_);
    if (!packaged) {
        auto* note = Gtk::manage(
            new Gtk::Label(std::string("Available once ") + "Corvalune Terminal" + " is installed to /usr/local."));
        note->set_xalign(0);
        note->set_line_wrap(true);
        note->get_style_context()->add_class("dim-label");
        startup.addWidgetRow(note);
    }

    auto& opening = addSection("Opening");
    opening.addRow("Expand when the pointer reaches the notch", bindings.boundSwitch(preferences.openOnHover));
    // Copied into the label function, which is still called after this constructor has returned.
    const SliderRule delay = openDelayRule();
    opening.addRow("Open delay", bindings.boundSlider(
                                     preferences.hoverOpenDelay, delay,
                                     [delay](double v) { return delay.secondsLabel(v); }, "Open delay"));
    opening.addRow("Haptic feedback", bindings.boundSwitch(preferences.hapticFeedback));

    auto& display = addSection("Display");
    auto* radios = bindings.boundRadios<Preferences::ScreenMode>(
        preferences.screenMode, {{Preferences::ScreenMode::builtIn, "Built-in display"},
                                 {Preferences::ScreenMode::active, "Display with cursor"}});
    display.addRow("Attach to", radios);
    radios->get_accessible()->set_name("Attach to");
}

void GeneralSettings::onLaunchAtLogin()
{
    // On success the switch already shows the right state and nothing more is needed.
    if (services_.loginItems.setEnabled(launchAtLogin_->get_active())) return;
    // Registering failed: show what the system really has, once the switch has finished its own change
    // (setting it back from inside its notification makes it emit again).
    Glib::signal_idle().connect_once(sigc::mem_fun(*this, &GeneralSettings::showLoginItemState));
}

void GeneralSettings::showLoginItemState()
{
    // Without the block, correcting the switch would call onLaunchAtLogin() and send a second
    // request to the service.
    launchChanged_.block();
    launchAtLogin_->set_active(loginItemState(services_.loginItems));
    launchChanged_.unblock();
}

} // namespace corvalune::app
