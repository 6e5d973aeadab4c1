// The tab model against a fake daemon link: creating, closing, selecting, reordering, reattaching and
// following the daemon's frames.

#include "Fakes.hpp"
#include "platform/ProgramNames.hpp"

#include <gmock/gmock.h>

#include <functional>
#include <thread>

namespace corvalune::app::test {
namespace {

using TermProtocol::Kind;
using testing::HasSubstr;
using testing::Not;

// Restore asks to connect without permission to start a daemon, hence the single false in the
// connect calls, and it logs nothing when none runs. With a tab already open it returns before
// touching the link at all.
TEST(TerminalSessions, RestoreDoesNothingWithTabsOrWithoutDaemon)
{
    Harness h;
    h.link->daemonRunning = false;
    testing::internal::CaptureStderr();
    h.model->restore();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(h.link->connectCalls, std::vector<bool>{false});
    EXPECT_TRUE(h.link->sent.empty());

    h.link->daemonRunning = true;
    h.model->newSession(uuid(1), true);
    // Making the tab has itself connected and sent frames. Both records are emptied so that the
    // checks below see only what the second restore does.
    h.link->sent.clear();
    h.link->connectCalls.clear();
    h.model->restore();
    EXPECT_TRUE(h.link->sent.empty());
    EXPECT_TRUE(h.link->connectCalls.empty());
}

// Restore works in two steps: it sends one list request, and the tabs are made only when the
// sessions frame comes back. Each listed shell then gets an attach frame with the size of its
// view.
TEST(TerminalSessions, RestoreReattachesInTheDaemonsOrder)
{
    Harness h;
    h.model->restore();
    ASSERT_EQ(h.link->kinds(), std::vector<Kind>{Kind::list});
    // The list request concerns no single tab, so it carries the reserved noSession identifier.
    EXPECT_EQ(h.link->sent[0].session, TermProtocol::noSession);

    // The agent record has a state but no message. The model must supply the text itself, which is
    // checked below as "Claude needs you".
    auto withAgent = info(uuid(2));
    withAgent.agent = TermProtocol::AgentWire{"needsYou", std::nullopt};
    withAgent.title = std::string("Fixing tests");
    h.link->sent.clear();
    testing::internal::CaptureStderr();
    // The identifiers come in the order 3, 2, 1, so sorted tabs would fail the order check.
    h.link->deliver(sessionsFrame({info(uuid(3)), withAgent, info(uuid(1))}));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("[INFO] Terminal: reattached 3 tab(s)"));

    EXPECT_EQ(h.order(), (std::vector<Uuid>{uuid(3), uuid(2), uuid(1)}));
    auto attaches = h.link->sentOf(Kind::attach);
    ASSERT_EQ(attaches.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(attaches[i].session, h.order()[i]);
        auto size = TermProtocol::decode<TermProtocol::Size>(ByteView(attaches[i].payload));
        ASSERT_TRUE(size);
        EXPECT_EQ(*size, (TermProtocol::Size{80, 24}));
    }
    // The first shell in the daemon's list becomes the current tab.
    EXPECT_EQ(h.model->currentID.get(), uuid(3));
    EXPECT_EQ(h.model->session(uuid(2))->agent.get(), AgentState::needsYou("Claude needs you"));
    EXPECT_EQ(h.model->session(uuid(2))->conversation.get(), "Fixing tests");
    EXPECT_TRUE(h.model->processTimerRunning());
    EXPECT_EQ(h.status.tabCount.get(), 3);
}

// A sessions frame is merged by identifier. Of 1, 2 and 4 in the second answer only 4 is unknown,
// so one attach is sent, the log says 1, and the open tabs keep their places.
TEST(TerminalSessions, RepeatedIdentifiersMakeNoDuplicatesAndOnlyNewTabsAreCounted)
{
    Harness h;
    h.model->restore();
    h.link->deliver(sessionsFrame({info(uuid(1)), info(uuid(2))}));
    h.link->sent.clear();
    testing::internal::CaptureStderr();
    h.link->deliver(sessionsFrame({info(uuid(1)), info(uuid(2)), info(uuid(4))}));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, HasSubstr("reattached 1 tab(s)"));
    // Three is the length of the list. Logging that instead of the number of tabs added would be
    // the mistake caught here.
    EXPECT_THAT(log, Not(HasSubstr("reattached 3")));
    EXPECT_EQ(h.order(), (std::vector<Uuid>{uuid(1), uuid(2), uuid(4)}));
    EXPECT_EQ(h.link->sentOf(Kind::attach).size(), 1u);
    // A payload that does not decode changes nothing.
    h.link->deliver(TermProtocol::Frame(Kind::sessions, TermProtocol::noSession, TermProtocol::bytesOf("{")));
    EXPECT_EQ(h.order().size(), 3u);
}

// The first tab on a fresh connection also asks for the daemon's list, which names that tab itself.
TEST(TerminalSessions, FirstTabListedBackIsNotReportedAsReattached)
{
    Harness h;
    h.link->daemonRunning = true;
    h.model->newSession(uuid(1), true);
    testing::internal::CaptureStderr();
    h.link->deliver(sessionsFrame({info(uuid(1))}));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), Not(HasSubstr("reattached")));
    EXPECT_EQ(h.order(), std::vector<Uuid>{uuid(1)});
    // The shell was asked for with a create frame, so finding its identifier in the list must not
    // lead to an attach as well.
    EXPECT_TRUE(h.link->sentOf(Kind::attach).empty());
}

// A pane shown before the daemon has answered restore (the app started open by --toggle) adds no tab in
// front of those that come back: the answer decides, and the current tab then takes the keyboard.
TEST(TerminalSessions, APaneShownBeforeRestoreIsAnsweredWaitsForTheAnswer)
{
    struct Case {
        const char* name;
        // Restoring can end through a frame or through the loss of the connection, so each case
        // brings its own action.
        std::function<void(Harness&)> answer;
        std::vector<int> tabs; // the daemon's; 0 for a tab made for the pane
    };
    const std::vector<Case> cases{
        {"tabs come back",
         [](Harness& h) {
             h.link->deliver(sessionsFrame({info(uuid(3)), info(uuid(1))}));
         },
         {3, 1}},
        {"no tabs come back", [](Harness& h) { h.link->deliver(sessionsFrame({})); }, {0}},
        {"an answer that does not decode",
         [](Harness& h) {
             h.link->deliver(TermProtocol::Frame(Kind::sessions, TermProtocol::noSession, TermProtocol::bytesOf("{")));
         },
         {0}},
        {"the daemon goes away", [](Harness& h) { h.link->lose(); }, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.model->restore();
        EXPECT_TRUE(h.model->isRestoring());
        // The wish for a tab is only remembered while restore waits. Draining the main loop shows
        // that no tab was merely put off to a later turn.
        h.model->openFirstTab();
        h.main->drain();
        EXPECT_TRUE(h.order().empty());
        EXPECT_TRUE(h.link->sentOf(Kind::create).empty());

        c.answer(h);
        h.main->drain();
        EXPECT_FALSE(h.model->isRestoring());
        ASSERT_EQ(h.order().size(), c.tabs.size());
        for (std::size_t i = 0; i < c.tabs.size(); ++i) {
            // The test does not know the identifier of a tab the model makes by itself, so a 0
            // leaves only the number of tabs to check.
            if (c.tabs[i] != 0) {
                EXPECT_EQ(h.order()[i], uuid(c.tabs[i]));
            }
        }
        // Only the list {0} stands for a new tab: {3, 1} expects no create frame, because those
        // shells exist already, while {0} expects exactly one.
        const bool made = c.tabs == std::vector<int>{0};
        EXPECT_EQ(h.link->sentOf(Kind::create).size(), made ? 1u : 0u);
        ASSERT_TRUE(h.model->current());
        EXPECT_EQ(h.model->current()->id, h.order().front());
        // Exactly one focus call is expected, even though the pane was opened before there was a
        // tab to focus.
        EXPECT_EQ(h.viewOf(h.order().front()).focusCalls, 1);

        // Later answers (the daemon's own news of a shell) make no tab for the pane.
        h.link->deliver(sessionsFrame({}));
        h.main->drain();
        // The empty list is also no order to close anything: in the first case tabs 3 and 1 both
        // stay, although the daemon no longer names them.
        EXPECT_EQ(h.order().size(), c.tabs.size());
    }
}

TEST(TerminalSessions, APaneShownWithoutARestoreUnderWayOpensATabAtOnce)
{
    Harness h;
    h.link->daemonRunning = false;
    h.model->restore(); // no daemon: nothing to wait for
    EXPECT_FALSE(h.model->isRestoring());
    h.model->openFirstTab();
    // This is checked before the main loop runs, so the tab has to be made inside the call to
    // openFirstTab itself.
    ASSERT_EQ(h.order().size(), 1u);
    EXPECT_EQ(h.link->sentOf(Kind::create).size(), 1u);
    h.main->drain();
    EXPECT_EQ(h.viewOf(h.order().front()).focusCalls, 1);
    // With a tab there already, nothing.
    h.model->openFirstTab();
    h.main->drain();
    EXPECT_EQ(h.order().size(), 1u);
    // The count stays at 1: a second call with a tab present does not take the keyboard again.
    EXPECT_EQ(h.viewOf(h.order().front()).focusCalls, 1);
}

// The fake view notes each replay marker with the number of bytes fed by then, so "begin@0" means
// the marker came before any output. The end marker has to show the full count.
TEST(TerminalSessions, ReplayIsMarkedAroundAllOfItsBytes)
{
    Harness h;
    h.model->restore();
    h.link->deliver(sessionsFrame({info(uuid(1))}));
    auto& view = h.viewOf(uuid(1));
    // The replay starts with the attach, before the daemon has sent a byte. Were the marker to
    // wait for the first output, that output could reach the view unmarked.
    EXPECT_EQ(view.replay, std::vector<std::string>{"begin@0"});
    // More replay than one main-loop turn feeds: the end still comes after the last byte.
    // It is also more than a tab holds: the read thread waits until the main loop has fed a slice.
    std::string replay(600 * 1024, 'r');
    auto flag = h.model->session(uuid(1))->outputFlag;
    // Output is sent from a second thread because the call blocks once the tab holds too much. On
    // this thread it would wait for a main loop that could no longer run.
    std::thread reader([&] {
        h.link->output(uuid(1), replay);
        h.link->output(uuid(1), "tail");
    });
    while (flag->waits() == 0) std::this_thread::yield();
    // The loop above has seen the reader blocked. Draining must come before the join, since the
    // reader goes on only after some of its bytes are fed; joining first would never return.
    h.main->drain();
    reader.join();
    h.link->deliver(TermProtocol::Frame(Kind::replayDone, uuid(1)));
    // The replay is 600 * 1024 = 614400 bytes and "tail" adds 4, giving "end@614404". No drain
    // stands between the frame and this check, so handling replayDone must itself feed whatever is
    // still held before it sets the marker.
    EXPECT_EQ(view.replay, (std::vector<std::string>{"begin@0", "end@" + std::to_string(replay.size() + 4)}));
    h.main->drain();
    // A further turn of the main loop must not feed any of those bytes a second time.
    EXPECT_EQ(view.fed.size(), replay.size() + 4);
}

// The create frame carries all the daemon needs to start the shell: program, argv[0], directory,
// size and environment. The request is decoded again here, so the encoding is checked along with
// the values.
TEST(TerminalSessions, NewSessionSendsTheCreateRequest)
{
    Harness h;
    h.preferences.startDirectory = "/";
    testing::internal::CaptureStderr();
    auto tab = h.model->newSession(uuid(1), true);
    auto log = testing::internal::GetCapturedStderr();

    auto creates = h.link->sentOf(Kind::create);
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].session, uuid(1));
    auto request = TermProtocol::decode<TermProtocol::CreateRequest>(ByteView(creates[0].payload));
    ASSERT_TRUE(request);
    std::string shell = TerminalEnvironment::loginShell();
    EXPECT_EQ(request->executable, shell);
    // A leading dash in argv[0] is the Unix convention that tells a shell to act as a login shell;
    // /bin/zsh is started as "-zsh".
    EXPECT_EQ(request->argv0, "-" + ProgramNames::lastPathComponent(shell));
    EXPECT_EQ(request->directory, "/");
    EXPECT_EQ(request->size, (TermProtocol::Size{80, 24}));
    EXPECT_TRUE(std::is_sorted(request->environment.begin(), request->environment.end()));
    EXPECT_THAT(request->environment, testing::Contains("TERM_PROGRAM=Corvalune"));
    EXPECT_THAT(request->environment, testing::Contains("TERM_PROGRAM_VERSION=1.0.0"));
    // TMUX must not be passed on, or programs in the new shell would take themselves to be running
    // inside tmux.
    EXPECT_THAT(request->environment, testing::Not(testing::Contains("TMUX=x")));
    EXPECT_THAT(log, HasSubstr("[INFO] Terminal: started " + shell + " as a login shell"));
    // The tab is named after its shell at once, before the daemon has reported any process.
    EXPECT_EQ(tab->program.get(), ProgramNames::lastPathComponent(shell));
    EXPECT_EQ(h.model->currentID.get(), uuid(1));
    EXPECT_TRUE(h.model->processTimerRunning());
    EXPECT_EQ(h.status.tabCount.get(), 1);
}

// A failed start still leaves a tab in the list. It is marked as not running, and its view shows
// the message in place of a shell.
TEST(TerminalSessions, NewSessionWithoutDaemonShowsTheFailureAndClosesQuietly)
{
    Harness h;
    h.link->connectResult = false;
    auto tab = h.model->newSession(uuid(1), true);
    EXPECT_FALSE(tab->isRunning);
    EXPECT_EQ(h.viewOf(uuid(1)).fed, "Corvalune Terminal could not start its terminal helper.\r\n"
                                     "Reinstalling Corvalune Terminal should fix it.\r\n");
    EXPECT_EQ(h.order().size(), 1u);
    h.link->connected = true; // even with a connection now, a tab that never ran sends no close
    h.model->close(uuid(1));
    EXPECT_TRUE(h.link->sentOf(Kind::close).empty());
}

// A tab made while the daemon is being started shows at once; its shell is asked for when the daemon
// answers, at the size the view has by then, and what was typed meanwhile follows it.
TEST(TerminalSessions, ATabMadeWhileTheDaemonStartsGetsItsShellWhenItAnswers)
{
    struct Case {
        const char* name;
        bool listens;
        bool closedMeanwhile;
        // These are the frames expected once the start has ended, in the order sent. Input has to
        // follow create, because the shell it is meant for does not exist before that.
        std::vector<Kind> sent;
    };
    const Case cases[] = {
        {"it answers", true, false, {Kind::create, Kind::list, Kind::input}},
        {"it cannot be started", false, false, {}},
        {"the tab was closed meanwhile", true, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.link->daemonRunning = false;
        // The fake now leaves the start pending until endStart is called, which gives the test
        // time to change the tab in between.
        h.link->startsAsync = true;
        auto tab = h.model->newSession(uuid(1), true);
        EXPECT_EQ(h.order(), std::vector<Uuid>{uuid(1)});
        EXPECT_EQ(h.model->currentID.get(), uuid(1));
        // A tab waiting for the daemon already counts as running, so it is not taken for one whose
        // shell has failed or ended.
        EXPECT_TRUE(tab->isRunning);
        EXPECT_TRUE(h.link->sent.empty());
        EXPECT_EQ(h.viewOf(uuid(1)).fed, "");
        // The size changes after the tab was made. The create request must be built when the
        // daemon answers, with 100 by 30; one built early would still say 80 by 24.
        h.viewOf(uuid(1)).grid = {100, 30};
        // There is no shell to receive these bytes yet, so the tab has to keep them until its
        // create frame has gone out.
        h.viewOf(uuid(1)).onInput(Bytes{'l', 's', '\r'});
        if (c.closedMeanwhile) h.model->close(uuid(1));

        h.link->endStart(c.listens);
        EXPECT_EQ(h.link->kinds(), c.sent);
        if (c.closedMeanwhile) continue;
        if (c.listens) {
            auto request = TermProtocol::decode<TermProtocol::CreateRequest>(ByteView(h.link->sent[0].payload));
            ASSERT_TRUE(request);
            EXPECT_EQ(h.link->sent[0].session, uuid(1));
            EXPECT_EQ(request->size, (TermProtocol::Size{100, 30}));
            EXPECT_EQ(h.link->sent[2].session, uuid(1));
            EXPECT_EQ(h.link->sent[2].payload, (Bytes{'l', 's', '\r'}));
            EXPECT_TRUE(tab->isRunning);
        } else {
            EXPECT_FALSE(tab->isRunning);
            EXPECT_EQ(h.viewOf(uuid(1)).fed, "Corvalune Terminal could not start its terminal helper.\r\n"
                                             "Reinstalling Corvalune Terminal should fix it.\r\n");
        }
        // Typing goes straight to the daemon from now on, or nowhere for a tab that never ran.
        h.link->sent.clear();
        h.link->connected = true;
        h.viewOf(uuid(1)).onInput(Bytes{'x'});
        EXPECT_EQ(h.link->kinds(), std::vector<Kind>{Kind::input});
    }
}

// A pane shown without a tab starts the daemon while its first frame is drawn; the tab made after that
// frame joins that start. Nothing starts while restore waits for its answer, or with a tab or a connection.
TEST(TerminalSessions, APaneWithoutTabsStartsTheDaemonBeforeItsTabIsMade)
{
    struct Case {
        const char* name;
        std::function<void(Harness&)> before;
        // A true entry means the call may start the daemon, unlike restore, which passes false.
        std::vector<bool> connectCalls; // by prepareFirstTab()
    };
    const std::vector<Case> cases{
        {"nothing runs", [](Harness&) {}, {true}},
        {"restore waits for its answer",
         [](Harness& h) {
             h.link->daemonRunning = true;
             h.model->restore();
             // Restore has made a connect call of its own, which must not be counted against
             // prepareFirstTab.
             h.link->connectCalls.clear();
         },
         {}},
        {"a tab exists",
         [](Harness& h) {
             h.link->daemonRunning = true;
             h.model->newSession(uuid(7), true);
             h.link->connectCalls.clear();
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.link->daemonRunning = false;
        h.link->startsAsync = true;
        c.before(h);
        h.model->prepareFirstTab();
        EXPECT_EQ(h.link->connectCalls, c.connectCalls);
        // Preparing only gets the daemon going. The only tab allowed here is number 7, which the
        // third case made beforehand.
        EXPECT_TRUE(h.order().empty() || h.order() == std::vector<Uuid>{uuid(7)});
    }

    // The second half follows the whole path: prepareFirstTab begins the start, openFirstTab adds
    // its tab while that is pending, and the end of the start sends the tab's frames.
    Harness h;
    h.link->daemonRunning = false;
    h.link->startsAsync = true;
    h.model->prepareFirstTab();
    ASSERT_TRUE(h.link->starting);
    h.model->openFirstTab();
    ASSERT_EQ(h.order().size(), 1u);
    EXPECT_TRUE(h.model->current()->awaitsDaemon);
    EXPECT_EQ(h.link->waiting.size(), 2u) << "the tab joined the start";
    h.link->endStart(true);
    // Two callers waited on this start, yet the daemon is asked for its list only once.
    EXPECT_EQ(h.link->kinds(), (std::vector<Kind>{Kind::create, Kind::list}));
}

// Phone access starts the daemon at launch and nothing waits for it: restore waits for that start instead
// of giving up, and a pane shown meanwhile waits for restore's answer as ever.
TEST(TerminalSessions, RestoreWaitsForAStartUnderWay)
{
    struct Case {
        const char* name;
        bool listens;
        std::vector<int> shells; // the daemon's
        std::vector<Kind> sent; // after the start ended and the daemon's list came
    };
    // With shells 3 and 1 the model lists, attaches both and then sends focus for the pane that
    // was shown. With none it lists and creates a tab. A failed start sends nothing, as there is
    // no connection to send on.
    const Case cases[] = {
        {"its daemon has shells", true, {3, 1}, {Kind::list, Kind::attach, Kind::attach, Kind::focus}},
        {"its daemon has none", true, {}, {Kind::list, Kind::create}},
        {"it could not be started", false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.link->daemonRunning = false;
        h.link->startsAsync = true;
        // The start is begun on the link directly and without a callback, so the model has not
        // been told of it and must learn from the link that one is pending.
        ASSERT_EQ(h.link->connectAsync(true, nullptr), DaemonLink::Connecting::pending);
        h.model->restore();
        EXPECT_TRUE(h.model->isRestoring());
        h.model->openFirstTab();
        h.main->drain();
        EXPECT_TRUE(h.order().empty());
        // Even the list request has to wait, since the link is not connected before the start
        // ends.
        EXPECT_TRUE(h.link->sent.empty());

        h.link->endStart(c.listens);
        if (c.listens) {
            std::vector<TermProtocol::SessionInfo> shells;
            for (int n : c.shells) shells.push_back(info(uuid(n)));
            h.link->deliver(sessionsFrame(shells));
        }
        h.main->drain();
        EXPECT_FALSE(h.model->isRestoring());
        EXPECT_EQ(h.link->kinds(), c.sent);
        if (!c.shells.empty()) {
            EXPECT_EQ(h.order(), (std::vector<Uuid>{uuid(3), uuid(1)}));
        } else {
            // One tab for the pane; without a daemon it waits on a new start.
            ASSERT_EQ(h.order().size(), 1u);
            // After a failed start the pane still gets its tab, and making that tab begins another
            // start, which is pending here. After a successful one the shell is created over the
            // open connection and nothing is starting.
            EXPECT_EQ(h.link->starting, !c.listens);
        }
    }
}

TEST(TerminalSessions, ANewConnectionAlsoListsTheDaemonsShells)
{
    Harness h;
    h.model->newSession(uuid(1), true);
    EXPECT_EQ(h.link->kinds(), (std::vector<Kind>{Kind::create, Kind::list}));
    h.link->lose();
    h.link->sent.clear();
    // The daemon dropped the app but kept its shells: the next tab finds them again.
    h.model->newSession(uuid(2), true);
    EXPECT_EQ(h.link->kinds(), (std::vector<Kind>{Kind::create, Kind::list}));
    h.link->deliver(sessionsFrame({info(uuid(1)), info(uuid(2))}));
    // The daemon names 1 before 2, but tab 2 was open already and keeps its place; the shell found
    // again goes behind it.
    EXPECT_EQ(h.order(), (std::vector<Uuid>{uuid(2), uuid(1)}));
    // While connected, a further tab sends no list.
    h.link->sent.clear();
    h.model->newSession(uuid(3), true);
    EXPECT_EQ(h.link->kinds(), std::vector<Kind>{Kind::create});
}

// An empty after means that no tab is current once the close is done.
struct CloseCase {
    std::vector<int> tabs;
    int current;
    int closed;
    std::optional<int> after;
};

// Closing the current tab selects the one that moves into its place, or the new last tab if there
// is none: closing 2 of 1, 2, 3 selects 3, closing 3 selects 2. Closing a tab that is not current
// leaves the selection alone.
TEST(TerminalSessions, CloseSelectsTheNeighbour)
{
    const std::vector<CloseCase> cases{
        {{1, 2, 3}, 2, 2, 3},
        {{1, 2, 3}, 3, 3, 2},
        {{1, 2}, 1, 2, 1},
        {{1}, 1, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        Harness h;
        // The tabs are made without being selected, and the select call below sets the starting
        // point of the case.
        for (int n : c.tabs) h.model->newSession(uuid(n), false);
        h.model->select(uuid(c.current));
        h.link->sent.clear();
        h.model->close(uuid(c.closed));
        ASSERT_EQ(h.link->sentOf(Kind::close).size(), 1u);
        EXPECT_EQ(h.link->sentOf(Kind::close)[0].session, uuid(c.closed));
        // The harness keeps its views in the order they were made, even after their tabs close.
        // Identifiers count from 1, so the view of tab 3 is at index 2.
        EXPECT_TRUE(h.views[static_cast<std::size_t>(c.closed - 1)]->removed);
        // The sink must go with the tab, or the link would keep delivering output for it.
        EXPECT_EQ(h.link->sinks.count(uuid(c.closed)), 0u);
        if (c.after)
            EXPECT_EQ(h.model->currentID.get(), uuid(*c.after)) << "closing " << c.closed;
        else
            EXPECT_FALSE(h.model->currentID.get());
        EXPECT_EQ(h.status.tabCount.get(), static_cast<int>(c.tabs.size()) - 1);
    }
}

TEST(TerminalSessions, OutputAfterCloseReachesNoView)
{
    Harness h;
    h.model->newSession(uuid(1), true);
    // This is a copy of the sink, so it can still be called after close has erased the entry from
    // the map.
    auto sink = h.link->sinks.at(uuid(1));
    h.model->close(uuid(1));
    sink(TermProtocol::viewOf("late")); // a chunk already looked up before the sink was removed
    h.main->drain();
    EXPECT_EQ(h.views[0]->fed, "");
}

struct MoveCase {
    int id, before;
    std::vector<int> result;
};

// The moved tab ends up at the index the target had, which is not always in front of it. Moving 1
// onto 3 takes index 2 and gives 2, 3, 1, while moving 3 onto 1 takes index 0 and gives 3, 1, 2.
// Moving a tab onto itself or using an unknown identifier changes nothing.
TEST(TerminalSessions, MoveTakesTheTargetsPlace)
{
    const std::vector<MoveCase> cases{
        {1, 2, {2, 1, 3}}, {3, 1, {3, 1, 2}}, {1, 3, {2, 3, 1}},
        {1, 1, {1, 2, 3}}, {1, 9, {1, 2, 3}}, {9, 1, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        Harness h;
        for (int n : {1, 2, 3}) h.model->newSession(uuid(n), false);
        h.model->move(uuid(c.id), uuid(c.before));
        std::vector<Uuid> expected;
        for (int n : c.result) expected.push_back(uuid(n));
        EXPECT_EQ(h.order(), expected) << c.id << " before " << c.before;
    }
}

TEST(TerminalSessions, SelectClaimsTheSizeAndClearsUnseenOutput)
{
    Harness h;
    h.model->newSession(uuid(1), true);
    h.model->newSession(uuid(2), false);
    // The size is set after the tab was made, so the focus frame can only be right if the grid is
    // read at the moment of selecting.
    h.views[1]->grid = {100, 30};
    h.link->output(uuid(2), "hi");
    h.main->drain();
    // Output in a tab that is not current marks it as unseen, and one such tab is enough to raise
    // the attention flag for the whole status.
    EXPECT_TRUE(h.status.needsAttention.get());
    h.link->sent.clear();
    h.model->select(uuid(2));
    ASSERT_EQ(h.link->kinds(), std::vector<Kind>{Kind::focus});
    EXPECT_EQ(TermProtocol::decode<TermProtocol::Size>(ByteView(h.link->sent[0].payload)),
              (TermProtocol::Size{100, 30}));
    EXPECT_FALSE(h.model->session(uuid(2))->hasUnseenOutput.get());
    EXPECT_FALSE(h.status.needsAttention.get());
    h.link->sent.clear();
    // The explicit type picks the overload that selects by position. With two tabs only 0 and 1
    // are valid, and a position beyond them is ignored without a frame or a change of selection.
    h.model->select(std::size_t{5});
    EXPECT_TRUE(h.link->sent.empty());
    EXPECT_EQ(h.model->currentID.get(), uuid(2));
}

TEST(TerminalSessions, ViewReportsBecomeFrames)
{
    Harness h;
    h.model->newSession(uuid(1), true);
    auto& view = *h.views[0];
    h.link->sent.clear();
    view.onInput(Bytes{'l', 's', '\r'});
    view.onResize({120, 40});
    // The blanks and the newline around the title are trimmed before it is stored.
    view.onTitle("  vim notes.txt \n");
    view.onDirectory(std::string("/tmp"));
    view.onEngage();
    // Five reports give three frames: title and directory only change the tab's own state.
    // Engaging the view sends the focus frame and also sets the engaged flag checked below.
    ASSERT_EQ(h.link->kinds(), (std::vector<Kind>{Kind::input, Kind::resize, Kind::focus}));
    EXPECT_EQ(h.link->sent[0].payloadText(), "ls\r");
    EXPECT_EQ(TermProtocol::decode<TermProtocol::Size>(ByteView(h.link->sent[1].payload)),
              (TermProtocol::Size{120, 40}));
    auto tab = h.model->session(uuid(1));
    EXPECT_EQ(tab->title.get(), "vim notes.txt");
    EXPECT_EQ(tab->directory.get(), "/tmp");
    EXPECT_TRUE(h.focus.isEngaged);
    // A view may report that it has no directory, and this clears the earlier value instead of
    // keeping it.
    view.onDirectory(std::nullopt);
    EXPECT_FALSE(tab->directory.get());
}

// A paste larger than a frame may carry would be refused by the client; even a few MiB go in pieces.
TEST(TerminalSessions, LargeInputGoesInOrderedPiecesOfAtMostOneMebibyte)
{
    Harness h;
    h.model->newSession(uuid(1), true);
    h.link->sent.clear();
    Bytes paste(3 * 1024 * 1024 + 5);
    // The first term alone repeats every 256 bytes, which would make all full pieces alike. The
    // second shifts the pattern, so that pieces sent in the wrong order show up in the comparison.
    for (std::size_t i = 0; i < paste.size(); ++i) paste[i] = static_cast<std::uint8_t>(i * 31 + i / 4093);
    h.views[0]->onInput(paste);
    auto inputs = h.link->sentOf(Kind::input);
    ASSERT_EQ(inputs.size(), h.link->sent.size());
    // 3 * 1024 * 1024 + 5 bytes make three full pieces of 1 MiB and a last one of 5 bytes.
    EXPECT_EQ(inputs.size(), 4u);
    Bytes joined;
    for (const auto& frame : inputs) {
        EXPECT_EQ(frame.session, uuid(1));
        EXPECT_LE(frame.payload.size(), 1024u * 1024u);
        joined.insert(joined.end(), frame.payload.begin(), frame.payload.end());
    }
    EXPECT_TRUE(joined == paste) << "the pieces, in the order sent, are the paste";
}

// An exited frame removes its tab. If that was the last one and its view is in a window, a new tab
// with a new shell takes its place; otherwise the list stays empty.
TEST(TerminalSessions, ExitedEndsTheTab)
{
    struct Case {
        std::string payload;
        bool inWindow;
        std::string log;
        bool replaced;
    };
    // A missing code stands for an end by signal, and a payload that does not decode is treated
    // the same way, so the tab is removed even then.
    const std::vector<Case> cases{
        {R"({"code":0})", true, "Terminal: shell exited (0)", true},
        {R"({})", true, "Terminal: shell exited (signal)", true},
        {"not json", false, "Terminal: shell exited (signal)", false},
        {R"({"code":3})", false, "Terminal: shell exited (3)", false},
    };
    for (const auto& c : cases) {
        Harness h;
        h.model->newSession(uuid(1), true);
        h.views[0]->inWindow = c.inWindow;
        // The clock is moved on so that the shell does not count as one that exited at once.
        h.clock += std::chrono::seconds(10);
        h.link->sent.clear();
        testing::internal::CaptureStderr();
        h.link->deliver(TermProtocol::Frame(Kind::exited, uuid(1), TermProtocol::bytesOf(c.payload)));
        EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(c.log));
        EXPECT_TRUE(h.link->sentOf(Kind::close).empty()) << "an ended shell is not closed again";
        EXPECT_FALSE(h.model->session(uuid(1)));
        EXPECT_EQ(h.order().size(), c.replaced ? 1u : 0u) << c.payload;
        EXPECT_EQ(h.link->sentOf(Kind::create).size(), c.replaced ? 1u : 0u);
        h.main->drain();
        if (c.replaced) {
            EXPECT_EQ(h.model->currentID.get(), h.order()[0]);
            EXPECT_EQ(h.views.back()->focusCalls, 1);
        }
    }
}

// The clock stands still, so each exit counts as a quick one. The first and second exit each bring
// a new shell; the third leaves a tab that shows a message and has none, which ends the loop.
TEST(TerminalSessions, ShellsThatExitAtOnceAreNotReplacedForEver)
{
    Harness h;
    h.model->newSession(uuid(1), true);
    int creates = 0;
    testing::internal::CaptureStderr();
    // The limit of ten rounds lets the test end with a failure, instead of running on, if
    // replacing never stops.
    for (int round = 0; round < 10 && !h.order().empty(); ++round) {
        auto tab = h.model->current();
        if (!tab->isRunning) break;
        // Each replacement comes with a new view, which has to be put in a window again. An exit
        // in a hidden view would not be replaced, and the loop would end for the wrong reason.
        static_cast<FakeView&>(*tab->view).inWindow = true;
        h.link->deliver(TermProtocol::Frame(Kind::exited, tab->id, TermProtocol::bytesOf(R"({"code":1})")));
        // The record of sent frames is not cleared between rounds, so this is a running total that
        // includes the first tab.
        creates = static_cast<int>(h.link->sentOf(Kind::create).size());
    }
    auto log = testing::internal::GetCapturedStderr();
    // The first tab and two replacements start a shell; after the third quick exit nothing new is started.
    EXPECT_EQ(creates, TerminalSessions::quickExitLimit);
    ASSERT_EQ(h.order().size(), 1u);
    EXPECT_FALSE(h.model->current()->isRunning);
    EXPECT_THAT(static_cast<FakeView&>(*h.model->current()->view).fed, HasSubstr("exited at once 3 times in a row"));
    EXPECT_THAT(log, HasSubstr("[ERROR] Terminal: the shell exits at once; no new tab opened"));

    // A shell that ran for a while is replaced again, and a tab the user opens starts a fresh count.
    h.model->newSession(uuid(9), true);
    // The new tab was added at the end, so the first one is the tab left without a shell. Once it
    // is gone, the exit of tab 9 leaves no tabs, and only then is a replacement due.
    h.model->close(h.order()[0]);
    h.clock += std::chrono::seconds(5);
    h.views.back()->inWindow = true;
    h.link->sent.clear();
    h.link->deliver(TermProtocol::Frame(Kind::exited, uuid(9), TermProtocol::bytesOf(R"({"code":0})")));
    EXPECT_EQ(h.link->sentOf(Kind::create).size(), 1u);
}

TEST(TerminalSessions, InfoSetsThePidAndConversationAndReadsTheProcess)
{
    Harness h;
    // The fake process table answers for pid 42, standing in for what the system would say about a
    // running vim.
    h.processes->table[42] = {"/usr/bin/vim", "vim", "/srv/notes"};
    h.model->newSession(uuid(1), true);
    auto tab = h.model->session(uuid(1));
    TermProtocol::ProcessInfo record;
    record.foregroundPid = 42;
    // The program and directory in the record differ from those in the process table, so the
    // checks below show which source won: the model looks up the pid itself.
    record.program = "ignored";
    record.directory = "/ignored";
    record.title = "Refactor";
    h.link->deliver(TermProtocol::makeFrame(Kind::info, uuid(1), record));
    EXPECT_EQ(tab->foregroundPid, 42);
    EXPECT_EQ(tab->conversation.get(), "Refactor");
    EXPECT_EQ(tab->program.get(), "vim");
    EXPECT_EQ(tab->directory.get(), "/srv/notes");
    EXPECT_EQ(h.status.activity.get(), TerminalStatus::Activity::running("pencil.line"));

    record.title.reset();
    h.link->deliver(TermProtocol::makeFrame(Kind::info, uuid(1), record));
    // A record without a title clears the conversation, so an old title does not outlive what it
    // described.
    EXPECT_FALSE(tab->conversation.get());
    // Unknown tabs and bad payloads are ignored.
    h.link->deliver(TermProtocol::makeFrame(Kind::info, uuid(7), record));
    h.link->deliver(TermProtocol::Frame(Kind::info, uuid(1), TermProtocol::bytesOf("[]")));
    // The "[]" payload is no valid record. The pid staying at 42 shows that it was dropped whole
    // and did not reset the tab.
    EXPECT_EQ(tab->foregroundPid, 42);
}

TEST(TerminalSessions, OpenTabStartsTheAskedShellWithoutChangingTheCurrentTab)
{
    Harness h;
    h.model->newSession(uuid(1), true);
    h.link->sent.clear();
    // A request without an identifier, or with one that already has a tab, is ignored. Creating a
    // second shell under the same identifier would leave two tabs that cannot be told apart.
    for (auto id : {TermProtocol::noSession, uuid(1)}) h.link->deliver(TermProtocol::Frame(Kind::openTab, id));
    EXPECT_TRUE(h.link->sent.empty());
    testing::internal::CaptureStderr();
    h.link->deliver(TermProtocol::Frame(Kind::openTab, uuid(5)));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("[INFO] Terminal: opened a tab a phone asked for"));
    ASSERT_EQ(h.link->sentOf(Kind::create).size(), 1u);
    // The new tab takes the identifier from the frame instead of making up its own, so the asker
    // can find the shell it asked for.
    EXPECT_EQ(h.link->sentOf(Kind::create)[0].session, uuid(5));
    EXPECT_EQ(h.model->currentID.get(), uuid(1));
    EXPECT_EQ(h.order(), (std::vector<Uuid>{uuid(1), uuid(5)}));
}

TEST(TerminalSessions, PhoneFramesReachTheirOwnSubscriberAndLeaveTheTabsAlone)
{
    Harness h;
    auto prompt = TermProtocol::Frame(Kind::pairPrompt, TermProtocol::noSession, TermProtocol::bytesOf(R"({"x":1})"));
    auto status = TermProtocol::Frame(Kind::remoteStatus, TermProtocol::noSession, TermProtocol::bytesOf("{}"));
    // Only the first two frames belong to the phone subscriber, which gets them unchanged and in
    // order. The other three must not reach it, and those that name tab 1 must not bring that tab
    // into being.
    for (const auto& f :
         {prompt, status, TermProtocol::Frame(Kind::welcome, TermProtocol::noSession),
          TermProtocol::Frame(Kind::replayDone, uuid(1)), TermProtocol::Frame(Kind::sizeOwner, uuid(1))})
        h.link->deliver(f);
    EXPECT_EQ(h.remote, (std::vector<TermProtocol::Frame>{prompt, status}));
    EXPECT_TRUE(h.order().empty());
}

TEST(TerminalSessions, LostDaemonDropsEveryTabOnce)
{
    Harness h;
    testing::internal::CaptureStderr();
    // Without any tabs nothing has been lost, so the end of the connection is not reported.
    h.link->lose();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    h.model->newSession(uuid(1), true);
    h.model->newSession(uuid(2), true);
    // The calls made while opening the tabs are forgotten, so the last check can show that losing
    // the daemon does not make the model connect again by itself.
    h.link->connectCalls.clear();
    testing::internal::CaptureStderr();
    h.link->lose();
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr("[ERROR] Terminal: the helper stopped; its tabs are gone"));
    EXPECT_TRUE(h.order().empty());
    EXPECT_FALSE(h.model->currentID.get());
    EXPECT_EQ(h.status.tabCount.get(), 0);
    EXPECT_TRUE(h.link->sinks.empty());
    EXPECT_TRUE(h.views[0]->removed && h.views[1]->removed);
    EXPECT_TRUE(h.link->connectCalls.empty());
}

// A change of preferences is compared through a signature string, and the views are styled again
// only if that string differs from the last one.
TEST(TerminalSessions, SettingsReapplyOnlyWhenTheirSignatureChanges)
{
    Harness h;
    h.model->newSession(uuid(1), true);
    h.model->newSession(uuid(2), true);
    // The one application so far is the one made when the tab was created; adding the second tab
    // did not style the first again.
    EXPECT_EQ(h.views[0]->applies, 1);
    h.preferences.width = 900;
    EXPECT_EQ(h.views[0]->applies, 1);
    h.preferences.themeID = "midnight";
    EXPECT_EQ(h.views[0]->applies, 2);
    EXPECT_EQ(h.views[1]->applies, 2);
    EXPECT_EQ(h.views[1]->settings.background, (TerminalTheme::RGB{0x0F, 0x11, 0x17}));
    EXPECT_EQ(h.views[1]->settings.palette[1], (TerminalTheme::RGB{0xCC, 0x66, 0x66}));
    // The theme's identifier is part of the string, which is why changing it reached both views.
    // The width of 900 appears nowhere in it, so that change was passed over.
    EXPECT_EQ(h.model->signature(), "Monospace|12.0|midnight|block|true|10000|true");
}

// Scrollback below 1000 lines is raised to 1000, so 500 and 0 both give 1000, while 20000 passes
// unchanged.
TEST(TerminalSessions, ScrollbackHasAFloorAndCursorFollowsTheTable)
{
    Harness h;
    struct Case {
        std::int64_t scrollback;
        std::int64_t lines;
    };
    for (auto c : {Case{500, 1000}, Case{20000, 20000}, Case{0, 1000}}) {
        h.preferences.scrollback = c.scrollback;
        auto tab = h.model->newSession(Uuid::random(), true);
        // The number is needed twice, in the options a view is made with and in the settings
        // applied to it, and the floor must hold for both.
        EXPECT_EQ(h.views.back()->options.scrollback, c.lines);
        EXPECT_EQ(h.views.back()->settings.scrollback, c.lines);
    }
    using Shape = TerminalPreferences::CursorShape;
    struct Style {
        Shape shape;
        bool blink;
        CursorStyle style;
    };
    for (auto s :
         {Style{Shape::block, true, CursorStyle::blinkBlock}, Style{Shape::block, false, CursorStyle::steadyBlock},
          Style{Shape::bar, true, CursorStyle::blinkBar}, Style{Shape::bar, false, CursorStyle::steadyBar},
          Style{Shape::underline, true, CursorStyle::blinkUnderline},
          Style{Shape::underline, false, CursorStyle::steadyUnderline}}) {
        h.preferences.cursorShape = s.shape;
        h.preferences.cursorBlink = s.blink;
        // The view checked is the first one made, so each new pair of shape and blink has to reach
        // a tab that is already open.
        EXPECT_EQ(h.views[0]->settings.cursorStyle, s.style);
    }
}

} // namespace
} // namespace corvalune::app::test
