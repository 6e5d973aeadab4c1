// The phone-access controller over a fake daemon link: what goes to the daemon at launch, on settings
// changes, across reconnects and through the pairing window's cycle, how prompts are answered, and
// how starting the daemon is kept off the main loop and from repeating on every keystroke.
// Guards against: configurations resent on unrelated changes or not resent on a new connection, a
// pairing wish that outlives its window, prompts answered yes without the owner or with a wrong code,
// and a settings burst that starts the daemon once per change.

#include "RemoteFakes.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace corvalune::app::test {
namespace {

using RC = TermProtocol::RemoteConfig;
using Configs = std::vector<RC>;

// The initializer runs during static initialization, before main and so before a test builds its
// Rig. The last argument of setenv makes it replace a value already in the environment. The prompt
// tests further down capture stderr and look for log lines there.
const int verbose = ::setenv("CORVALUNE_VERBOSE", "1", 1);

TEST(RemoteAccessLaunch, WhatTheDaemonReceives)
{
    struct Case {
        const char* name;
        bool phoneAccess;
        bool phoneAnywhere;
        bool daemonRunning;
        std::vector<bool> connectCalls; // made by start() itself
        Configs sent;
    };
    // Each row holds the connects made inside start() and the configurations sent after the
    // announcement. With access on, start() asks for a connect that may start the daemon, whether
    // or not one runs. With access off it makes no connect at all, even though phoneAnywhere is
    // true.
    const Case cases[] = {
        {"on, no daemon: started, then configured", true, true, false, {true}, {config(true, false, true)}},
        {"on, daemon running", true, false, true, {true}, {config(true, false, false)}},
        {"off, no daemon: nothing started", false, true, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.preferences.phoneAccess = c.phoneAccess;
        rig.preferences.phoneAnywhere = c.phoneAnywhere;
        rig.runIdle(); // nobody listens yet
        rig.link->daemonRunning = c.daemonRunning;
        rig.remote->start();
        EXPECT_EQ(rig.link->connectCalls, c.connectCalls);
        // FakeLink::connect only sets its flags, so the test has to publish the new connection
        // itself. The controller sends its configuration in answer to that announcement. The row
        // with access off leaves the link unconnected and skips this.
        if (rig.link->connected) rig.link->announce();
        rig.settle();
        EXPECT_EQ(rig.link->configs(), c.sent);
        // The launch connect goes through the link's connectAsync and not through the background
        // runner, which is used for later attempts.
        EXPECT_TRUE(rig.background.empty());
    }
}

// Phone access on at launch starts the daemon without holding the main loop: the configuration goes out
// once it listens, a change made meanwhile starts nothing more, and a start that failed is not repeated
// by the next change.
TEST(RemoteAccessLaunch, TheDaemonStartedAtLaunchIsNotWaitedFor)
{
    for (bool listens : {true, false}) {
        SCOPED_TRACE(listens ? "it listens" : "it cannot be started");
        Rig rig;
        rig.preferences.phoneAccess = true;
        rig.runIdle();
        rig.link->startsAsync = true;
        // The asynchronous start ends the way endStart() is told, while a plain connect(true)
        // reads startSucceeds. Giving both the same outcome makes a later attempt by connect fail
        // as well in the second pass.
        rig.link->startSucceeds = listens;
        rig.remote->start();
        EXPECT_EQ(rig.link->connectCalls, std::vector<bool>{true});
        EXPECT_TRUE(rig.link->starting);
        // This change lands while the start is still pending. It must not begin a second start,
        // but it has to be part of the configuration sent once the daemon listens.
        rig.preferences.phoneAnywhere = true;
        rig.settle();
        EXPECT_EQ(rig.link->connectCalls, std::vector<bool>{true}) << "one start at a time";
        EXPECT_TRUE(rig.link->sent.empty());

        // On success endStart() announces the connection before it answers the waiting callback.
        // Exactly one configuration may come out of the two signals, and it carries anywhere=true,
        // the value set during the start and not the one at launch.
        rig.link->endStart(listens);
        rig.settle();
        EXPECT_EQ(rig.link->configs(), listens ? Configs{config(true, false, true)} : Configs{});
        rig.preferences.fontSize = 15;
        rig.settle();
        // In the failing pass the count is the launch attempt plus one for phoneAnywhere, which
        // changed while that attempt ran. The font size is no phone setting and the clock has not
        // moved, so it adds no third.
        EXPECT_EQ(rig.link->connectCalls.size(), listens ? 1u : 2u)
            << "the settings had moved on during the failed start: one more attempt for them, then none";
    }
}

// With access off the controller does not connect by itself, but it still listens for connections
// others make. The daemon is then told explicitly that access is off.
TEST(RemoteAccessLaunch, OffButConnectedByTheTabsSendsTheDisabledConfiguration)
{
    Rig rig;
    rig.remote->start();
    rig.link->daemonRunning = true;
    ASSERT_TRUE(rig.link->connect(false)); // the restore connects
    rig.link->announce();
    EXPECT_EQ(rig.link->configs(), (Configs{config(false, false, false)}));
}

// Connected, with phone access on: each row changes settings, then the loop settles.
TEST(RemoteAccessSettings, SendsOnlyWhatChangedTheConfiguration)
{
    Rig rig;
    rig.startConnected();
    rig.settle();
    ASSERT_EQ(rig.link->configs(), (Configs{config(true, false, false)}));

    struct Step {
        const char* name;
        std::function<void(TerminalPreferences&)> change;
        Configs sent;
    };
    // The rows build on each other. At "phone access off" phoneAnywhere is still true, yet the
    // configuration says anywhere=false, because that flag is reported only while access is on.
    // Turning anywhere off in the next row therefore yields the same configuration and sends
    // nothing, and switching access on again sends (true, false, false).
    const Step steps[] = {
        {"blinking cursor twice",
         [](TerminalPreferences& p) {
             p.cursorBlink = false;
             p.cursorBlink = true;
         },
         {}},
        {"a width drag",
         [](TerminalPreferences& p) {
             for (int w = 600; w <= 900; w += 10) p.width = w;
         },
         {}},
        {"reach from anywhere on", [](TerminalPreferences& p) { p.phoneAnywhere = true; }, {config(true, false, true)}},
        {"anywhere set again", [](TerminalPreferences& p) { p.phoneAnywhere = true; }, {}},
        {"anywhere off and on in one burst",
         [](TerminalPreferences& p) {
             p.phoneAnywhere = false;
             p.phoneAnywhere = true;
         },
         {}},
        {"phone access off", [](TerminalPreferences& p) { p.phoneAccess = false; }, {config(false, false, false)}},
        {"anywhere off while access is off", [](TerminalPreferences& p) { p.phoneAnywhere = false; }, {}},
        {"phone access on", [](TerminalPreferences& p) { p.phoneAccess = true; }, {config(true, false, false)}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        rig.link->sent.clear();
        step.change(rig.preferences);
        // However many values a row sets, at most one job may wait for the idle loop: the width
        // drag makes 31 assignments, from 600 to 900 in tens. That job compares the final settings
        // with what was last sent, so turning a setting off and on again in one burst sends
        // nothing.
        EXPECT_LE(rig.idle.size(), 1u) << "a burst is handled once";
        rig.settle();
        EXPECT_EQ(rig.link->configs(), step.sent);
        // The list of connect calls is not cleared between rows, so the single entry is the one
        // from launch.
        EXPECT_TRUE(rig.link->connectCalls.size() == 1) << "connected: no further connect";
    }
}

TEST(RemoteAccessSettings, EveryNewConnectionGetsTheConfigurationAgain)
{
    Rig rig;
    rig.preferences.phoneAccess = true;
    rig.preferences.phoneAnywhere = true;
    rig.link->daemonRunning = true;
    rig.remote->start();
    rig.link->announce();
    // Only the connected flag drops here; daemonRunning stays true, which is why connect(false)
    // succeeds below. The settings do not change in between, so the second configuration equals
    // the first. What was last sent counts for one connection only and must not suppress the send
    // on the next.
    rig.link->disconnect();
    // A tab reconnects.
    ASSERT_TRUE(rig.link->connect(false));
    rig.link->announce();
    rig.settle();
    EXPECT_EQ(rig.link->configs(), (Configs{config(true, false, true), config(true, false, true)}));
}

TEST(RemoteAccessSettings, OffWhileDisconnectedSendsNothingAndForgetsTheStatus)
{
    Rig rig;
    rig.startConnected();
    rig.remote->handle(statusFrame(listening()));
    ASSERT_TRUE(rig.remote->status.get());
    // FakeLink::disconnect() clears the flag without publishing a loss, unlike lose(), so the
    // controller gets no signal that would clear the status. The status is then still there for
    // the settings change below to drop.
    rig.link->disconnect();
    rig.link->sent.clear();
    rig.remote->handle(statusFrame(listening()));
    EXPECT_TRUE(rig.remote->status.get()) << "a lost connection keeps the last status";

    rig.preferences.phoneAccess = false;
    rig.settle();
    EXPECT_TRUE(rig.link->sent.empty());
    EXPECT_FALSE(rig.remote->status.get());
}

TEST(RemoteAccessSettings, SwitchingOnStartsTheDaemonOffTheMainLoop)
{
    Rig rig;
    rig.remote->start();
    EXPECT_TRUE(rig.link->connectCalls.empty());
    rig.preferences.phoneAccess = true;
    // Running only the idle queue shows the two stages apart: the settings change is handled on
    // the main loop, which merely queues the connect for the background. runBackground() then
    // connects and announces, and the announcement sends the configuration.
    rig.runIdle();
    EXPECT_TRUE(rig.link->connectCalls.empty()) << "the connect waits for the background";
    ASSERT_EQ(rig.background.size(), 1u);
    rig.runBackground();
    EXPECT_EQ(rig.link->connectCalls, std::vector<bool>{true});
    EXPECT_EQ(rig.link->configs(), (Configs{config(true, false, false)}));
}

// The daemon cannot start: attempts come only from a change of the phone settings, or once the
// retry delay has passed, and a burst makes one attempt.
TEST(RemoteAccessSettings, FailedStartIsNotRepeatedOnEveryChange)
{
    Rig rig;
    rig.link->startSucceeds = false;
    rig.remote->start();
    struct Step {
        const char* name;
        std::chrono::seconds wait;
        std::function<void(TerminalPreferences&)> change;
        int attempts;
    };
    // Waits add up from row to row. The first attempt fails at 0 s, and the changes at 1 s and 6 s
    // are too early for another. At 7 s anywhere is switched on, which allows an attempt at once
    // and restarts the delay. At 16 s, 9 s later, nothing happens; at 17 s the full 10 s have
    // passed and any settings change is enough. Switching access off makes no attempt, and
    // switching it on again makes one without a wait.
    const Step steps[] = {
        {"access on", std::chrono::seconds(0), [](TerminalPreferences& p) { p.phoneAccess = true; }, 1},
        {"typing a shell path", std::chrono::seconds(1),
         [](TerminalPreferences& p) {
             for (auto s : {"/", "/b", "/bi", "/bin/sh"}) p.shellOverride = s;
         },
         0},
        {"a width drag", std::chrono::seconds(5),
         [](TerminalPreferences& p) {
             for (int w = 600; w < 700; w += 10) p.width = w;
         },
         0},
        {"anywhere on: the phone settings changed", std::chrono::seconds(1),
         [](TerminalPreferences& p) { p.phoneAnywhere = true; }, 1},
        {"a change 9 s after that failure", std::chrono::seconds(9),
         [](TerminalPreferences& p) { p.cursorBlink = false; }, 0},
        {"a change 10 s after it", std::chrono::seconds(1), [](TerminalPreferences& p) { p.cursorBlink = true; }, 1},
        {"off, then on again at once", std::chrono::seconds(0), [](TerminalPreferences& p) { p.phoneAccess = false; },
         0},
        {"on again", std::chrono::seconds(0), [](TerminalPreferences& p) { p.phoneAccess = true; }, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        rig.clock += step.wait;
        // The count is taken before the change so that each row is judged by its own attempts, not
        // by the running total.
        std::size_t before = rig.link->connectCalls.size();
        step.change(rig.preferences);
        rig.settle();
        EXPECT_EQ(rig.link->connectCalls.size() - before, static_cast<std::size_t>(step.attempts));
    }
    EXPECT_TRUE(rig.link->sent.empty());

    // Once the daemon can start, the next allowed attempt connects and configures it.
    rig.link->startSucceeds = true;
    // The last failure happened at the present clock time, so moving on by the whole delay lets
    // even a font size change trigger the attempt.
    rig.clock += RemoteAccess::retryAfterFailure;
    rig.preferences.fontSize = 14;
    rig.settle();
    EXPECT_EQ(rig.link->configs(), (Configs{config(true, false, true)}));
}

TEST(RemoteAccessSettings, ChangesDuringAnAttemptAreLookedAtWhenItEnds)
{
    Rig rig;
    rig.link->startSucceeds = false;
    rig.remote->start();
    rig.preferences.phoneAccess = true;
    rig.runIdle();
    ASSERT_EQ(rig.background.size(), 1u);
    rig.preferences.phoneAnywhere = true; // while the first attempt runs
    rig.runIdle();
    EXPECT_EQ(rig.background.size(), 1u) << "one attempt at a time";
    // The failed attempt must queue its follow-up through the idle loop. runBackground() works
    // until its queue is empty, so a follow-up put there directly would already have run and the
    // last check would find none. The clock stands still, so it is the changed phone setting that
    // permits the new attempt.
    rig.runBackground(); // fails; the settings moved on meanwhile
    rig.runIdle();
    EXPECT_EQ(rig.background.size(), 1u) << "a new attempt for the new settings";
}

TEST(RemoteAccessSettings, ReconnectsAfterALostConnectionWithoutWaiting)
{
    Rig rig;
    rig.preferences.phoneAccess = true;
    rig.remote->start();
    rig.link->announce();
    rig.link->disconnect();
    // The retry delay follows a failed attempt, and the earlier one succeeded. An unrelated change
    // such as the cursor may therefore start the daemon again at once, without the clock moving,
    // and the new connection gets its own configuration.
    rig.link->daemonRunning = false; // the daemon went away
    rig.preferences.cursorBlink = false;
    rig.settle();
    EXPECT_EQ(rig.link->connectCalls, (std::vector<bool>{true, true}));
    EXPECT_EQ(rig.link->configs().size(), 2u);
}

// The pairing window's cycle, connected with phone access on.
TEST(RemoteAccessPairing, Cycle)
{
    Rig rig;
    rig.startConnected();
    rig.link->sent.clear();

    struct Step {
        const char* name;
        std::function<void(Rig&)> act;
        Configs sent;
        bool wanted;
    };
    // A status without seconds left means that no pairing window is open. It ends the wish only
    // after a status with seconds left has been seen; otherwise a status already on its way when
    // pairing was asked for would cancel it. So the first listening() changes nothing, while the
    // one after 120 and 115 withdraws the wish and sends pairing=false. The lone "{" is cut-off
    // JSON that cannot be decoded, and it ends the wish too.
    const Step steps[] = {
        {"Pair a Phone", [](Rig& r) { r.remote->startPairing(); }, {config(true, true, false)}, true},
        {"Pair a Phone again", [](Rig& r) { r.remote->startPairing(); }, {}, true},
        {"a status before the window opened", [](Rig& r) { r.remote->handle(statusFrame(listening())); }, {}, true},
        {"the window is open", [](Rig& r) { r.remote->handle(statusFrame(listening(120))); }, {}, true},
        {"it counts down", [](Rig& r) { r.remote->handle(statusFrame(listening(115))); }, {}, true},
        {"the window closed",
         [](Rig& r) { r.remote->handle(statusFrame(listening())); },
         {config(true, false, false)},
         false},
        {"another status", [](Rig& r) { r.remote->handle(statusFrame(listening())); }, {}, false},
        {"Pair a Phone", [](Rig& r) { r.remote->startPairing(); }, {config(true, true, false)}, true},
        {"Stop", [](Rig& r) { r.remote->stopPairing(); }, {config(true, false, false)}, false},
        {"Pair a Phone", [](Rig& r) { r.remote->startPairing(); }, {config(true, true, false)}, true},
        {"open", [](Rig& r) { r.remote->handle(statusFrame(listening(60))); }, {}, true},
        {"an undecodable status ends it",
         [](Rig& r) {
             r.remote->handle(Frame(Kind::remoteStatus, TermProtocol::noSession, TermProtocol::bytesOf("{")));
         },
         {config(true, false, false)},
         false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        rig.link->sent.clear();
        step.act(rig);
        rig.settle();
        EXPECT_EQ(rig.link->configs(), step.sent);
        EXPECT_EQ(rig.remote->pairingWanted(), step.wanted);
    }
    EXPECT_FALSE(rig.remote->status.get()) << "an undecodable status clears it";
}

TEST(RemoteAccessPairing, WishWhileOffGoesOutWhenSwitchedOn)
{
    Rig rig;
    rig.link->daemonRunning = true;
    rig.remote->start();
    ASSERT_TRUE(rig.link->connect(false));
    rig.link->announce();
    // The wish is kept, but pairing is reported as false while access is off. The configuration is
    // thus equal to the one already sent and nothing goes out until access is switched on, when
    // pairing=true goes with it.
    rig.remote->startPairing();
    EXPECT_EQ(rig.link->configs(), (Configs{config(false, false, false)}));
    rig.preferences.phoneAccess = true;
    rig.settle();
    EXPECT_EQ(rig.link->configs(), (Configs{config(false, false, false), config(true, true, false)}));
}

TEST(RemoteAccessPairing, OpenWindowSeenWhileIdleDoesNotAsk)
{
    Rig rig;
    rig.startConnected();
    rig.link->sent.clear();
    // Without a wish from startPairing(), seeing a window open and close must leave the controller
    // idle: there is nothing to withdraw, so no configuration is sent.
    rig.remote->handle(statusFrame(listening(100)));
    rig.remote->handle(statusFrame(listening()));
    EXPECT_TRUE(rig.link->sent.empty());
    EXPECT_FALSE(rig.remote->pairingWanted());
}

// Starts connected with access on and leaves the launch configuration in link->sent, so tests that
// count frames clear it first. Pairing is not asked for here; a test that wants the dialog must
// call startPairing() itself.
struct PromptRig : Rig {
    PromptRig()
    {
        preferences.phoneAccess = true;
        link->daemonRunning = true;
        remote->start();
        link->announce();
    }
    // Hands the frame straight to handle() instead of delivering it through the link, so the
    // controller has dealt with it on return. The fresh request id in the returned prompt lets a
    // test match a decision to this very prompt.
    TermProtocol::PairPrompt prompt(const std::string& code = "123456", const std::string& name = "Anna’s phone")
    {
        TermProtocol::PairPrompt p;
        p.requestId = Uuid::random();
        p.phoneName = name;
        p.code = code;
        remote->handle(TermProtocol::makeFrame(Kind::pairPrompt, TermProtocol::noSession, p));
        return p;
    }
};

TEST(RemoteAccessPrompt, AnswersFromTheDialog)
{
    struct Case {
        const char* typed;
        bool pressedPair;
        bool allow;
        int mismatches;
    };
    // Spaces and hyphens in the typed code are skipped, so "12-34-56" matches "123456". Full-width
    // digits are not taken for ASCII ones and count as a mismatch. Denying ignores the typed text:
    // even the right code gives a denial, and an empty one shows no mismatch.
    const Case cases[] = {
        {"123456", true, true, 0},
        {"123 456", true, true, 0},
        {"12-34-56", true, true, 0},
        {"12345", true, false, 1},
        {"\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16", true, false, 1},
        {"", true, false, 1},
        {"123456", false, false, 0},
        {"", false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        PromptRig rig;
        // Without this wish the prompt would be denied at once and the dialog would have no
        // question to answer.
        rig.remote->startPairing();
        rig.link->sent.clear();
        auto p = rig.prompt();
        ASSERT_EQ(rig.prompter->asked.size(), 1u);
        EXPECT_EQ(rig.prompter->asked[0].prompt, p);
        EXPECT_TRUE(rig.link->decisions().empty()) << "nothing before the owner answers";
        testing::internal::CaptureStderr();
        rig.prompter->asked[0].answer(c.pressedPair, c.typed);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rig.link->decisions(), (std::vector<TermProtocol::PairDecision>{{p.requestId, c.allow}}));
        EXPECT_EQ(rig.prompter->mismatches, c.mismatches);
        EXPECT_NE(log.find(c.allow ? "Phone pairing allowed" : "Phone pairing denied"), std::string::npos) << log;
        EXPECT_EQ(log.find(p.code), std::string::npos) << "the code is never logged";
    }
}

TEST(RemoteAccessPrompt, DeniedAtOnceWhenNobodyAskedToPair)
{
    PromptRig rig;
    rig.link->sent.clear();
    testing::internal::CaptureStderr();
    // The denial is sent while the prompt is being handled, with no dialog and no idle pass in
    // between. The log check below makes sure that such a prompt leaves no pairing line.
    auto p = rig.prompt();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(rig.prompter->asked.empty());
    EXPECT_EQ(rig.link->decisions(), (std::vector<TermProtocol::PairDecision>{{p.requestId, false}}));
    EXPECT_EQ(log.find("Phone pairing"), std::string::npos) << log;
}

TEST(RemoteAccessPrompt, UndecodablePromptGetsNoAnswer)
{
    PromptRig rig;
    rig.remote->startPairing();
    rig.link->sent.clear();
    // The last payload has all three keys, but "x" is not a UUID, so it fails to decode like the
    // others. Not even a denial is sent, as there is no valid request id to put in it.
    for (const char* payload : {"{}", "", "not json", R"({"requestId":"x","phoneName":"a","code":"1"})"})
        rig.remote->handle(Frame(Kind::pairPrompt, TermProtocol::noSession, TermProtocol::bytesOf(payload)));
    EXPECT_TRUE(rig.prompter->asked.empty());
    EXPECT_TRUE(rig.link->sent.empty());
}

TEST(RemoteAccessPrompt, EachAnswerCarriesItsOwnRequestAndCode)
{
    PromptRig rig;
    rig.remote->startPairing();
    rig.link->sent.clear();
    auto first = rig.prompt("111111");
    auto second = rig.prompt("222222");
    ASSERT_EQ(rig.prompter->asked.size(), 2u);
    // The dialog closes the first as Deny when the second comes; the second is answered with its code.
    rig.prompter->asked[0].answer(false, "111111");
    // Each answer callback has to keep its own prompt. If both used the latest one, the first
    // denial would carry the second request's id. The space in "222 222" is skipped when it is
    // compared with the second code.
    rig.prompter->asked[1].answer(true, "222 222");
    EXPECT_EQ(rig.link->decisions(),
              (std::vector<TermProtocol::PairDecision>{{first.requestId, false}, {second.requestId, true}}));
}

TEST(RemoteAccessPrompt, OtherFramesAreIgnored)
{
    PromptRig rig;
    rig.link->sent.clear();
    rig.remote->handle(Frame(Kind::output, Uuid::random(), TermProtocol::bytesOf("x")));
    rig.remote->handle(Frame(Kind::welcome, TermProtocol::noSession, TermProtocol::bytesOf("{}")));
    EXPECT_TRUE(rig.link->sent.empty());
    EXPECT_FALSE(rig.remote->status.get());
}

TEST(RemoteAccessActions, RevokeAndSignOut)
{
    PromptRig rig;
    rig.link->sent.clear();
    Uuid phone = Uuid::random();
    rig.remote->revoke(phone);
    rig.remote->signOutTailnet();
    // Both requests go out directly, in call order, without waiting for the idle loop. They
    // concern the daemon as a whole, so the revoke frame names no session, and the sign-out needs
    // no payload.
    ASSERT_EQ(rig.link->sent.size(), 2u);
    EXPECT_EQ(rig.link->sent[0].kind, Kind::revoke);
    EXPECT_EQ(TermProtocol::decode<TermProtocol::Revoke>(rig.link->sent[0].payload)->phoneId, phone);
    EXPECT_EQ(rig.link->sent[0].session, TermProtocol::noSession);
    EXPECT_EQ(rig.link->sent[1].kind, Kind::tailnetSignOut);
    EXPECT_TRUE(rig.link->sent[1].payload.empty());
}

TEST(RemoteAccessActions, ConfigurationPayloadHoldsAllThreeKeys)
{
    PromptRig rig;
    ASSERT_FALSE(rig.link->sent.empty());
    // The first frame is the configuration sent on the announcement in PromptRig's constructor.
    // The comparison is on the exact text, so key order and the absence of spaces count, and false
    // values must be written out and not left out.
    EXPECT_EQ(rig.link->sent[0].payloadText(), R"({"anywhere":false,"enabled":true,"pairing":false})");
    EXPECT_EQ(rig.link->sent[0].session, TermProtocol::noSession);
}

} // namespace
} // namespace corvalune::app::test
