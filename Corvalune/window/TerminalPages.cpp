/*
 * Registers one builder per page or onboarding step with the window's plugin table. Nothing is
 * built here: each lambda makes a new widget when called and hands its ownership to the caller.
 * The views are short-lived, but those given preferences, remote access or status get the shared
 * objects, so their settings outlast them.
 */
#include "Corvalune/window/TerminalPages.hpp"

#include "Corvalune/window/PhoneStep.hpp"
#include "Corvalune/window/TerminalHome.hpp"
#include "Corvalune/window/TerminalSettings.hpp"
#include "Corvalune/window/TerminalStep.hpp"
#include "Corvalune/window/WindowPlugins.hpp"

namespace corvalune::app {

void registerTerminalPages(WindowPlugins& plugins)
{
    plugins.setPageBuilder(AppPage::home, [](AppNavigation& navigation) -> std::unique_ptr<Gtk::Widget> {
        return std::make_unique<TerminalHome>(navigation, TerminalPreferences::shared(), TerminalStatus::shared());
    });
    plugins.setPageBuilder(AppPage::terminal, [](AppNavigation&) -> std::unique_ptr<Gtk::Widget> {
        // Only the phone part is filled in; an empty home directory and a missing font lister get
        // their defaults in the TerminalSettings constructor.
        TerminalSettings::Options options;
        options.phone.hasTailnet = PhoneSettingsSection::buildHasTailnet();
        return std::make_unique<TerminalSettings>(TerminalPreferences::shared(), RemoteAccess::shared(), options);
    });
    plugins.setStepBuilder(OnboardingStep::terminal,
                           []() -> std::unique_ptr<Gtk::Widget> { return std::make_unique<TerminalStep>(); });
    plugins.setStepBuilder(OnboardingStep::phone, []() -> std::unique_ptr<Gtk::Widget> {
        return std::make_unique<PhoneStep>(TerminalPreferences::shared(), RemoteAccess::shared(),
                                           PhoneSettingsSection::buildHasTailnet());
    });
}

} // namespace corvalune::app
