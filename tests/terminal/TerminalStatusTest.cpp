// Agent states, urgency, the status summary for the island, unseen output and the focus actions.

#include "Corvalune/base/IslandPane.hpp"
#include "Corvalune/terminal/CharacterBoundary.hpp"
#include "Corvalune/terminal/FeedPacer.hpp"
#include "Fakes.hpp"

#include <gmock/gmock.h>

#include <limits>
#include <thread>

namespace corvalune::app::test {
namespace {

using TermProtocol::Kind;

AgentState parse(const std::string& state, std::optional<std::string> message = std::nullopt)
{
    return AgentState(TermProtocol::AgentWire{state, std::move(message)});
}

TEST(AgentState, FromWire)
{
    EXPECT_EQ(parse("needsYou"), AgentState::needsYou("Claude needs you"));
    EXPECT_EQ(parse("needsYou", "Approve the edit?"), AgentState::needsYou("Approve the edit?"));
    EXPECT_EQ(parse("Working"), AgentState::none());
    EXPECT_EQ(parse("none"), AgentState::none());
    EXPECT_EQ(parse("bogus"), AgentState::none());
    EXPECT_EQ(parse("idle"), AgentState::idle());
    EXPECT_EQ(parse("working"), AgentState::working());
    EXPECT_EQ(parse("done", "ignored"), AgentState::done());
    EXPECT_NE(AgentState::needsYou("a"), AgentState::needsYou("b"));
    EXPECT_EQ(AgentState::needsYou("m").description(), "needsYou(\"m\")");
    EXPECT_EQ(AgentState::working().description(), "working");
}

TEST(AgentState, UrgencyOrder)
{
    EXPECT_EQ(AgentState::none().urgency(), 0);
    EXPECT_EQ(AgentState::idle().urgency(), 0);
    EXPECT_EQ(AgentState::working().urgency(), 1);
    EXPECT_EQ(AgentState::done().urgency(), 2);
    EXPECT_EQ(AgentState::needsYou("x").urgency(), 3);
}

void setAgents(Harness& h, const std::vector<AgentState>& agents)
{
    for (std::size_t i = 0; i < agents.size(); ++i) {
        auto id = uuid(static_cast<int>(i + 1));
        if (!h.model->session(id)) h.model->newSession(id, i == 0);
        h.model->session(id)->agent = agents[i];
    }
}

TEST(TerminalSessions, MostUrgentAgentIsTheLeftmostOfTheHighest)
{
    struct Case {
        std::vector<AgentState> agents;
        std::optional<int> tab;
    };
    auto n = AgentState::needsYou("Claude needs you");
    const std::vector<Case> cases{
        {{AgentState::working(), n, n}, 2},
        {{AgentState::done(), AgentState::done()}, 1},
        {{AgentState::idle(), AgentState::none()}, 1},
        {{AgentState::none(), AgentState::none()}, std::nullopt},
        {{AgentState::none(), AgentState::working(), AgentState::done()}, 3},
    };
    for (const auto& c : cases) {
        Harness h;
        setAgents(h, c.agents);
        auto tab = h.model->mostUrgentAgent();
        if (c.tab) {
            ASSERT_TRUE(tab);
            EXPECT_EQ(tab->id, uuid(*c.tab));
        } else {
            EXPECT_FALSE(tab);
        }
    }
}

TEST(TerminalSessions, AgentStateFramesChangeLogAndPublishOnce)
{
    Harness h;
    h.model->newSession(uuid(1), true);
    h.model->newSession(uuid(2), false);
    auto frame = TermProtocol::makeFrame(Kind::agentState, uuid(2), TermProtocol::AgentWire{"needsYou", std::nullopt});
    int published = 0;
    h.status.agent.changed().connect([&](const AgentState&) { ++published; });
    testing::internal::CaptureStderr();
    h.link->deliver(frame);
    h.link->deliver(frame);
    auto log = testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, testing::HasSubstr("[DEBUG] Agent: tab 2 is needsYou(\"Claude needs you\")"));
    EXPECT_EQ(log.find("Agent:"), log.rfind("Agent:")) << "the repeated state logs nothing";
    EXPECT_EQ(published, 1);
    EXPECT_EQ(h.status.agent.get(), AgentState::needsYou("Claude needs you"));

    h.link->deliver(TermProtocol::makeFrame(Kind::agentState, uuid(2), TermProtocol::AgentWire{"needsYou", "other"}));
    EXPECT_EQ(h.status.agent.get(), AgentState::needsYou("other"));
    // Unknown tabs and bad payloads are ignored; an unknown state text clears the agent.
    h.link->deliver(TermProtocol::makeFrame(Kind::agentState, uuid(9), TermProtocol::AgentWire{"done", std::nullopt}));
    h.link->deliver(TermProtocol::Frame(Kind::agentState, uuid(2), TermProtocol::bytesOf("{}")));
    EXPECT_EQ(h.status.agent.get(), AgentState::needsYou("other"));
    h.link->deliver(TermProtocol::makeFrame(Kind::agentState, uuid(2), TermProtocol::AgentWire{"Done", std::nullopt}));
    EXPECT_EQ(h.status.agent.get(), AgentState::none());
}

TEST(TerminalSessions, DoneIsSeenAtOnceOnlyWhileShowing)
{
    for (bool inWindow : {true, false}) {
        Harness h;
        h.model->newSession(uuid(1), true);
        h.views[0]->inWindow = inWindow;
        h.link->sent.clear();
        h.link->deliver(
            TermProtocol::makeFrame(Kind::agentState, uuid(1), TermProtocol::AgentWire{"done", std::nullopt}));
        auto tab = h.model->session(uuid(1));
        EXPECT_EQ(tab->agent.get(), inWindow ? AgentState::idle() : AgentState::done());
        EXPECT_EQ(h.link->sentOf(Kind::seen).size(), inWindow ? 1u : 0u);
        if (!inWindow) {
            h.model->select(uuid(1));
            EXPECT_EQ(tab->agent.get(), AgentState::idle());
            ASSERT_EQ(h.link->sentOf(Kind::seen).size(), 1u);
            EXPECT_TRUE(h.link->sentOf(Kind::seen)[0].payload.empty());
        }
    }
}

TEST(TerminalSessions, RevealAgentTab)
{
    struct Case {
        std::vector<AgentState> agents;
        int selected;
        bool seen;
    };
    const std::vector<Case> cases{
        {{AgentState::working(), AgentState::done()}, 2, true},
        {{AgentState::working()}, 1, false},
        {{AgentState::needsYou("x"), AgentState::done()}, 1, false},
        {{AgentState::none(), AgentState::idle()}, 1, false},
    };
    for (const auto& c : cases) {
        Harness h;
        setAgents(h, c.agents);
        h.link->sent.clear();
        h.focus.revealAgent();
        EXPECT_EQ(h.model->currentID.get(), uuid(c.selected));
        EXPECT_EQ(h.link->sentOf(Kind::seen).size(), c.seen ? 1u : 0u);
    }
}

TEST(TerminalSessions, ActivitySummary)
{
    Harness h;
    EXPECT_EQ(h.status.activity.get(), TerminalStatus::Activity::none());
    h.model->newSession(uuid(1), true);
    auto tab = h.model->session(uuid(1));
    struct Case {
        std::optional<std::string> program;
        TerminalStatus::Activity activity;
    };
    const std::vector<Case> cases{
        {"zsh", TerminalStatus::Activity::idle()},
        {"-bash", TerminalStatus::Activity::idle()},
        {std::nullopt, TerminalStatus::Activity::idle()},
        {"vim", TerminalStatus::Activity::running("pencil.line")},
        {"cargo", TerminalStatus::Activity::running("chevron.left.forwardslash.chevron.right")},
    };
    for (const auto& c : cases) {
        tab->program = c.program;
        h.model->publishStatus();
        EXPECT_EQ(h.status.activity.get(), c.activity) << c.program.value_or("none");
    }
    tab->program = std::string("vim");
    h.model->publishStatus();
    int changes = 0;
    h.status.activity.changed().connect([&](const auto&) { ++changes; });
    tab->program = std::string("nvim");
    h.model->publishStatus();
    EXPECT_EQ(changes, 0) << "same symbol, nothing written";
    h.model->close(uuid(1));
    EXPECT_EQ(h.status.activity.get(), TerminalStatus::Activity::none());
}

TEST(TerminalSessions, UnseenOutputOnlyForBackgroundTabs)
{
    Harness h;
    h.model->newSession(uuid(1), true);
    h.model->newSession(uuid(2), false);
    h.link->output(uuid(1), "current");
    h.main->drain();
    EXPECT_FALSE(h.status.needsAttention.get());
    EXPECT_EQ(h.views[0]->fed, "current");
    h.link->output(uuid(2), "back");
    h.main->drain();
    EXPECT_TRUE(h.model->session(uuid(2))->hasUnseenOutput.get());
    EXPECT_TRUE(h.status.needsAttention.get());
    EXPECT_EQ(h.views[1]->fed, "back");
    // A bell in the current tab does nothing; in a background tab it marks it.
    h.model->select(uuid(2));
    h.views[1]->onBell();
    EXPECT_FALSE(h.status.needsAttention.get());
    h.views[0]->onBell();
    EXPECT_TRUE(h.model->session(uuid(1))->hasUnseenOutput.get());
}

TEST(TerminalSessions, AFloodOfOutputCostsOneHopAtATime)
{
    Harness h;
    h.model->newSession(uuid(1), true);
    h.model->newSession(uuid(2), false);
    int attentionChanges = 0;
    h.status.needsAttention.changed().connect([&](bool) { ++attentionChanges; });
    std::thread reader([&] {
        for (int i = 0; i < 10000; ++i) h.link->output(uuid(2), "x");
    });
    reader.join();
    EXPECT_EQ(h.main->pending(), 1u);
    EXPECT_TRUE(h.model->session(uuid(2))->outputFlag->pending());
    h.main->drain();
    EXPECT_EQ(h.views[1]->fed.size(), 10000u);
    EXPECT_FALSE(h.model->session(uuid(2))->outputFlag->pending());
    EXPECT_EQ(attentionChanges, 1);
}

TEST(CharacterBoundary, OnlyALeadByteStillWaitingForItsContinuationIsInside)
{
    struct Case {
        std::vector<std::string> pieces;
        bool atBoundary;
    };
    const std::vector<Case> cases{
        {{}, true},
        {{"abc"}, true},
        {{"caf\xc3"}, false},
        {{"caf\xc3", "\xa9"}, true},
        {{"\xe2\x82"}, false},
        {{"\xe2", "\x82", "\xac"}, true},
        {{"\xf0", "\x9f", "\x98"}, false},
        {{"\xf0\x9f\x98\x80"}, true},
        {{"\x80\x80\x80\x80"}, true}, // stray continuation bytes: no character to cut
        {{"\xf0\x9f\x98\x80", "a\xc3"}, false},
        {{"\x1b[3"}, true}, // inside an escape sequence a NUL is ignored; only characters matter
        // Long pieces: only their last bytes count, whatever came before.
        {{"\xe2", "the quick brown fox"}, true},
        {{"the quick brown fox\xf0\x9f"}, false},
        {{"the quick brown fox\xf0\x9f", "\x98"}, false},
        {{"the quick brown fox\xf0\x9f", "\x98\x80"}, true},
        {{"ab", "the quick brown fox\xe2\x82"}, false},
    };
    for (const auto& c : cases) {
        CharacterBoundary boundary;
        std::string all;
        for (const auto& piece : c.pieces) {
            boundary.fed(TermProtocol::viewOf(piece));
            all += piece;
        }
        EXPECT_EQ(boundary.atBoundary(), c.atBoundary) << testing::PrintToString(all);
    }
}

TEST(OutputFlag, SlicesAndBackPressure)
{
    OutputFlag flag(8);
    EXPECT_TRUE(flag.append(TermProtocol::viewOf("abcdef")));
    EXPECT_FALSE(flag.append(TermProtocol::viewOf("ghij"))); // already pending
    auto first = flag.take(4);
    EXPECT_EQ(std::string(first.bytes.begin(), first.bytes.end()), "abcd");
    EXPECT_TRUE(first.more);
    EXPECT_TRUE(flag.pending());
    // Over the cap the reader waits until the main thread takes bytes.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        flag.append(TermProtocol::viewOf("klmnopqrst"));
        done = true;
    });
    auto second = flag.take(100);
    reader.join();
    EXPECT_TRUE(done);
    auto rest = flag.take(100);
    EXPECT_EQ(std::string(second.bytes.begin(), second.bytes.end()) + std::string(rest.bytes.begin(), rest.bytes.end()),
              "efghijklmnopqrst");
    EXPECT_FALSE(flag.pending());
    // A closed tab releases a waiting reader and drops its bytes.
    OutputFlag closing(1);
    closing.append(TermProtocol::viewOf("full"));
    std::thread blocked([&] { EXPECT_FALSE(closing.append(TermProtocol::viewOf("more"))); });
    closing.close();
    blocked.join();
    EXPECT_EQ(closing.buffered(), 0u);
}

// The read thread serves every tab: a flooding tab holds at most its cap (plus the append that crossed it)
// while the view takes slices, the read thread's waits are counted, and the bytes arrive whole and in order.
TEST(OutputFlag, AFloodIsHeldToItsCapAndArrivesWhole)
{
    constexpr std::size_t cap = 64 * 1024;
    constexpr std::size_t frame = 4 * 1024;
    constexpr int frames = 1000;
    OutputFlag flag(cap);
    std::string sent;
    for (int i = 0; i < frames; ++i) {
        std::string text = std::to_string(i) + ":";
        text.resize(frame, static_cast<char>('a' + i % 26));
        sent += text;
    }
    std::thread reader([&] {
        for (int i = 0; i < frames; ++i)
            flag.append(TermProtocol::viewOf(std::string_view(sent).substr(i * frame, frame)));
    });
    std::string received;
    while (received.size() < sent.size()) {
        auto slice = flag.take(16 * 1024);
        received.append(slice.bytes.begin(), slice.bytes.end());
        if (slice.bytes.empty()) std::this_thread::yield();
    }
    reader.join();
    EXPECT_TRUE(received == sent);
    EXPECT_LE(flag.peak(), cap + frame);
    EXPECT_GE(flag.peak(), cap) << "the reader outran the slices at least once";
    EXPECT_GT(flag.waits(), 0u);
    EXPECT_EQ(flag.buffered(), 0u);
}

TEST(OutputFlag, DefaultCapIsFarBelowTheOldFourMebibytes)
{
    EXPECT_LE(OutputFlag::defaultCap, 256u * 1024u);
    OutputFlag flag;
    std::thread reader([&] {
        std::string chunk(64 * 1024, 'y');
        for (int i = 0; i < 8; ++i) flag.append(TermProtocol::viewOf(chunk));
    });
    std::size_t taken = 0;
    while (taken < 8u * 64u * 1024u) {
        taken += flag.take(32 * 1024).bytes.size();
        std::this_thread::yield();
    }
    reader.join();
    EXPECT_LE(flag.peak(), OutputFlag::defaultCap + 64u * 1024u);
}

// A key typed into another tab lets the socket's bytes ahead of its echo past a full tab's cap: the read thread
// does not wait there (it would keep the echo in the socket), and holds at most a second cap's worth. Once the
// tab is below its cap, a flood waits at the cap again.
TEST(OutputFlag, AKeyTypedElsewhereLetsTheSocketsBytesPastTheCap)
{
    OutputFlag flag(8);
    EXPECT_TRUE(flag.append(TermProtocol::viewOf("12345678")));
    flag.letPast();
    EXPECT_FALSE(flag.append(TermProtocol::viewOf("abcdefg"))); // would wait without letPast
    EXPECT_EQ(flag.waits(), 0u);
    EXPECT_EQ(flag.buffered(), 15u);
    EXPECT_FALSE(flag.append(TermProtocol::viewOf("h")));
    EXPECT_EQ(flag.peak(), 16u) << "a second cap's worth at most";

    // At twice the cap the reader waits even so.
    std::thread reader([&] { flag.append(TermProtocol::viewOf("i")); });
    while (flag.waits() == 0) std::this_thread::yield();
    auto first = flag.take(10); // leaves 6, below the cap: the next key lets past again, not this one
    reader.join();
    EXPECT_EQ(std::string(first.bytes.begin(), first.bytes.end()), "12345678ab");
    EXPECT_EQ(flag.buffered(), 7u);
    EXPECT_FALSE(flag.append(TermProtocol::viewOf("j")));
    std::thread later([&] { flag.append(TermProtocol::viewOf("k")); });
    while (flag.waits() == 1) std::this_thread::yield();
    auto rest = flag.take(100).bytes;
    later.join();
    auto last = flag.take(100).bytes;
    rest.insert(rest.end(), last.begin(), last.end());
    EXPECT_EQ(std::string(rest.begin(), rest.end()), "cdefghijk");
    EXPECT_EQ(flag.waits(), 2u);
}

// A shown tab whose view takes all it is given is read further ahead, counted in caps; once it is not, the cap
// holds again and the read thread waits until the view has taken the tab below it.
TEST(OutputFlag, AShownTabIsReadFurtherAhead)
{
    OutputFlag flag(8);
    flag.setShown(true);
    EXPECT_TRUE(flag.append(TermProtocol::viewOf(std::string(20, 'a'))));
    EXPECT_FALSE(flag.append(TermProtocol::viewOf(std::string(11, 'b')))); // 31 held, under 4 caps
    EXPECT_EQ(flag.waits(), 0u);
    EXPECT_EQ(flag.buffered(), 31u);
    flag.setShown(false);
    std::thread reader([&] { flag.append(TermProtocol::viewOf("c")); });
    while (flag.waits() == 0) std::this_thread::yield();
    EXPECT_EQ(flag.take(20).bytes.size(), 20u); // 11 left: still over the cap
    EXPECT_EQ(flag.take(4).bytes.size(), 4u); // 7 left: the reader goes on
    reader.join();
    EXPECT_EQ(flag.buffered(), 8u);
    EXPECT_EQ(flag.waits(), 1u);
    EXPECT_LE(flag.peak(), OutputFlag::shownCaps * 8u);
}

// Only the current tab, while its view takes all it is given, is read further ahead: not a tab in the
// background, and not the current one while it is paced (keys typed elsewhere).
TEST(TerminalSessions, OnlyTheCurrentTabTakingAllIsReadFurtherAhead)
{
    Harness h;
    h.model->newSession(uuid(1), true);
    h.model->newSession(uuid(2), false);
    auto current = h.model->session(uuid(1))->outputFlag;
    auto background = h.model->session(uuid(2))->outputFlag;
    h.link->output(uuid(1), "a");
    h.link->output(uuid(2), "b");
    h.main->drain();
    ASSERT_TRUE(current->isShown()); // else the second append below would wait for good
    EXPECT_FALSE(background->isShown());
    // Read ahead without a wait: a second cap's worth reaches the current tab before its view takes any.
    h.link->output(uuid(1), std::string(OutputFlag::defaultCap, 'x'));
    h.link->output(uuid(1), std::string(OutputFlag::defaultCap, 'x'));
    EXPECT_EQ(current->waits(), 0u);
    EXPECT_EQ(current->buffered(), 2 * OutputFlag::defaultCap);
    h.main->drain();
    EXPECT_EQ(h.views[0]->fed.size(), 1 + 2 * OutputFlag::defaultCap);

    h.views[0]->slice = 1024; // paced
    h.link->output(uuid(1), "c");
    h.main->drain();
    EXPECT_FALSE(current->isShown());
}

// The daemon hears what each view took, in steps (`taken`): the flood's slices add up to what was told plus
// less than a step, and an echo alone tells nothing. A typed key lets every other tab's buffer past its cap.
TEST(TerminalSessions, ViewsTellTheDaemonWhatTheyTookInSteps)
{
    Harness h;
    h.model->newSession(uuid(1), true);
    h.model->newSession(uuid(2), false);
    auto& current = *h.views[0];
    auto& flooding = *h.views[1];
    flooding.slice = 1500;
    const std::string flood(10 * 1024, 'y');
    h.link->output(uuid(2), flood);
    h.main->drain();
    for (int reports = 0; flooding.fed.size() < flood.size() && reports < 100; ++reports) {
        flooding.workThrough();
        h.main->drain();
    }
    ASSERT_EQ(flooding.fed, flood);
    std::int64_t told = 0;
    for (const auto& frame : h.link->sentOf(Kind::taken)) {
        EXPECT_EQ(frame.session, uuid(2));
        auto taken = TermProtocol::decode<TermProtocol::Taken>(ByteView(frame.payload));
        ASSERT_TRUE(taken);
        EXPECT_GE(static_cast<std::size_t>(taken->bytes), 4u * 1024u);
        told += taken->bytes;
    }
    EXPECT_LE(told, static_cast<std::int64_t>(flood.size()));
    EXPECT_GT(told + 4 * 1024, static_cast<std::int64_t>(flood.size()));
    const auto frames = h.link->sentOf(Kind::taken).size();

    h.link->output(uuid(1), "a");
    h.main->drain();
    EXPECT_EQ(current.fed, "a");
    EXPECT_EQ(h.link->sentOf(Kind::taken).size(), frames) << "an echo costs the daemon no frame";

    // The flooding tab's buffer at its cap: a key typed into the current tab lets the next bytes in at once.
    auto flag = h.model->session(uuid(2))->outputFlag;
    h.link->output(uuid(2), std::string(OutputFlag::defaultCap, 'z'));
    current.onInput(Bytes{'l'});
    h.link->output(uuid(2), "more");
    EXPECT_EQ(flag->waits(), 0u);
    EXPECT_EQ(flag->buffered(), OutputFlag::defaultCap + 4);
}

// A view works through what it was fed before it takes more: a flooding background tab gets one slice per
// report of its view and queues no hop meanwhile, while a key's echo in the current tab goes to its view at once.
TEST(TerminalSessions, AnEchoGoesAheadOfAFloodingTabsNextSlice)
{
    Harness h;
    h.model->newSession(uuid(1), true);
    h.model->newSession(uuid(2), false);
    auto& current = *h.views[0];
    auto& flooding = *h.views[1];
    current.slice = 1024;
    flooding.slice = 1024;
    std::string flood;
    for (int i = 0; flood.size() < 10 * 1024; ++i) flood += std::to_string(i) + "\n";
    flood.resize(10 * 1024);
    h.link->output(uuid(2), flood);
    h.main->drain();
    EXPECT_EQ(flooding.fed.size(), 1024u);
    EXPECT_EQ(h.main->pending(), 0u) << "no hop spins while the view works";

    current.onInput(Bytes{'a'});
    h.link->output(uuid(1), "a");
    EXPECT_EQ(h.main->drain(), 1);
    EXPECT_EQ(current.fed, "a");
    EXPECT_EQ(flooding.fed.size(), 1024u) << "the flood waits for its view, not the echo";

    int reports = 0;
    while (flooding.fed.size() < flood.size() && reports < 100) {
        flooding.workThrough();
        ++reports;
        h.main->drain();
    }
    EXPECT_TRUE(flooding.fed == flood);
    EXPECT_EQ(flooding.feeds, 10);
    EXPECT_EQ(reports, 9);
    EXPECT_FALSE(h.model->session(uuid(2))->outputFlag->pending());
    // A report with nothing left to feed queues nothing.
    flooding.workThrough();
    EXPECT_EQ(h.main->pending(), 0u);
}

TEST(FeedPacer, SliceFollowsTheEnginesWorkBeyondItsQuickestTurn)
{
    // The first full slice's turn (10 ms) is the quickest seen; later full slices are measured against it.
    struct Case {
        std::size_t fed;
        double took;
        std::size_t slice;
    };
    constexpr std::size_t second = FeedPacer::first * 2;
    const Case cases[] = {
        {second, 0.015, second * 2}, // 5 ms more: doubles
        {second, 0.030, second}, // 20 ms more: stays
        {second, 0.200, second / 2}, // 190 ms more: halves
        {100, 0.200, second}, // a slow echo says nothing about slices
        {100, 0.001, second}, // nor a quick one
    };
    for (const auto& c : cases) {
        FeedPacer pacer;
        EXPECT_EQ(pacer.room(), FeedPacer::first);
        pacer.fed(FeedPacer::first, 1.0);
        EXPECT_EQ(pacer.room(), 0u);
        EXPECT_TRUE(pacer.caughtUp(1.010));
        EXPECT_EQ(pacer.slice(), second) << "the first full turn is the quickest so far";
        pacer.fed(c.fed, 10.0);
        EXPECT_TRUE(pacer.caughtUp(10.0 + c.took));
        EXPECT_EQ(pacer.slice(), c.slice) << c.fed << " bytes in " << c.took << " s";
        EXPECT_EQ(pacer.room(), c.slice);
        EXPECT_FALSE(pacer.caughtUp(11.0)) << "nothing was outstanding";
    }
    // A slow timer alone is no reason to shrink: every full slice reported after 40 ms, work or not.
    FeedPacer slowTimer;
    for (int i = 0; i < 20; ++i) {
        slowTimer.fed(slowTimer.room(), i);
        slowTimer.caughtUp(i + 0.040);
    }
    EXPECT_EQ(slowTimer.slice(), FeedPacer::largest);
    // Parsing that grows with the slice (50 ms a slice of the first size) keeps it where doubling costs more
    // than the engine's quick margin: never beyond the first size.
    FeedPacer heavy;
    for (int i = 0; i < 60; ++i) {
        const std::size_t slice = heavy.room();
        heavy.fed(slice, i);
        heavy.caughtUp(i + 0.010 + 0.050 * static_cast<double>(slice) / FeedPacer::first);
        EXPECT_LE(heavy.slice(), FeedPacer::first * 2) << "turn " << i;
    }
    EXPECT_LE(heavy.slice(), FeedPacer::first);
    EXPECT_GE(heavy.slice(), FeedPacer::smallest);
    // One quick turn long ago does not hold the slice down for good.
    FeedPacer recovers;
    recovers.fed(recovers.room(), 0);
    recovers.caughtUp(0.001);
    for (int i = 1; i < 40; ++i) {
        recovers.fed(recovers.room(), i);
        recovers.caughtUp(i + 0.045);
    }
    EXPECT_EQ(recovers.slice(), FeedPacer::largest);
    // Without a report the room opens and the slice stays.
    slowTimer.fed(10, 30.0);
    EXPECT_TRUE(slowTimer.gaveUp());
    EXPECT_EQ(slowTimer.room(), FeedPacer::largest);
    EXPECT_FALSE(slowTimer.gaveUp());
}

TEST(FeedPacer, PacesOnlyWhileSomeoneTypes)
{
    // A slice is outstanding (fed at 10 s, no report yet); the last key was typed at `lastKeyAt`.
    constexpr double never = -std::numeric_limits<double>::infinity();
    struct Case {
        double lastKeyAt;
        double now;
        std::size_t room;
    };
    const Case cases[] = {
        {never, 10.0, FeedPacer::unpaced}, // nobody typed: whole slices, no wait for the report
        {9.5, 10.0, 0}, // typed half a second ago: waits for the report
        {10.0, 10.0, 0}, // typed just now
        {9.0 + 1e-6, 10.0, 0}, // just inside the gap
        {9.0, 10.0, FeedPacer::unpaced}, // the gap has passed
        {2.0, 10.0, FeedPacer::unpaced}, // long ago
    };
    for (const auto& c : cases) {
        FeedPacer pacer;
        pacer.fed(FeedPacer::first, 10.0);
        EXPECT_EQ(pacer.room(c.now, c.lastKeyAt), c.room) << "key at " << c.lastKeyAt << ", now " << c.now;
    }
    // Once the report came, a typist's view takes one slice again.
    FeedPacer pacer;
    pacer.fed(FeedPacer::first, 10.0);
    EXPECT_TRUE(pacer.caughtUp(10.010));
    EXPECT_EQ(pacer.room(10.5, 10.0), pacer.slice());
    // Unpaced feeds still count as outstanding: when typing starts, the view waits until the engine has
    // worked through what it was fed before.
    pacer.fed(FeedPacer::first, 20.0);
    pacer.fed(FeedPacer::first, 20.001);
    EXPECT_EQ(pacer.room(20.002, never), FeedPacer::unpaced);
    EXPECT_EQ(pacer.room(20.003, 20.003), 0u);
    EXPECT_TRUE(pacer.caughtUp(20.050));
    EXPECT_EQ(pacer.room(20.051, 20.003), pacer.slice());
}

TEST(IslandPane, RawValues)
{
    EXPECT_EQ(islandPaneFromRaw("terminal"), IslandPane::terminal);
    EXPECT_EQ(islandPaneFromRaw("player"), IslandPane::player);
    EXPECT_FALSE(islandPaneFromRaw("Terminal"));
    EXPECT_FALSE(islandPaneFromRaw(""));
    for (auto pane : {IslandPane::player, IslandPane::lyrics, IslandPane::timer, IslandPane::terminal})
        EXPECT_EQ(islandPaneFromRaw(rawValue(pane)), pane);
}

} // namespace
} // namespace corvalune::app::test
