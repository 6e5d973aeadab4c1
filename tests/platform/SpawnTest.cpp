// Starting children: a program that cannot run is an error of the start, the child gets only what it is
// given (descriptors, environment, group, folder) and none of this process's blocked or ignored signals,
// and reaping gives its exit status.
#include "platform/Spawn.hpp"

#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

namespace corvalune {
namespace {

// Starts real children through Spawn and judges them by what they print, by what /proc says of
// them and by the status they end with. Most tests build a SpawnRequest and hand it to runToEnd,
// which starts it, drains its output, reaps it and returns all three results in a Finished. Tests
// that need the report descriptor, several pipes or a child still running call Spawn::start and
// Spawn::reap themselves, and must then close their descriptors and reap the child on their own.
struct Finished {
    std::string output;
    int status = -1; // as Spawn::exitStatus gives it
    pid_t pid = -1;
};

// Runs the request with its standard output on a pipe (stdin and stderr /dev/null) and waits for its end.
Finished runToEnd(SpawnRequest request)
{
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    // The index is the descriptor's number in the child, so the pipe's write end becomes its
    // standard output.
    request.descriptors = {SpawnRequest::nullDevice, out[1], SpawnRequest::nullDevice};
    // The parent's write end is closed straight after the start: while it stayed open, the read
    // loop below would never see the end of the output.
    Spawned spawned = Spawn::start(request);
    ::close(out[1]);
    Finished finished;
    EXPECT_GT(spawned.pid, 0) << "error " << spawned.error << " exec error " << spawned.execError;
    char buffer[4096];
    // A read of 0 is the end of the output, reached when the last holder of the write end is gone.
    // An interrupted read is tried again, any other error ends the loop with what has arrived so
    // far.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        finished.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (spawned.pid > 0) {
        int status = 0;
        // Reaping waits until the pipe is drained, since a child blocked on a full pipe would
        // never exit and both sides would hang.
        EXPECT_EQ(Spawn::reap(spawned.pid, &status), spawned.pid);
        finished.status = Spawn::exitStatus(status);
        finished.pid = spawned.pid;
    }
    return finished;
}

SpawnRequest shell(const std::string& script) { return {"/bin/sh", {"sh", "-c", script}}; }

// The value of a "Name:\tvalue" line of /proc/<pid>/status text.
std::string statusField(const std::string& status, const std::string& name)
{
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);) {
        // rfind from position 0 matches only at the line's start, and the colon keeps a name from
        // matching a longer one. For "SigBlk:\t00" the search for the value starts at 7, the tab,
        // and finds it at 8.
        if (line.rfind(name + ":", 0) == 0) return line.substr(line.find_first_not_of(" \t", name.size() + 1));
    }
    return "";
}

TEST(Spawn, AProgramThatCannotRunIsReportedToTheParentWithItsErrno)
{
    test::TempFolder folder("spawn-test");
    // The file is made with mode 0600, without any execute bit, so exec fails with EACCES even for
    // root.
    const std::string notExecutable = (folder / "plain").string();
    ::close(::open(notExecutable.c_str(), O_WRONLY | O_CREAT, 0600));
    struct Case {
        std::string program;
        int error;
    } cases[] = {
        {(folder / "missing").string(), ENOENT},
        {notExecutable, EACCES},
    };
    for (const auto& c : cases) {
        // With wait, start itself brings back the exec error and a pid of -1, so there is nothing
        // to reap. With later, the caller gets a live pid and a report descriptor, and has to read
        // the report, close it and reap the child, which ends with 127.
        for (auto report : {Spawn::Report::wait, Spawn::Report::later}) {
            SpawnRequest request{c.program, {c.program}};
            request.descriptors = {SpawnRequest::nullDevice};
            Spawned spawned = Spawn::start(request, report);
            EXPECT_EQ(spawned.error, 0) << c.program;
            if (report == Spawn::Report::wait) {
                EXPECT_EQ(spawned.execError, c.error) << c.program;
                EXPECT_EQ(spawned.pid, -1) << c.program;
                continue;
            }
            ASSERT_GT(spawned.pid, 0);
            ASSERT_GE(spawned.report, 0);
            EXPECT_EQ(Spawn::readReport(spawned.report), std::optional<int>(c.error)) << c.program;
            ::close(spawned.report);
            int status = 0;
            EXPECT_EQ(Spawn::reap(spawned.pid, &status), spawned.pid);
            EXPECT_EQ(Spawn::exitStatus(status), 127);
        }
    }
}

TEST(Spawn, ARunningProgramLeavesAnEmptyReport)
{
    Spawned spawned = Spawn::start(shell("exit 0"), Spawn::Report::later);
    ASSERT_GT(spawned.pid, 0);
    // A successful exec reads as 0, which is not the same as an empty optional.
    EXPECT_EQ(Spawn::readReport(spawned.report), std::optional<int>(0));
    ::close(spawned.report);
    EXPECT_EQ(Spawn::reap(spawned.pid, nullptr), spawned.pid);
}

TEST(Spawn, OnlyTheDescriptorsGivenReachTheChild)
{
    int inherited[2];
    ASSERT_EQ(::pipe(inherited), 0); // without close-on-exec: only the spawner keeps it from the child
    // The script asks /proc which numbers are open in the shell itself. The closing true keeps the
    // exit status at 0 when the last number tested is closed.
    SpawnRequest request =
        shell("for fd in 0 1 2 3 4 " + std::to_string(inherited[0]) + " " + std::to_string(inherited[1]) +
              "; do [ -e /proc/$$/fd/$fd ] && printf '%s ' $fd; done; true");
    Finished finished = runToEnd(request);
    ::close(inherited[0]);
    ::close(inherited[1]);
    EXPECT_EQ(finished.output, "0 1 2 ");
}

TEST(Spawn, GivenDescriptorsMayTradePlaces)
{
    // Each write end goes to the child as the other's number: neither may be overwritten on the way.
    int a[2], b[2];
    ASSERT_EQ(::pipe2(a, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(b, O_CLOEXEC), 0);
    ASSERT_LT(std::max(a[1], b[1]), 10); // what sh can redirect to
    SpawnRequest request = shell("echo one >&" + std::to_string(a[1]) + "; echo two >&" + std::to_string(b[1]));
    // If a is 3 and 4 and b is 5 and 6, the list has 7 entries: the child's 4 is our 6, its 6 is
    // our 4, and the rest are /dev/null. What it writes to 4 therefore arrives in b, which is why
    // "one" is read from b[0].
    request.descriptors.assign(static_cast<std::size_t>(std::max(a[1], b[1])) + 1, SpawnRequest::nullDevice);
    request.descriptors[static_cast<std::size_t>(a[1])] = b[1];
    request.descriptors[static_cast<std::size_t>(b[1])] = a[1];
    Spawned spawned = Spawn::start(request);
    ::close(a[1]);
    ::close(b[1]);
    ASSERT_GT(spawned.pid, 0);
    EXPECT_EQ(Spawn::reap(spawned.pid, nullptr), spawned.pid);
    char buffer[16] = {};
    EXPECT_EQ(::read(b[0], buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "one\n");
    // Cleared so that text left from the first read cannot pass for the second.
    std::fill(std::begin(buffer), std::end(buffer), 0);
    EXPECT_EQ(::read(a[0], buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "two\n");
    ::close(a[0]);
    ::close(b[0]);
}

TEST(Spawn, TheChildStartsWithNoSignalBlockedOrIgnored)
{
    sigset_t usr1, previous;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    // A blocked signal and an ignored one both survive exec, so the child shows them unless the
    // spawner resets them. Two different signals are used so that each line of the status has its
    // own cause.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &previous), 0);
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGUSR2, &ignore, &before), 0);

    Finished finished = runToEnd({"/bin/cat", {"cat", "/proc/self/status"}});

    // Both settings belong to the test process and are put back, or later tests would run with
    // them.
    sigaction(SIGUSR2, &before, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    EXPECT_EQ(statusField(finished.output, "SigBlk"), "0000000000000000");
    EXPECT_EQ(statusField(finished.output, "SigIgn"), "0000000000000000");
}

TEST(Spawn, TheChildGetsTheGroupOrSessionAsked)
{
    struct Case {
        SpawnRequest::Group group;
        bool ownGroup;
        bool ownSession;
    } cases[] = {
        {SpawnRequest::Group::inherit, false, false},
        {SpawnRequest::Group::ownGroup, true, false},
        {SpawnRequest::Group::ownSession, true, true},
    };
    for (const auto& c : cases) {
        SpawnRequest request{"/bin/cat", {"cat", "/proc/self/stat"}};
        request.group = c.group;
        Finished finished = runToEnd(request);
        // After the command name: state, ppid, pgrp, session.
        std::istringstream fields(finished.output.substr(finished.output.rfind(')') + 2));
        std::string state;
        pid_t parent = 0, group = 0, session = 0;
        fields >> state >> parent >> group >> session;
        EXPECT_EQ(parent, ::getpid());
        // A group or session has the pid of its leader as its number. Each is compared with both
        // the child's pid and our own number, so a child put into some third group fails too.
        EXPECT_EQ(group == finished.pid, c.ownGroup) << static_cast<int>(c.group);
        EXPECT_EQ(group == ::getpgrp(), !c.ownGroup) << static_cast<int>(c.group);
        EXPECT_EQ(session == finished.pid, c.ownSession) << static_cast<int>(c.group);
        EXPECT_EQ(session == ::getsid(0), !c.ownSession) << static_cast<int>(c.group);
    }
}

TEST(Spawn, TheChildGetsTheEnvironmentFolderAndMaskAsked)
{
    test::TempFolder folder("spawn-test");
    SpawnRequest request = shell("echo \"$ONLY|$HOME|$(pwd)|$(umask)\"");
    // The list replaces the environment instead of adding to it, hence the empty HOME in the
    // expected output.
    request.environment = std::vector<std::string>{"ONLY=this"};
    // The folders are tried in order: the missing one is passed over and the second is taken, so
    // "/" is not reached.
    request.directories = {(folder / "missing").string(), folder.path().string(), "/"};
    request.umask = 027;
    EXPECT_EQ(runToEnd(request).output, "this||" + folder.path().string() + "|0027\n");
}

TEST(Spawn, ReapingGivesTheExitStatusOrTheSignal)
{
    struct Case {
        std::string script;
        int status;
    } cases[] = {
        {"exit 0", 0},
        {"exit 7", 7},
        {"kill -TERM $$", 128 + SIGTERM},
    };
    for (const auto& c : cases) EXPECT_EQ(runToEnd(shell(c.script)).status, c.status) << c.script;
}

TEST(Spawn, ReapingARunningChildWithoutWaitingGivesNothingYet)
{
    int hold[2];
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    SpawnRequest request{"/bin/cat", {"cat"}};
    // cat waits on this pipe for as long as hold[1] is open here. Close-on-exec matters for that
    // end: a copy inside cat would keep its own input from ever ending.
    request.descriptors = {hold[0], SpawnRequest::nullDevice, SpawnRequest::nullDevice};
    Spawned spawned = Spawn::start(request);
    ::close(hold[0]);
    ASSERT_GT(spawned.pid, 0);
    int status = 0;
    // 0 means the child still runs; it stays unreaped, and the blocking call below collects it.
    EXPECT_EQ(Spawn::reap(spawned.pid, &status, WNOHANG), 0);
    ::close(hold[1]); // cat sees the end of its input
    EXPECT_EQ(Spawn::reap(spawned.pid, &status), spawned.pid);
    EXPECT_EQ(Spawn::exitStatus(status), 0);
}

} // namespace
} // namespace corvalune
