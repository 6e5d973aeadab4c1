#pragma once
// The pages of the app window and the onboarding steps, with the rules that pick the sidebar's pages and
// the steps of the first-run flow. Pure values: no widget is involved.

#include "Corvalune/drawing/Color.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvalune::app {

// The product edition a build is made for; the app is built as `terminal` (MainView::edition).
enum class Edition { terminal, music, allInOne };

class AppPage {
public:
    enum Value { home, sleepTimer, general, appearance, battery, media, lyrics, terminal, about };

    constexpr AppPage(Value value = home) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The raw value, which is also the page's id.
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string title() const;
    std::string symbol() const;
    std::string summary() const;
    Rgb tint() const;

    static const std::array<AppPage, 9>& allCases();
    // Exact raw values only.
    static std::optional<AppPage> fromRaw(std::string_view raw);

    // The sidebar's sections, top to bottom.
    static std::vector<std::vector<AppPage>> sidebar(Edition edition, bool hasBattery, bool hasTerminal);

private:
    Value value_;
};

class OnboardingStep {
public:
    enum Value { welcome = 0, players = 1, browser = 2, howItWorks = 3, terminal = 4, phone = 5 };

    constexpr OnboardingStep(Value value = welcome) : value_(value) {}
    constexpr operator Value() const { return value_; }

    int rawValue() const { return static_cast<int>(value_); }
    static const std::array<OnboardingStep, 6>& allCases();
    static std::optional<OnboardingStep> fromRaw(int raw);

    // The steps of the whole onboarding flow of an edition.
    static std::vector<OnboardingStep> flow(Edition edition, bool hasTerminal);

private:
    Value value_;
};

// The short flow shown to users who finished onboarding before the terminal steps existed.
struct WhatsNew {
    static const std::vector<OnboardingStep>& steps();
};

} // namespace corvalune::app
