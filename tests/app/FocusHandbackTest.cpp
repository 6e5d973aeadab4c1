// The keyboard after the island closes, with another client's window (a probe that reports the keys it
// receives) holding it before: with and without a window manager, closing by Ctrl+Space and by the
// pointer leaving, the keys typed at once afterwards reach the probe and never the hidden shell, whose
// text is read back to show it.

#include "AppTerminalFixture.hpp"

namespace corvalune::test {
namespace {

class FocusHandbackTest : public AppTerminalFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        withWindowManager = GetParam();
        AppTerminalFixture::SetUp();
        if (HasFatalFailure()) return;
        probe =
            std::make_unique<ChildProcess>(std::vector<std::string>{CORVALUNE_FOCUS_PROBE}, test::appEnvironment(root));
        ASSERT_TRUE(probe->waitFor("focus in")) << probe->output();
        const auto at = probe->output().find("window ");
        ASSERT_NE(at, std::string::npos);
        probeWindow = std::stoul(probe->output().substr(at + 7));
    }

    void TearDown() override
    {
        if (HasFailure() && probe) {
            probe->pump(0);
            std::cerr << "---- probe\n" << probe->output();
        }
        probe.reset();
        AppTerminalFixture::TearDown();
    }

    // What the probe received as text, in order.
    std::string probeText()
    {
        probe->pump(0);
        std::string text;
        std::istringstream in(probe->output());
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("text ", 0) == 0) text += line.substr(5);
        return text;
    }

    bool waitProbeText(const std::string& want)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (probeText().find(want) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= end) return false;
            probe->pump(100);
        }
        return true;
    }

    unsigned long focusWindow() { return std::strtoul(capture("xdotool getwindowfocus").c_str(), nullptr, 10); }

    // The shell of the current tab never saw `typed`: after a marker command's output shows, the shell's
    // lines hold neither the keys nor a command made of them.
    void expectNeverReachedTheShell(const std::string& typed, const std::string& marker)
    {
        openIsland();
        type("echo " + marker);
        ASSERT_TRUE(waitDump([&](const Dump& d) { return d.text.find("\n" + marker + "\n") != std::string::npos; }))
            << last.text;
        EXPECT_EQ(last.text.find(typed), std::string::npos) << last.text;
    }

    std::unique_ptr<ChildProcess> probe;
    unsigned long probeWindow = 0;
};

TEST_P(FocusHandbackTest, HotKeyCloseGivesTheKeysBackAtOnce)
{
    openIsland();
    EXPECT_NE(focusWindow(), probeWindow);
    type("echo inside");
    ASSERT_TRUE(waitDump([](const Dump& d) { return d.text.find("\ninside\n") != std::string::npos; })) << last.text;

    // Ctrl+Space and the next keys in one go: the server holds the keys until the island has let go.
    ASSERT_TRUE(run("xdotool key ctrl+space type --delay 15 -- qzx"));
    ASSERT_TRUE(waitProbeText("qzx")) << probeText();
    EXPECT_EQ(focusWindow(), probeWindow);
    ASSERT_TRUE(waitDump([](const Dump& d) { return !d.shown; }));
    expectNeverReachedTheShell("qzx", "after-hotkey");

    // And again, now that the shell has a tab already.
    ASSERT_TRUE(run("xdotool key ctrl+space type --delay 15 -- vkj"));
    ASSERT_TRUE(waitProbeText("vkj")) << probeText();
    expectNeverReachedTheShell("vkj", "second-close");
}

TEST_P(FocusHandbackTest, PointerLeavingGivesTheKeysBack)
{
    // A first tab, so that the hover opens straight onto a shell.
    openIsland();
    ASSERT_TRUE(run("xdotool key ctrl+space"));
    ASSERT_TRUE(waitDump([](const Dump& d) { return !d.shown; }));
    EXPECT_EQ(focusWindow(), probeWindow);

    // Hovering opens the island, which takes the keyboard; leaving closes it.
    ASSERT_TRUE(run("xdotool mousemove 756 10"));
    ASSERT_TRUE(waitDump([](const Dump& d) { return d.shown && d.focus; })) << app->output();
    ASSERT_TRUE(run("xdotool mousemove 1300 700"));
    ASSERT_TRUE(waitDump([](const Dump& d) { return !d.shown; })) << "the island stayed open";
    ASSERT_TRUE(run("xdotool type --delay 15 -- wgh"));
    ASSERT_TRUE(waitProbeText("wgh")) << probeText();
    EXPECT_EQ(focusWindow(), probeWindow);
    expectNeverReachedTheShell("wgh", "after-hover");
}

// The window that had the keyboard is gone by the time the island closes: the keyboard goes where X or
// the window manager sends it, and the hidden shell still gets nothing.
TEST_P(FocusHandbackTest, KeyboardOwnerGoneMeanwhile)
{
    openIsland();
    probe.reset(); // ends the probe and its window
    ASSERT_TRUE(run("xdotool key ctrl+space type --delay 15 -- pmq"));
    ASSERT_TRUE(waitDump([](const Dump& d) { return !d.shown; }));
    expectNeverReachedTheShell("pmq", "owner-gone");
}

INSTANTIATE_TEST_SUITE_P(WindowManager, FocusHandbackTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Openbox" : "NoWindowManager";
                         });

} // namespace
} // namespace corvalune::test
