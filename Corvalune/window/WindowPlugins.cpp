/*
 * Looks up the builder registered for a page or step and runs it afresh on each request, keeping
 * nothing it made. A missing or empty builder gives a null widget, since calling an empty
 * std::function would throw.
 */
#include "Corvalune/window/WindowPlugins.hpp"

namespace corvalune::app {

WindowPlugins& WindowPlugins::shared()
{
    // Never deleted, so references to it stay valid even during static destruction at exit.
    static WindowPlugins* plugins = new WindowPlugins;
    return *plugins;
}

std::unique_ptr<Gtk::Widget> WindowPlugins::buildPage(AppPage page, AppNavigation& navigation) const
{
    auto found = pages_.find(page);
    if (found == pages_.end() || !found->second) return nullptr;
    return found->second(navigation);
}

std::unique_ptr<Gtk::Widget> WindowPlugins::buildStep(OnboardingStep step) const
{
    auto found = steps_.find(step);
    if (found == steps_.end() || !found->second) return nullptr;
    return found->second();
}

std::unique_ptr<Gtk::Widget> WindowPlugins::buildStylePicker(Published<VisualizerStyle>& selection,
                                                             const Rgb& tint) const
{
    return stylePicker_ ? stylePicker_(selection, tint) : nullptr;
}

} // namespace corvalune::app
