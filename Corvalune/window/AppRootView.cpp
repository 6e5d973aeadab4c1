/*
 * Swaps the window's content according to the navigation's isOnboarding flag. The constructor, a
 * change of the flag and refresh all lead to rebuild, which makes a new view and hands it to the
 * switcher. Finishing the onboarding touches no view directly: it writes settings and navigation
 * state, and the flag's change does the rest.
 */
#include "Corvalune/window/AppRootView.hpp"

#include "Corvalune/window/AppNavigation.hpp"
#include "Corvalune/window/MainView.hpp"
#include "Corvalune/window/OnboardingView.hpp"
#include "Corvalune/window/WindowFrame.hpp"
#include "Corvalune/window/WindowServices.hpp"

namespace corvalune::app {

AppRootView::AppRootView(AppNavigation& navigation, WindowServices& services)
    : ViewSwitcher(Gtk::STACK_TRANSITION_TYPE_CROSSFADE, 250), navigation_(navigation), services_(services)
{
    set_size_request(WindowFrame::minimumWidth, WindowFrame::minimumHeight);
    navigation_.isOnboarding.changed().connect(sigc::hide(sigc::mem_fun(*this, &AppRootView::rebuild)));
    rebuild();
}

void AppRootView::rebuild()
{
    if (navigation_.isOnboarding.get()) {
        onboarding_ = Gtk::manage(new OnboardingView(navigation_.onboardingSteps.get(),
                                                     sigc::mem_fun(*this, &AppRootView::finishOnboarding), services_));
        show(onboarding_);
    } else {
        // Cleared before the switch, so onboarding() no longer offers the view being replaced.
        onboarding_ = nullptr;
        // Asked anew each time, as a battery may come or go, and only where the sidebar has a battery page:
        // the question is a call to the system bus.
        const bool battery = MainView::edition != Edition::terminal && services_.plugins.hasBattery();
        show(Gtk::manage(new MainView(navigation_, services_, battery)));
    }
}

void AppRootView::refresh()
{
    // Rebuilding during the onboarding would send the user back to its first step.
    if (!navigation_.isOnboarding.get()) rebuild();
}

void AppRootView::finishOnboarding() { finishOnboarding(navigation_, services_); }

void AppRootView::finishOnboarding(AppNavigation& navigation, WindowServices& services)
{
    services.preferences.defaults.set(Preferences::hasCompletedFirstRunKey, true);
    services.standardDefaults.set(terminalStepsShownKey, true);
    navigation.onboardingSteps = std::nullopt;
    navigation.page = AppPage::home;
    // Goes last: it triggers rebuild, which should find the page already set to Home.
    navigation.isOnboarding = false;
}

} // namespace corvalune::app
