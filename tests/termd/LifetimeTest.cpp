// How the daemon ends: idle exit, close-all with shells that go and one that will not.
#include "TermdFixture.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>

namespace corvalune::test {
namespace {

namespace fs = std::filesystem;
using TermProtocol::Frame;
using TermProtocol::Kind;

// The daemon's clock stands still and moves on five seconds at each stepClock().
const std::string clockStep = "CORVALUNE_TEST_CLOCK_STEP=5";

TEST(Lifetime, IdleDaemonEndsAfterTwentySecondsAndRemovesOnlyItsOwnSocket)
{
    // Three daemons wait out the same twenty seconds. One still finds its own socket at its path; the
    // others find theirs replaced by another socket or by a regular file, which are not theirs to remove.
    TermdProcess own, bySocket, byFile;
    for (TermdProcess* daemon : {&own, &bySocket, &byFile}) daemon->daemonEnvironment.push_back(clockStep);
    ASSERT_TRUE(own.start());
    ASSERT_TRUE(bySocket.start());
    ASSERT_TRUE(byFile.start());

    ASSERT_TRUE(fs::remove(bySocket.socketPath()));
    int other = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, bySocket.socketPath().c_str());
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(other, 1), 0);
    struct stat otherSocket {};
    ASSERT_EQ(lstat(bySocket.socketPath().c_str(), &otherSocket), 0);
    ASSERT_TRUE(fs::remove(byFile.socketPath()));
    std::ofstream(byFile.socketPath()) << "keep me";

    // Checked by pid and log: connecting would restart the wait. Up to 20 s each stays.
    for (int seconds = 5; seconds <= 20; seconds += 5) {
        for (TermdProcess* daemon : {&own, &bySocket, &byFile}) {
            ASSERT_TRUE(daemon->stepClock()) << "alive at " << seconds << " s\n" << daemon->log();
            EXPECT_EQ(daemon->countLog("idle; exiting"), 0);
        }
    }
    for (TermdProcess* daemon : {&own, &bySocket, &byFile}) {
        EXPECT_FALSE(daemon->stepClock()) << "gone at 25 s";
        EXPECT_EQ(daemon->waitForExit(10s), 0);
        EXPECT_EQ(daemon->countLog("idle; exiting"), 1);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(own.socketPath())));
    struct stat after {};
    ASSERT_EQ(lstat(bySocket.socketPath().c_str(), &after), 0) << "another socket at the path stays";
    EXPECT_TRUE(S_ISSOCK(after.st_mode));
    EXPECT_EQ(after.st_ino, otherSocket.st_ino);
    ::close(other);
    std::ifstream in(byFile.socketPath());
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "keep me") << "a regular file at the path stays";
}

TEST(Lifetime, CloseAllWithNoSessionsEndsAtOnce)
{
    TermdProcess daemon;
    ASSERT_TRUE(daemon.start());
    FrameClient app(daemon);
    ASSERT_TRUE(app.hello()) << "admitted first, so the wait below counts only the close";
    ASSERT_TRUE(app.send(Frame(Kind::closeAll, TermProtocol::noSession)));
    EXPECT_EQ(daemon.waitForExit(5s), 0);
    EXPECT_EQ(daemon.countLog("closing every session"), 1);
    EXPECT_TRUE(fs::exists(fs::symlink_status(daemon.socketPath()))) << "close-all leaves the socket file";
    ASSERT_TRUE(daemon.start()) << "the next daemon replaces the stale file";
    FrameClient again(daemon);
    EXPECT_TRUE(again.hello());
}

TEST(Lifetime, CloseAllFollowedAtOnceByDisconnectIsStillHandled)
{
    // The app's "End Tabs" flushes closeAll and disconnects; both often arrive in one read.
    TermdProcess daemon;
    ASSERT_TRUE(daemon.start());
    FrameClient app(daemon);
    ASSERT_TRUE(app.hello());
    Uuid a = newSession();
    ASSERT_TRUE(app.create(a, daemon));
    ASSERT_TRUE(app.send(Frame(Kind::closeAll, TermProtocol::noSession)));
    app.close();
    EXPECT_EQ(daemon.waitForExit(5s), 0);
    EXPECT_EQ(daemon.countLog("closing every session"), 1);
}

TEST(Lifetime, CloseAllEndsAfterTheLastShell)
{
    TermdProcess daemon;
    ASSERT_TRUE(daemon.start());
    FrameClient app(daemon);
    ASSERT_TRUE(app.hello());
    Uuid a = newSession(), b = newSession();
    ASSERT_TRUE(app.create(a, daemon));
    ASSERT_TRUE(app.create(b, daemon));
    ASSERT_TRUE(app.send(Frame(Kind::closeAll, TermProtocol::noSession)));
    // The two shells end in either order.
    std::set<Uuid> ended;
    while (ended.size() < 2) {
        auto exited = app.waitFor(Kind::exited);
        if (!exited) break;
        ended.insert(exited->session);
    }
    EXPECT_EQ(ended, (std::set<Uuid>{a, b}));
    EXPECT_EQ(daemon.waitForExit(5s), 0);
}

TEST(Lifetime, CloseAllKillsAShellThatIgnoresHangUp)
{
    TermdProcess daemon;
    ASSERT_TRUE(daemon.start());
    FrameClient app(daemon);
    ASSERT_TRUE(app.hello());
    Uuid tab = newSession();
    ASSERT_TRUE(app.create(tab, daemon));
    ASSERT_TRUE(app.typeText(tab, "trap '' HUP; echo ig''noring\n"));
    ASSERT_TRUE(app.waitForOutput(tab, "ignoring"));
    auto list = [&] {
        app.send(Frame(Kind::list, TermProtocol::noSession));
        auto f = app.waitFor(Kind::sessions);
        return f ? TermProtocol::decode<std::vector<TermProtocol::SessionInfo>>(f->payload) : std::nullopt;
    }();
    ASSERT_TRUE(list && list->size() == 1);
    pid_t shell = (*list)[0].shellPid;

    ASSERT_TRUE(app.send(Frame(Kind::closeAll, TermProtocol::noSession)));
    EXPECT_FALSE(app.waitFor(Kind::exited, tab, 1000ms)) << "the shell outlives the hang-up";
    // Still serving meanwhile.
    FrameClient late(daemon);
    EXPECT_TRUE(late.hello());
    EXPECT_EQ(daemon.waitForExit(10s), 0) << "ends within 3 s of close-all";
    EXPECT_NE(kill(shell, 0), 0) << "the shell is gone";
}

TEST(Lifetime, DroppedClientLeavesTheShellRunningAndIdleWaitFollowsOnlyWithout)
{
    TermdProcess daemon;
    daemon.daemonEnvironment.push_back(clockStep);
    ASSERT_TRUE(daemon.start());
    {
        FrameClient app(daemon);
        ASSERT_TRUE(app.create(newSession(), daemon));
    }
    // Well past the idle wait, the shell keeps the daemon.
    for (int seconds = 5; seconds <= 30; seconds += 5) ASSERT_TRUE(daemon.stepClock()) << seconds << " s";
    EXPECT_EQ(daemon.countLog("idle; exiting"), 0);
    FrameClient again(daemon);
    ASSERT_TRUE(again.send(Frame(Kind::list, TermProtocol::noSession)));
    auto list = again.waitFor(Kind::sessions);
    ASSERT_TRUE(list);
    EXPECT_NE(list->payloadText(), "[]");
}

} // namespace
} // namespace corvalune::test
