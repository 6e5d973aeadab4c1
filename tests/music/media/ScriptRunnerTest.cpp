// The script runner against a stand-in osascript: output, failures, time-outs, a grandchild that keeps the
// pipes open, and the volume scripts built for it.

#include "Corvalune/music/media/AppleScriptRunner.hpp"
#include "Corvalune/music/media/PlayerVolume.hpp"

#include "LogCapture.hpp"
#include "ManualScheduler.hpp"
#include "ProcessProbe.hpp"
#include "WaitFor.hpp"
#include "tests/support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace corvalune::app {
namespace {

// Runs the script runner, the player volume and the pactl system volume against fake command-line
// tools, then checks both the returned values and what the tools recorded. Each fixture test has
// its own temporary folder, whose path reaches the fakes through an environment variable, so that
// variable must be set before a tool starts. The fakes leave files there, such as their arguments,
// pid or call order, and the tests read them back. Work that finishes in the background is polled
// with waitFor. The tests outside the fixture only compare generated or parsed text and start no
// process.
std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

using test::waitFor;

class ScriptRunner : public ::testing::Test {
protected:
    corvalune::test::TempFolder folder;
    // Child processes inherit the environment, so this has to happen before the first run. The
    // last argument overwrites the folder left by an earlier test in the same process.
    void SetUp() override { setenv("FAKE_OSASCRIPT_DIR", folder.path().c_str(), 1); }
    // A file that doesn't exist yet reads as an empty string, which lets a test poll for a record
    // before the tool has written it.
    std::string record(const char* name) { return readFile(folder.path().string() + "/" + name); }
    pid_t childPid() { return static_cast<pid_t>(std::atoi(record("pid").c_str())); }
};

TEST_F(ScriptRunner, OutcomesOfOneRun)
{
    struct Case {
        const char* script;
        std::optional<std::string> output;
        std::optional<ScriptError> error;
    };
    // A run fills either the output or the error. Blanks around the text are gone from both "42"
    // and "boom", and the exit status 3 is kept. Bytes that aren't valid UTF-8 show up as the
    // replacement character instead of failing the run.
    const Case cases[] = {
        {"out:  42", "42", std::nullopt},
        {"fail:3: boom ", std::nullopt, ScriptError{ScriptError::Kind::failed, 3, "boom"}},
        {"bytes", "ok \uFFFD end", std::nullopt},
        {"noise", "fine", std::nullopt}, // a full error pipe does not stall the output
    };
    for (const auto& c : cases) {
        auto result = AppleScriptRunner::execute(CORVALUNE_FAKE_OSASCRIPT, c.script, {}, 10);
        EXPECT_EQ(result.output, c.output) << c.script;
        EXPECT_EQ(result.error, c.error) << c.script;
    }
}

TEST_F(ScriptRunner, ArgumentsAndScriptBytesReachTheTool)
{
    const std::string script = "plain\nsecond line \u00e9\n";
    AppleScriptRunner::execute(CORVALUNE_FAKE_OSASCRIPT, script, {"a b", "--x"}, 10);
    // The leading "-" makes osascript take the script from standard input. What follows it is
    // handed to the script, so "--x" isn't read as an option and "a b" stays one argument.
    EXPECT_EQ(record("argv"), "-\na b\n--x\n");
    // The script arrives byte for byte, with its final newline and its non-ASCII letter.
    EXPECT_EQ(record("stdin"), script);
}

TEST_F(ScriptRunner, MissingToolFailsToLaunch)
{
    // The test's own folder holds no such file, so the launch itself fails. That is reported as a
    // kind of its own, with the system's text for the error, and not as a tool that ran and exited
    // with a failure.
    auto result = AppleScriptRunner::execute(folder.path().string() + "/no-such-osascript", "out:x", {}, 1);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, ScriptError::Kind::launchFailed);
    EXPECT_EQ(result.error->message, "No such file or directory");
    EXPECT_EQ(result.error->describe(), "launchFailed(message: \"No such file or directory\")");
}

TEST_F(ScriptRunner, TimeOutEndsTheWholeGroup)
{
    for (const char* script : {"sleep", "ignoreterm"}) {
        const auto started = std::chrono::steady_clock::now();
        auto result = AppleScriptRunner::execute(CORVALUNE_FAKE_OSASCRIPT, script, {}, 0.5);
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(result.error) << script;
        EXPECT_EQ(result.error->kind, ScriptError::Kind::timedOut) << script;
        // The bound lies well above the 0.5 s limit to leave time for ending a child that doesn't
        // go at once.
        EXPECT_LT(took, std::chrono::seconds(8)) << script;
        const pid_t pid = childPid();
        EXPECT_FALSE(test::isAlive(pid)) << script;
        // The child's pid doubles as the group id, so the child has to lead a group of its own.
        // The child must be gone when execute returns, while other members get a moment to
        // disappear. Zombies don't count as alive in either check.
        EXPECT_TRUE(waitFor([&] { return test::liveMembersOfGroup(pid) == 0; })) << script;
    }
}

TEST_F(ScriptRunner, GrandchildHoldingThePipesDoesNotHang)
{
    const auto started = std::chrono::steady_clock::now();
    auto result = AppleScriptRunner::execute(CORVALUNE_FAKE_OSASCRIPT, "grandchild", {}, 5);
    // The run's limit is 5 s, so a return within 4 s must come from the child's exit and not from
    // the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4))
        << "returns soon after the child exits";
    EXPECT_EQ(result.output, "started");
    const pid_t grandchild = static_cast<pid_t>(std::atoi(record("grandchild").c_str()));
    // Without a recorded pid the value would be 0, which isAlive calls dead, and the next check
    // would pass without testing anything.
    ASSERT_GT(grandchild, 0);
    // The grandchild is ended too, although the run itself succeeded.
    EXPECT_TRUE(waitFor([&] { return !test::isAlive(grandchild); }));
}

TEST_F(ScriptRunner, QueuedRunsAndTheirFailures)
{
    auto clock = std::make_shared<test::ManualClock>();
    auto scheduler = std::make_shared<test::ManualScheduler>(clock);
    auto main = std::make_shared<test::ManualQueue>(scheduler);
    AppleScriptRunner runner(CORVALUNE_FAKE_OSASCRIPT, main);
    test::LogCapture log;
    EXPECT_EQ(runner.run("out:7", {}, 5).output, "7");
    std::atomic<int> done{0};
    std::optional<bool> outcome;
    runner.runAsync("fail:1:x", {}, true, [&](bool ok) {
        // The outcome is stored before the counter is raised, so once the test sees 1 the outcome
        // is set.
        outcome = ok;
        ++done;
    });
    ASSERT_TRUE(waitFor([&] {
        // The completion goes through the manual main queue, which moves only when the scheduler
        // is run. Waiting without this call would end in a time-out.
        scheduler->runUntilIdle();
        return done.load() == 1;
    }));
    EXPECT_EQ(outcome, false);
    // One line in total: the successful run before it logs nothing, and the failure is logged
    // once.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[ERROR] AppleScript failed: failed(status: 1, message: \"x\")"});
}

TEST_F(ScriptRunner, ReadsNeverOverlapCommandsKeepTheirOrder)
{
    AppleScriptRunner runner(CORVALUNE_FAKE_OSASCRIPT);
    std::thread first([&] { runner.run("mark:a", {}, 10); });
    std::thread second([&] { runner.run("mark:b", {}, 10); });
    first.join();
    second.join();
    auto marks = record("marks");
    // Either thread may come first, so both orders pass. A start between another run's start and
    // end would mean that two scripts ran at the same time.
    EXPECT_TRUE(marks == "start a\nend a\nstart b\nend b\n" || marks == "start b\nend b\nstart a\nend a\n") << marks;

    // Clears the marks of the first half, so that the size awaited below counts only the queued
    // commands.
    std::remove((folder.path() / "marks").c_str());
    for (const char* tag : {"1", "2", "3"}) runner.runAsync(std::string("mark:") + tag, {});
    // "start 1" and "end 1" with their newlines take 8 + 6 = 14 bytes, and three commands make 42.
    // These runs have no callback, so the file's size is the sign that the last one has ended.
    ASSERT_TRUE(waitFor([&] { return record("marks").size() >= 42; })) << record("marks");
    EXPECT_EQ(record("marks"), "start 1\nend 1\nstart 2\nend 2\nstart 3\nend 3\n");
}

TEST(PlayerVolumeScripts, ReadAndWriteTexts)
{
    auto vlc = ScriptablePlayerVolume::forBundleIdentifier("org.videolan.vlc");
    auto quicktime = ScriptablePlayerVolume::forBundleIdentifier("com.apple.QuickTimePlayerX");
    ASSERT_TRUE(vlc && quicktime);
    // Identifiers are matched with regard to case.
    EXPECT_FALSE(ScriptablePlayerVolume::forBundleIdentifier("org.videolan.VLC"));
    // The level goes in with four decimals and the script scales it to VLC's range: 0.25 * 256 =
    // 64. The test for a running application comes first because a plain tell would launch the
    // player.
    EXPECT_EQ(vlc->writeScript(0.25), "if application id \"org.videolan.vlc\" is running then\n"
                                      "    tell application \"VLC\"\n"
                                      "        try\n"
                                      "            set audio volume to (round(0.2500 * 256))\n"
                                      "        end try\n"
                                      "    end tell\n"
                                      "end if");
    // Levels are clamped to 0 to 1 before they are written: 1.3 becomes 1.0000 and, below, -2
    // becomes 0.0000.
    EXPECT_NE(quicktime->writeScript(1.3).find("            set audio volume of document 1 to 1.0000\n"),
              std::string::npos);
    EXPECT_NE(quicktime->writeScript(-2).find("to 0.0000\n"), std::string::npos);
    // A player that isn't running and one that raises an error both answer with empty text, which
    // the reading side takes as no level.
    EXPECT_EQ(vlc->readScript(), "if application id \"org.videolan.vlc\" is running then\n"
                                 "    tell application \"VLC\"\n"
                                 "        try\n"
                                 "            return (((audio volume) / 256)) as text\n"
                                 "        on error\n"
                                 "            return \"\"\n"
                                 "        end try\n"
                                 "    end tell\n"
                                 "end if\n"
                                 "return \"\"");
}

TEST(PlayerVolumeScripts, SystemVolumeWriteTable)
{
    struct Case {
        double level;
        const char* script;
    };
    // The level is clamped, then rounded to a whole percent with halves going up: 0.125 is 12.5
    // and gives 13. Muting follows the rounded percent, not the level: 0.004 becomes 0 and mutes,
    // while 0.005 becomes 1 and doesn't.
    const Case cases[] = {
        {0.004, "set volume output volume 0\nset volume with output muted"},
        {0.256, "set volume output volume 26\nset volume without output muted"},
        {-1, "set volume output volume 0\nset volume with output muted"},
        {1.5, "set volume output volume 100\nset volume without output muted"},
        {0.125, "set volume output volume 13\nset volume without output muted"},
        {0.005, "set volume output volume 1\nset volume without output muted"},
    };
    for (const auto& c : cases) EXPECT_EQ(ScriptedSystemVolume::writeScript(c.level), c.script) << c.level;
}

TEST_F(ScriptRunner, PlayerVolumeReadTable)
{
    struct Case {
        const char* answer;
        std::optional<double> level;
    };
    // A decimal comma is accepted, since the number's form depends on the user's locale. Numbers
    // out of range are clamped, but empty text, other text and a failed run give no level rather
    // than 0.
    const Case cases[] = {{"out:0,5", 0.5}, {"out:", std::nullopt},     {"out:abc", std::nullopt},
                          {"out:1.7", 1.0}, {"fail:1:x", std::nullopt}, {"out:-0.2", 0.0}};
    for (const auto& c : cases) {
        // The read script's first line is fixed, so the answer is cued through a runner that swaps it in.
        class Cued final : public AppleScriptRunner {
        public:
            explicit Cued(std::string cue) : AppleScriptRunner(CORVALUNE_FAKE_OSASCRIPT), cue_(std::move(cue)) {}
            ScriptResult run(const std::string& script, const std::vector<std::string>& a, double t) override
            {
                // Keeps the script that was asked for, so the test can still check it although the
                // cue is what gets run.
                seen = script;
                return AppleScriptRunner::run(cue_, a, t);
            }
            std::string seen;

        private:
            std::string cue_;
        } runner(c.answer);
        EXPECT_EQ(ScriptablePlayerVolume::known()[0].read(runner), c.level) << c.answer;
        EXPECT_EQ(runner.seen, ScriptablePlayerVolume::known()[0].readScript());
    }
}

TEST(SystemVolumeText, PercentAnswers)
{
    struct Case {
        const char* text;
        std::optional<double> level;
    };
    // The percent is divided by 100 and clamped: "37,5" gives 0.375 and "150" gives 1. Unreadable
    // text gives no level, which is distinct from silence.
    const Case cases[] = {{"37,5", 0.375},     {"150", 1.0},       {"-3", 0.0},
                          {"x", std::nullopt}, {"", std::nullopt}, {"50", 0.5}};
    for (const auto& c : cases) EXPECT_EQ(SystemVolume::levelFromPercentText(c.text), c.level) << c.text;
}

TEST_F(ScriptRunner, PactlOnTheDefaultSink)
{
    setenv("FAKE_PACTL_DIR", folder.path().c_str(), 1);
    PactlSystemVolume volume(CORVALUNE_FAKE_PACTL);
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the fake tool reads it.
    std::ofstream(folder.path().string() + "/mute") << "Mute: no\n";
    std::ofstream(folder.path().string() + "/volume")
        << "Volume: front-left: 24904 /  38% / -25.21 dB,   front-right: 24904 /  38% / -25.21 dB\n"
           "        balance 0.00\n";
    // The value comes from the printed percent. The raw 24904 / 65536 would be about 0.380005 and
    // fail this exact comparison.
    EXPECT_EQ(volume.read(), 0.38);
    std::ofstream(folder.path().string() + "/mute") << "Mute: yes\n";
    // Mute wins over the 38% still in the volume file. The recorded calls show that the volume
    // isn't even asked for in this case.
    EXPECT_EQ(volume.read(), 0.0);
    volume.write(0.256);
    volume.write(0);
    // The first read makes two queries and the muted one a single query. Each write sets the
    // volume and then the mute flag: 0.256 gives 26% and unmutes, 0 gives 0% and mutes.
    const std::string expected = "get-sink-mute @DEFAULT_SINK@\nget-sink-volume @DEFAULT_SINK@\n"
                                 "get-sink-mute @DEFAULT_SINK@\n"
                                 "set-sink-volume @DEFAULT_SINK@ 26%\nset-sink-mute @DEFAULT_SINK@ 0\n"
                                 "set-sink-volume @DEFAULT_SINK@ 0%\nset-sink-mute @DEFAULT_SINK@ 1\n";
    EXPECT_TRUE(waitFor([&] { return record("calls") == expected; })) << record("calls");
    PactlSystemVolume missing(folder.path().string() + "/no-pactl");
    EXPECT_FALSE(missing.read());
}

TEST_F(ScriptRunner, PactlReadsInTheCLocaleWithinOneLimit)
{
    setenv("FAKE_PACTL_DIR", folder.path().c_str(), 1);
    PactlSystemVolume volume(CORVALUNE_FAKE_PACTL);
    std::ofstream(folder.path().string() + "/mute") << "Mute: yes\n";
    std::ofstream(folder.path().string() + "/volume") << "Volume: front-left: 24904 /  38% / -25.21 dB\n";
    EXPECT_EQ(volume.read(), 0.0) << "muted, whatever the user's language";
    // Each run takes 2 s: the second would end past the read's 3 s.
    std::ofstream(folder.path().string() + "/mute") << "Mute: no\n";
    std::ofstream(folder.path().string() + "/delay") << "2\n";
    // Both queries share one limit: 2 + 2 = 4 s is over 3 s, so there is no level. A limit for
    // each query would let both finish and give 0.38. The sink has to be unmuted here, because a
    // muted one needs only the first query and would answer in time.
    EXPECT_FALSE(volume.read());
}

} // namespace
} // namespace corvalune::app
