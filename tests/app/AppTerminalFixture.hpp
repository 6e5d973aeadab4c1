#pragma once
// The real app under Xvfb, as the terminal's GUI tests drive it: its private folders and environment, the
// app's dump of the terminal pane (tabs with their screen rectangles, focus, the current tab's text),
// screenshots, the daemon it started, and optionally a window manager (openbox) started first.

#include "support/AppEnvironment.hpp"
#include "support/ChildProcess.hpp"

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

namespace corvalune::test {

namespace fs = std::filesystem;
// Runs a shell command and returns its standard output.
inline std::string capture(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    ::pclose(pipe);
    return out;
}

inline bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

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
    bool lost = false;
    std::array<int, 4> strip{};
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
            } else if (key == "lost") {
                std::string v;
                words >> v;
                d.lost = v == "yes";
            } else if (key == "strip") {
                words >> d.strip[0] >> d.strip[1] >> d.strip[2] >> d.strip[3];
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

inline bool near(const std::array<int, 3>& got, const std::array<int, 3>& want, int slack = 4)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > slack) return false;
    return true;
}

inline std::string show(const std::array<int, 3>& c)
{
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

class AppTerminalFixture : public ::testing::Test {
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
        // A returning user: a first run opens the welcome window, which takes the keyboard from the island
        // whenever it comes up (on a slow machine after the first open) and so closes it.
        fs::create_directories(root / "config" / "corvalune-terminal");
        std::ofstream(root / "config" / "corvalune-terminal" / "settings.json") << withReturningUser(settingsJson);
        if (withWindowManager) startWindowManager();
        if (HasFatalFailure()) return;
        auto values = test::appEnvironment(root);
        values["CORVALUNE_TERMINAL_DUMP"] = dumpPath.string();
        app = std::make_unique<ChildProcess>(std::vector<std::string>{(stage / "bin" / "corvalune-terminal").string()},
                                             values);
        ASSERT_TRUE(app->waitFor("Hotkey: Ctrl+Space shows the terminal")) << app->output();
    }

    // One press of the hot key on the closed island (it is built before the key is taken), then the island
    // open with a tab whose terminal has the keyboard. A generous bound: the first tab starts the daemon.
    void openIsland()
    {
        // A dump from before a close that was just asked for could still say "shown": the island must be
        // seen closed first, so that the open below is the one the dump reports.
        ASSERT_TRUE(waitDump([](const Dump& d) { return !d.shown; })) << "the island is still open";
        ASSERT_TRUE(run("xdotool key ctrl+space"));
        ASSERT_TRUE(
            waitDump([](const Dump& d) { return d.shown && !d.tabs.empty() && d.focus; }, {}, std::chrono::seconds(60)))
            << app->output();
    }

    // openbox with its stock settings, in its own session; ready once it names itself on the root window.
    void startWindowManager()
    {
        auto values = test::appEnvironment(root);
        windowManager =
            std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"}, values);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (capture("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id #") == std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "openbox did not start\n" << windowManager->output();
            windowManager->pump(100);
        }
    }

    void TearDown() override
    {
        if (HasFailure()) {
            if (app) app->pump(0);
            std::cerr << "---- app output\n" << (app ? app->output() : "") << "---- last dump\n" << readDump();
            std::string pattern = (fs::temp_directory_path() / "corvalune-term-failed-XXXXXX").string();
            fs::path keep = ::mkdtemp(pattern.data()) ? fs::path(pattern) : root;
            std::error_code ignored;
            fs::copy(root / "shot.png", keep / "shot.png", ignored);
            std::cerr << "---- kept in " << keep << "\n";
        }
        if (app) {
            app->signal(SIGTERM);
            app->waitFor("never printed", std::chrono::seconds(2));
            app.reset();
        }
        endDaemon();
        windowManager.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // The daemon outlives the app by design; this test's one is found by its socket argument and ended by pid.
    void endDaemon(int signal = SIGTERM)
    {
        const std::string socket = (root / "data" / "Corvalune Terminal" / "termd-v3.sock").string();
        const std::string helper = fs::canonical(stage / "libexec" / "corvalune-terminal" / "corvalune-termd").string();
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code error;
            auto exe = fs::read_symlink(entry.path() / "exe", error).string();
            const std::string replaced = " (deleted)"; // the staged file was rebuilt meanwhile
            if (exe.size() > replaced.size() &&
                exe.compare(exe.size() - replaced.size(), replaced.size(), replaced) == 0)
                exe.resize(exe.size() - replaced.size());
            if (error || exe != helper) continue;
            std::ifstream in(entry.path() / "cmdline");
            std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (cmdline.find(socket) == std::string::npos) continue;
            ::kill(std::stoi(name), signal);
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
            if (app) app->pump(0); // drains the app's output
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

    void type(const std::string& text)
    {
        ASSERT_TRUE(run("xdotool type --delay 15 -- '" + text + "' && xdotool key Return"));
    }

    // One pixel of the screenshot as r, g, b.
    std::array<int, 3> pixel(const fs::path& shot, int x, int y)
    {
        std::string out =
            capture("/usr/bin/convert '" + shot.string() + "' -format '%[fx:int(255*p{" + std::to_string(x) + "," +
                    std::to_string(y) + "}.r+0.5)] %[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
                    "}.g+0.5)] %[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) + "}.b+0.5)]' info:");
        std::array<int, 3> rgb{-1, -1, -1};
        std::istringstream(out) >> rgb[0] >> rgb[1] >> rgb[2];
        return rgb;
    }

    // The settings object with the flags of a user who has seen the welcome steps put first.
    static std::string withReturningUser(const std::string& settings)
    {
        const std::string flags = R"("hasCompletedFirstRun": true, "onboarding.terminalStepsShown": true)";
        const auto open = settings.find('{');
        if (open == std::string::npos) return "{" + flags + "}";
        const bool empty = settings.find_first_not_of(" \t\r\n", open + 1) == settings.find('}', open);
        return settings.substr(0, open + 1) + flags + (empty ? "" : ", ") + settings.substr(open + 1);
    }

    fs::path root, stage, dumpPath;
    // Set before SetUp: the settings file the app starts with (besides the returning user's flags), and whether a window manager runs.
    std::string settingsJson;
    bool withWindowManager = false;
    std::unique_ptr<ChildProcess> windowManager;
    std::unique_ptr<ChildProcess> app;
    Dump last;
};

} // namespace corvalune::test
