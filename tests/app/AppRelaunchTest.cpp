// The real app started again while its tabs kept running in the daemon. Guards against: a tab added in front
// of the tabs that come back when the start opens the island at once (`--toggle`, before the daemon has
// answered), and history replayed into a tab that makes the terminal answer the questions programs asked
// long ago, which then reach the program running there as if typed.

#include "AppTerminalFixture.hpp"

#include <regex>

namespace corvalune::test {
namespace {

using namespace std::chrono_literals;

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Control bytes made visible, for messages.
std::string visible(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c == 0x1B)
            out += "^[";
        else if (c < 0x20)
            out += "^" + std::string(1, static_cast<char>(c + 64));
        else
            out += static_cast<char>(c);
    }
    return out;
}

class AppRelaunchTest : public AppTerminalFixture {
protected:
    void SetUp() override
    {
        AppTerminalFixture::SetUp();
        if (HasFatalFailure()) return;
        openIsland();
    }

    // Ends the app as the session's end does, which leaves its tabs running in the daemon, and starts it
    // again with `args`.
    void relaunch(std::vector<std::string> args)
    {
        app->signal(SIGTERM);
        ASSERT_EQ(app->waitExit(), 0) << app->output();
        ASSERT_NE(app->output().find("[INFO] Quit: terminated by a signal"), std::string::npos) << app->output();
        fs::remove(dumpPath);
        auto values = test::appEnvironment(root);
        values["CORVALUNE_TERMINAL_DUMP"] = dumpPath.string();
        args.insert(args.begin(), (stage / "bin" / "corvalune-terminal").string());
        app = std::make_unique<ChildProcess>(args, values);
    }

    // Waits (bounded) until a file exists, reading the app's output meanwhile.
    bool waitFile(const fs::path& path, std::chrono::seconds limit = 60s)
    {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!fs::exists(path)) {
            if (std::chrono::steady_clock::now() > end) return false;
            app->pump(100);
        }
        return true;
    }
};

TEST_F(AppRelaunchTest, TabsComeBackInTheirOrderAndNoTabIsAdded)
{
    for (std::size_t n = 2; n <= 3; ++n) {
        ASSERT_TRUE(run("xdotool key ctrl+shift+t"));
        ASSERT_TRUE(waitDump([&](const Dump& d) { return d.tabs.size() == n && d.currentIndex() == int(n) - 1; }));
    }
    // The first tab current when the app goes, as it is after a relaunch.
    ASSERT_TRUE(run("xdotool key ctrl+Tab"));
    ASSERT_TRUE(waitDump([](const Dump& d) { return d.tabs.size() == 3 && d.currentIndex() == 0; }));
    std::vector<std::string> kept;
    for (const auto& tab : last.tabs) kept.push_back(tab.id);

    relaunch({"--toggle"});
    ASSERT_TRUE(app->waitFor("[INFO] Terminal: reattached 3 tab(s)\n", 60s)) << app->output();
    ASSERT_TRUE(waitDump([](const Dump& d) { return d.shown && d.tabs.size() >= 3 && d.focus; }, {}, 60s))
        << app->output();
    std::vector<std::string> back;
    for (const auto& tab : last.tabs) back.push_back(tab.id);
    EXPECT_EQ(back, kept);
    EXPECT_EQ(last.currentIndex(), 0);
    app->pump(0);
    EXPECT_EQ(app->occurrences("Terminal: started "), 0) << app->output();
}

TEST_F(AppRelaunchTest, ReplayedQueriesAreNotAnsweredIntoTheProgram)
{
    const fs::path probe = root / "probe";
    fs::create_directories(probe);
    type("\"" + std::string(CORVALUNE_QUERY_PROBE) + "\" \"" + probe.string() + "\"");
    // Asked live, its questions are answered: the cursor position among the answers, the last one read.
    ASSERT_TRUE(waitFile(probe / "answered")) << last.text;
    const std::string answered = fileText(probe / "answered");
    EXPECT_TRUE(std::regex_search(answered, std::regex("\x1b\\[[0-9]+;[0-9]+R"))) << visible(answered);
    ASSERT_TRUE(waitDump([](const Dump& d) { return d.text.find("armed") != std::string::npos; })) << last.text;

    relaunch({});
    ASSERT_TRUE(app->waitFor("Hotkey: Ctrl+Space shows the terminal")) << app->output();
    ASSERT_TRUE(app->waitFor("[INFO] Terminal: reattached 1 tab(s)\n")) << app->output();
    openIsland();
    // The replayed history is on the screen, and the program has read nothing of it.
    ASSERT_TRUE(waitDump([](const Dump& d) { return d.text.find("armed") != std::string::npos; })) << last.text;
    type("typed");
    ASSERT_TRUE(waitFile(probe / "live")) << last.text;
    const std::string read = fileText(probe / "read");
    EXPECT_EQ(read, "typed\r") << visible(read);
    // A question asked after the replay is answered.
    const std::string live = fileText(probe / "live");
    EXPECT_TRUE(std::regex_match(live, std::regex("\x1b\\[[0-9]+;[0-9]+R"))) << visible(live);
}

} // namespace
} // namespace corvalune::test
