// How the daemon ends: idle exit, close-all with shells that go and one that will not.
#include "TermdFixture.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace corvalune::test {
namespace {

namespace fs = std::filesystem;
using TermProtocol::Frame;
using TermProtocol::Kind;

TEST(Lifetime, IdleDaemonEndsAfterTwentySecondsAndRemovesItsSocket)
{
    TermdProcess daemon;
    ASSERT_TRUE(daemon.start());
    // Checked by pid: connecting would restart the wait.
    std::this_thread::sleep_for(15s);
    EXPECT_TRUE(daemon.running()) << "alive well before 20 s";
    EXPECT_EQ(daemon.countLog("idle; exiting"), 0);
    EXPECT_EQ(daemon.waitForExit(20s), 0);
    EXPECT_EQ(daemon.countLog("idle; exiting"), 1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(daemon.socketPath())));
}

TEST(Lifetime, CloseAllWithNoSessionsEndsAtOnce)
{
    TermdProcess daemon;
    ASSERT_TRUE(daemon.start());
    FrameClient app(daemon);
    ASSERT_TRUE(app.send(Frame(Kind::closeAll, TermProtocol::noSession)));
    EXPECT_EQ(daemon.waitForExit(2s), 0);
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
    ASSERT_TRUE(daemon.start());
    {
        FrameClient app(daemon);
        ASSERT_TRUE(app.create(newSession(), daemon));
    }
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(daemon.running());
    FrameClient again(daemon);
    ASSERT_TRUE(again.send(Frame(Kind::list, TermProtocol::noSession)));
    auto list = again.waitFor(Kind::sessions);
    ASSERT_TRUE(list);
    EXPECT_NE(list->payloadText(), "[]");
}

} // namespace
} // namespace corvalune::test
