/*
 * Stores just the current step and the optional limit, and works out the rest on demand: the list,
 * the position in it, and from those the titles, actions and dots. After construction only move()
 * changes the step, so whoever shows the model must read titles and dots again when it returns
 * true.
 */
#include "Corvalune/window/OnboardingModel.hpp"

#include <algorithm>

namespace corvalune::app {
namespace {

std::optional<std::vector<OnboardingStep>> normalised(std::optional<std::vector<OnboardingStep>> only)
{
    if (!only || only->empty()) return std::nullopt;
    std::vector<OnboardingStep> unique;
    // The first occurrence keeps its place: phone, players, phone becomes phone, players.
    for (OnboardingStep step : *only)
        if (std::find(unique.begin(), unique.end(), step) == unique.end()) unique.push_back(step);
    return unique;
}

} // namespace

// step_ is initialised from only_, so only_ has to stay declared before it in the class.
OnboardingModel::OnboardingModel(std::optional<std::vector<OnboardingStep>> only)
    : only_(normalised(std::move(only))), step_(only_ ? only_->front() : OnboardingStep(OnboardingStep::welcome))
{}

std::vector<OnboardingStep> OnboardingModel::steps() const
{
    return only_ ? *only_ : OnboardingStep::flow(Edition::terminal, true);
}

std::optional<int> OnboardingModel::position() const
{
    auto all = steps();
    auto found = std::find(all.begin(), all.end(), step_);
    if (found == all.end()) return std::nullopt;
    return static_cast<int>(found - all.begin());
}

bool OnboardingModel::move(int delta)
{
    auto at = position();
    if (!at) return false;
    auto all = steps();
    const long target = static_cast<long>(*at) + delta;
    // From the first step, a delta of -1 gives target -1 and is refused.
    if (target < 0 || target >= static_cast<long>(all.size()) || target == *at) return false;
    step_ = all[static_cast<std::size_t>(target)];
    return true;
}

bool OnboardingModel::isFirst() const
{
    auto all = steps();
    return !all.empty() && all.front() == step_;
}

bool OnboardingModel::isLastStep() const
{
    auto all = steps();
    return !all.empty() && all.back() == step_;
}

std::string OnboardingModel::leftTitle() const
{
    if (isFirst()) return only_ ? "Not now" : "Skip setup";
    return "Back";
}

// A flow limited to one step is first and last at once: it shows "Not now" and "Done", and both
// finish.
std::string OnboardingModel::rightTitle() const
{
    if (!isLastStep()) return "Continue";
    return only_ ? "Done" : std::string("Start using ") + "Corvalune Terminal";
}

// Tests the same condition as leftTitle(), so label and action agree.
OnboardingModel::Action OnboardingModel::leftAction() const { return isFirst() ? Action::finish : Action::back; }

OnboardingModel::Action OnboardingModel::rightAction() const { return isLastStep() ? Action::finish : Action::forward; }

int OnboardingModel::dotCount() const { return static_cast<int>(steps().size()); }

int OnboardingModel::dotIndex() const { return position().value_or(0); }

} // namespace corvalune::app
