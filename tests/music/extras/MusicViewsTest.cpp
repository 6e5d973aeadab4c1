// The views of the music side: the artwork square, the visualizer's motion and styles, the closed
// activity row that uses both, the header row of the music panes, and what the panes show.

#include "Corvalune/music/extras/ClosedActivityView.hpp"
#include "Corvalune/music/extras/IslandHeader.hpp"
#include "Corvalune/music/extras/MusicPanes.hpp"
#include "Corvalune/music/extras/SleepTimerText.hpp"
#include "Corvalune/music/lyrics/ArtworkView.hpp"
#include "Corvalune/music/lyrics/VisualizerView.hpp"
#include "support/FakeScheduler.hpp"

#include "support/GdkWrappers.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace corvalune::app {
namespace {

// A transparent ARGB canvas drawn at `scale` pixels a point.
class Canvas {
public:
    // Width and height are in pixels; only drawing is scaled. A 22-point square at scale 4
    // therefore needs 88 pixels, and at() must be asked in pixels too. The surface is declared
    // before the context because the context is created from it.
    Canvas(int width, int height, double scale = 1)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)), cr_(cairo_create(surface_))
    {
        cairo_scale(cr_, scale, scale);
    }
    ~Canvas()
    {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    // The canvas keeps ownership, so callers draw with this context but must not destroy it.
    cairo_t* cr() { return cr_; }

    struct Pixel {
        // Colour is already multiplied by alpha: full red at 60 % opacity reads r = 153 and a =
        // 153, not r = 255.
        int r, g, b, a; // premultiplied
    };
    // Coordinates are not checked, so they must lie within the size given to the constructor.
    Pixel at(int x, int y)
    {
        // Cairo may hold back drawing; without the flush the memory read below could be stale.
        cairo_surface_flush(surface_);
        // The stride counts bytes, so the row offset is added to the byte pointer before the cast
        // to 32-bit pixels.
        const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface_) +
                                                                 y * cairo_image_surface_get_stride(surface_));
        // Each ARGB32 pixel is one native-endian word with alpha in the top byte, so shifting it
        // gives the right channel on either byte order.
        const std::uint32_t p = row[x];
        return {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255), int(p >> 24)};
    }
    std::vector<std::uint32_t> pixels()
    {
        cairo_surface_flush(surface_);
        std::vector<std::uint32_t> all;
        const int w = cairo_image_surface_get_width(surface_);
        for (int y = 0; y < cairo_image_surface_get_height(surface_); ++y) {
            for (int x = 0; x < w; ++x) {
                const Pixel p = at(x, y);
                all.push_back(std::uint32_t(p.a) << 24 | p.r << 16 | p.g << 8 | p.b);
            }
        }
        return all;
    }
    // The rows and columns that hold any visible pixel: {minX, minY, maxX, maxY}, or none.
    std::optional<std::array<int, 4>> inkBounds()
    {
        std::optional<std::array<int, 4>> box;
        for (int y = 0; y < cairo_image_surface_get_height(surface_); ++y) {
            for (int x = 0; x < cairo_image_surface_get_width(surface_); ++x) {
                if (at(x, y).a < 8) continue;
                if (!box) box = std::array<int, 4>{x, y, x, y};
                (*box)[0] = std::min((*box)[0], x);
                (*box)[1] = std::min((*box)[1], y);
                (*box)[2] = std::max((*box)[2], x);
                (*box)[3] = std::max((*box)[3], y);
            }
        }
        return box;
    }

private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

// The colour is written 0xRRGGBBAA. At 5 by 5 pixels the image is smaller than the squares it is
// drawn into, so a filled square also shows that it was scaled up.
Glib::RefPtr<Gdk::Pixbuf> solidImage(std::uint32_t rgba)
{
    auto image = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, 5, 5);
    image->fill(rgba);
    return image;
}

// Draws with an empty image, which makes the view fall back to its placeholder, and samples single
// pixels for the clip, the gradient and the note.
TEST(ArtworkView, PlaceholderGradientNoteClipAndEdge)
{
    const Rgb accent{0.2, 0.4, 0.9, 1};
    Canvas canvas(88, 88, 4); // 22 points at 4 pixels a point
    ArtworkView{{}, 22, 5, accent}.draw(canvas.cr(), 0, 0);
    EXPECT_EQ(canvas.at(0, 0).a, 0) << "the corner is rounded off";
    EXPECT_EQ(canvas.at(87, 87).a, 0);
    // The gradient runs from the accent at 55 % at the top left to the accent at 18 % at the bottom right.
    auto [from, to] = ArtworkView::placeholderColors(accent);
    EXPECT_EQ(from, (Rgb{0.2, 0.4, 0.9, 0.55}));
    EXPECT_EQ(to, (Rgb{0.2, 0.4, 0.9, 0.18}));
    // Both samples sit 3.5 points in from their corners (14 / 4 and 22 - 74 / 4), clear of the
    // rounding and of the note in the middle.
    const auto topLeft = canvas.at(14, 14);
    const auto bottomRight = canvas.at(74, 74);
    // Alpha starts at 0.55 * 255 = 140 in the corner and falls towards 0.18 * 255 = 46, so the
    // sample must land in a loose band around the first value.
    EXPECT_GT(topLeft.a, 100);
    EXPECT_LT(topLeft.a, 200);
    EXPECT_GT(topLeft.a, bottomRight.a + 40);
    // Blue falls along with alpha because it is premultiplied: about 0.9 * 140 = 126 at the start
    // against 0.9 * 46 = 41 at the end.
    EXPECT_GT(topLeft.b, bottomRight.b + 40);
    // The accent has more blue than red, so this tells a tinted gradient from a grey one.
    EXPECT_GT(topLeft.b, topLeft.r);
    // The music note is drawn in white in the middle: its head sits left of and below the centre.
    const auto head = canvas.at(37, 56);
    // The gradient alone could not reach 190 in red, since the accent's red is only 0.2; the note
    // must have been painted here.
    EXPECT_GT(head.r, 190);
    EXPECT_GT(head.g, 190);
}

// A black image makes the white edge line easy to measure, as anything above zero comes from the
// edge. A red one then shows how the draw opacity acts on the whole picture.
TEST(ArtworkView, ImageFillsTheSquareUnderAFaintEdgeAtTheGivenOpacity)
{
    Canvas canvas(88, 88, 4);
    ArtworkView{solidImage(0x000000FF), 22, 5, {}}.draw(canvas.cr(), 0, 0);
    const auto middle = canvas.at(44, 44);
    EXPECT_EQ(middle.a, 255);
    EXPECT_EQ(middle.r + middle.g + middle.b, 0) << "the black picture, no placeholder";
    // The edge: 0.5 point (2 pixels) of white at 12 % over the picture.
    const auto edge = canvas.at(44, 0);
    // White at 12 % over black gives 0.12 * 255 = 30.6. Column 44 is the middle of the top side,
    // well away from the rounded corners.
    EXPECT_NEAR(edge.r, 0.12 * 255, 3);
    // Row 3 lies just inside the two-pixel line, so the picture must be untouched there.
    EXPECT_EQ(canvas.at(44, 3).r, 0);

    Canvas red(88, 88, 4);
    // The last argument is the opacity. On a transparent canvas it lowers alpha and premultiplied
    // red together, both to 0.6 * 255 = 153.
    ArtworkView{solidImage(0xFF0000FF), 22, 5, {}}.draw(red.cr(), 0, 0, 0.6);
    const auto dimmed = red.at(44, 44);
    EXPECT_NEAR(dimmed.a, 0.6 * 255, 2);
    EXPECT_NEAR(dimmed.r, 0.6 * 255, 2);
    EXPECT_EQ(dimmed.g, 0);
}

// Steps the motion by hand first, so that the fade has exact values at known times, and then draws
// the row with and without a motion to see those values arrive in the pixels.
TEST(ClosedActivityView, ArtworkDimsWhilePausedAndTheVisualizerFollowsPlayback)
{
    ClosedActivityMotion motion;
    // A reset puts the values straight at their resting state for paused playback, with no fade,
    // so nothing is moving yet.
    motion.reset(false);
    EXPECT_EQ(motion.artworkOpacity.value(), 0.6);
    EXPECT_FALSE(motion.isMoving(false));
    // Playback resumes: the artwork eases back to full opacity over 0.25 s and the bars start.
    motion.step(0, true);
    EXPECT_TRUE(motion.isMoving(true));
    motion.step(0.0625, true);
    // A quarter of the time covers an eighth of the way from 0.6 to 1: 0.6 + 0.4 * 0.125 = 0.65.
    // The value at three quarters, 0.95, mirrors it.
    EXPECT_NEAR(motion.artworkOpacity.value(), 0.65, 1e-9) << "slow at first";
    motion.step(0.0625, true);
    EXPECT_NEAR(motion.artworkOpacity.value(), 0.8, 1e-9) << "half-way at half the time";
    motion.step(0.0625, true);
    EXPECT_NEAR(motion.artworkOpacity.value(), 0.95, 1e-9) << "slow at the end";
    motion.step(0.0625, true);
    // The comparison is exact, so the fade has to land on its end value and not merely come close.
    EXPECT_EQ(motion.artworkOpacity.value(), 1);
    EXPECT_GT(motion.visualizer.energy(), 0);
    // Paused: dimmed again and, after a while, nothing moves.
    for (int i = 0; i < 120; ++i) motion.step(1.0 / 60, false);
    EXPECT_EQ(motion.artworkOpacity.value(), 0.6);
    // Energy must reach exactly zero, together with the settled fade, for isMoving to be false
    // while paused.
    EXPECT_EQ(motion.visualizer.energy(), 0);
    EXPECT_FALSE(motion.isMoving(false));

    // The row draws the artwork at the motion's opacity in the left column (centre at 2 + 21 = 23 points),
    // and the visualizer in the right one (centre at 2 + 42 + 190 + 21 = 255 points).
    IslandMediaSnapshot snapshot;
    snapshot.hasSource = true;
    snapshot.title = "Song";
    snapshot.artwork = solidImage(0xFF0000FF);
    // Without a motion the view takes the opacity straight from isPlaying, 0.6 or 1; with one, the
    // motion's current value wins. The returned alpha is that opacity times 255, because the
    // picture itself is opaque.
    auto artworkAlpha = [&](bool playing, const ClosedActivityMotion* m) {
        snapshot.isPlaying = playing;
        // The canvas has one pixel a point, and its width is 2 + 42 + 190 + 42 + 2 = 278.
        Canvas canvas(278, 34);
        ClosedActivityView{snapshot, 190, 42, {0, 1, 0, 1}, VisualizerStyle::bars, m}.draw(canvas.cr(),
                                                                                           {0, 0, 278, 34});
        // Row 17 is half of the 34-point height, so this samples the middle of the artwork.
        return canvas.at(23, 17).a;
    };
    EXPECT_NEAR(artworkAlpha(false, nullptr), 153, 2);
    EXPECT_EQ(artworkAlpha(true, nullptr), 255);
    ClosedActivityMotion fading;
    fading.reset(false);
    // One step may both start the fade and advance it: 0.125 s is half of 0.25 s, which gives 0.8,
    // or an alpha of 204.
    fading.step(0.125, true);
    EXPECT_NEAR(artworkAlpha(true, &fading), 0.8 * 255, 2);

    // Bars at rest are 3 units high, centred on the row; playing bars rise above that.
    auto barsAbove = [&](bool playing, const ClosedActivityMotion* m) {
        snapshot.isPlaying = playing;
        Canvas canvas(278, 34);
        ClosedActivityView{snapshot, 190, 42, {0, 1, 0, 1}, VisualizerStyle::bars, m}.draw(canvas.cr(),
                                                                                           {0, 0, 278, 34});
        int lit = 0;
        // The upper edge of a resting bar is at 17 - 1.5 * 17 / 13 = 15.04. Rounding down and
        // leaving one more row for soft edges gives 14, so rows 0 to 13 must be dark at rest.
        const int restTop = int(std::floor(17 - 1.5 * 17 / 13)) - 1;
        // These columns surround the visualizer's centre at 255 and stay inside its column, which
        // runs from 234 to 276.
        for (int x = 240; x < 270; ++x)
            for (int y = 0; y < restTop; ++y) lit += canvas.at(x, y).g > 100;
        return lit;
    };
    ClosedActivityMotion playing;
    playing.reset(true);
    // Half a second of playing lets the bars grow before they are measured.
    for (int i = 0; i < 30; ++i) playing.step(1.0 / 60, true);
    EXPECT_EQ(barsAbove(false, nullptr), 0);
    EXPECT_GT(barsAbove(true, &playing), 0);
}

// Each row gives the state of the header and the looks expected from it. Selected and lit are
// separate: selected follows the open pane, while lit follows a timer that is set, whichever pane
// shows.
TEST(IslandHeader, SegmentsSelectionLightsColoursAndHelpTable)
{
    using Kind = ModeCapsule::Kind;
    using Mode = SleepTimer::Mode;
    struct Row {
        const char* name;
        IslandPane pane;
        Mode timer;
        // Passed in separately from the mode, so the label depends on this number and not on a
        // clock.
        std::optional<double> secondsLeft;
        bool enableLyrics;
        std::vector<Kind> kinds;
        bool timerSelected, timerLit;
        const char* timerText;
        const char* timerHelp;
        bool lyricsSelected;
        const char* lyricsHelp;
    };
    // The countdown text drops the fraction and stops at zero: 725.2 s is 12 * 60 + 5, hence
    // 12:05, and -3 s reads 0:00. With lyrics disabled, the divider goes along with the lyrics
    // segment.
    const Row rows[] = {
        {"player, timer off",
         IslandPane::player,
         Mode::off(),
         std::nullopt,
         true,
         {Kind::sleepTimer, Kind::divider, Kind::lyrics},
         false,
         false,
         "",
         "Sleep timer",
         false,
         "Show lyrics"},
        {"timer pane, running",
         IslandPane::timer,
         Mode::until(2000),
         725.2,
         true,
         {Kind::sleepTimer, Kind::divider, Kind::lyrics},
         true,
         true,
         "12:05",
         "Sleep timer \xE2\x80\x94 click to change or turn off",
         false,
         "Show lyrics"},
        {"lyrics pane, to the song's end",
         IslandPane::lyrics,
         Mode::endOfSong(),
         std::nullopt,
         true,
         {Kind::sleepTimer, Kind::divider, Kind::lyrics},
         false,
         true,
         "Song end",
         "Sleep timer \xE2\x80\x94 click to change or turn off",
         true,
         "Back to the player"},
        {"lyrics switched off",
         IslandPane::player,
         Mode::off(),
         std::nullopt,
         false,
         {Kind::sleepTimer},
         false,
         false,
         "",
         "Sleep timer",
         false,
         ""},
        {"past its moment",
         IslandPane::player,
         Mode::until(5),
         -3.0,
         false,
         {Kind::sleepTimer},
         false,
         true,
         "0:00",
         "Sleep timer \xE2\x80\x94 click to change or turn off",
         false,
         ""},
    };
    const Rgb accent{0.9, 0.2, 0.3, 1};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto segments = ModeCapsule::segments({row.pane, row.timer, row.secondsLeft, row.enableLyrics});
        std::vector<Kind> kinds;
        for (const auto& s : segments) kinds.push_back(s.kind);
        EXPECT_EQ(kinds, row.kinds);
        // The timer segment comes first in every row, whether or not the lyrics are enabled.
        const auto& timer = segments[0];
        EXPECT_EQ(timer.symbol, "moon.zzz.fill");
        EXPECT_EQ(timer.selected, row.timerSelected);
        EXPECT_EQ(timer.lit, row.timerLit);
        EXPECT_EQ(timer.text, row.timerText);
        EXPECT_EQ(timer.help, row.timerHelp);
        EXPECT_EQ(timer.shows, IslandPane::timer);
        // Selection wins over being lit. The running timer with its own pane open is both, and its
        // label is black, not the accent.
        const Rgb timerColour = row.timerSelected ? Rgb{0, 0, 0, 1} : row.timerLit ? accent : Rgb{1, 1, 1, 0.6};
        EXPECT_EQ(ModeCapsule::labelColour(timer, accent), timerColour);
        // Three segments mean that lyrics are enabled: timer, divider, lyrics. The divider opens
        // no pane.
        if (segments.size() == 3) {
            EXPECT_FALSE(segments[1].shows);
            const auto& lyrics = segments[2];
            EXPECT_EQ(lyrics.symbol, "quote.bubble");
            EXPECT_EQ(lyrics.text, "Lyrics");
            EXPECT_EQ(lyrics.selected, row.lyricsSelected);
            // The lyrics segment stays unlit even in the rows where a timer is set.
            EXPECT_FALSE(lyrics.lit);
            EXPECT_EQ(lyrics.help, row.lyricsHelp);
            const Rgb lyricsColour = row.lyricsSelected ? Rgb{0, 0, 0, 1} : Rgb{1, 1, 1, 0.6};
            EXPECT_EQ(ModeCapsule::labelColour(lyrics, accent), lyricsColour);
        }
    }
}

TEST(IslandHeader, PaneToggleSourceNameAndLayout)
{
    // The first argument is the open pane and the second the clicked one. Clicking the open pane's
    // own segment leads back to the player; any other click opens the clicked pane.
    EXPECT_EQ(ModeCapsule::toggled(IslandPane::player, IslandPane::timer), IslandPane::timer);
    EXPECT_EQ(ModeCapsule::toggled(IslandPane::timer, IslandPane::timer), IslandPane::player);
    EXPECT_EQ(ModeCapsule::toggled(IslandPane::lyrics, IslandPane::lyrics), IslandPane::player);
    EXPECT_EQ(ModeCapsule::toggled(IslandPane::timer, IslandPane::lyrics), IslandPane::lyrics);
    EXPECT_FALSE(IslandHeader::shows(IslandPane::terminal));
    EXPECT_TRUE(IslandHeader::shows(IslandPane::player));
    EXPECT_TRUE(IslandHeader::shows(IslandPane::lyrics));
    EXPECT_TRUE(IslandHeader::shows(IslandPane::timer));

    IslandMediaSnapshot snapshot;
    // With no source the label falls back to the app's own name.
    EXPECT_EQ(IslandHeader::sourceName(snapshot), "Corvalune");
    snapshot.hasSource = true;
    snapshot.sourceName = "Spotify";
    EXPECT_EQ(IslandHeader::sourceName(snapshot), "Spotify");

    // A 197-point gap over a hardware notch, none on a simulated one.
    auto [left, right] = IslandHeader::parts({12, 12, 376, 16}, 197);
    // The gap is centred and the rest halved: (376 - 197) / 2 = 89.5 on each side, so the right
    // part starts at 12 + 89.5 + 197 = 298.5.
    EXPECT_EQ(left, (Rect{12, 12, 89.5, 16}));
    EXPECT_EQ(right, (Rect{298.5, 12, 89.5, 16}));
    auto [wholeLeft, wholeRight] = IslandHeader::parts({12, 12, 376, 16}, 0);
    EXPECT_EQ(wholeLeft.width, 188);
    EXPECT_EQ(wholeRight.x, 200);

    // Segments sit side by side against the right edge; each text is 5 points a character here.
    auto segments = ModeCapsule::segments({IslandPane::player, SleepTimer::Mode::endOfSong(), std::nullopt, true});
    // A fixed width for each character keeps the expected frames independent of the installed
    // fonts.
    const TextMeasure measure = [](const std::string& text, const char*, const char*) { return 5.0 * text.size(); };
    // Layout writes a frame into each segment and returns the capsule around them. It has to run
    // before hit, which looks the point up in those frames.
    const Rect capsule = ModeCapsule::layout(segments, {200, 12, 188, 16}, measure);
    const double timerWidth = 14 + 9 + 3 + 40; // "Song end"
    const double lyricsWidth = 14 + 9 + 3 + 30; // "Lyrics"
    // The segments take 66 and 56 points with a 0.5-point divider between them, 122.5 in all, so
    // the capsule begins at 388 - 122.5 = 265.5.
    EXPECT_EQ(capsule, (Rect{388 - timerWidth - 0.5 - lyricsWidth, 12, timerWidth + 0.5 + lyricsWidth, 16}));
    EXPECT_EQ(segments[0].frame, (Rect{capsule.x, 12, timerWidth, 16}));
    EXPECT_EQ(segments[2].frame.maxX(), 388);
    // The result points into the vector, so it is compared by address and holds only while the
    // vector is not resized.
    EXPECT_EQ(ModeCapsule::hit(segments, {capsule.x + 1, 20}), &segments[0]);
    EXPECT_EQ(ModeCapsule::hit(segments, {387, 20}), &segments[2]);
    EXPECT_EQ(ModeCapsule::hit(segments, {segments[1].frame.x + 0.2, 20}), nullptr) << "the divider is no button";
    EXPECT_EQ(ModeCapsule::hit(segments, {capsule.x - 1, 20}), nullptr);
}

// One timer and one clock serve all rows, and each row starts from the state the row before it
// left. Reordering the rows would change the expected countdowns.
TEST(MusicPanes, SleepTimerChoicesTable)
{
    test::FakeScheduler clock;
    test::SchedulerWallClock wall{clock};
    // The shared pointer has a deleter that does nothing, because the wall clock lives on the
    // stack. It is declared before the timer and so outlives it.
    SleepTimer timer{clock, std::shared_ptr<Clock>(&wall, [](Clock*) {})};
    using Action = SleepTimerPane::Action;
    const std::vector<std::string> presets{"15 min", "30 min", "45 min", "1 hour"};
    auto with = [&](std::vector<std::string> more) {
        auto all = presets;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    struct Row {
        const char* name;
        std::function<void()> before;
        std::vector<std::string> titles;
        std::string selected; // none when empty
        std::string status;
    };
    // After 65 s of 30 minutes, 1800 - 65 = 1735 s remain, or 28:55. The next row advances by all
    // but 75 s of that. "Turn off" is offered only once a timer is set.
    const Row rows[] = {
        {"off", [&] { timer.cancel(); }, with({"End of song"}), "", "Pause the music after\u2026"},
        {"30 minutes, 65 s on",
         [&] {
             timer.start(30);
             clock.advance(65);
         },
         with({"End of song", "Turn off"}), "", "Pausing in 28:55"},
        {"75 s left", [&] { clock.advance(30 * 60 - 65 - 75); }, with({"End of song", "Turn off"}), "",
         "Pausing in 1:15"},
        {"end of song", [&] { timer.startEndOfSong(); }, with({"End of song", "Turn off"}), "End of song",
         "Pausing at the end of this song"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.before();
        auto buttons = SleepTimerPane::buttons(timer.mode.get(), timer.chosenMinutes.get());
        std::vector<std::string> titles;
        std::string selected;
        for (const auto& b : buttons) {
            titles.push_back(b.title);
            // Titles are joined rather than replaced, so two selected buttons would show up as a
            // wrong string.
            if (b.selected) selected += b.title;
            const bool red = b.action == Action::off;
            EXPECT_EQ(b.label, red ? SleepTimerPane::turnOffRed : (Rgb{1, 1, 1, 0.9})) << b.title;
        }
        EXPECT_EQ(titles, row.titles);
        EXPECT_EQ(selected, row.selected);
        EXPECT_EQ(SleepTimerPane::status(timer.mode.get(), timer.secondsLeft()), row.status);
    }
    // A passed moment reads 0:00 until the pause comes.
    EXPECT_EQ(SleepTimerPane::status(SleepTimer::Mode::until(0), 0.0), "Pausing in 0:00");

    // Presets share the first row, the rest the second; everything centred in the pane.
    auto buttons = SleepTimerPane::buttons(timer.mode.get(), timer.chosenMinutes.get());
    // The timer is still set to the end of the song here, so there are six buttons: four presets,
    // then "End of song" and "Turn off".
    const Rect pane{12, 36, 376, 102};
    SleepTimerPane::layout(buttons, pane);
    // Status line, gap and two button rows are 80 points high together. Centred on midY, 87, they
    // start at 47, and the first row of buttons 24 points lower, at 71.
    const double top = pane.midY() - (14 + 10 + 25 + 6 + 25) / 2.0 + 14 + 10;
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(buttons[i].frame.y, top);
        // Three gaps of 6 points leave 358 for four presets, 89.5 each; the two buttons below
        // share 370, 185 each.
        EXPECT_DOUBLE_EQ(buttons[i].frame.width, (376 - 3 * 6) / 4.0);
    }
    EXPECT_DOUBLE_EQ(buttons[0].frame.minX(), pane.minX());
    EXPECT_DOUBLE_EQ(buttons[3].frame.maxX(), pane.maxX());
    EXPECT_DOUBLE_EQ(buttons[4].frame.y, top + 25 + 6);
    EXPECT_DOUBLE_EQ(buttons[4].frame.width, (376 - 6) / 2.0);
    EXPECT_DOUBLE_EQ(buttons[5].frame.maxX(), pane.maxX());
    EXPECT_EQ(buttons[1].frame.minX() - buttons[0].frame.maxX(), 6);

    const auto* fortyFive = SleepTimerPane::hit(buttons, {buttons[2].frame.midX(), buttons[2].frame.midY()});
    ASSERT_NE(fortyFive, nullptr);
    EXPECT_EQ(fortyFive->action, Action::minutes);
    // The clock does not move between this call and the checks, so the full 45 minutes are still
    // left.
    SleepTimerPane::perform(*fortyFive, timer);
    EXPECT_EQ(timer.chosenMinutes.get(), 45);
    EXPECT_EQ(timer.minutesLeft(), 45);
    // Each button carries its own action, so the list built earlier still works after the mode has
    // changed.
    SleepTimerPane::perform(buttons[4], timer);
    EXPECT_EQ(timer.mode.get(), SleepTimer::Mode::endOfSong());
    SleepTimerPane::perform(buttons[5], timer);
    EXPECT_EQ(timer.mode.get(), SleepTimer::Mode::off());
    // The pane's top left corner is above the first row of buttons, so the point hits none.
    EXPECT_EQ(SleepTimerPane::hit(buttons, {pane.x, pane.y}), nullptr);
}

TEST(MusicPanes, SleepTimerTexts)
{
    using Place = SleepTimerText::Place;
    // The pane uses the short unit and the page the full word, except that 60 minutes becomes "1
    // hour" in both places.
    struct Preset {
        int minutes;
        const char* pane;
        const char* page;
    };
    const Preset presets[] = {{15, "15 min", "15 minutes"}, {45, "45 min", "45 minutes"}, {60, "1 hour", "1 hour"}};
    for (const Preset& p : presets) {
        EXPECT_EQ(SleepTimerText::presetTitle(p.minutes, Place::pane), p.pane);
        EXPECT_EQ(SleepTimerText::presetTitle(p.minutes, Place::page), p.page);
    }
    // A part that is zero is left out: 59 has no hours and 120 no minutes, while 65 shows both.
    const std::pair<int, const char*> lengths[] = {{5, "5 min"},        {20, "20 min"},    {59, "59 min"},
                                                   {60, "1 h"},         {65, "1 h 5 min"}, {120, "2 h"},
                                                   {175, "2 h 55 min"}, {180, "3 h"}};
    for (const auto& [minutes, text] : lengths) EXPECT_EQ(SleepTimerText::customLength(minutes), text) << minutes;
    // Seconds round to the nearest whole one, so 74.6 reads 1:15 but 0.4 reads 0:00. Negative
    // values stop at zero, and the hours field appears from 3600 s on: 3725 is 3600 + 2 * 60 + 5.
    const std::pair<double, const char*> countdowns[] = {{75, "Pausing in 1:15"},      {74.6, "Pausing in 1:15"},
                                                         {0.4, "Pausing in 0:00"},     {-5, "Pausing in 0:00"},
                                                         {3600, "Pausing in 1:00:00"}, {3725, "Pausing in 1:02:05"}};
    for (const auto& [seconds, text] : countdowns) EXPECT_EQ(SleepTimerText::countdown(seconds), text) << seconds;
    using Mode = SleepTimer::Mode;
    EXPECT_EQ(SleepTimerText::pageStatus(Mode::off(), std::nullopt), "Off");
    EXPECT_EQ(SleepTimerText::pageStatus(Mode::endOfSong(), std::nullopt), "Pausing at the end of this song");
    // The text follows the seconds passed in, 61, and not the moment stored in the mode.
    EXPECT_EQ(SleepTimerText::pageStatus(Mode::until(1), 61.0), "Pausing in 1:01");
}

} // namespace
} // namespace corvalune::app
