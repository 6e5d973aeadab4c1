/*
 * Ties the process-wide settings, login items, plugins and notification center into one set of
 * services, built on first use. The notch metrics go in as a function rather than a value, so each
 * call reads the preferences, screens and pointer again.
 */
#include "Corvalune/window/WindowServices.hpp"

#include "Corvalune/shell/GdkNotchScreens.hpp"
#include "Corvalune/shell/NotchDetector.hpp"

namespace corvalune::app {
namespace {

std::optional<NotchScreenMetrics> currentNotchMetrics()
{
    if (!Gdk::Display::get_default()) return std::nullopt;
    Preferences& preferences = Preferences::shared();
    GdkNotchScreens source;
    // Two separate enums share these names; any preference other than active becomes builtIn.
    auto mode =
        preferences.screenMode.get() == Preferences::ScreenMode::active ? ScreenMode::active : ScreenMode::builtIn;
    auto screen = NotchDetector::targetScreen(source.screens(), mode, source.pointerLocation());
    if (!screen) return std::nullopt;
    return NotchDetector::metrics(*screen, preferences.simulatedNotchWidth.get(),
                                  preferences.simulatedNotchHeight.get());
}

} // namespace

WindowServices& WindowServices::standard()
{
    // Held by reference in the services below, so it must live as long as they do; neither is ever
    // deleted.
    static SystemLoginItems* loginItems = new SystemLoginItems;
    static WindowServices* services = new WindowServices{Preferences::shared(),
                                                         UserDefaults::standard(),
                                                         *loginItems,
                                                         WindowPlugins::shared(),
                                                         NotificationCenter::defaultCenter(),
                                                         currentNotchMetrics};
    return *services;
}

} // namespace corvalune::app
