// Which peer's size a session follows, and the sizeOwner frames each change sends.
#include "DaemonFakes.hpp"

namespace corvalune::test {

using namespace corvalune::termd;
namespace {

// Dereferenced without a check, so the literal must stay a valid UUID.
const Uuid tabA = *Uuid::parse("0A0B0C0D-0000-4000-8000-0000000000A1");

// What one sizeOwner frame tells a peer. The defaulted comparison lets whole lists of frames be
// checked in one EXPECT_EQ, order included.
struct Owners {
    std::int64_t cols, rows;
    bool yours;
    friend bool operator==(const Owners&, const Owners&) = default;
};

// Empties the peer's queue: frames of other kinds are thrown away, and a second call sees only
// what was sent after the first. Call it once for each step being checked.
std::vector<Owners> ownersOf(FakePeer& peer)
{
    std::vector<Owners> out;
    for (const auto& f : peer.take()) {
        if (f.kind != Kind::sizeOwner) continue;
        auto o = owner(f);
        out.push_back({o.cols, o.rows, o.yours});
    }
    return out;
}

// Two apps on one session: A created it at 80x24, B attached without a size and recorded 100x30.
struct TwoApps : ::testing::Test {
    void SetUp() override
    {
        a = h.connect();
        runner = h.create(a, tabA, 80, 24);
        b = h.connect();
        h.send(b, Frame(Kind::attach, tabA));
        h.send(b, sizeFrame(Kind::resize, tabA, 100, 30));
        // The resize settled B's claim: B owns 100x30 now. A takes it back with focus.
        h.send(a, sizeFrame(Kind::focus, tabA, 80, 24));
        // Drops the frames and window changes of the set-up, so each test sees only what its own
        // step causes. The tests start with A owning 80x24 and B holding a recorded 100x30.
        a->take();
        b->take();
        runner->windows.clear();
    }
    // Declared first and so destroyed last, after the peers and the runner held below it.
    DaemonHarness h;
    std::shared_ptr<FakePeer> a, b;
    std::shared_ptr<FakeRunner> runner;
};

TEST_F(TwoApps, ResizeFromTheNonOwnerOnlyRecordsItsSize)
{
    h.send(b, sizeFrame(Kind::resize, tabA, 90, 28));
    EXPECT_TRUE(ownersOf(*a).empty());
    EXPECT_TRUE(ownersOf(*b).empty());
    EXPECT_TRUE(runner->windows.empty());
    // The size is kept with the peer for each session, ready for the moment this peer becomes the
    // owner.
    EXPECT_EQ(b->sizes[tabA], (TermProtocol::Size{90, 28}));
}

TEST_F(TwoApps, TypedInputMovesOwnershipAndSize)
{
    h.send(b, Frame(Kind::input, tabA, TermProtocol::bytesOf("l")));
    // Two frames, in a fixed order: first the change of owner at the old 80x24, then the new
    // owner's recorded 100x30. A gets the same pair with yours false, while the program sees a
    // single window change.
    EXPECT_EQ(ownersOf(*b), (std::vector<Owners>{{80, 24, true}, {100, 30, true}}));
    EXPECT_EQ(ownersOf(*a), (std::vector<Owners>{{80, 24, false}, {100, 30, false}}));
    EXPECT_EQ(runner->windows, (std::vector<std::pair<int, int>>{{100, 30}}));
    EXPECT_EQ(std::string(runner->input.begin(), runner->input.end()), "l");
}

TEST_F(TwoApps, TerminalResponsesDoNotMoveOwnership)
{
    // This is a cursor position report, row 12 and column 40, which a terminal sends by itself
    // when a program asks. If it counted as typing, a query from the shell could move ownership
    // with nobody at the keyboard.
    h.send(b, Frame(Kind::input, tabA, TermProtocol::bytesOf("\x1b[12;40R")));
    EXPECT_TRUE(ownersOf(*a).empty());
    EXPECT_TRUE(ownersOf(*b).empty());
    EXPECT_FALSE(runner->input.empty()) << "still written to the shell";
}

TEST_F(TwoApps, FocusTakesOwnershipWithItsSize)
{
    // The size in the frame wins over the 100x30 that B recorded earlier.
    h.send(b, sizeFrame(Kind::focus, tabA, 120, 40));
    EXPECT_EQ(ownersOf(*b), (std::vector<Owners>{{80, 24, true}, {120, 40, true}}));
    EXPECT_EQ(ownersOf(*a), (std::vector<Owners>{{80, 24, false}, {120, 40, false}}));
    EXPECT_EQ(runner->windows, (std::vector<std::pair<int, int>>{{120, 40}}));
}

TEST_F(TwoApps, FocusWithTheCurrentSizeChangesOwnerButNotSize)
{
    h.send(b, sizeFrame(Kind::focus, tabA, 80, 24));
    // Only the owner frame is sent. The second frame and the window change depend on the size
    // being different.
    EXPECT_EQ(ownersOf(*b), (std::vector<Owners>{{80, 24, true}}));
    EXPECT_TRUE(runner->windows.empty());
}

TEST_F(TwoApps, FocusAgainFromTheOwnerSendsNothing)
{
    h.send(a, Frame(Kind::focus, tabA));
    EXPECT_TRUE(ownersOf(*a).empty());
    EXPECT_TRUE(ownersOf(*b).empty());
}

TEST_F(TwoApps, DroppedOwnerHandsOnToAPeerWithARecordedSize)
{
    h.daemon->drop(*a);
    // B hears three steps: A's ownership ends at 80x24, B becomes the owner at that same size,
    // then B's recorded 100x30 is applied.
    EXPECT_EQ(ownersOf(*b), (std::vector<Owners>{{80, 24, false}, {80, 24, true}, {100, 30, true}}));
    EXPECT_EQ(runner->windows, (std::vector<std::pair<int, int>>{{100, 30}}));
}

TEST(SizeOwner, DroppedOwnerWithNoCandidateLeavesTheSessionUnowned)
{
    DaemonHarness h;
    auto a = h.connect();
    auto runner = h.create(a, tabA, 80, 24);
    auto b = h.connect();
    // Attaching without a size leaves B with nothing recorded, so it cannot be chosen when A goes.
    h.send(b, Frame(Kind::attach, tabA));
    b->take();
    runner->windows.clear();
    h.daemon->drop(*a);
    EXPECT_EQ(ownersOf(*b), (std::vector<Owners>{{80, 24, false}}));
    EXPECT_TRUE(runner->windows.empty());
    EXPECT_TRUE(h.daemon->session(tabA)->owner.expired());
    // The next resize makes B the owner.
    h.send(b, sizeFrame(Kind::resize, tabA, 81, 25));
    // An unowned session is claimed by a resize, which otherwise only records a size for a peer
    // that is not the owner. The claim at 80x24 is sent before the new 81x25.
    EXPECT_EQ(ownersOf(*b), (std::vector<Owners>{{80, 24, true}, {81, 25, true}}));
}

TEST(SizeOwner, DroppedOwnerHandsOnWithTheSameSizeAsARedraw)
{
    DaemonHarness h;
    auto a = h.connect();
    auto runner = h.create(a, tabA, 80, 24);
    auto b = h.connect();
    h.send(b, sizeFrame(Kind::attach, tabA, 80, 24));
    // Makes A the owner whatever B's attach with a size has done, so that dropping A is what hands
    // ownership on.
    h.send(a, Frame(Kind::focus, tabA));
    b->take();
    runner->windows.clear();
    h.daemon->drop(*a);
    EXPECT_EQ(ownersOf(*b), (std::vector<Owners>{{80, 24, false}, {80, 24, true}}));
    // The sizes are equal, so no third frame follows. The window instead goes one row down and
    // back, 23 then 24, which gives the program two real changes to redraw on.
    EXPECT_EQ(runner->windows, (std::vector<std::pair<int, int>>{{80, 23}, {80, 24}}));
}

TEST(SizeOwner, ResizeClamps)
{
    struct Case {
        std::int64_t cols, rows, wantCols, wantRows;
    };
    // Each side is held to 2 through 1000 on its own: -7x50 becomes 2x50, and 1001x5000 becomes
    // 1000x1000.
    const Case cases[] = {
        {0, 0, 2, 2},
        {-7, 50, 2, 50},
        {2, 2, 2, 2},
        {3, 3, 3, 3},
        {1000, 1000, 1000, 1000},
        {1001, 5000, 1000, 1000},
        {5000, 5000, 1000, 1000},
    };
    for (const auto& c : cases) {
        // A new daemon for each case keeps the starting size at 80x24, so every row is a real
        // change and sends a frame.
        DaemonHarness h;
        auto a = h.connect();
        auto runner = h.create(a, tabA, 80, 24);
        a->take();
        h.send(a, sizeFrame(Kind::resize, tabA, c.cols, c.rows));
        auto frames = ownersOf(*a);
        // Has to be fatal, because the next check reads frames[0].
        ASSERT_EQ(frames.size(), 1u) << c.cols << "x" << c.rows;
        EXPECT_EQ(frames[0], (Owners{c.wantCols, c.wantRows, true})) << c.cols << "x" << c.rows;
        EXPECT_EQ(runner->windows.back(), std::make_pair(int(c.wantCols), int(c.wantRows)));
    }
}

TEST(SizeOwner, SameSizeResizeIsSilentAndForcedRedrawGoesOneRowDownAndBack)
{
    DaemonHarness h;
    auto a = h.connect();
    auto runner = h.create(a, tabA, 80, 24);
    a->take();
    runner->windows.clear();
    h.send(a, sizeFrame(Kind::resize, tabA, 80, 24));
    EXPECT_TRUE(ownersOf(*a).empty());
    // The window is still set once to the size it already has; only the peers hear nothing.
    EXPECT_EQ(runner->windows, (std::vector<std::pair<int, int>>{{80, 24}}));

    runner->windows.clear();
    h.daemon->session(tabA)->resize({80, 24}, true);
    EXPECT_TRUE(ownersOf(*a).empty());
    EXPECT_EQ(runner->windows, (std::vector<std::pair<int, int>>{{80, 23}, {80, 24}}));

    runner->windows.clear();
    // With a size that really differs, force adds no detour: one window change is enough.
    h.daemon->session(tabA)->resize({90, 24}, true);
    EXPECT_EQ(ownersOf(*a), (std::vector<Owners>{{90, 24, true}}));
    EXPECT_EQ(runner->windows, (std::vector<std::pair<int, int>>{{90, 24}}));
}

TEST(SizeOwner, FocusFromAPeerNotAttachedOwnsWithoutBeingTold)
{
    DaemonHarness h;
    auto a = h.connect();
    h.create(a, tabA, 80, 24);
    auto c = h.connect();
    a->take();
    c->take();
    h.send(c, Frame(Kind::focus, tabA));
    // Frames go only to attached peers, so C owns the session without hearing of it, while A is
    // told that it lost ownership.
    EXPECT_TRUE(ownersOf(*c).empty());
    EXPECT_EQ(ownersOf(*a), (std::vector<Owners>{{80, 24, false}}));
    EXPECT_TRUE(h.daemon->session(tabA)->isOwner(*c));
}

TEST(SizeOwner, AnOwnerThatGoesAwayStopsOwning)
{
    DaemonHarness h;
    auto a = h.connect();
    h.create(a, tabA);
    h.daemon->drop(*a);
    // Lets go of the test's own reference as well, so that nothing here keeps the peer alive when
    // the owner is checked.
    a.reset();
    EXPECT_TRUE(h.daemon->session(tabA)->owner.expired());
}

} // namespace
} // namespace corvalune::test
