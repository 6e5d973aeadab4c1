// The staged app under Xvfb with a private session bus: the music side is built idle. It says so, nothing
// listens on the bridge port, and neither a script runner nor the bridge's thread exists, so no osascript
// can be started.

#include "tests/support/AppEnvironment.hpp"
#include "tests/support/CausedProcesses.hpp"
#include "tests/support/ChildProcess.hpp"
#include "tests/support/ListeningPorts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace corvalune::app {
namespace {

namespace fs = std::filesystem;

// The names of a process's threads.
std::vector<std::string> threadNames(pid_t pid)
{
    std::vector<std::string> names;
    const auto tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return names;
    while (auto* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(tasks + "/" + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    closedir(dir);
    return names;
}

TEST(IdleMusicApp, BuiltIdleAndNeverListening)
{
    std::signal(SIGPIPE, SIG_IGN);
    ASSERT_FALSE(test::env("DISPLAY").empty()) << "runs under tests/support/gui-run";
    const auto app = fs::path(test::env("CORVALUNE_STAGE")) / "bin" / "corvalune-terminal";
    ASSERT_TRUE(fs::exists(app)) << app;
    std::string pattern = (fs::temp_directory_path() / "corvalune-music-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    test::makeAppFolders(root);

    // An osascript on the search path that leaves a mark if anything ever runs it.
    fs::create_directories(root / "trap");
    std::ofstream(root / "trap" / "osascript") << "#!/bin/sh\ntouch " << (root / "osascript-ran").string() << "\n";
    fs::permissions(root / "trap" / "osascript", fs::perms::owner_all);
    auto environment = test::appEnvironment(root);
    environment["PATH"] = (root / "trap").string() + ":/usr/bin:/bin";
    const std::string token = "IDLE_MUSIC_TEST_RUN=" + root.string();
    environment["IDLE_MUSIC_TEST_RUN"] = root.string();

    {
        test::ChildProcess process({app.string()}, environment);
        ASSERT_TRUE(process.waitFor("[INFO] Terminal-only build \xE2\x80\x94 no music\n")) << process.output();
        ASSERT_TRUE(process.waitFor("[INFO] Hotkey: Ctrl+Space")) << process.output();

        EXPECT_EQ(test::listeningTcpPorts(process.pid()), std::set<std::uint16_t>{})
            << "the bridge's port least of all";
        const auto threads = threadNames(process.pid());
        // The real engine is built: its queue's thread exists.
        EXPECT_EQ(std::count_if(threads.begin(), threads.end(),
                                [](const std::string& name) { return name.find("nowplaying") != std::string::npos; }),
                  1);
        for (const auto& name : threads) {
            EXPECT_EQ(name.find("applescript"), std::string::npos) << "a script runner exists: " << name;
            EXPECT_EQ(name.find("bridge"), std::string::npos) << "the bridge was started: " << name;
        }
        EXPECT_FALSE(fs::exists(root / "osascript-ran"));
        EXPECT_EQ(process.output().find("AppleScript failed"), std::string::npos);
        EXPECT_EQ(process.output().find("Browser bridge"), std::string::npos);
        if (HasFailure()) std::cerr << process.output();
    }
    test::endProcesses(test::processesWith(token));
    EXPECT_FALSE(fs::exists(root / "osascript-ran"));
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

} // namespace
} // namespace corvalune::app
