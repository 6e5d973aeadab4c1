// The hot key on compositors that bind keys only in their own config: which line the log and the Terminal
// page give for each, and the general advice everywhere else.

#include "Corvalune/base/HotKeyBinding.hpp"
#include "Corvalune/window/TerminalHome.hpp"
#include "Corvalune/window/TerminalTexts.hpp"

#include <gtest/gtest.h>

namespace corvalune::app {
namespace {

TEST(CompositorKeyBinding, NamesTheLineForEachCompositor)
{
    struct Case {
        const char* desktop;
        bool swaySocket;
        const char* compositor;
        const char* line;
    };
    const Case cases[] = {
        {"sway", false, "sway", "bindsym ctrl+space exec corvalune-terminal --toggle"},
        {"", true, "sway", "bindsym ctrl+space exec corvalune-terminal --toggle"},
        {"Hyprland", false, "Hyprland", "bind = CTRL, space, exec, corvalune-terminal --toggle"},
        {"river", false, "river", "riverctl map normal Control Space spawn 'corvalune-terminal --toggle'"},
        {"KDE", false, "", ""},
        {"ubuntu:GNOME", false, "", ""},
        {"KDE", true, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        const CompositorKeyBinding binding = compositorKeyBinding(c.desktop, c.swaySocket);
        EXPECT_EQ(binding.compositor, c.compositor) << c.desktop;
        EXPECT_EQ(binding.line, c.line) << c.desktop;
    }
}

TEST(CompositorKeyBinding, TheTerminalPageGivesTheLineWhereThereIsOne)
{
    const std::string sway =
        TerminalTexts::hotKeyProblem(HotKeyBinding::unsupported, compositorKeyBinding("sway", true));
    EXPECT_NE(sway.find("sway\u2019s config: \u201Cbindsym ctrl+space exec corvalune-terminal --toggle\u201D"),
              std::string::npos)
        << sway;
    const std::string other = TerminalTexts::hotKeyProblem(HotKeyBinding::unsupported, {});
    EXPECT_NE(other.find("desktop\u2019s keyboard settings"), std::string::npos) << other;
    EXPECT_EQ(TerminalTexts::hotKeyProblem(HotKeyBinding::bound, compositorKeyBinding("sway", true)), "");
}

// A desktop whose shortcuts portal bound nothing (KDE Plasma when its BindShortcuts answers an empty list):
// the Terminal page and Home say the key does nothing, not that the desktop has no way to bind it.
TEST(CompositorKeyBinding, AKeyThePortalDidNotBindIsSaidToDoNothing)
{
    const std::string text = TerminalTexts::hotKeyProblem(HotKeyBinding::notBound, {});
    EXPECT_EQ(text.rfind("The desktop bound no key for this app, so Ctrl+Space does nothing yet.", 0), 0u) << text;
    EXPECT_NE(text.find("\u201CShow or hide the terminal\u201D"), std::string::npos) << text;
    EXPECT_EQ(text.find("lets no app"), std::string::npos) << text;
    EXPECT_EQ(TerminalHome::gettingAround(true, HotKeyBinding::notBound)[1].second, text);
}

} // namespace
} // namespace corvalune::app
