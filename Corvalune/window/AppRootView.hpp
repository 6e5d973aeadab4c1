#pragma once
// The window's content: the onboarding while the navigation says so, else the settings, cross-fading
// between them. Each entry into either builds it afresh, so the onboarding starts at its first step.

#include "Corvalune/window/ViewSwitcher.hpp"

namespace corvalune::app {

class AppNavigation;
class OnboardingView;
struct WindowServices;

class AppRootView : public ViewSwitcher {
public:
    static constexpr const char* terminalStepsShownKey = "onboarding.terminalStepsShown";

    AppRootView(AppNavigation& navigation, WindowServices& services);

    // Marks the onboarding done in the settings, then turns the window to the Home page.
    void finishOnboarding();
    static void finishOnboarding(AppNavigation& navigation, WindowServices& services);

    // The window is shown again: the settings are built afresh (the onboarding keeps its step).
    void refresh();

    // The onboarding on screen, or null while the settings show.
    OnboardingView* onboarding() const { return onboarding_; }

private:
    void rebuild();

    AppNavigation& navigation_;
    WindowServices& services_;
    OnboardingView* onboarding_ = nullptr;
};

} // namespace corvalune::app
