#pragma once
// The state the app window, its pages and the app shell share: which page the settings show, whether
// the onboarding is shown instead, and which steps it is limited to. One per window controller.

#include "Corvalune/base/Published.hpp"
#include "Corvalune/widgets/AppPage.hpp"

#include <optional>
#include <vector>

namespace corvalune::app {

class AppNavigation {
public:
    AppNavigation() = default;
    AppNavigation(const AppNavigation&) = delete;
    AppNavigation& operator=(const AppNavigation&) = delete;

    Published<AppPage> page{AppPage::home};
    Published<bool> isOnboarding{false};
    // None: the whole flow of the edition; a list limits the flow to those steps.
    Published<std::optional<std::vector<OnboardingStep>>> onboardingSteps{std::nullopt};
};

} // namespace corvalune::app
