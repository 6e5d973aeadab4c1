#include "Corvalune/base/HotKeyBinding.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace corvalune::app {

Published<HotKeyBinding>& hotKeyBinding()
{
    static auto* state = new Published<HotKeyBinding>(HotKeyBinding::off);
    return *state;
}

CompositorKeyBinding compositorKeyBinding(const std::string& desktop, bool swaySocket)
{
    std::string lower = desktop;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto names = [&lower](const char* name) { return lower.find(name) != std::string::npos; };
    if (names("sway") || (lower.empty() && swaySocket))
        return {"sway", "bindsym ctrl+space exec corvalune-terminal --toggle"};
    if (names("hyprland")) return {"Hyprland", "bind = CTRL, space, exec, corvalune-terminal --toggle"};
    if (names("river")) return {"river", "riverctl map normal Control Space spawn 'corvalune-terminal --toggle'"};
    return {};
}

CompositorKeyBinding compositorKeyBinding()
{
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const char* sway = std::getenv("SWAYSOCK");
    return compositorKeyBinding(desktop ? desktop : "", sway && *sway);
}

} // namespace corvalune::app
