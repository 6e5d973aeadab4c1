#pragma once
// The onboarding container's state without widgets: which steps the flow has, the step on screen, and
// what the footer's buttons and dots show and do.

#include "Corvalune/widgets/AppPage.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvalune::app {

class OnboardingModel {
public:
    enum class Action { finish, back, forward };

    // `only` limits the flow to those steps. An empty list counts as no limit (the whole flow), and a
    // step listed twice is kept once, so the flow always has a way out.
    explicit OnboardingModel(std::optional<std::vector<OnboardingStep>> only);

    const std::optional<std::vector<OnboardingStep>>& only() const { return only_; }
    std::vector<OnboardingStep> steps() const;
    OnboardingStep step() const { return step_; }

    // Moves delta places within the steps; nothing when the target is outside them or the step is not
    // in them. True when the step changed.
    bool move(int delta);
    bool isFirst() const;
    bool isLastStep() const;

    std::string leftTitle() const;
    std::string rightTitle() const;
    Action leftAction() const;
    Action rightAction() const;
    int dotCount() const;
    int dotIndex() const;

private:
    std::optional<int> position() const;

    std::optional<std::vector<OnboardingStep>> only_;
    OnboardingStep step_;
};

} // namespace corvalune::app
