// The daemon's supervision of the bridge, driven on an io_context of its own: with the real bridge and
// its stand-in node, and with small scripted bridges for the orderings a real one rarely shows.

#include "termd/remote/TailnetSidecar.hpp"

#include "ReplyServer.hpp"
#include "TailnetTestSupport.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <sys/stat.h>

using namespace tailnettest;
using corvalune::termd::TailnetSidecar;
using corvalune::TermProtocol::TailnetStatus;

namespace {

// Drives the sidecar through start, signOut and stop on an io_context that advances only inside
// runUntil and runFor. Reported statuses pass through the callback into `seen`, in order, so a
// test can check the history as well as the current status. Tests with the staged bridge sign in
// over loopback and look in /proc for the child processes; the others launch shell scripts that
// print chosen lines. TearDown destroys the sidecar before the state its callback uses goes away.
const bool sigpipeIgnored = [] {
    // Without this, a write to a pipe or socket whose reader has gone would kill the whole test
    // program; now the write fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

// The expected names fix the rule: letters become lower case, each run of bytes other than ASCII
// letters and digits becomes one hyphen, and hyphens at either end are dropped.
TEST(TailnetHostname, FromTheComputersName)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Anna's Laptop 2", "corvalune-anna-s-laptop-2"},
        {"B\xC3\xBCro-Mac", "corvalune-b-ro-mac"},
        {"%%%", "corvalune-"},
        {"", "corvalune-"},
        {"  --Mac--  ", "corvalune-mac"},
        {"DESK_01.local", "corvalune-desk-01-local"},
        {"\xC4\xB0stanbul", "corvalune-i-stanbul"},
        {"\xE2\x84\xAA"
         "elvin",
         "corvalune-kelvin"},
        {"a\xFF"
         "b",
         "corvalune-a-b"},
        {std::string(100, 'Q'), "corvalune-" + std::string(50, 'q')},
    };
    for (const auto& [name, hostname] : cases) EXPECT_EQ(TailnetSidecar::hostname(name), hostname) << name;
}

TEST(TailnetHostname, ExecutableSitsBesideTheProgram)
{
    // Resolving the link gives the real path of the test program; cutting after the last slash
    // turns "/a/b/test" into "/a/b/".
    std::string self = std::filesystem::canonical("/proc/self/exe").string();
    EXPECT_EQ(TailnetSidecar::executable(), self.substr(0, self.rfind('/') + 1) + "corvalune-tailnet");
}

// The bridges this process started that still run.
int runningBridges(const std::string& comm)
{
    int count = 0;
    DIR* proc = ::opendir("/proc");
    // If /proc cannot be opened, the loop ends at once and the count is 0.
    while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
        // Entries that are not processes, and processes that ended since the listing, give an
        // empty text and are skipped below for want of a ')'.
        std::string stat = readFile(std::string("/proc/") + entry->d_name + "/stat");
        // The name in parentheses may itself hold spaces or ')', so the fields are taken from the
        // last one. In "123 (corvalune-tailn) S 45", skipping two characters leaves "S 45": state,
        // then parent.
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        // A zombie has ended but stays listed until it is reaped, so it does not count. The kernel
        // keeps only 15 characters of a name, which is why callers pass "corvalune-tailn".
        if (parent == ::getpid() && state != 'Z' && stat.find("(" + comm + ")") != std::string::npos) ++count;
    }
    if (proc) ::closedir(proc);
    return count;
}

// The same scan as runningBridges, but it returns the process ids, so that a test can kill a
// bridge or tell a replacement from the one before.
std::vector<pid_t> runningBridgePids()
{
    std::vector<pid_t> pids;
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
        std::string stat = readFile(std::string("/proc/") + entry->d_name + "/stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(corvalune-tailn)") == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && state != 'Z') pids.push_back(std::atoi(entry->d_name));
    }
    if (proc) ::closedir(proc);
    return pids;
}

class SidecarTest : public ::testing::Test {
protected:
    // Must be set before a bridge is launched. BridgeWithoutANodeShowsItsOwnErrorThenRestarts
    // clears it again to get a bridge that has no node.
    void SetUp() override { ::setenv("CORVALUNE_TAILNET_STANDIN", "1", 1); }

    void TearDown() override
    {
        // The callback uses `sidecar` and `seen`. `seen` is declared later and so would be
        // destroyed first; resetting here ends the sidecar while both the vector and the
        // io_context still exist.
        sidecar.reset();
        // Read here because the folder is removed by the destructor of `dir`, which runs after
        // TearDown; a failed test leaves its files behind.
        dir.keep = HasFailure();
        ::unsetenv("CORVALUNE_TAILNET_STANDIN");
    }

    std::string folder() const { return dir.path + "/support/remote/tailnet"; }

    void makeSidecar(const std::string& program)
    {
        // The callback goes through `sidecar`, which is assigned only after the constructor
        // returns, so this relies on the constructor reporting nothing.
        sidecar = std::make_unique<TailnetSidecar>(
            io, folder(), [this] { seen.push_back(sidecar->status()); }, program, delays);
    }

    // Runs the io_context until `done` holds or the patience runs out.
    bool runUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
        // The condition is checked before anything runs, so one that already holds returns without
        // handling any event.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // Short slices also let conditions outside the io_context be polled, such as files and
            // process counts. A status that comes and goes within one slice is missed here, but
            // `seen` still has it.
            io.run_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // A second each instead of the daemon's 5 s and 3 s; the waits below follow them.
    const TailnetSidecar::Delays delays{std::chrono::milliseconds(1000), std::chrono::milliseconds(1000)};

    // Runs the io_context for a while, for checks that something does not happen.
    void runFor(std::chrono::milliseconds time) { io.run_for(time); }

    // Only "authURL" and "ip" are looked at as keys; with another key the state alone decides.
    // False while there is no status.
    bool stateIs(const std::string& state, const std::string& key = {})
    {
        const auto& status = sidecar->status();
        if (!status || status->state != state) return false;
        if (key == "authURL") return status->authURL.has_value();
        if (key == "ip") return status->ip.has_value();
        return true;
    }

    std::vector<std::string> seenStates() const
    {
        // An error is joined to its state, as in "Error:boom", and a report without a status
        // becomes "none".
        std::vector<std::string> states;
        for (const auto& status : seen)
            states.push_back(status ? status->state + (status->error ? ":" + *status->error : "") : "none");
        return states;
    }

    // Writes an executable shell script and returns its path.
    std::string script(const std::string& name, const std::string& body)
    {
        std::string path = dir.path + "/" + name;
        // The temporary stream closes at the end of this statement, so the script is written out
        // and no longer open for writing when it is launched; Linux can refuse to run a file that
        // is still being written.
        std::ofstream(path) << "#!/bin/sh\n" << body;
        ::chmod(path.c_str(), 0755);
        return path;
    }

    // Declared first and so destroyed last, after the sidecar and the io_context.
    TempDir dir;
    boost::asio::io_context io;
    // Without this guard, run_for would return as soon as no handler was pending and leave the
    // io_context stopped, so later calls would return at once and the waits would spin.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
    std::unique_ptr<TailnetSidecar> sidecar;
    std::vector<std::optional<TailnetStatus>> seen;
};

TEST_F(SidecarTest, RunsTheBridgeSignsInRelaysAndSignsOut)
{
    ASSERT_EQ(::access(stagedBridge().c_str(), X_OK), 0) << stagedBridge();
    ReplyServer target(1000);
    makeSidecar(stagedBridge());
    sidecar->start("corvalune-box", 47863, target.port);
    ASSERT_TRUE(sidecar->status().has_value());
    // Set by start itself: the io_context has not run yet.
    EXPECT_EQ(sidecar->status()->state, "Starting");
    ASSERT_TRUE(runUntil([&] { return stateIs("NeedsLogin", "authURL"); }));
    // "NeedsLogin" appears twice because a change in a field is reported even when the state stays
    // the same.
    EXPECT_EQ(seenStates(), (std::vector<std::string>{"Starting", "NeedsLogin", "NeedsLogin"}));

    struct stat info {};
    ASSERT_EQ(::stat(folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    EXPECT_NE(httpGet(*sidecar->status()->authURL).find("200 OK"), std::string::npos);
    ASSERT_TRUE(runUntil([&] { return stateIs("Running"); }));
    EXPECT_EQ(sidecar->status()->ip, "192.0.2.1");
    EXPECT_EQ(sidecar->status()->dns, "corvalune-box.standin.invalid");
    EXPECT_EQ(sidecar->status()->account, "stand-in");

    // The bridge relays its tailnet port to the listener it was given.
    unsigned short tailnetSide = standInTailnetPort(folder(), "47863");
    ASSERT_NE(tailnetSide, 0);
    int fd = connectLoopback(tailnetSide);
    ASSERT_GE(fd, 0);
    writeAll(fd, "hello");
    ::shutdown(fd, SHUT_WR);
    // 5 is the length of "hello" and 1000 the value the server was built with. Only the sending
    // side was shut down, so the answer can still arrive.
    EXPECT_EQ(readToEnd(fd), ReplyServer::replyFor(5, 1000));
    ::close(fd);

    // The same values again launch nothing new.
    const std::size_t changes = seen.size();
    sidecar->start("corvalune-box", 47863, target.port);
    // Longer than the one-second delays, so an unwanted relaunch would show in the count or in
    // `seen`.
    runFor(std::chrono::milliseconds(1500));
    EXPECT_EQ(runningBridges("corvalune-tailn"), 1);
    EXPECT_EQ(seen.size(), changes);

    sidecar->signOut();
    ASSERT_TRUE(runUntil([&] { return stateIs("NeedsLogin"); }));

    sidecar->stop();
    // The status is cleared within stop, while the process takes a while to end and has to be
    // waited for.
    EXPECT_FALSE(sidecar->status().has_value());
    ASSERT_TRUE(runUntil([&] { return runningBridges("corvalune-tailn") == 0; }));
    sidecar->signOut(); // nothing runs: nothing happens
}

TEST_F(SidecarTest, NewLocalPortReplacesTheBridge)
{
    ReplyServer first(10);
    ReplyServer second(20);
    makeSidecar(stagedBridge());
    sidecar->start("corvalune-box", 47863, first.port);
    ASSERT_TRUE(runUntil([&] { return stateIs("NeedsLogin", "authURL"); }));
    httpGet(*sidecar->status()->authURL);
    ASSERT_TRUE(runUntil([&] { return stateIs("Running"); }));
    const auto oldPids = runningBridgePids();
    ASSERT_EQ(oldPids.size(), 1u);

    seen.clear();
    sidecar->start("corvalune-box", 47863, second.port);
    // Because the status falls back to "Starting" at once, the wait below cannot be met by the old
    // bridge's "Running".
    EXPECT_EQ(sidecar->status()->state, "Starting");
    // No address is fetched this time: the sign-in outlives the replaced process.
    ASSERT_TRUE(runUntil([&] { return stateIs("Running"); }));
    // The old bridge may still be closing down, so one process alone proves nothing; its id must
    // differ too.
    ASSERT_TRUE(runUntil([&] {
        auto pids = runningBridgePids();
        return pids.size() == 1 && pids[0] != oldPids[0];
    }));

    int fd = connectLoopback(standInTailnetPort(folder(), "47863"));
    ASSERT_GE(fd, 0);
    ::shutdown(fd, SHUT_WR);
    EXPECT_EQ(readToEnd(fd), ReplyServer::replyFor(0, 20));
    ::close(fd);
    EXPECT_EQ(second.accepted.load(), 1);
}

TEST_F(SidecarTest, BridgeThatEndsIsRestartedWhileWanted)
{
    makeSidecar(stagedBridge());
    // Nothing connects through the bridge in this test, so the local port needs no listener.
    sidecar->start("corvalune-box", 47863, 9);
    ASSERT_TRUE(runUntil([&] { return stateIs("NeedsLogin"); }));
    auto pids = runningBridgePids();
    ASSERT_EQ(pids.size(), 1u);

    ::kill(pids[0], SIGKILL);
    ASSERT_TRUE(runUntil([&] { return stateIs("Error"); }));
    EXPECT_EQ(sidecar->status()->error, TailnetSidecar::stoppedText);
    EXPECT_EQ(std::string(TailnetSidecar::stoppedText), "Tailscale stopped; restarting\u2026");
    // "Starting" can pass between two polls; the history keeps it.
    const std::size_t afterStop = seen.size();
    ASSERT_TRUE(runUntil([&] { return stateIs("NeedsLogin"); }));
    const auto restart = seenStates();
    // Only entries after the error are compared; the io_context did not run between that wait and
    // taking the size, so none is lost.
    EXPECT_EQ(std::vector<std::string>(restart.begin() + static_cast<std::ptrdiff_t>(afterStop), restart.end()),
              (std::vector<std::string>{"Starting", "NeedsLogin"}));
    pids = runningBridgePids();
    ASSERT_EQ(pids.size(), 1u);

    // Stopped within the delay: no relaunch.
    ::kill(pids[0], SIGKILL);
    ASSERT_TRUE(runUntil([&] { return stateIs("Error"); }));
    sidecar->stop();
    runFor(delays.restart + std::chrono::milliseconds(1500));
    EXPECT_EQ(runningBridges("corvalune-tailn"), 0);
    // Stopping while a restart is pending leaves the last error showing, unlike stopping a live
    // bridge, which clears the status.
    EXPECT_EQ(sidecar->status()->error, TailnetSidecar::stoppedText);
}

TEST_F(SidecarTest, BridgeWithoutANodeShowsItsOwnErrorThenRestarts)
{
    ::unsetenv("CORVALUNE_TAILNET_STANDIN");
    makeSidecar(stagedBridge());
    sidecar->start("corvalune-box", 47863, 9);
    ASSERT_TRUE(runUntil([&] { return seen.size() >= 4; }));
    const std::string noTailnet = std::string("Error:") + TailnetSidecar::missingProgramText;
    const std::string stopped = std::string("Error:") + TailnetSidecar::stoppedText;
    const auto states = seenStates();
    // Only the first four are compared, since the cycle of failing and restarting may already have
    // added more.
    EXPECT_EQ(std::vector<std::string>(states.begin(), states.begin() + 4),
              (std::vector<std::string>{"Starting", noTailnet, stopped, "Starting"}));
    sidecar->stop();
}

TEST_F(SidecarTest, MissingProgramIsRetriedUntilItAppears)
{
    const std::string program = dir.path + "/bin/corvalune-tailnet";
    makeSidecar(program);
    sidecar->start("corvalune-box", 47863, 9);
    sidecar->start("corvalune-box", 47863, 9);
    sidecar->start("corvalune-box", 47863, 9);
    ASSERT_TRUE(sidecar->status().has_value());
    EXPECT_EQ(sidecar->status()->state, "Error");
    EXPECT_EQ(sidecar->status()->error, TailnetSidecar::missingProgramText);
    // Three starts, one report: the second and third found the same error, which is no change.
    EXPECT_EQ(seen.size(), 1u);

    ::mkdir((dir.path + "/bin").c_str(), 0700);
    ASSERT_EQ(::symlink(stagedBridge().c_str(), program.c_str()), 0);
    // Nobody calls start again; the pending retry finds the program.
    ASSERT_TRUE(runUntil([&] { return stateIs("NeedsLogin"); }));
    EXPECT_EQ(runningBridges("corvalune-tailn"), 1);
    sidecar->stop();
}

TEST_F(SidecarTest, StartingAgainWhileMissingLeavesOneRetryAFullDelayAfterTheLastStart)
{
    // A retry left pending by the first start would look for the program before a full delay has passed
    // since the second, and launch it early.
    using Clock = std::chrono::steady_clock;
    const std::string program = dir.path + "/bin/corvalune-tailnet";
    std::optional<Clock::time_point> launched;
    sidecar = std::make_unique<TailnetSidecar>(
        io, folder(),
        [&] {
            if (!launched && stateIs("Starting")) launched = Clock::now();
        },
        program, delays);
    sidecar->start("corvalune-box", 47863, 9);
    // With a delay of 1000 ms and starts at 0 and 500, a leftover retry would fire at 1000, while
    // the right one comes no earlier than 1500.
    runFor(delays.restart / 2);
    const auto lastStart = Clock::now();
    sidecar->start("corvalune-box", 47863, 9);
    ASSERT_TRUE(stateIs("Error"));

    // The program appears at once, whole: a bridge that records each of its starts and stays.
    const std::string made =
        script("recording.sh", "echo started >> \"" + program + ".starts\"\nexec cat > /dev/null\n");
    ::mkdir((dir.path + "/bin").c_str(), 0700);
    ASSERT_EQ(::rename(made.c_str(), program.c_str()), 0);
    ASSERT_TRUE(runUntil([&] { return launched.has_value(); }));
    EXPECT_GE(*launched - lastStart, delays.restart);
    ASSERT_TRUE(runUntil([&] { return readFile(program + ".starts") == "started\n"; }));
    // Time enough for a second retry, had one been left, to add another line to the file.
    runFor(std::chrono::seconds(1));
    EXPECT_EQ(readFile(program + ".starts"), "started\n");
    sidecar->stop();
}

TEST_F(SidecarTest, ProgramThatCannotRunIsAFailedLaunch)
{
    const std::string program = dir.path + "/corvalune-tailnet";
    // The file is executable but has neither a binary header nor a "#!" line, so the system
    // refuses it with ENOEXEC. Unlike a missing program, this is not tried again.
    std::ofstream(program) << "not a program\n";
    ::chmod(program.c_str(), 0755);
    makeSidecar(program);
    sidecar->start("corvalune-box", 47863, 9);
    ASSERT_TRUE(sidecar->status().has_value());
    EXPECT_EQ(sidecar->status()->state, "Error");
    EXPECT_EQ(sidecar->status()->error, std::string(std::strerror(ENOEXEC)));
    runFor(delays.restart + std::chrono::milliseconds(1000));
    EXPECT_EQ(seen.size(), 1u); // not retried
}

TEST_F(SidecarTest, LinesAreTakenWholeInOrderAndOnlyChangesAreReported)
{
    // The first status arrives in two pieces 0.3 s apart, then come a line that is not JSON, a
    // repeated status and one with a new address. The final cat keeps the bridge alive and records
    // its input until that is closed.
    const std::string program = script(
        "lines.sh",
        "printf '{\"state\":\"Needs'\n"
        "sleep 0.3\n"
        "printf 'Login\"}\\n'\n"
        "printf 'not "
        "json\\n{\"state\":\"Running\",\"ip\":\"100.64.0.1\"}\\n{\"state\":\"Running\",\"ip\":\"100.64.0.1\"}\\n'\n"
        "printf '{\"state\":\"Running\",\"ip\":\"100.64.0.2\"}\\n'\n"
        "exec cat > \"$0.input\"\n");
    makeSidecar(program);
    sidecar->start("corvalune-box", 47863, 9);
    ASSERT_TRUE(runUntil([&] { return sidecar->status()->ip == "100.64.0.2"; }));
    EXPECT_EQ(seenStates(), (std::vector<std::string>{"Starting", "NeedsLogin", "Running", "Running"}));
    EXPECT_EQ(seen[2]->ip, "100.64.0.1");

    sidecar->signOut();
    sidecar->stop();
    // The command must reach the bridge even though stop follows at once.
    ASSERT_TRUE(runUntil([&] { return readFile(program + ".input") == "logout\n"; }));
}

TEST_F(SidecarTest, LastLineIsReadBeforeTheEnd)
{
    const std::string program = script("fails.sh", "echo '{\"state\":\"Error\",\"error\":\"boom\"}'\nexit 1\n");
    makeSidecar(program);
    sidecar->start("corvalune-box", 47863, 9);
    // The script exits right after printing, so its output must be drained before its end is
    // reported, or "boom" would be lost. The restart delay keeps a fourth entry out of the
    // comparison.
    ASSERT_TRUE(runUntil([&] { return seen.size() >= 3; }));
    const std::string stopped = std::string("Error:") + TailnetSidecar::stoppedText;
    EXPECT_EQ(seenStates(), (std::vector<std::string>{"Starting", "Error:boom", stopped}));
    sidecar->stop();
}

TEST_F(SidecarTest, ReplacedBridgeNeverOverwritesTheStatus)
{
    // The eighth argument is the local address, echoed as `dns` to show which bridge is speaking.
    // Once its input closes, the script waits half a second and prints a late line, by which time
    // its successor is in charge.
    const std::string program = script("stale.sh", "echo \"{\\\"state\\\":\\\"Running\\\",\\\"dns\\\":\\\"$8\\\"}\"\n"
                                                   "cat > /dev/null\n"
                                                   "sleep 0.5\n"
                                                   "echo '{\"state\":\"Stale\"}'\n");
    makeSidecar(program);
    sidecar->start("corvalune-box", 47863, 1111);
    ASSERT_TRUE(runUntil([&] { return stateIs("Running"); }));
    EXPECT_EQ(sidecar->status()->dns, "127.0.0.1:1111");
    sidecar->start("corvalune-box", 47863, 2222);
    ASSERT_TRUE(runUntil([&] { return stateIs("Running") && sidecar->status()->dns == "127.0.0.1:2222"; }));
    // Well past the half second, so the old bridge's late line has been written before the checks.
    runFor(std::chrono::milliseconds(1500));
    EXPECT_EQ(sidecar->status()->dns, "127.0.0.1:2222");
    for (const auto& status : seen) EXPECT_NE(status ? status->state : "", "Stale");
    sidecar->stop();
}

TEST_F(SidecarTest, BridgeThatIgnoresItsInputIsTerminated)
{
    const std::string marker = dir.path + "/terminated";
    // The loop never reads its input, so closing that does not end it; only the TERM handler
    // writes the marker. The sleeps are short because a shell runs a trap only after its current
    // command ends.
    const std::string program = script("stubborn.sh", "trap 'echo term > \"" + marker +
                                                          "\"; exit 0' TERM\n"
                                                          "echo '{\"state\":\"Running\"}'\n"
                                                          "while :; do sleep 0.1; done\n");
    makeSidecar(program);
    sidecar->start("corvalune-box", 47863, 9);
    ASSERT_TRUE(runUntil([&] { return stateIs("Running"); }));
    sidecar->stop();
    ASSERT_TRUE(runUntil([&] { return readFile(marker) == "term\n"; }));
}

} // namespace
