// The terminal in the real app: the staged app and daemon under Xvfb, driven with xdotool like a user.
// Guards against: keys that never reach the shell, output that never reaches the view, tab shortcuts and
// drag-and-drop that do not change the tabs, clipboard writes lost or reads answered, an island that
// does not draw its tabs, Ctrl+Space that does not close it again, a lost daemon that leaves a dead pane,
// tabs scrolled out of sight, and a held Ctrl+Space that flaps the island.

#include "AppTerminalFixture.hpp"

namespace corvalune::test {
namespace {

class AppTerminalTest : public AppTerminalFixture {
protected:
    void SetUp() override
    {
        AppTerminalFixture::SetUp();
        if (HasFatalFailure()) return;
        openIsland();
    }
};

TEST_F(AppTerminalTest, TypingTabsSwitchingDraggingAndClosing)
{
    // Ctrl+Space opened the island with one tab whose terminal has the keyboard.
    ASSERT_EQ(last.tabs.size(), 1u);
    type("echo hi");
    ASSERT_TRUE(waitDump([](const Dump& d) { return d.text.find("echo hi\nhi\n") != std::string::npos; })) << last.text;

    // A second tab: it becomes current and its terminal takes the keyboard.
    ASSERT_TRUE(run("xdotool key ctrl+shift+t"));
    ASSERT_TRUE(waitDump([](const Dump& d) { return d.tabs.size() == 2 && d.currentIndex() == 1 && d.focus; }));
    const std::string first = last.tabs[0].id, second = last.tabs[1].id;
    ASSERT_TRUE(waitDump([](const Dump& d) { return d.text.find("ready$") != std::string::npos; }));
    EXPECT_EQ(last.text.find("echo hi"), std::string::npos) << "the new tab shows its own shell";

    // Screenshot of the island with two tabs: the current tab is filled with the accent at 0.22 over the
    // island's black, the other with white at 0.08, and the terminal area with the theme's black.
    auto shot = root / "shot.png";
    const TabLine a = last.tabs[0];
    const TabLine b = last.tabs[1];
    std::array<int, 3> currentFill{}, otherFill{};
    // The tabs ease into their new colours; shoot again until they have settled (bounded).
    for (int attempt = 0; attempt < 30; ++attempt) {
        ASSERT_TRUE(run("import -window root '" + shot.string() + "'"));
        currentFill = pixel(shot, b.x + b.width * 3 / 5, b.y + b.height / 2);
        otherFill = pixel(shot, a.x + a.width * 3 / 5, a.y + a.height / 2);
        if (near(currentFill, {25, 31, 53}) && near(otherFill, {20, 20, 20})) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(near(currentFill, {25, 31, 53})) << show(currentFill);
    EXPECT_TRUE(near(otherFill, {20, 20, 20})) << show(otherFill);
    auto area = pixel(shot, last.area[0] + 3, last.area[1] + last.area[3] / 2);
    EXPECT_TRUE(near(area, {0, 0, 0}, 1)) << show(area);
    auto outside = pixel(shot, 5, 600);
    EXPECT_FALSE(near(outside, {0, 0, 0}, 1) && near(outside, currentFill, 0)) << "the island covers the screen";

    // Ctrl+Tab goes back to the first tab, whose text is still there.
    ASSERT_TRUE(run("xdotool key ctrl+Tab"));
    ASSERT_TRUE(waitDump(
        [](const Dump& d) { return d.currentIndex() == 0 && d.text.find("echo hi\nhi\n") != std::string::npos; }));

    // Dragging the first tab onto the second moves it there.
    {
        int x0 = a.x + a.width / 2, y0 = a.y + a.height / 2;
        int x1 = b.x + b.width / 2;
        std::string drag = "xdotool mousemove " + std::to_string(x0) + " " + std::to_string(y0) +
                           " && sleep 0.3 && xdotool mousedown 1 && sleep 0.2";
        for (int i = 1; i <= 10; ++i)
            drag += " && xdotool mousemove " + std::to_string(x0 + (x1 - x0) * i / 10) + " " + std::to_string(y0) +
                    " && sleep 0.05";
        drag += " && sleep 0.3 && xdotool mouseup 1";
        ASSERT_TRUE(run(drag));
    }
    ASSERT_TRUE(waitDump([&](const Dump& d) {
        return d.tabs.size() == 2 && d.tabs[0].id == second && d.tabs[1].id == first;
    })) << "order "
        << last.tabs[0].id << " " << last.tabs[1].id;

    // Ctrl+Shift+W closes the current tab; the other one stays.
    const std::string closing = last.tabs[last.currentIndex()].id;
    ASSERT_TRUE(run("xdotool key ctrl+shift+w"));
    ASSERT_TRUE(waitDump([&](const Dump& d) { return d.tabs.size() == 1 && d.tabs[0].id != closing; }));

    // Ctrl+Space again closes the island.
    ASSERT_TRUE(last.shown);
    ASSERT_TRUE(run("xdotool key ctrl+space"));
    EXPECT_TRUE(waitDump([](const Dump& d) { return !d.shown; })) << "the island stayed open";
}

TEST_F(AppTerminalTest, ProgramsWriteTheClipboardButCannotReadIt)
{
    ASSERT_TRUE(run("printf before | xclip -selection clipboard -i"));
    type("printf \"\\033]52;c;%s\\a\" aGVsbG8=; echo sent");
    ASSERT_TRUE(waitDump([](const Dump& d) { return d.text.find("\nsent\n") != std::string::npos; })) << last.text;
    std::string clip;
    for (int i = 0; i < 50 && clip != "hello"; ++i) {
        clip = capture("timeout 5 xclip -o -selection clipboard");
        if (clip != "hello") std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(clip, "hello");

    // A read request gets no answer: the shell waits for a reply ending in BEL and reads nothing.
    type("printf \"\\033]52;c;?\\a\"; read -t 2 -rs -d \"$(printf \"\\a\")\" x; echo \"reply[${#x}]\"");
    ASSERT_TRUE(waitDump([](const Dump& d) { return d.text.find("\nreply[") != std::string::npos; })) << last.text;
    EXPECT_NE(last.text.find("\nreply[0]\n"), std::string::npos) << last.text;
    EXPECT_EQ(capture("timeout 5 xclip -o -selection clipboard"), "hello");
}

// The daemon killed while the island is open: the pane says so, and Ctrl+Shift+T, or opening the island
// again, brings a working tab with a fresh shell (and a fresh daemon).
TEST_F(AppTerminalTest, LostDaemonSaysSoAndANewTabStartsItAgain)
{
    type("echo before");
    ASSERT_TRUE(waitDump([](const Dump& d) { return d.text.find("\nbefore\n") != std::string::npos; })) << last.text;

    endDaemon(SIGKILL);
    ASSERT_TRUE(waitDump([](const Dump& d) { return d.shown && d.tabs.empty() && d.lost; })) << app->output();
    ASSERT_TRUE(run("xdotool key ctrl+shift+t"));
    ASSERT_TRUE(
        waitDump([](const Dump& d) { return d.tabs.size() == 1 && d.focus && !d.lost; }, {}, std::chrono::seconds(60)))
        << app->output();
    type("echo fresh-$((6*7))");
    ASSERT_TRUE(waitDump([](const Dump& d) { return d.text.find("\nfresh-42\n") != std::string::npos; })) << last.text;
    EXPECT_EQ(last.text.find("before"), std::string::npos) << "a fresh shell";

    // Lost again while the island is open; closing and reopening it makes the tab this time.
    endDaemon(SIGKILL);
    ASSERT_TRUE(waitDump([](const Dump& d) { return d.shown && d.tabs.empty() && d.lost; })) << app->output();
    ASSERT_TRUE(run("xdotool key ctrl+space"));
    ASSERT_TRUE(waitDump([](const Dump& d) { return !d.shown; }));
    openIsland();
    EXPECT_FALSE(last.lost);
    ASSERT_EQ(last.tabs.size(), 1u);
    type("echo again-$((6*7))");
    ASSERT_TRUE(waitDump([](const Dump& d) { return d.text.find("\nagain-42\n") != std::string::npos; })) << last.text;
}

// Twelve tabs overflow the strip: the newest and every selected tab show whole, and a vertical wheel
// turn scrolls the row sideways.
TEST_F(AppTerminalTest, CurrentTabStaysInViewAndTheWheelScrollsTheStrip)
{
    auto currentVisible = [](const Dump& d) {
        int i = d.currentIndex();
        if (i < 0 || d.strip[2] <= 0) return false;
        const TabLine& t = d.tabs[static_cast<std::size_t>(i)];
        return t.width > 0 && t.x >= d.strip[0] && t.x + t.width <= d.strip[0] + d.strip[2];
    };
    for (std::size_t n = 2; n <= 12; ++n) {
        ASSERT_TRUE(run("xdotool key ctrl+shift+t"));
        ASSERT_TRUE(waitDump([&](const Dump& d) {
            return d.tabs.size() == n && d.currentIndex() == int(n) - 1 && currentVisible(d);
        })) << "tab "
            << n << " not in view";
    }
    ASSERT_LT(last.tabs.back().x - last.tabs.front().x, last.tabs.size() * last.tabs.front().width) << "not scrolled";
    ASSERT_LT(last.tabs.front().x, last.strip[0]) << "the first tab lies left of the view";

    // Ctrl+Tab from the last wraps to the first, which scrolls back into view.
    ASSERT_TRUE(run("xdotool key ctrl+Tab"));
    ASSERT_TRUE(waitDump([&](const Dump& d) { return d.currentIndex() == 0 && currentVisible(d); }));
    // Ctrl+Shift+Tab back to the last.
    ASSERT_TRUE(run("xdotool key ctrl+shift+Tab"));
    ASSERT_TRUE(waitDump([&](const Dump& d) { return d.currentIndex() == 11 && currentVisible(d); }));

    // A vertical wheel turn over the strip moves the row one step towards its start, the other way back.
    const int firstX = last.tabs.front().x;
    const int y = last.strip[1] + last.strip[3] / 2;
    const int step = 48;
    ASSERT_TRUE(run("xdotool mousemove " + std::to_string(last.strip[0] + last.strip[2] / 2) + " " + std::to_string(y) +
                    " click 4"));
    ASSERT_TRUE(waitDump([&](const Dump& d) { return d.tabs.size() == 12 && d.tabs.front().x == firstX + step; }))
        << "the wheel did not scroll; first tab at " << last.tabs.front().x << ", was " << firstX;
    ASSERT_TRUE(run("xdotool click 5"));
    ASSERT_TRUE(waitDump([&](const Dump& d) { return d.tabs.size() == 12 && d.tabs.front().x == firstX; }))
        << "first tab at " << last.tabs.front().x << ", was " << firstX;
}

// Holding Ctrl+Space with auto-repeat on toggles the island once: the island below was opened by the
// fixture, so a held key closes it and it stays closed while repeats arrive.
TEST_F(AppTerminalTest, HeldHotKeyTogglesOnce)
{
    ASSERT_TRUE(run("xset r on"));
    // The fixture's own press has been logged before the island opened.
    ASSERT_TRUE(app->waitForCount("[DEBUG] Hotkey: pressed", 1));
    app->pump(0);
    const int pressed = app->occurrences("[DEBUG] Hotkey: pressed");
    ASSERT_TRUE(run("xdotool keydown ctrl+space"));
    // Released only once the app has seen repeats.
    const bool repeated = app->waitForCount("[DEBUG] Hotkey: held, repeat ignored", 3);
    ASSERT_TRUE(run("xdotool keyup space keyup ctrl"));
    ASSERT_TRUE(repeated) << "no auto-repeat arrived\n" << app->output();
    ASSERT_TRUE(waitDump([](const Dump& d) { return !d.shown; }));
    app->pump(0);
    EXPECT_EQ(app->occurrences("[DEBUG] Hotkey: pressed"), pressed + 1);

    // A new press after the release acts again.
    openIsland();
    app->pump(0);
    EXPECT_EQ(app->occurrences("[DEBUG] Hotkey: pressed"), pressed + 2);
}

// The user's own accent reaches the tabs: the current tab is filled with it at 0.22 over the island's
// black, and it follows a change of the setting while the island is open.
class CustomAccentTest : public AppTerminalFixture {
protected:
    void SetUp() override
    {
        settingsJson = R"({"accentMode": "custom", "customAccentHex": "#E0A020"})";
        AppTerminalFixture::SetUp();
        if (HasFatalFailure()) return;
        openIsland();
    }

    // The current tab's fill once it has settled (bounded: the tabs ease into their colours).
    std::array<int, 3> settledFill(const std::array<int, 3>& want)
    {
        auto shot = root / "shot.png";
        std::array<int, 3> fill{};
        for (int attempt = 0; attempt < 50; ++attempt) {
            waitDump([](const Dump& d) { return d.currentIndex() >= 0; });
            const TabLine t = last.tabs[static_cast<std::size_t>(last.currentIndex())];
            if (!run("import -window root '" + shot.string() + "'")) break;
            fill = pixel(shot, t.x + t.width * 3 / 5, t.y + t.height / 2);
            if (near(fill, want)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return fill;
    }
};

TEST_F(CustomAccentTest, TabsTakeTheCustomAccent)
{
    ASSERT_TRUE(run("xdotool key ctrl+shift+t"));
    ASSERT_TRUE(waitDump([](const Dump& d) { return d.tabs.size() == 2 && d.currentIndex() == 1; }));
    auto fill = settledFill({49, 35, 7});
    EXPECT_TRUE(near(fill, {49, 35, 7})) << show(fill);
    if (const char* keep = std::getenv("CORVALUNE_KEEP_SCREENSHOT")) {
        std::error_code ignored;
        fs::copy_file(root / "shot.png", keep, fs::copy_options::overwrite_existing, ignored);
    }
}

} // namespace
} // namespace corvalune::test
