#pragma once
// What the app window's pages and steps use of the rest of the app: the settings store, the login item,
// the plugged-in pages and steps, and the island's screen. The app passes the real ones; tests pass fakes.

#include "Corvalune/base/NotificationCenter.hpp"
#include "Corvalune/base/Preferences.hpp"
#include "Corvalune/base/UserDefaults.hpp"
#include "Corvalune/shell/NotchScreenMetrics.hpp"
#include "Corvalune/window/LoginItem.hpp"
#include "Corvalune/window/WindowPlugins.hpp"

#include <functional>
#include <optional>

namespace corvalune::app {

struct WindowServices {
    Preferences& preferences;
    // The standard settings store ("onboarding.terminalStepsShown", the window's frame).
    UserDefaults& standardDefaults;
    LoginItemService& loginItems;
    WindowPlugins& plugins;
    NotificationCenter& center;
    // The metrics of the screen the island would use now; none when there is no screen.
    std::function<std::optional<NotchScreenMetrics>()> notchMetrics;

    // The app's own.
    static WindowServices& standard();
};

} // namespace corvalune::app
