// The real app from the staged tree under Xvfb with a private session bus: its launch lines, Ctrl+Space,
// a key already taken by another client, the reactions to sibling editions on the bus, and the quit prompt
// reached from the tray menu with the daemon it decides about.
#include "Corvalune/base/AppInfo.hpp"

#include "support/AppEnvironment.hpp"
#include "support/CausedProcesses.hpp"
#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace corvalune::app {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::endProcesses;
using test::processesWith;
using test::waitGone;

using test::env;

class AppShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "corvalune-app-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        test::makeAppFolders(root);
        // The app's first-run window would take the keyboard from the alerts and the island.
        settings = test::writeReturningUserSettings(root);
        ASSERT_FALSE(env("DISPLAY").empty()) << "GUI tests run under tests/support/gui-run";
        ASSERT_FALSE(env("CORVALUNE_STAGE").empty());
        app = fs::path(env("CORVALUNE_STAGE")) / "bin" / "corvalune-terminal";
        ASSERT_TRUE(fs::exists(app)) << app;
        daemon = fs::canonical(fs::path(env("CORVALUNE_STAGE")) / "libexec" / "corvalune-terminal" / "corvalune-termd");
        // A fixture that died must not take the test with it when told something.
        std::signal(SIGPIPE, SIG_IGN);
    }

    void TearDown() override
    {
        if (HasFailure()) {
            for (auto& process : processes)
                std::cerr << "---- output of pid " << process->pid() << "\n" << process->output();
        }
        processes.clear();
        // The daemon outlives the app by design (and its shells the daemon, briefly): whatever of them this
        // test caused and did not end on its own way is ended here, found by this test's token.
        endProcesses(processesWith(token(), daemon));
        endProcesses(processesWith(token()));
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // The environment entry that marks every process this test caused; the shells of a tab keep it too.
    std::string token() const { return "APP_SHELL_TEST_RUN=" + root.string(); }

    // A clean environment: only the display, the private bus and folders of this test.
    std::map<std::string, std::string> environment() const
    {
        auto values = test::appEnvironment(root);
        values["APP_SHELL_TEST_RUN"] = root.string();
        return values;
    }

    // Started processes live until the test ends, so their output can be shown when it fails.
    ChildProcess* start(const fs::path& program, std::vector<std::string> args = {})
    {
        args.insert(args.begin(), program.string());
        processes.push_back(std::make_unique<ChildProcess>(args, environment()));
        return processes.back().get();
    }

    // A copy of the sibling fixture in a fake install, with the daemon helper beside it or not.
    fs::path siblingInstall(const std::string& name, bool withHelper)
    {
        auto prefix = root / name;
        fs::create_directories(prefix / "bin");
        fs::copy_file(CORVALUNE_SIBLING_FIXTURE, prefix / "bin" / "corvalune");
        if (withHelper) {
            fs::create_directories(prefix / "libexec" / "corvalune-terminal");
            std::ofstream(prefix / "libexec" / "corvalune-terminal" / "corvalune-termd") << "#!/bin/sh\n";
        }
        return prefix / "bin" / "corvalune";
    }

    static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

    // Presses keys in the app's alert: the visible dialog window with the app's title, which the island's
    // panel (a dock window) also carries. Bounded; there is no window manager.
    static bool pressInAlert(const std::string& keys)
    {
        return run("for i in $(seq 1 100); do "
                   "for c in $(timeout 5 xdotool search --onlyvisible --name '^Corvalune Terminal$'); do "
                   "timeout 5 xprop -id \"$c\" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_DIALOG && w=$c; done; "
                   "[ -n \"$w\" ] && break; sleep 0.1; done; [ -n \"$w\" ] && "
                   "timeout 5 xdotool windowfocus \"$w\" && sleep 0.2 && timeout 5 xdotool key --clearmodifiers " +
                   keys);
    }

    // A stand-in for the panel's tray, started before the app so that its tray item registers there.
    ChildProcess* startTrayHost()
    {
        auto* host = start(CORVALUNE_TRAY_HOST);
        EXPECT_TRUE(host->waitFor("watching\n"));
        return host;
    }

    // Chooses "Quit Corvalune Terminal" in the tray menu of this app process, as a user does in the panel.
    static bool chooseQuit(ChildProcess* tray, ChildProcess* process)
    {
        const std::string pid = std::to_string(process->pid());
        if (!tray->waitFor("item " + pid + " ")) return false;
        const int before = tray->occurrences("clicked " + pid + " ");
        return tray->write("click " + pid + " Quit Corvalune Terminal\n") &&
               tray->waitForCount("clicked " + pid + " ", before + 1);
    }

    // Opens the island with Ctrl+Space, which opens its first tab (and starts the daemon); true once the
    // tab's shell runs.
    static bool openFirstTab(ChildProcess* process)
    {
        return process->waitFor("[INFO] Hotkey: Ctrl+Space shows the terminal\n") && run("xdotool key ctrl+space") &&
               process->waitFor("[INFO] Terminal: started ");
    }

    // The one daemon this test caused, or -1.
    pid_t onlyDaemon() const
    {
        auto pids = processesWith(token(), daemon);
        return pids.size() == 1 ? pids.front() : -1;
    }

    // Quits through the tray menu and answers the prompt for one tab with "End Tab"; true when the app
    // exited cleanly and the daemon it had exited after it.
    bool quitEndingTabs(ChildProcess* tray, ChildProcess* process)
    {
        const pid_t running = onlyDaemon();
        EXPECT_GT(running, 0) << "the tab's daemon";
        if (running <= 0 || !chooseQuit(tray, process)) return false;
        EXPECT_TRUE(process->waitFor("[DEBUG] Alert: Keep the terminal tab running?\n"));
        // The default button is the right-most one, "Keep Running"; "End Tab" is left of it.
        EXPECT_TRUE(pressInAlert("Left space"));
        EXPECT_EQ(process->waitExit(), 0);
        EXPECT_NE(process->output().find("[DEBUG] Alert: ended with 1\n"), std::string::npos);
        EXPECT_EQ(process->output().find("Quit: the request to end the tabs could not be sent"), std::string::npos);
        return !process->running() && waitGone(running);
    }

    fs::path root;
    std::string settings;
    fs::path app;
    fs::path daemon;
    std::vector<std::unique_ptr<ChildProcess>> processes;
};

TEST_F(AppShellTest, StartsAndLogsItsLaunchLines)
{
    auto process = start(app);
    const std::string version =
        "[INFO] Corvalune Terminal " + AppInfo::version() + " (" + AppInfo::build() + ") launching\n";
    ASSERT_TRUE(process->waitFor("[INFO] Corvalune Music is not running: using the notch\n"));
    const std::string& out = process->output();
    auto at = [&](const std::string& text) { return out.find(text); };
    ASSERT_NE(at(version), std::string::npos);
    ASSERT_NE(at("[INFO] Terminal-only build \xE2\x80\x94 no music\n"), std::string::npos);
    ASSERT_NE(at("[INFO] Hotkey: Ctrl+Space shows the terminal\n"), std::string::npos);
    EXPECT_LT(at(version), at("Terminal-only build"));
    EXPECT_LT(at("Terminal-only build"), at("Hotkey: Ctrl+Space"));
    EXPECT_LT(at("Hotkey: Ctrl+Space"), at("Corvalune Music is not running"));
    // The first line the app writes is the version line.
    EXPECT_EQ(out.rfind("[INFO] Corvalune Terminal ", 0), 0u) << out;

    // Launching and quitting without any change writes no settings.
    process->signal(SIGTERM);
    EXPECT_EQ(process->waitExit(), 0);
    std::ifstream file(root / "config" / "corvalune-terminal" / "settings.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), settings);
    // The music side stayed idle from launch to quit: no battery monitor started, no sleep timer ran.
    EXPECT_EQ(process->output().find("Power: battery"), std::string::npos) << process->output();
    EXPECT_EQ(process->output().find("Sleep timer:"), std::string::npos) << process->output();
}

// Under a window manager (openbox) with a panel's tray, as on a plain X11 desktop: starting, the tray
// menu's entries (the island, the settings window, About) and quitting log no GTK or GDK critical. The
// tests make criticals fatal, so one would also end the app; each start is checked, twice. With an old X
// tray (no StatusNotifier host) the icon docks there once: a status icon shown again after it docked made
// GDK log "gdk_window_thaw_toplevel_updates: assertion ... failed" on every start.
TEST_F(AppShellTest, UnderAWindowManagerWithATrayNothingIsCritical)
{
    start("/usr/bin/openbox", {"--sm-disable"});
    ASSERT_TRUE(run("for i in $(seq 1 300); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' "
                    "&& exit 0; sleep 0.1; done; exit 1"))
        << "openbox did not start";
    for (const bool oldTray : {false, true}) {
        SCOPED_TRACE(oldTray ? "an old X tray" : "a StatusNotifier host");
        ChildProcess* tray = oldTray ? start(CORVALUNE_XEMBED_TRAY) : startTrayHost();
        if (oldTray) {
            ASSERT_TRUE(tray->waitFor("tray\n"));
        }
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE("start " + std::to_string(round));
            const int docked = tray->occurrences("docked ");
            auto process = start(app);
            const std::string pid = std::to_string(process->pid());
            ASSERT_TRUE(process->waitFor("[INFO] Hotkey: Ctrl+Space shows the terminal\n"));
            if (oldTray) {
                ASSERT_TRUE(tray->waitForCount("docked ", docked + 1));
                // The island opens and closes with the hot key, and the app goes on running.
                ASSERT_TRUE(run("xdotool key ctrl+space"));
                ASSERT_TRUE(process->waitFor("Island: opened by toggle"));
                ASSERT_TRUE(run("xdotool key ctrl+space"));
                ASSERT_TRUE(process->waitFor("Island: closed by toggle"));
                EXPECT_EQ(tray->occurrences("docked "), docked + 1) << "docked once";
            } else {
                ASSERT_TRUE(tray->waitFor("item " + pid + " "));
                for (const char* entry :
                     {"Open / Close Darev", "Settings\u2026", "About Corvalune Terminal", "Open / Close Darev"}) {
                    const int before = tray->occurrences("clicked " + pid + " ");
                    ASSERT_TRUE(tray->write("click " + pid + " " + entry + "\n"));
                    ASSERT_TRUE(tray->waitForCount("clicked " + pid + " ", before + 1)) << entry;
                    ASSERT_TRUE(process->running()) << entry << "\n" << process->output();
                }
            }
            process->signal(SIGTERM);
            EXPECT_EQ(process->waitExit(), 0);
            EXPECT_EQ(process->output().find("CRITICAL"), std::string::npos) << process->output();
        }
        tray->signal(SIGTERM);
        tray->waitExit();
    }
}

TEST_F(AppShellTest, ControlSpaceReachesTheHotKeyAction)
{
    auto tray = startTrayHost();
    auto process = start(app);
    const std::string pressed = "[DEBUG] Hotkey: pressed\n";
    ASSERT_TRUE(process->waitFor("[INFO] Hotkey: Ctrl+Space shows the terminal\n"));
    EXPECT_EQ(process->occurrences(pressed), 0);
    // Each press reaches the action; what the island does in between (a tab, the daemon) logs lines of
    // its own, so presses are counted rather than looked for in a row.
    ASSERT_TRUE(run("xdotool key ctrl+space"));
    EXPECT_TRUE(process->waitForCount(pressed, 1));
    // Space alone is not the hot key.
    ASSERT_TRUE(run("xdotool key space key ctrl+space"));
    EXPECT_TRUE(process->waitForCount(pressed, 2));
    // Num Lock on does not stop the key.
    ASSERT_TRUE(run("xdotool key Num_Lock key ctrl+space key Num_Lock"));
    EXPECT_TRUE(process->waitForCount(pressed, 3));

    // The first press opened a tab: quit the way a user ends it, which also ends its daemon.
    ASSERT_TRUE(process->waitFor("[INFO] Terminal: started "));
    EXPECT_TRUE(quitEndingTabs(tray, process));
    // With all output read to the end: three presses, no fourth from the lone space.
    EXPECT_EQ(process->occurrences(pressed), 3);
}

TEST_F(AppShellTest, KeyHeldByAnotherClientIsLoggedAsRefused)
{
    auto holder = start(CORVALUNE_HOTKEY_HOLDER);
    ASSERT_TRUE(holder->waitFor("held\n"));
    auto process = start(app);
    ASSERT_TRUE(process->waitFor("[INFO] Corvalune Music is not running: using the notch\n"));
    EXPECT_NE(
        process->output().find("[ERROR] Hotkey: could not register Ctrl+Space (status 10); another app may own it\n"),
        std::string::npos);
    EXPECT_EQ(process->output().find("[INFO] Hotkey:"), std::string::npos);
    // The app runs on without the key.
    EXPECT_TRUE(process->running());
    process->signal(SIGTERM);
    EXPECT_EQ(process->waitExit(), 0);

    // With the holder gone the key is free again, and a new start takes it.
    holder->closeInput();
    EXPECT_EQ(holder->waitExit(), 0);
    auto again = start(app);
    EXPECT_TRUE(again->waitFor("[INFO] Hotkey: Ctrl+Space shows the terminal\n"));
    again->signal(SIGTERM);
    EXPECT_EQ(again->waitExit(), 0);
}

TEST_F(AppShellTest, AllInOneEditionRunningAtLaunchIsExplainedAndTheAppQuits)
{
    auto sibling = start(siblingInstall("all-in-one", true));
    ASSERT_TRUE(sibling->waitFor("owned\n"));
    auto process = start(app);
    ASSERT_TRUE(process->waitFor("[DEBUG] Alert: Corvalune already includes the terminal\n"));
    ASSERT_TRUE(pressInAlert("Return"));
    EXPECT_EQ(process->waitExit(), 0);
    EXPECT_NE(process->output().find("[DEBUG] Alert: ended with 0\n"), std::string::npos);
    // Nothing of the launch after the check was built.
    EXPECT_EQ(process->output().find("Terminal-only build"), std::string::npos);
    EXPECT_EQ(process->output().find("Hotkey:"), std::string::npos);
}

TEST_F(AppShellTest, MusicEditionMakesTheAppStandAsideUntilItLeaves)
{
    auto sibling = start(siblingInstall("music", false));
    ASSERT_TRUE(sibling->waitFor("owned\n"));
    auto process = start(app);
    ASSERT_TRUE(process->waitFor("[INFO] Corvalune Music is running: standing aside\n"));
    EXPECT_EQ(process->output().find("Alert:"), std::string::npos);
    sibling->closeInput();
    EXPECT_EQ(sibling->waitExit(), 0);
    EXPECT_TRUE(process->waitFor("[INFO] Corvalune Music is not running: using the notch\n"));

    // It coming back is reported once more.
    auto second = start(siblingInstall("music-again", false));
    ASSERT_TRUE(second->waitFor("owned\n"));
    EXPECT_TRUE(process->waitForCount("[INFO] Corvalune Music is running: standing aside\n", 2));
    EXPECT_EQ(process->occurrences("[INFO] Corvalune Music is not running: using the notch\n"), 1);
    process->signal(SIGTERM);
    EXPECT_EQ(process->waitExit(), 0);
}

TEST_F(AppShellTest, AllInOneEditionStartingLaterAsksAndKeepBothKeepsRunning)
{
    auto process = start(app);
    ASSERT_TRUE(process->waitFor("[INFO] Corvalune Music is not running: using the notch\n"));
    auto sibling = start(siblingInstall("all-in-one", true));
    ASSERT_TRUE(sibling->waitFor("owned\n"));
    ASSERT_TRUE(process->waitFor("[DEBUG] Alert: Corvalune already includes the terminal\n"));
    ASSERT_TRUE(pressInAlert("Escape"));
    ASSERT_TRUE(process->waitFor("[DEBUG] Alert: ended with"));
    EXPECT_TRUE(process->running());
    // A quit request from the menu path after that still works: no tabs, so no prompt.
    process->signal(SIGTERM);
    EXPECT_EQ(process->waitExit(), 0);
    EXPECT_EQ(process->output().find("Corvalune Music is running"), std::string::npos);
}

TEST_F(AppShellTest, SecondStartHandsOverToTheRunningApp)
{
    auto first = start(app);
    ASSERT_TRUE(first->waitFor("[INFO] Corvalune Music is not running: using the notch\n"));
    auto second = start(app);
    EXPECT_EQ(second->waitExit(), 0);
    // The second process only asked the running one to reopen; it launched nothing of its own.
    EXPECT_EQ(second->output().find("launching"), std::string::npos) << second->output();
    EXPECT_TRUE(first->running());
    EXPECT_EQ(first->occurrences("launching"), 1);
    first->signal(SIGTERM);
    EXPECT_EQ(first->waitExit(), 0);
}

// The version and help print and launch nothing, with a display or without any (from a text console or ssh).
TEST_F(AppShellTest, VersionAndHelpPrintAndLaunchNothingWithOrWithoutADisplay)
{
    const std::string version = "Corvalune Terminal " + AppInfo::version() + " (" + AppInfo::build() + ")\n";
    struct Case {
        std::vector<std::string> args;
        bool display;
        std::vector<std::string> printed; // each appears in the output; a lone entry is the whole output
    };
    const Case cases[] = {
        {{"--version"}, true, {version}},
        {{"--version"}, false, {version}},
        {{"--toggle", "--version"}, false, {version}},
        {{"--help"}, false, {"Usage:", "--toggle", "--settings", "--quit", "--version"}},
        {{"-h"}, false, {"Usage:", "--toggle", "--version"}},
        {{"--help-all"}, false, {"Usage:", "--gapplication-service", "--version"}},
        {{"--help"}, true, {"Usage:", "--toggle", "--version"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args.back() : "") +
                     (c.display ? " with a display" : " without a display"));
        auto values = environment();
        if (!c.display) values.erase("DISPLAY");
        values.erase("WAYLAND_DISPLAY");
        std::vector<std::string> args{app.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        processes.push_back(std::make_unique<ChildProcess>(args, values));
        ChildProcess* process = processes.back().get();
        EXPECT_EQ(process->waitExit(), 0) << process->output();
        const std::string output = process->output();
        if (c.printed.size() == 1) {
            EXPECT_EQ(output, c.printed.front());
        }
        for (const std::string& text : c.printed)
            EXPECT_NE(output.find(text), std::string::npos) << text << "\n" << output;
        EXPECT_EQ(output.find("cannot open display"), std::string::npos) << output;
        EXPECT_EQ(output.find("launching"), std::string::npos) << output;
    }
}

// Where no global key grab reaches (a Wayland session) the desktop binds the key to `--toggle`: it starts the
// app and opens the island, and later goes to the running app the way the hot key does.
TEST_F(AppShellTest, ToggleStartsTheAppOpenOrGoesToTheRunningOne)
{
    auto tray = startTrayHost();
    auto process = start(app, {"--toggle"});
    // Opened as the hot key opens it: on the terminal, whose first tab starts.
    ASSERT_TRUE(process->waitFor("[INFO] Terminal: started "));
    EXPECT_EQ(process->occurrences("launching"), 1);
    EXPECT_EQ(process->occurrences("Island: opened by toggle"), 1);
    // The front in bin/ became the app itself: the same process, now running the app beside the daemon.
    std::error_code error;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(process->pid()) + "/exe", error),
              daemon.parent_path() / "corvalune-terminal");
    // Each later --toggle reaches the running app (whether the island is open by then depends on where the
    // keyboard went) and launches nothing of its own. It goes over the bus alone: the second loads none of
    // the toolkit (the loader lists what it maps), the third is sent without any display to open.
    for (int n = 2; n <= 3; ++n) {
        auto values = environment();
        if (n == 2) values["LD_DEBUG"] = "libs";
        if (n == 3) {
            values.erase("DISPLAY");
            values.erase("WAYLAND_DISPLAY");
        }
        processes.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{app.string(), "--toggle"}, values));
        ChildProcess* again = processes.back().get();
        EXPECT_EQ(again->waitExit(), 0) << again->output();
        EXPECT_EQ(again->output().find("launching"), std::string::npos) << again->output();
        if (n == 2) {
            EXPECT_NE(again->output().find("libgio-2.0.so"), std::string::npos) << again->output();
            EXPECT_EQ(again->output().find("libgtk-3.so"), std::string::npos) << again->output();
        }
        EXPECT_TRUE(process->waitForCount(" by toggle\n", n));
    }
    EXPECT_EQ(process->occurrences("launching"), 1);
    EXPECT_TRUE(quitEndingTabs(tray, process));
}

// The quit prompt for a running tab, reached from the tray menu, decides about the daemon: "End Tab" sends
// closeAll (flushed before the app goes) and the daemon exits; "Keep Running" leaves it with the tab for the
// next start; "Cancel" keeps the app, and a later quit asks again.
TEST_F(AppShellTest, QuitPromptDecidesWhetherTheDaemonKeepsTheTab)
{
    struct Row {
        const char* answer;
        const char* keys;
        int response;
    };
    const Row rows[] = {
        {"End Tab", "Left space", 1},
        {"Keep Running", "space", 0},
        {"Cancel", "Left Left space", 2},
    };
    auto tray = startTrayHost();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        // Each row with an app and a daemon of its own.
        auto process = start(app);
        ASSERT_TRUE(openFirstTab(process));
        const pid_t running = onlyDaemon();
        ASSERT_GT(running, 0);

        ASSERT_TRUE(chooseQuit(tray, process));
        ASSERT_TRUE(process->waitFor("[DEBUG] Alert: Keep the terminal tab running?\n"));
        ASSERT_TRUE(pressInAlert(row.keys));
        ASSERT_TRUE(process->waitFor("[DEBUG] Alert: ended with " + std::to_string(row.response) + "\n"));

        if (row.response == 1) {
            EXPECT_EQ(process->waitExit(), 0);
            EXPECT_TRUE(waitGone(running)) << "closeAll ends the daemon";
            EXPECT_EQ(process->output().find("Quit: the request to end the tabs could not be sent"), std::string::npos);
        } else if (row.response == 0) {
            EXPECT_EQ(process->waitExit(), 0);
            // The daemon kept the tab: the next start joins it without starting another one.
            auto again = start(app);
            ASSERT_TRUE(again->waitFor("[INFO] Terminal: reattached 1 tab(s)\n"));
            EXPECT_EQ(onlyDaemon(), running);
            EXPECT_EQ(again->output().find("Terminal: helper started"), std::string::npos);
            EXPECT_TRUE(quitEndingTabs(tray, again));
        } else {
            EXPECT_TRUE(process->running());
            EXPECT_EQ(process->occurrences("[DEBUG] Alert: Keep the terminal tab running?\n"), 1);
            // Cancelled is not decided: the next quit asks again, and ending the tab then works.
            EXPECT_TRUE(quitEndingTabs(tray, process));
            EXPECT_EQ(process->occurrences("[DEBUG] Alert: Keep the terminal tab running?\n"), 2);
        }
        auto left = processesWith(token(), daemon);
        EXPECT_TRUE(left.empty());
        // A row that failed leaves nothing to the next one.
        endProcesses(left);
    }
}

// The bus's quit action answers its caller at once; the prompt for the running tab comes up on its own and
// decides as from the tray.
TEST_F(AppShellTest, QuitActionOnTheBusReturnsBeforeThePromptIsAnswered)
{
    auto process = start(app);
    ASSERT_TRUE(openFirstTab(process));
    // Bounded far above a normal answer; a caller held by the prompt would wait out the bound.
    EXPECT_TRUE(run("gdbus call --session --timeout 60 --dest com.velmor.corvalune.Terminal --object-path "
                    "/com/velmor/corvalune/Terminal --method org.gtk.Actions.Activate quit '[]' '{}' >/dev/null"));
    ASSERT_TRUE(process->waitFor("[DEBUG] Alert: Keep the terminal tab running?\n"));
    EXPECT_TRUE(process->running());
    EXPECT_TRUE(pressInAlert("Left space"));
    EXPECT_EQ(process->waitExit(), 0);
    EXPECT_NE(process->output().find("[DEBUG] Alert: ended with 1\n"), std::string::npos);
}

} // namespace
} // namespace corvalune::app
