// The music side's parts as the island meets them through its seam: what a click does and which pane it
// shows next, help texts, the seconds tick, the closed row's motion, and that a part lets go of the timer.

#include "Corvalune/music/extras/IslandHeader.hpp"
#include "Corvalune/music/extras/MusicActivityPart.hpp"
#include "Corvalune/music/extras/MusicHeaderPart.hpp"
#include "Corvalune/music/extras/MusicPanes.hpp"
#include "Corvalune/music/extras/PeekView.hpp"
#include "Corvalune/music/extras/SleepTimerPart.hpp"
#include "Corvalune/music/lyrics/LyricsPart.hpp"
#include "support/FakeScheduler.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvalune::app {
namespace {

// A transparent canvas for the parts to draw on, and how many of its pixels they inked.
class Canvas {
public:
    // The members are initialised in the order of their declaration, so the surface exists before
    // the context is created on it. A new ARGB32 surface is fully transparent, so what inked()
    // finds was drawn by the test.
    Canvas() : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 160)), cr_(cairo_create(surface_)) {}
    ~Canvas()
    {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    cairo_t* cr() { return cr_; }
    // Counts the pixels in `r` with an alpha above 8 of 255, which leaves out the faintest edges.
    // Alpha is the top byte of an ARGB32 pixel read as a 32-bit number. The rectangle must lie
    // inside the 400 by 160 surface, since it is not clipped.
    int inked(const Rect& r)
    {
        cairo_surface_flush(surface_);
        int count = 0;
        for (int y = int(r.y); y < int(r.maxY()); ++y) {
            // The stride is in bytes, so the row's address is worked out on the byte pointer
            // before it is read as 32-bit pixels.
            const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface_) +
                                                                     y * cairo_image_surface_get_stride(surface_));
            for (int x = int(r.x); x < int(r.maxX()); ++x) count += (row[x] >> 24) > 8;
        }
        return count;
    }

private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

// The open island's frames of a 400-wide pane: the header row and the body below it.
struct OpenIsland {
    // Empty means that no pane was asked for. It keeps the last request, so tests reset it before
    // a click whose request they want to see.
    std::optional<IslandPane> shown; // what a click asked to show
    IslandPart::Frame frame(const Rect& rect, IslandPane pane)
    {
        IslandPart::Frame f;
        f.rect = rect;
        f.island = {0, 0, 400, 150};
        f.pane = pane;
        // The callback writes into this object, so a frame must not be used after its OpenIsland
        // is gone.
        f.showPane = [this](IslandPane next) { shown = next; };
        return f;
    }
};

// The header takes y 12 to 28 and the body 36 to 138, so the two do not overlap and ink in one is
// not counted for the other.
const Rect headerRow{12, 12, 376, 16};
const Rect body{12, 36, 376, 102};

Point middle(const Rect& r) { return {r.midX(), r.midY()}; }

TEST(IslandParts, TheHeaderSwitchesPanesByItsCapsuleAndAnswersOnlyWhereItDrew)
{
    test::FakeScheduler clock;
    test::SchedulerWallClock wall{clock};
    // The timer takes a shared pointer, but the clock lives on the stack, hence the deleter that
    // does nothing. The timer is declared after the clock and so is destroyed before it.
    SleepTimer timer{clock, std::shared_ptr<Clock>(&wall, [](Clock*) {})};
    IslandMedia media;
    bool lyricsEnabled = true;
    // The header asks through this function whether lyrics are on, so changing the local variable
    // later in the test reaches it without a further call.
    MusicHeaderPart header(media, timer, [&] { return lyricsEnabled; });
    OpenIsland island;
    Canvas canvas;

    // Nothing drawn yet: no button to hit.
    EXPECT_FALSE(header.click({387, 20}, island.frame(headerRow, IslandPane::player)));

    struct Row {
        IslandPane pane;
        std::size_t segment; // 0 the timer, 2 the lyrics
        IslandPane next;
        const char* help;
    };
    // Each segment works as a toggle: it leads from the player to its own pane, and from its own
    // pane back to the player. The lyrics help text changes with the pane, the timer's stays the
    // same.
    const Row rows[] = {
        {IslandPane::player, 0, IslandPane::timer, "Sleep timer"},
        {IslandPane::timer, 0, IslandPane::player, "Sleep timer"},
        {IslandPane::player, 2, IslandPane::lyrics, "Show lyrics"},
        {IslandPane::lyrics, 2, IslandPane::player, "Back to the player"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.pane)) + " segment " + std::to_string(row.segment));
        // Drawing comes first because the header answers clicks and help from the places it last
        // drew; help() is not even given a frame.
        header.draw(canvas.cr(), island.frame(headerRow, row.pane));
        // The same segments the part drew, laid out with the same fonts.
        auto segments = ModeCapsule::segments({row.pane, timer.mode.get(), timer.secondsLeft(), true});
        // The layout repeats what the part does, with the same row and text measured on the same
        // canvas. With other measurements the computed middle could miss the button.
        ModeCapsule::layout(segments, IslandHeader::parts(headerRow, 0).second, measureWith(canvas.cr()));
        const Point at = middle(segments[row.segment].frame);
        EXPECT_EQ(header.help(at), row.help);
        // Cleared so that a pane asked for by the previous row cannot pass for this row's answer.
        island.shown.reset();
        EXPECT_TRUE(header.click(at, island.frame(headerRow, row.pane)));
        EXPECT_EQ(island.shown, row.next);
    }
    island.shown.reset();
    EXPECT_FALSE(header.click({headerRow.x + 1, headerRow.midY()}, island.frame(headerRow, IslandPane::player)))
        << "the source label is no button";
    EXPECT_EQ(header.help({headerRow.x + 1, headerRow.midY()}), "");
    EXPECT_EQ(island.shown, std::nullopt);
    EXPECT_GT(canvas.inked(headerRow), 0);

    // Without lyrics the capsule holds the timer alone.
    lyricsEnabled = false;
    // The header has to be drawn again after the change, as its buttons are those of the last
    // drawing.
    header.draw(canvas.cr(), island.frame(headerRow, IslandPane::player));
    auto alone = ModeCapsule::segments({IslandPane::player, timer.mode.get(), timer.secondsLeft(), false});
    // An ASSERT, because the first element is read below and must exist.
    ASSERT_EQ(alone.size(), 1u);
    ModeCapsule::layout(alone, IslandHeader::parts(headerRow, 0).second, measureWith(canvas.cr()));
    EXPECT_EQ(header.help(middle(alone[0].frame)), "Sleep timer");
}

// A sleep timer on a fake clock, and the island's media.
struct TimerRig {
    // The order matters: the timer uses the two clocks above it, so it has to be built after them
    // and destroyed before them.
    test::FakeScheduler clock;
    test::SchedulerWallClock wall{clock};
    SleepTimer timer{clock, std::shared_ptr<Clock>(&wall, [](Clock*) {})};
    IslandMedia media;
};

TEST(IslandParts, APressedCapsuleSegmentShrinksAndDimsUntilTheButtonGoesUp)
{
    TimerRig rig;
    SleepTimer& timer = rig.timer;
    MusicHeaderPart header(rig.media, timer, [] { return true; });
    OpenIsland island;
    Canvas canvas;
    header.draw(canvas.cr(), island.frame(headerRow, IslandPane::player));
    auto segments = ModeCapsule::segments({IslandPane::player, timer.mode.get(), timer.secondsLeft(), true});
    ModeCapsule::layout(segments, IslandHeader::parts(headerRow, 0).second, measureWith(canvas.cr()));
    // Runs the animation at 60 steps a second for at most 200 steps, a little over three seconds.
    // The limit turns an animation that does not end into a failed check instead of an endless
    // loop.
    const auto settle = [&] {
        for (int i = 0; i < 200 && header.isMoving(); ++i) header.step(1.0 / 60);
    };
    EXPECT_FALSE(header.isMoving());

    ASSERT_TRUE(header.click(middle(segments[2].frame), island.frame(headerRow, IslandPane::player)));
    EXPECT_TRUE(header.pressLook(ModeCapsule::Kind::lyrics).isPressed());
    EXPECT_FALSE(header.pressLook(ModeCapsule::Kind::sleepTimer).isPressed());
    EXPECT_TRUE(header.isMoving());
    settle();
    EXPECT_FALSE(header.isMoving());
    // The lyrics segment was moved by an animation, so its values are compared with a small
    // tolerance. The timer's segment was not pressed and must still be exactly 1.
    EXPECT_NEAR(header.pressLook(ModeCapsule::Kind::lyrics).scale(), 0.86, 1e-3);
    EXPECT_NEAR(header.pressLook(ModeCapsule::Kind::lyrics).opacity(), 0.65, 1e-3);
    EXPECT_DOUBLE_EQ(header.pressLook(ModeCapsule::Kind::sleepTimer).scale(), 1);

    // Letting go starts a second animation back to full size and opacity, so the header is moving
    // again until that has run out.
    header.release();
    EXPECT_TRUE(header.isMoving());
    settle();
    EXPECT_NEAR(header.pressLook(ModeCapsule::Kind::lyrics).scale(), 1, 1e-3);
    EXPECT_NEAR(header.pressLook(ModeCapsule::Kind::lyrics).opacity(), 1, 1e-3);
}

TEST(IslandParts, TheTimerTicksEverySecondOnlyWhileCountingDown)
{
    test::FakeScheduler clock;
    test::SchedulerWallClock wall{clock};
    SleepTimer timer{clock, std::shared_ptr<Clock>(&wall, [](Clock*) {})};
    IslandMedia media;
    MusicHeaderPart header(media, timer, [] { return true; });
    SleepTimerPart pane(timer);
    int headerChanges = 0;
    int paneChanges = 0;
    header.changed.connect([&] { ++headerChanges; });
    pane.changed.connect([&] { ++paneChanges; });

    struct Row {
        const char* name;
        std::function<void()> act;
        bool ticks;
    };
    // The first row cancels a timer that is already off, which changes nothing. That is why four
    // actions give three changes of mode in the counts below.
    const Row rows[] = {
        {"off", [&] { timer.cancel(); }, false},
        {"30 minutes", [&] { timer.start(30); }, true},
        {"end of song", [&] { timer.startEndOfSong(); }, false},
        {"off again", [&] { timer.cancel(); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.act();
        EXPECT_EQ(header.ticksEverySecond(), row.ticks);
        EXPECT_EQ(pane.ticksEverySecond(), row.ticks);
    }
    EXPECT_EQ(headerChanges, 3) << "the header redraws on each of the three changes of mode";
    // The chosen minutes change once when start(30) sets them and once more in the rows after it.
    // The pane listens to them as well as to the mode, because they decide which button is
    // highlighted.
    EXPECT_EQ(paneChanges, 3 + 2) << "the pane also on the two changes of the chosen minutes";
}

TEST(IslandParts, ATimerChoiceSetsTheTimerAndGoesBackToThePlayer)
{
    test::FakeScheduler clock;
    test::SchedulerWallClock wall{clock};
    SleepTimer timer{clock, std::shared_ptr<Clock>(&wall, [](Clock*) {})};
    SleepTimerPart pane(timer);
    OpenIsland island;
    Canvas canvas;
    pane.draw(canvas.cr(), island.frame(body, IslandPane::timer));
    EXPECT_GT(canvas.inked(body), 0);

    auto buttons = SleepTimerPane::buttons(timer.mode.get(), timer.chosenMinutes.get());
    // Laid out in the same rectangle as the drawing, so the frames match what the pane drew and
    // the middle of a button can be clicked.
    SleepTimerPane::layout(buttons, body);
    ASSERT_EQ(buttons[1].title, "30 min");

    // A point in the corner of the body lies on no button. Such a click must report false, ask for
    // no pane and leave the timer off.
    EXPECT_FALSE(pane.click({body.x + 1, body.y + 1}, island.frame(body, IslandPane::timer)));
    EXPECT_EQ(island.shown, std::nullopt);
    EXPECT_EQ(timer.mode.get(), SleepTimer::Mode::off());

    // One click does two things: it starts the timer and asks the island to go back to the player.
    EXPECT_TRUE(pane.click(middle(buttons[1].frame), island.frame(body, IslandPane::timer)));
    EXPECT_EQ(island.shown, IslandPane::player);
    EXPECT_EQ(timer.minutesLeft(), 30);
    EXPECT_EQ(timer.chosenMinutes.get(), 30);
}

TEST(IslandParts, PartsLetGoOfTheTimerWhenTheyGo)
{
    test::FakeScheduler clock;
    test::SchedulerWallClock wall{clock};
    SleepTimer timer{clock, std::shared_ptr<Clock>(&wall, [](Clock*) {})};
    IslandMedia media;
    // Declared outside the block because the connected functions refer to it.
    int changes = 0;
    {
        // Both parts are destroyed at the end of this block while the timer lives on. start(15)
        // then changes the mode and the chosen minutes, which the parts listened to, and nothing
        // may reach them.
        auto header = std::make_unique<MusicHeaderPart>(media, timer, [] { return true; });
        auto pane = std::make_unique<SleepTimerPart>(timer);
        header->changed.connect([&] { ++changes; });
        pane->changed.connect([&] { ++changes; });
    }
    timer.start(15);
    EXPECT_EQ(changes, 0);
}

// The closed island's activity row beside a 190-point notch.
IslandPart::Frame closedRow()
{
    // The row is as wide as the notch with 42 points on either side: 190 + 2 x 42 = 274.
    IslandPart::Frame row;
    row.rect = {0, 0, 274, 32};
    row.island = row.rect;
    row.notchWidth = 190;
    row.activityHeight = 32;
    return row;
}

TEST(IslandParts, TheClosedRowAndBothBannersMove)
{
    IslandMedia media;
    MusicActivityPart activity(
        media, [] { return VisualizerStyle::bars; }, [] { return "#33DB66"; });
    const IslandPart::Frame row = closedRow();
    IslandPart::Frame song = row;
    song.peek = NotchPeek::song("Song", "Band");
    IslandPart::Frame charging = row;
    charging.peek = NotchPeek::charging(80, false);
    EXPECT_TRUE(activity.animates(row));
    EXPECT_TRUE(activity.animates(song));
    EXPECT_TRUE(activity.animates(charging)) << "its glyph fills up";

    // Settled for a paused track it rests; playing sets it moving, and pausing lets it come to rest again.
    activity.settle();
    EXPECT_FALSE(activity.isMoving());
    IslandMediaSnapshot playing;
    playing.hasSource = true;
    playing.title = "Song";
    playing.isPlaying = true;
    // Publishing is enough to set the part moving: it listens to the media itself, so the test
    // makes no call on the part.
    media.publish(playing);
    EXPECT_TRUE(activity.isMoving());
    for (int frame = 0; frame < 60; ++frame) activity.step(1.0 / 60);
    EXPECT_TRUE(activity.isMoving()) << "the visualizer keeps moving while the track plays";
    playing.isPlaying = false;
    media.publish(playing);
    // At most ten seconds of steps. Coming to rest takes some frames after the pause, so the loop
    // ends as soon as the part reports that it is still.
    for (int frame = 0; frame < 600 && activity.isMoving(); ++frame) activity.step(1.0 / 60);
    EXPECT_FALSE(activity.isMoving());

    Canvas canvas;
    activity.draw(canvas.cr(), charging);
    EXPECT_GT(canvas.inked(charging.rect), 0) << "the charger's banner";
}

TEST(IslandParts, TheChargingGlyphFillsFromEmptyWhenItsBannerAppears)
{
    IslandMedia media;
    MusicActivityPart activity(
        media, [] { return VisualizerStyle::bars; }, [] { return "#33DB66"; });
    IslandPart::Frame charging = closedRow();
    charging.peek = NotchPeek::charging(80, false);
    activity.settle();
    Canvas canvas;
    // Drawing the banner for the first time is what starts the fill. The settle() before it makes
    // sure that the movement seen below comes from the glyph.
    activity.draw(canvas.cr(), charging);
    EXPECT_EQ(activity.chargeFill().value(), 0) << "empty when the banner appears";
    EXPECT_TRUE(activity.isMoving());
    activity.step(BatteryGlyph::fillDelay);
    EXPECT_EQ(activity.chargeFill().value(), 0) << "still empty through the delay";
    // Halfway through the fill the value must be past 0.4, half of its goal of 0.8, so the
    // animation runs faster at the start than at the end.
    activity.step(BatteryGlyph::fillAnimation / 2);
    EXPECT_GT(activity.chargeFill().value(), 0.4);
    EXPECT_LT(activity.chargeFill().value(), 0.8);
    // With the half already done this goes beyond the end of the fill, and the value must stop at
    // exactly 80 / 100.
    activity.step(BatteryGlyph::fillAnimation);
    EXPECT_DOUBLE_EQ(activity.chargeFill().value(), 0.8);
    EXPECT_FALSE(activity.isMoving());
    // Drawn again for the same banner, it stays full; a new banner starts empty again.
    activity.draw(canvas.cr(), charging);
    EXPECT_DOUBLE_EQ(activity.chargeFill().value(), 0.8);
    // A different charge makes it a different banner, and that restarts the fill although the part
    // was never told that the old one had gone.
    charging.peek = NotchPeek::charging(90, false);
    activity.draw(canvas.cr(), charging);
    EXPECT_EQ(activity.chargeFill().value(), 0);
}

TEST(IslandParts, TheSongBannerTextsSitAtTheTopOfTheirBand)
{
    IslandMedia media;
    MusicActivityPart activity(
        media, [] { return VisualizerStyle::bars; }, [] { return "#33DB66"; });
    IslandPart::Frame song = closedRow();
    // The banner's island is the 32-point row with the text band below it, so the band begins at y
    // 32.
    song.rect = song.island = {0, 0, 400, song.activityHeight + PeekView::textBandHeight};
    song.peek = NotchPeek::song("Song of the Day", "Band");
    activity.settle();
    Canvas canvas;
    activity.draw(canvas.cr(), song);
    const double band = song.activityHeight;
    const double half = PeekView::textBandHeight / 2;
    EXPECT_GT(canvas.inked({0, band, 400, half}), 0) << "the upper half of the band";
    // The check starts 4 points below the middle, which leaves room for letters that reach
    // slightly over it.
    EXPECT_EQ(canvas.inked({0, band + half + 4, 400, half - 4}), 0) << "the lower part of the band stays empty";
}

// "tnum" is the OpenType feature for tabular figures. With it the charge figure keeps its width
// when one digit replaces another.
TEST(IslandParts, TheChargeFigureHasDigitsOfEqualWidth) { EXPECT_STREQ(PeekView::figureFeatures, "tnum"); }

TEST(IslandParts, TheArtworkFadesAndGrowsWithTheRow)
{
    // Beside a 190-point notch the row is 278 wide; its artwork column starts 63 in.
    const Rect artworkColumn{63, 0, 42, 32};
    // The artwork column ends at 63 + 42 = 105, and the notch takes the next 190 points, so the
    // visualizer starts at 295.
    const Rect visualizerColumn{295, 0, 42, 32};
    struct Case {
        double appearance;
        int least;
        int most;
    };
    // inked() counts a half-transparent pixel in full, so fading alone would hardly lower the
    // count at 0.5. The drop from at least 400 to at most 200 shows that the artwork is also drawn
    // smaller.
    for (const Case& c : std::vector<Case>{{1, 400, 600}, {0.5, 80, 200}, {0, 0, 0}}) {
        SCOPED_TRACE(c.appearance);
        ClosedActivityView row{{}, 190, 42, {1, 0.2, 0.4, 1}, VisualizerStyle::bars, nullptr, c.appearance};
        // A new canvas for each case, since ink from an earlier one would add to the count.
        Canvas canvas;
        row.draw(canvas.cr(), {0, 0, 400, 32});
        EXPECT_GE(canvas.inked(artworkColumn), c.least);
        EXPECT_LE(canvas.inked(artworkColumn), c.most);
        EXPECT_GT(canvas.inked(visualizerColumn), 0) << "the visualizer fades with the row alone";
    }
}

TEST(IslandParts, WhatFadesOutBesideTheChargingBannerLeavesItsGlyphAlone)
{
    IslandMedia media;
    MusicActivityPart activity(
        media, [] { return VisualizerStyle::bars; }, [] { return "#33DB66"; });
    IslandPart::Frame charging = closedRow();
    charging.peek = NotchPeek::charging(80, false);
    IslandPart::Frame leavingRow = closedRow();
    leavingRow.leaving = true;
    leavingRow.appearance = 0.5;
    activity.settle();
    Canvas canvas;
    activity.draw(canvas.cr(), charging);
    activity.step(BatteryGlyph::fillDelay + BatteryGlyph::fillAnimation);
    // The departing row carries no charging banner and is drawn between two drawings of it. If the
    // part took this for the end of the banner, the next drawing would start the glyph from 0
    // again.
    activity.draw(canvas.cr(), leavingRow);
    activity.draw(canvas.cr(), charging);
    EXPECT_DOUBLE_EQ(activity.chargeFill().value(), 0.8) << "the banner does not start again";
}

TEST(IslandParts, TheLyricsPaneShowsItsMessageInsideItsBody)
{
    corvalune::test::TempFolder folder{"corvalune-island-lyrics"};
    UserDefaults defaults{folder / "settings.json"};
    NotificationCenter center;
    Preferences preferences{defaults, center};
    // Answers at once with "not found", so the test needs no lyrics service and has nothing to
    // wait for.
    struct NoLyrics : LyricsLookup {
        void lyrics(const LyricsQuery&, Completion completion) override { completion(LyricsOutcome::notFound()); }
    };
    LyricsController controller(std::make_shared<NoLyrics>(), 0.6, preferences);
    LyricsPart lyrics(controller, [] { return LyricsPlayback{}; }, {1, 0.2, 0.4, 1});
    // The message is there before the first drawing, as the playback handed in is empty.
    EXPECT_EQ(lyrics.view().content().message, "Nothing playing");
    OpenIsland island;
    Canvas canvas;
    lyrics.draw(canvas.cr(), island.frame(body, IslandPane::lyrics));
    EXPECT_GT(canvas.inked(body), 0);
    EXPECT_EQ(canvas.inked({0, 0, 400, body.y}), 0) << "nothing above the body";
    // The message is no button, so a click in the middle of the pane is not taken.
    EXPECT_FALSE(lyrics.click(middle(body), island.frame(body, IslandPane::lyrics)));
}

} // namespace
} // namespace corvalune::app
