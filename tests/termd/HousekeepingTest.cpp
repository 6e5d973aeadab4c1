// The once-a-second tick, idle exit, close-all and hang-up, with the clock moved by hand.
#include "DaemonFakes.hpp"

#include "support/TempFolder.hpp"
#include "support/UnixSocket.hpp"
#include "termd/TranscriptTitle.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>

namespace corvalune::test {

using namespace corvalune::termd;
namespace {

const Uuid tabA = *Uuid::parse("0A0B0C0D-0000-4000-8000-0000000000B1");
const Uuid tabB = *Uuid::parse("0A0B0C0D-0000-4000-8000-0000000000B2");
const Uuid unattached = *Uuid::parse("0A0B0C0D-0000-4000-8000-0000000000B3");
// Log lines go to standard error too, where a test can read them.
const int verboseLog = ::setenv("CORVALUNE_VERBOSE", "1", 1);

TEST(IdleExit, NeverConnectedEndsOnlyStrictlyAfterTwentySeconds)
{
    DaemonHarness h;
    h.advance(20.0);
    h.daemon->tick();
    EXPECT_TRUE(h.exits.empty());
    h.advance(0.01);
    h.daemon->tick();
    EXPECT_EQ(h.exits, (std::vector<int>{0}));
}

TEST(IdleExit, TheWaitStartsAtTheFirstEmptyTickAfterTheLastPeer)
{
    DaemonHarness h;
    auto app = h.connect();
    h.advance(30);
    h.daemon->tick();
    EXPECT_FALSE(h.daemon->idleSince());
    h.daemon->drop(*app);
    h.advance(5);
    h.daemon->tick(); // first empty tick: the clock starts here
    h.advance(20);
    h.daemon->tick();
    EXPECT_TRUE(h.exits.empty());
    // A connection in between restarts the wait.
    auto again = h.connect();
    h.daemon->tick();
    h.daemon->drop(*again);
    h.advance(1);
    h.daemon->tick();
    h.advance(20);
    h.daemon->tick();
    EXPECT_TRUE(h.exits.empty());
    h.advance(0.5);
    h.daemon->tick();
    EXPECT_EQ(h.exits, (std::vector<int>{0}));
}

// A client whose connect completed waits in the listener's queue until the daemon accepts it; the idle
// exit must take it in (or answer it), never leave with it still waiting.
TEST(IdleExit, AClientAlreadyWaitingIsTakenInFirst)
{
    using namespace std::chrono_literals;
    for (bool isApp : {true, false}) {
        SCOPED_TRACE(isApp ? "the app" : "another program");
        TempFolder folder("termd-idle");
        std::string path = (folder / "termd.sock").string();
        DaemonHarness h(path);
        h.daemon->setCallerCheck([isApp](int) { return isApp; });
        ASSERT_TRUE(h.daemon->listen());
        h.advance(20.5);
        // The queue is never run here, so only the idle check itself can accept the connection.
        int client = connectTo(path);
        ASSERT_GE(client, 0);
        h.daemon->tick();
        if (isApp) {
            EXPECT_TRUE(h.exits.empty());
            EXPECT_EQ(h.daemon->localPeers().size(), 1u);
            EXPECT_FALSE(h.daemon->idleSince()) << "no idle wait while it is connected";
            // And it is served: it echoes the ticket it was sent, then says hello.
            TermProtocol::FrameReader reader;
            auto answer = [&] {
                std::optional<Frame> frame;
                for (int i = 0; i < 500 && !frame; ++i) {
                    h.context.run_for(10ms);
                    std::uint8_t buffer[4096];
                    ssize_t n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (n > 0) reader.append(buffer, static_cast<std::size_t>(n));
                    frame = reader.next();
                }
                return frame;
            };
            auto admitted = answer();
            ASSERT_TRUE(admitted);
            ASSERT_EQ(admitted->kind, Kind::admitted);
            auto ticket = *Frame(Kind::ticket, TermProtocol::noSession, admitted->payload).encoded();
            auto hello = *Frame(Kind::hello, TermProtocol::noSession).encoded();
            ASSERT_TRUE(
                sendAll(client, std::string(ticket.begin(), ticket.end()) + std::string(hello.begin(), hello.end())));
            auto welcome = answer();
            ASSERT_TRUE(welcome);
            EXPECT_EQ(welcome->kind, Kind::welcome);
        } else {
            EXPECT_EQ(h.exits, (std::vector<int>{0}));
            EXPECT_TRUE(closedByPeer(client, 5s)) << "refused before the exit, not left in the queue";
        }
        ::close(client);
    }
}

// Any program of the user can connect again and again: the first refusal is logged, the rest are counted
// into at most one line a minute, written by the tick once that minute is over.
TEST(Refusals, TheFirstIsLoggedThenAtMostOneCountAMinute)
{
    using namespace std::chrono_literals;
    const std::string line = "refused a local client that is not Corvalune";
    TempFolder folder("termd-refusals");
    std::string path = (folder / "termd.sock").string();
    DaemonHarness h(path);
    auto app = h.connect(); // keeps the daemon from its idle exit
    h.daemon->setCallerCheck([](int) { return false; });
    ASSERT_TRUE(h.daemon->listen());
    // Connects, and runs the daemon until it has closed the connection.
    auto refuse = [&](int times) {
        for (int n = 0; n < times; ++n) {
            int client = connectTo(path);
            ASSERT_GE(client, 0);
            bool closed = false;
            for (int i = 0; i < 500 && !closed; ++i) {
                h.context.run_for(10ms);
                closed = closedByPeer(client, 0ms);
            }
            ::close(client);
            ASSERT_TRUE(closed);
        }
    };
    struct Step {
        double at; // the clock, in seconds
        int refusals;
        std::vector<std::string> lines; // written by the refusals and the tick that follows
    };
    const std::vector<Step> steps{
        {0, 3, {line}},
        {30, 5, {}},
        {59.9, 0, {}},
        {60, 0, {line + " (7 times since the last such line)"}},
        {61, 1, {}},
        {119, 0, {}},
        {120, 0, {line}},
        {500, 0, {}},
        {501, 1, {line}},
        {502, 1, {}},
        {600, 1, {line + " (2 times since the last such line)"}},
        {601, 0, {}},
    };
    double clock = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        h.advance(step.at - clock);
        clock = step.at;
        testing::internal::CaptureStderr();
        refuse(step.refusals);
        h.daemon->tick();
        std::string log = testing::internal::GetCapturedStderr();
        std::vector<std::string> written;
        for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string entry = log.substr(start, end - start);
            if (entry.find(line) != std::string::npos) written.push_back(entry.substr(entry.find("] ") + 2));
        }
        EXPECT_EQ(written, step.lines);
    }
    EXPECT_TRUE(h.exits.empty());
}

TEST(IdleExit, AnyPeerOrSessionKeepsTheDaemon)
{
    DaemonHarness h;
    auto phone = h.connect(true, false);
    for (int i = 0; i < 5; ++i) {
        h.advance(30);
        h.daemon->tick();
    }
    EXPECT_TRUE(h.exits.empty());
    auto app = h.connect();
    h.create(app, tabA);
    h.daemon->drop(*app);
    h.daemon->drop(*phone);
    for (int i = 0; i < 5; ++i) {
        h.advance(30);
        h.daemon->tick();
    }
    EXPECT_TRUE(h.exits.empty()) << "a session with no peers keeps it";
}

TEST(Tick, PhoneServiceTicksWithTheDaemon)
{
    DaemonHarness h;
    h.daemon->tick();
    ASSERT_TRUE(h.remote) << "made at the latest on the first tick";
    EXPECT_EQ(h.remote->calls, (std::vector<std::string>{"tick"}));
}

TEST(Tick, QuietSessionsSendNothing)
{
    DaemonHarness h;
    auto app = h.connect();
    h.create(app, tabA);
    h.daemon->tick(); // the first tick may report the fresh session
    app->take();
    for (int i = 0; i < 3; ++i) {
        h.advance(1);
        h.daemon->tick();
    }
    EXPECT_TRUE(app->frames.empty());
}

struct AgentCase {
    const char* name;
    std::optional<std::string> program;
    AgentState before;
    double silence;
    std::optional<const char*> expected; // the agentState payload sent, if any
};

class AgentCorrection : public ::testing::TestWithParam<AgentCase> {};

TEST_P(AgentCorrection, Tick)
{
    const auto& c = GetParam();
    DaemonHarness h;
    auto app = h.connect();
    h.create(app, tabA);
    auto session = h.daemon->session(tabA);
    session->program = c.program;
    h.daemon->setAgent(c.before, *session);
    app->take();
    h.advance(c.silence);
    h.daemon->tick();
    auto states = app->framesOf(Kind::agentState);
    if (c.expected) {
        ASSERT_EQ(states.size(), 1u) << c.name;
        EXPECT_EQ(states[0].payloadText(), *c.expected) << c.name;
    } else {
        EXPECT_TRUE(states.empty()) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Daemon, AgentCorrection,
    ::testing::Values(
        AgentCase{"working and silent over 10 s", "vim", AgentState::working(), 10.5, "{\"state\":\"idle\"}"},
        AgentCase{"working and silent exactly 10 s", "vim", AgentState::working(), 10.0, std::nullopt},
        AgentCase{"idle stays idle", "claude", AgentState::idle(), 60, std::nullopt},
        AgentCase{"done with a login shell back", "-zsh", AgentState::done(), 1, "{\"state\":\"none\"}"},
        AgentCase{"needs you with a shell path", "/bin/BASH", AgentState::needsYou("x"), 1, "{\"state\":\"none\"}"},
        AgentCase{"needs you with no program", std::nullopt, AgentState::needsYou("x"), 1, "{\"state\":\"none\"}"},
        AgentCase{"python3 is not a shell", "Python3", AgentState::done(), 1, std::nullopt}));

TEST(Tick, OutputPostponesTheSilence)
{
    DaemonHarness h;
    auto app = h.connect();
    auto runner = h.create(app, tabA);
    auto session = h.daemon->session(tabA);
    session->program = "claude";
    h.daemon->setAgent(AgentState::working(), *session);
    h.advance(8);
    runner->emit("x");
    h.advance(8);
    h.daemon->tick();
    EXPECT_EQ(session->agent, AgentState::working());
    h.advance(2.5);
    h.daemon->tick();
    EXPECT_EQ(session->agent, AgentState::idle());
}

TEST(Tick, TranscriptTitleIsFollowedWhileAnAgentRunsAndDroppedAfter)
{
    std::string path = ::testing::TempDir() + "termd-tick-transcript.jsonl";
    std::ofstream(path) << "{\"type\":\"ai-title\",\"aiTitle\":\"Fix bug\"}\n";
    DaemonHarness h;
    auto app = h.connect();
    h.create(app, tabA);
    auto session = h.daemon->session(tabA);
    session->program = "claude";
    h.daemon->setAgent(AgentState::working(), *session);
    session->transcript = std::make_shared<TranscriptTitle>(path);
    app->take();
    h.daemon->refreshTitle(*session);
    ASSERT_EQ(app->kinds(), (std::vector{Kind::info}));
    EXPECT_EQ(record<TermProtocol::ProcessInfo>(app->frames[0]).title, "Fix bug");

    app->take();
    std::ofstream(path, std::ios::app) << "{\"type\":\"custom-title\",\"customTitle\":\"Mine\"}\n";
    h.daemon->tick();
    ASSERT_EQ(app->kinds(), (std::vector{Kind::info}));
    EXPECT_EQ(record<TermProtocol::ProcessInfo>(app->frames[0]).title, "Mine");

    // Back at a shell: first the agent state, then info without a title.
    app->take();
    session->program = "-bash";
    h.daemon->tick();
    ASSERT_EQ(app->kinds(), (std::vector{Kind::agentState, Kind::info}));
    EXPECT_EQ(app->frames[1].payloadText(), "{\"foregroundPid\":0,\"program\":\"-bash\"}");
    EXPECT_FALSE(session->transcript);
    std::remove(path.c_str());
}

TEST(CloseAll, WithNoSessionsEndsAtOnce)
{
    DaemonHarness h;
    auto app = h.connect();
    h.send(app, Frame(Kind::closeAll, TermProtocol::noSession));
    EXPECT_EQ(h.exits, (std::vector<int>{0}));
}

TEST(CloseAll, EndsAfterTheLastShell)
{
    DaemonHarness h;
    auto app = h.connect();
    auto a = h.create(app, tabA);
    auto b = h.create(app, tabB);
    h.send(app, Frame(Kind::closeAll, TermProtocol::noSession));
    EXPECT_EQ(a->hangUps.size(), 1u);
    EXPECT_EQ(b->hangUps.size(), 1u);
    EXPECT_TRUE(h.exits.empty());
    a->exit(std::nullopt);
    EXPECT_TRUE(h.exits.empty());
    b->exit(std::nullopt);
    EXPECT_EQ(h.exits, (std::vector<int>{0}));
    EXPECT_EQ(app->framesOf(Kind::exited).size(), 2u);
}

TEST(CloseAll, EndsThreeSecondsLaterWhateverTheShellsDo)
{
    DaemonHarness h;
    auto app = h.connect();
    auto a = h.create(app, tabA);
    a->pid = 4242;
    h.send(app, Frame(Kind::closeAll, TermProtocol::noSession));
    h.advance(2.0);
    EXPECT_EQ(a->kills.size(), 1u) << "the hang-up escalates after 2 s";
    EXPECT_TRUE(h.exits.empty());
    // Still serving meanwhile.
    auto late = h.connect();
    h.send(late, Frame(Kind::hello, TermProtocol::noSession));
    EXPECT_FALSE(late->frames.empty());
    h.advance(1.0);
    EXPECT_EQ(h.exits, (std::vector<int>{0}));
}

TEST(HangUp, KillsOnlyWhatStillRunsTwoSecondsLater)
{
    DaemonHarness h;
    auto app = h.connect();
    auto a = h.create(app, tabA);
    auto b = h.create(app, tabB);
    a->pid = 4242;
    b->pid = 4243;
    h.send(app, Frame(Kind::close, tabA));
    h.send(app, Frame(Kind::close, tabB));
    b->exit(0);
    h.advance(1.9);
    EXPECT_TRUE(a->kills.empty());
    h.advance(0.1);
    EXPECT_EQ(a->kills.size(), 1u);
    EXPECT_TRUE(b->kills.empty());
    EXPECT_EQ(h.daemon->sessionCount(), 1u) << "a session leaves only when its shell ends";
}

} // namespace
} // namespace corvalune::test

namespace corvalune::test {
namespace {

TEST(Backlog, ShellOutputWaitsWhileAClientFallsBehindButNotForLong)
{
    DaemonHarness h;
    auto app = h.connect();
    auto runner = h.create(app, tabA);
    runner->emit("x");
    EXPECT_TRUE(runner->pauses.empty()) << "a client that keeps up never holds the shell";

    app->queued = 100 * 1024;
    runner->emit("y");
    EXPECT_EQ(runner->pauses, (std::vector<bool>{true}));
    h.advance(0.01);
    EXPECT_EQ(runner->pauses, (std::vector<bool>{true}));
    app->queued = 10 * 1024;
    h.advance(0.002);
    EXPECT_EQ(runner->pauses, (std::vector<bool>{true, false})) << "resumes once the client drained";

    // A client that reads nothing holds the output only briefly.
    app->queued = 10 * 1024 * 1024;
    runner->emit("z");
    for (int i = 0; i < 30; ++i) h.advance(0.002);
    EXPECT_EQ(runner->pauses, (std::vector<bool>{true, false, true, false}));
}

TEST(Backlog, AfterAHoldRunsOutAQuarterMebibyteFlowsBeforeTheNext)
{
    DaemonHarness h;
    auto app = h.connect();
    auto runner = h.create(app, tabA);
    app->queued = 10 * 1024 * 1024;
    runner->emit("x");
    for (int i = 0; i < 30; ++i) h.advance(0.002);
    ASSERT_EQ(runner->pauses, (std::vector<bool>{true, false}));
    runner->emit(std::string(100 * 1024, 'y'));
    runner->emit(std::string(156 * 1024, 'y'));
    EXPECT_EQ(runner->pauses, (std::vector<bool>{true, false})) << "however small the shell's reads";
    runner->emit("z");
    EXPECT_EQ(runner->pauses, (std::vector<bool>{true, false, true}));
}

// While keys are typed in another tab, the client is there and reads: a flood it is slow with stays held for as
// long as the keys go on (every quarter MiB let go would wait ahead of their echoes), and runs out as before once
// they stop. Counted on the harness's clock.
TEST(Backlog, AHoldDoesNotRunOutWhileSomeoneTypesInAnotherTab)
{
    DaemonHarness h;
    auto app = h.connect();
    auto flood = h.create(app, tabA);
    auto typed = h.create(app, tabB);
    app->queuedBySession[tabA] = 10 * 1024 * 1024;
    app->queuedBySession[tabB] = 0;
    h.send(app, Frame(Kind::input, tabB, TermProtocol::bytesOf("l")));
    flood->emit("y");
    ASSERT_EQ(flood->pauses, (std::vector<bool>{true}));
    // A key every 0.2 s for 3 s: sixty times the longest hold.
    for (int key = 0; key < 15; ++key) {
        for (int i = 0; i < 100; ++i) h.advance(0.002);
        h.send(app, Frame(Kind::input, tabB, TermProtocol::bytesOf("s")));
    }
    EXPECT_EQ(flood->pauses, (std::vector<bool>{true})) << "held while the keys go on";
    EXPECT_TRUE(typed->pauses.empty());
    // The keys stop: a second later the hold runs out like any other.
    for (int i = 0; i < 600; ++i) h.advance(0.002);
    EXPECT_EQ(flood->pauses, (std::vector<bool>{true, false}));
}

// The app reads every tab's output at once and keeps what a view has not taken yet, so a flood's bytes can sit in
// the app, with the socket empty, ahead of what a view shows. While keys are typed in another tab, what an app
// that tells what it took (`taken`) has not taken counts as unread: the flood's shell is held once that passes
// the typing mark, and goes on as the app tells it took more, before any timer. Counted in bytes: an app that
// never tells, or nobody typing, leaves the socket's count alone.
TEST(Backlog, WhileKeysAreTypedElsewhereWhatTheAppHasNotTakenCountsOnceItTells)
{
    struct Case {
        const char* name;
        bool tells;
        bool typing;
        bool held;
    };
    for (const Case& c :
         {Case{"the app tells, keys typed", true, true, true}, Case{"the app never tells", false, true, false},
          Case{"the app tells, nobody types", true, false, false}}) {
        SCOPED_TRACE(c.name);
        DaemonHarness h;
        auto app = h.connect();
        auto flood = h.create(app, tabA);
        h.create(app, tabB);
        app->queuedBySession[tabA] = 0; // the app read all of it from the socket
        app->queuedBySession[tabB] = 0;
        if (c.tells) h.send(app, TermProtocol::makeFrame(Kind::taken, tabB, TermProtocol::Taken{0}));
        if (c.typing) h.send(app, Frame(Kind::input, tabB, TermProtocol::bytesOf("l")));
        for (int i = 0; i < 10; ++i) flood->emit(std::string(8 * 1024, 'y'));
        EXPECT_EQ(flood->pauses, c.held ? std::vector<bool>{true} : std::vector<bool>{});
        if (!c.held) continue;
        h.send(app, TermProtocol::makeFrame(Kind::taken, tabA, TermProtocol::Taken{40 * 1024}));
        EXPECT_EQ(flood->pauses, (std::vector<bool>{true})) << "40 KiB not taken yet";
        h.send(app, TermProtocol::makeFrame(Kind::taken, tabA, TermProtocol::Taken{30 * 1024}));
        EXPECT_EQ(flood->pauses, (std::vector<bool>{true, false})) << "10 KiB left, below the low mark";
        // A tab the app is not attached to, and a malformed count, change nothing.
        h.send(app, TermProtocol::makeFrame(Kind::taken, unattached, TermProtocol::Taken{1}));
        h.send(app, Frame(Kind::taken, tabA, TermProtocol::bytesOf("{\"bytes\":-5}")));
        EXPECT_EQ(app->unshownOutput(tabA), 10u * 1024u);
        // More told than was sent counts as all of it.
        h.send(app, TermProtocol::makeFrame(Kind::taken, tabA, TermProtocol::Taken{1 << 30}));
        EXPECT_EQ(app->unshownOutput(tabA), 0u);
    }
}

TEST(Backlog, OnlyTheTabWhoseOutputWaitsIsHeld)
{
    DaemonHarness h;
    auto app = h.connect();
    auto quiet = h.create(app, tabA);
    auto flood = h.create(app, tabB);
    app->queuedBySession[tabA] = 1;
    app->queuedBySession[tabB] = 10 * 1024 * 1024;
    quiet->emit("x");
    flood->emit("y");
    EXPECT_TRUE(quiet->pauses.empty()) << "an echo is not held back for another tab's flood";
    EXPECT_EQ(flood->pauses, (std::vector<bool>{true}));
}

} // namespace
} // namespace corvalune::test
