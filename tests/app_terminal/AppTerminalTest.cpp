// The terminal in the real app: the staged app and daemon under Xvfb, driven with xdotool like a user.
// Guards against: keys that never reach the shell, output that never reaches the view, tab shortcuts and
// drag-and-drop that do not change the tabs, clipboard writes lost or reads answered, an island that
// does not draw its tabs, and Ctrl+Space that does not close it again.

#include "AppEnvironment.hpp"
#include "ChildProcess.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

namespace corvalune {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;

using test::env;

// Runs a shell command and returns its standard output.
std::string capture(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    ::pclose(pipe);
    return out;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

struct TabLine {
    std::string id;
    bool current = false;
    int x = 0, y = 0, width = 0, height = 0;
};

// The app's dump: the tabs with their screen rectangles, focus and the current tab's text.
struct Dump {
    bool shown = false;
    std::vector<TabLine> tabs;
    std::array<int, 4> area{};
    bool focus = false;
    std::string text;

    static Dump parse(const std::string& raw)
    {
        Dump d;
        std::istringstream in(raw);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string key;
            words >> key;
            if (key == "pane") {
                std::string state;
                words >> state;
                d.shown = state == "shown";
            } else if (key == "tab") {
                TabLine t;
                std::string index, mark;
                words >> index >> t.id >> mark >> t.x >> t.y >> t.width >> t.height;
                t.current = mark == "current";
                d.tabs.push_back(t);
            } else if (key == "area") {
                words >> d.area[0] >> d.area[1] >> d.area[2] >> d.area[3];
            } else if (key == "focus") {
                std::string v;
                words >> v;
                d.focus = v == "yes";
            } else if (key == "text") {
                std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                d.text = rest;
                break;
            }
        }
        return d;
    }

    int currentIndex() const
    {
        for (std::size_t i = 0; i < tabs.size(); ++i)
            if (tabs[i].current) return static_cast<int>(i);
        return -1;
    }
};

bool near(const std::array<int, 3>& got, const std::array<int, 3>& want, int slack = 4)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > slack) return false;
    return true;
}

std::string show(const std::array<int, 3>& c)
{
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

class AppTerminalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "corvalune-term-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        test::makeAppFolders(root);
        ASSERT_FALSE(env("DISPLAY").empty()) << "GUI tests run under gui-run";
        ASSERT_FALSE(env("CORVALUNE_STAGE").empty());
        stage = env("CORVALUNE_STAGE");
        ASSERT_TRUE(fs::exists(stage / "bin" / "corvalune-terminal"));
        dumpPath = root / "dump.txt";
        // A prompt of our own makes the shell's lines easy to find (the login shell reads this last).
        std::ofstream(root / "home" / ".bash_profile") << "PS1='ready$ '\n";
        auto values = test::appEnvironment(root);
        values["CORVALUNE_TERMINAL_DUMP"] = dumpPath.string();
        app = std::make_unique<ChildProcess>(std::vector<std::string>{(stage / "bin" / "corvalune-terminal").string()}, values);
        ASSERT_TRUE(app->waitFor("Hotkey: Ctrl+Space shows the terminal")) << app->output();
        // The island answers the key once it is up; pressing again while closed is harmless.
        ASSERT_TRUE(waitDump([](const Dump& d) { return d.shown && !d.tabs.empty() && d.focus; }, [] {
            run("xdotool key ctrl+space");
        })) << app->output();
    }

    void TearDown() override
    {
        if (HasFailure()) {
            std::cerr << "---- app output\n" << app->output() << "---- last dump\n" << readDump();
            fs::path keep = fs::temp_directory_path() / ("corvalune-term-failed-" + std::to_string(::getpid()));
            std::error_code ignored;
            fs::create_directories(keep, ignored);
            fs::copy(root / "shot.png", keep / "shot.png", ignored);
            std::cerr << "---- kept in " << keep << "\n";
        }
        app->signal(SIGTERM);
        app->waitFor("never printed", std::chrono::seconds(2));
        app.reset();
        endDaemon();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // The daemon outlives the app by design; this test's one is found by its socket argument and ended by pid.
    void endDaemon()
    {
        const std::string socket = (root / "data" / "Corvalune Terminal" / "termd-v3.sock").string();
        const std::string helper = fs::canonical(stage / "libexec" / "corvalune-terminal" / "corvalune-termd").string();
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code error;
            auto exe = fs::read_symlink(entry.path() / "exe", error).string();
            const std::string replaced = " (deleted)";  // the staged file was rebuilt meanwhile
            if (exe.size() > replaced.size() && exe.compare(exe.size() - replaced.size(), replaced.size(), replaced) == 0)
                exe.resize(exe.size() - replaced.size());
            if (error || exe != helper) continue;
            std::ifstream in(entry.path() / "cmdline");
            std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (cmdline.find(socket) == std::string::npos) continue;
            ::kill(std::stoi(name), SIGTERM);
        }
    }

    std::string readDump() const
    {
        std::ifstream in(dumpPath);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Waits until the dump satisfies `done` (bounded), running `nudge` now and then while it does not.
    bool waitDump(const std::function<bool(const Dump&)>& done, const std::function<void()>& nudge = {},
                  std::chrono::seconds limit = std::chrono::seconds(20))
    {
        auto end = std::chrono::steady_clock::now() + limit;
        auto nextNudge = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < end) {
            app->waitFor("\x01", std::chrono::seconds(0));  // drains the app's output
            last = Dump::parse(readDump());
            if (done(last)) return true;
            if (nudge && std::chrono::steady_clock::now() >= nextNudge) {
                nudge();
                nextNudge = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    void type(const std::string& text) { ASSERT_TRUE(run("xdotool type --delay 15 -- '" + text + "' && xdotool key Return")); }

    // One pixel of the screenshot as r, g, b.
    std::array<int, 3> pixel(const fs::path& shot, int x, int y)
    {
        std::string out = capture("/usr/bin/convert '" + shot.string() + "' -format '%[fx:int(255*p{" + std::to_string(x) + "," +
                                  std::to_string(y) + "}.r+0.5)] %[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
                                  "}.g+0.5)] %[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) + "}.b+0.5)]' info:");
        std::array<int, 3> rgb{-1, -1, -1};
        std::istringstream(out) >> rgb[0] >> rgb[1] >> rgb[2];
        return rgb;
    }

    fs::path root, stage, dumpPath;
    std::unique_ptr<ChildProcess> app;
    Dump last;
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
    ASSERT_TRUE(waitDump([](const Dump& d) { return d.currentIndex() == 0 && d.text.find("echo hi\nhi\n") != std::string::npos; }));

    // Dragging the first tab onto the second moves it there.
    {
        int x0 = a.x + a.width / 2, y0 = a.y + a.height / 2;
        int x1 = b.x + b.width / 2;
        std::string drag = "xdotool mousemove " + std::to_string(x0) + " " + std::to_string(y0) +
                           " && sleep 0.3 && xdotool mousedown 1 && sleep 0.2";
        for (int i = 1; i <= 10; ++i)
            drag += " && xdotool mousemove " + std::to_string(x0 + (x1 - x0) * i / 10) + " " + std::to_string(y0) + " && sleep 0.05";
        drag += " && sleep 0.3 && xdotool mouseup 1";
        ASSERT_TRUE(run(drag));
    }
    ASSERT_TRUE(waitDump([&](const Dump& d) { return d.tabs.size() == 2 && d.tabs[0].id == second && d.tabs[1].id == first; }))
        << "order " << last.tabs[0].id << " " << last.tabs[1].id;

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

} // namespace
} // namespace corvalune
