#pragma once
// The guided introduction: one step at a time in a centred column, and a footer with the way out or
// "Back" on the left, the button that moves on or finishes on the right (Return presses it, whatever has
// the focus) and one progress dot per step.

#include "Corvalune/widgets/AppPage.hpp"
#include "Corvalune/window/OnboardingModel.hpp"
#include "Corvalune/window/ProgressDots.hpp"
#include "Corvalune/window/ViewSwitcher.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/overlay.h>
#include <gtkmm/separator.h>

#include <functional>
#include <optional>
#include <vector>

namespace corvalune::app {

struct WindowServices;

class OnboardingView : public Gtk::Box {
public:
    using Step = OnboardingStep;

    OnboardingView(std::optional<std::vector<Step>> only, std::function<void()> onFinish, WindowServices& services);

    const OnboardingModel& model() const { return model_; }
    Gtk::Button& leftButton() { return left_; }
    Gtk::Button& rightButton() { return right_; }
    const ProgressDots& dots() const { return dots_; }

    // Return, keypad Enter and ISO Enter press the right-hand button; true when the key was one of them.
    bool handleKey(const GdkEventKey& event);

    // The view of a step (a new one on each call).
    Gtk::Widget* content(Step step);

private:
    void run(OnboardingModel::Action action);
    void showStep();
    void updateFooter();

    OnboardingModel model_;
    std::function<void()> onFinish_;
    WindowServices& services_;

    Gtk::Box stepColumn_;
    ViewSwitcher steps_;
    Gtk::Separator divider_;
    Gtk::Overlay footer_;
    Gtk::Box buttons_;
    Gtk::Button left_;
    Gtk::Button right_;
    ProgressDots dots_;
};

} // namespace corvalune::app
