#pragma once
// The seam through which higher layers put their views into the app window: the Home card and the
// Terminal page, the music side's pages and the Appearance page's style picker, and the terminal, phone
// and music onboarding steps. The app's composition registers a builder
// for each at start-up, before the window is first presented. The window calls a builder every time the
// page or step is shown (each showing gets a fresh view) and takes ownership of the widget it returns.
// A page or step without a builder shows an empty area; its place in the sidebar and in the flow stays.
// Main thread only.

#include "Corvalune/base/Preferences.hpp"
#include "Corvalune/base/Published.hpp"
#include "Corvalune/widgets/AppPage.hpp"

#include <gtkmm/widget.h>

#include <functional>
#include <map>
#include <memory>

namespace corvalune::app {

class AppNavigation;

class WindowPlugins {
public:
    // Builds a page's detail view; the navigation is the window's (the Home card's button sets its page).
    using PageBuilder = std::function<std::unique_ptr<Gtk::Widget>(AppNavigation& navigation)>;
    // Builds an onboarding step's view (the area above the footer; the footer belongs to the window).
    using StepBuilder = std::function<std::unique_ptr<Gtk::Widget>()>;
    // Builds the visualizer style picker of the Appearance page's music variant, bound to the setting and tinted.
    using StylePickerBuilder =
        std::function<std::unique_ptr<Gtk::Widget>(Published<VisualizerStyle>& selection, const Rgb& tint)>;

    // The instance the app window uses.
    static WindowPlugins& shared();

    void setPageBuilder(AppPage page, PageBuilder builder) { pages_[page] = std::move(builder); }
    void setStepBuilder(OnboardingStep step, StepBuilder builder) { steps_[step] = std::move(builder); }
    void setStylePickerBuilder(StylePickerBuilder builder) { stylePicker_ = std::move(builder); }
    // Answers whether this computer has a battery (asked each time a window needs to know).
    void setBatteryProbe(std::function<bool()> probe) { batteryProbe_ = std::move(probe); }

    // A new view, or none when nothing is registered (or the builder gave none).
    std::unique_ptr<Gtk::Widget> buildPage(AppPage page, AppNavigation& navigation) const;
    std::unique_ptr<Gtk::Widget> buildStep(OnboardingStep step) const;
    std::unique_ptr<Gtk::Widget> buildStylePicker(Published<VisualizerStyle>& selection, const Rgb& tint) const;
    // False when nothing can tell.
    bool hasBattery() const { return batteryProbe_ && batteryProbe_(); }

private:
    std::map<AppPage::Value, PageBuilder> pages_;
    std::map<OnboardingStep::Value, StepBuilder> steps_;
    StylePickerBuilder stylePicker_;
    std::function<bool()> batteryProbe_;
};

} // namespace corvalune::app
