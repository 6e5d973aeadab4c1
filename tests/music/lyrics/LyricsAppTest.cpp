// The real app from the staged tree under Xvfb: at launch the lyrics side makes its cache folder and
// nothing else; no lookup runs and the artwork cache is never made.
#include "support/AppEnvironment.hpp"
#include "support/CausedProcesses.hpp"
#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <iostream>

namespace corvalune::app {
namespace {

namespace fs = std::filesystem;

// Starts the staged program as a child process with its folders under a fresh temporary root and
// waits for a known start-up line. It then inspects the folder tree twice, while the program runs
// and again after SIGTERM has ended it, and searches the whole output for lookup messages. The
// root path also goes into an environment variable, by which processes left from this run are
// found at the end.
TEST(LyricsInTheApp, LaunchMakesAnEmptyLyricsFolderAndNoArtworkFolder)
{
    ASSERT_FALSE(test::env("DISPLAY").empty()) << "runs under gui-run";
    ASSERT_FALSE(test::env("CORVALUNE_STAGE").empty());
    const fs::path app = fs::path(test::env("CORVALUNE_STAGE")) / "bin" / "corvalune-terminal";
    std::string pattern = (fs::temp_directory_path() / "corvalune-lyrics-app-XXXXXX").string();
    // mkdtemp overwrites the six X characters in the buffer it is given, so the pattern has to be
    // a writable string.
    const fs::path root = ::mkdtemp(pattern.data());
    test::makeAppFolders(root);
    auto environment = test::appEnvironment(root);
    const std::string token = "LYRICS_APP_TEST_RUN=" + root.string();
    environment["LYRICS_APP_TEST_RUN"] = root.string();

    {
        test::ChildProcess process({app.string()}, environment);
        ASSERT_TRUE(process.waitFor("[INFO] Corvalune Music is not running: using the notch\n")) << process.output();
        const fs::path lyrics = root / "cache" / "Corvalune" / "Lyrics";
        EXPECT_TRUE(fs::is_directory(lyrics));
        EXPECT_TRUE(fs::is_empty(lyrics));
        EXPECT_EQ(fs::status(lyrics).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_FALSE(fs::exists(root / "cache" / "Corvalune" / "Artwork"));

        process.signal(SIGTERM);
        EXPECT_EQ(process.waitExit(), 0);
        const std::string& out = process.output();
        // These two texts begin the controller's log lines for found lyrics and for a failed
        // lookup.
        EXPECT_EQ(out.find("Lyrics for "), std::string::npos);
        EXPECT_EQ(out.find("Lyrics lookup failed"), std::string::npos);
        // Checked again after the exit, as shutting down must not write anything either.
        EXPECT_TRUE(fs::is_empty(lyrics));
        EXPECT_FALSE(fs::exists(root / "cache" / "Corvalune" / "Artwork"));
        EXPECT_FALSE(fs::exists(root / "data" / "Corvalune"));
        if (HasFailure()) std::cerr << out;
    }
    test::endProcesses(test::processesWith(token));
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

} // namespace
} // namespace corvalune::app
