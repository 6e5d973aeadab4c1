// The views of the music side: the artwork square, the visualizer's motion and styles, the closed
// activity row that uses both, the header row of the music panes, and what the panes show.

#include "Corvalune/extras/ClosedActivityView.hpp"
#include "Corvalune/extras/IslandHeader.hpp"
#include "Corvalune/extras/MusicPanes.hpp"
#include "Corvalune/lyrics/ArtworkView.hpp"
#include "Corvalune/lyrics/LoadedLyricsView.hpp"
#include "Corvalune/lyrics/VisualizerView.hpp"
#include "FakeScheduler.hpp"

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
    // Width and height are in pixels, while drawing coordinates are in points after the scaling.
    // With 88 pixels at scale 4 the drawing area is 22 points, but at() still takes pixels.
    Canvas(int width, int height, double scale = 1)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)), cr_(cairo_create(surface_))
    {
        cairo_scale(cr_, scale, scale);
    }
    ~Canvas()
    {
        // The context holds its own reference to the surface, so the pixels are freed only once
        // both calls have run.
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    cairo_t* cr() { return cr_; }

    struct Pixel {
        int r, g, b, a;  // premultiplied
    };
    // Takes device pixels, not points, and does no range check: x and y must lie inside the
    // surface.
    Pixel at(int x, int y)
    {
        // Cairo may still hold pending drawing, which has to reach memory before the bytes are
        // read directly.
        cairo_surface_flush(surface_);
        // The stride counts bytes and may include padding, so the row offset is added to the byte
        // pointer before the cast to 32-bit pixels.
        const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface_) +
                                                                 y * cairo_image_surface_get_stride(surface_));
        const std::uint32_t p = row[x];
        // ARGB32 keeps alpha in the top byte of a native-endian word, so the shifts work in either
        // byte order. A word of 0x99990000 gives a and r of 153, with g and b zero.
        return {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255), int(p >> 24)};
    }
    // Collects the whole picture row by row without stride padding, so two canvases of the same
    // size can be compared, or stored in a set, by their visible content.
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
                // Alpha below 8 of 255 counts as empty, so the faintest antialiased fringe does
                // not widen the box.
                if (at(x, y).a < 8) continue;
                // The first visible pixel seeds all four edges, and later ones can only push them
                // outward.
                if (!box) box = std::array<int, 4>{x, y, x, y};
                (*box)[0] = std::min((*box)[0], x);
                (*box)[1] = std::min((*box)[1], y);
                (*box)[2] = std::max((*box)[2], x);
                (*box)[3] = std::max((*box)[3], y);
            }
        }
        // Stays empty for a blank canvas, so callers must check it before reading the edges.
        return box;
    }

private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

// The colour is packed as RRGGBBAA, so 0xFF0000FF is opaque red. The image is only 5 pixels on a
// side, so it has to be scaled up to fill an artwork square.
Glib::RefPtr<Gdk::Pixbuf> solidImage(std::uint32_t rgba)
{
    auto image = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, 5, 5);
    image->fill(rgba);
    return image;
}

// The style tests loop over this list and compare the number of distinct drawings with its size,
// so a style is covered only once it is listed here.
const VisualizerStyle allStyles[] = {VisualizerStyle::bars,   VisualizerStyle::mirror, VisualizerStyle::wave,
                                     VisualizerStyle::pulse,  VisualizerStyle::bounce, VisualizerStyle::retro,
                                     VisualizerStyle::note,   VisualizerStyle::headphones};

// Runs a motion for `seconds` in frames of 1/60 s.
void run(VisualizerMotion& m, double seconds, bool active, double tempo)
{
    // Rounding matters because a product such as 1.9 × 60 may land just below a whole number, and
    // plain truncation would then lose a frame.
    for (int i = 0; i < int(std::lround(seconds * 60)); ++i) m.advance(1.0 / 60, active, tempo);
}

TEST(ArtworkView, PlaceholderGradientNoteClipAndEdge)
{
    const Rgb accent{0.2, 0.4, 0.9, 1};
    Canvas canvas(88, 88, 4);  // 22 points at 4 pixels a point
    // An empty picture makes the view draw its placeholder. The radius of 5 points is 20 pixels
    // here, so the outermost corner pixels lie outside the arc and stay transparent.
    ArtworkView{{}, 22, 5, accent}.draw(canvas.cr(), 0, 0);
    EXPECT_EQ(canvas.at(0, 0).a, 0) << "the corner is rounded off";
    EXPECT_EQ(canvas.at(87, 87).a, 0);
    // The gradient runs from a lighter accent at the top left to a darker one at the bottom right.
    auto [from, to] = ArtworkView::placeholderColors(accent);
    EXPECT_GT(from.blue, accent.blue);
    EXPECT_LT(to.blue, accent.blue);
    // Both samples lie 3.5 points or less from the edges on each axis, inside the rounded corners
    // yet away from the note in the middle, so they read the gradient alone.
    const auto topLeft = canvas.at(14, 14);
    const auto bottomRight = canvas.at(74, 74);
    EXPECT_EQ(topLeft.a, 255);
    EXPECT_GT(topLeft.b, bottomRight.b + 60);
    EXPECT_GT(topLeft.b, topLeft.r);
    // The music note is drawn in white in the middle: its head sits left of and below the centre.
    const auto head = canvas.at(37, 56);
    // Pixel (37, 56) is at 9.25 and 14 points, against a centre of 11. The threshold of 190 on red
    // and green rules out the blue accent, which is weak in both.
    EXPECT_GT(head.r, 190);
    EXPECT_GT(head.g, 190);
}

TEST(ArtworkView, ImageFillsTheSquareUnderAFaintEdgeAtTheGivenOpacity)
{
    Canvas canvas(88, 88, 4);
    ArtworkView{solidImage(0x000000FF), 22, 5, {}}.draw(canvas.cr(), 0, 0);
    const auto middle = canvas.at(44, 44);
    EXPECT_EQ(middle.a, 255);
    // A black picture makes leftovers visible: a trace of the gradient or the white note would
    // lift this sum above zero.
    EXPECT_EQ(middle.r + middle.g + middle.b, 0) << "the black picture, no placeholder";
    // The edge: 0.5 point (2 pixels) of white at 12 % over the picture.
    const auto edge = canvas.at(44, 0);
    // White at 12 % over black gives about 31 of 255 on the top row. Row 3 is already past the
    // 2-pixel edge, so it must be pure black again.
    EXPECT_NEAR(edge.r, 0.12 * 255, 3);
    EXPECT_EQ(canvas.at(44, 3).r, 0);

    Canvas red(88, 88, 4);
    ArtworkView{solidImage(0xFF0000FF), 22, 5, {}}.draw(red.cr(), 0, 0, 0.6);
    // The channels are premultiplied, so opaque red drawn at 0.6 reads 153 in both red and alpha.
    const auto dimmed = red.at(44, 44);
    EXPECT_NEAR(dimmed.a, 0.6 * 255, 2);
    EXPECT_NEAR(dimmed.r, 0.6 * 255, 2);
    EXPECT_EQ(dimmed.g, 0);
}

TEST(VisualizerView, ActiveMovesInactiveSettlesToRest)
{
    VisualizerMotion m;
    // A new motion starts at rest, so these heights serve as the reference for the settled state
    // further down.
    const auto rest = VisualizerView::barHeights(m, VisualizerStyle::bars, 4, 17);
    EXPECT_EQ(rest, std::vector<double>(4, VisualizerView::restHeight(17)));

    run(m, 0.5, true, 1.6);
    const auto early = VisualizerView::barHeights(m, VisualizerStyle::bars, 4, 17);
    run(m, 0.5, true, 1.6);
    const auto later = VisualizerView::barHeights(m, VisualizerStyle::bars, 4, 17);
    // The exact comparison shows that the energy stops at 1 instead of approaching it or growing
    // past it.
    EXPECT_EQ(m.energy, 1);
    EXPECT_NE(early, later);
    EXPECT_NE(later, rest);
    EXPECT_TRUE(m.isMoving(true));

    run(m, 0.1, false, 1.6);
    EXPECT_TRUE(m.isMoving(false)) << "settling takes a moment";
    // Together with the 0.1 s above this makes two seconds of inactivity, by which time the motion
    // must have ended.
    run(m, 1.9, false, 1.6);
    EXPECT_FALSE(m.isMoving(false));
    // The phase keeps whatever value it had when the row settled. Five more idle seconds must not
    // change it, so a row at rest needs no new frames.
    const double phase = m.phase;
    EXPECT_EQ(VisualizerView::barHeights(m, VisualizerStyle::bars, 4, 17), rest);
    run(m, 5, false, 1.6);
    EXPECT_EQ(m.phase, phase) << "a settled row stands still";
    EXPECT_EQ(VisualizerView::barHeights(m, VisualizerStyle::bars, 4, 17), rest);
}

TEST(VisualizerView, TempoScalesTheSpeed)
{
    // The two values are phase and energy. Starting at full energy leaves the start-up ramp out,
    // so the phase grows by time × tempo: 1 × 1.6 and 0.5 × 3.2 both give 1.6.
    VisualizerMotion slow{0, 1};
    VisualizerMotion fast{0, 1};
    run(slow, 1, true, 1.6);
    run(fast, 0.5, true, 3.2);
    EXPECT_NEAR(slow.phase, 1.6, 1e-9);
    EXPECT_NEAR(fast.phase, 1.6, 1e-9);
    for (VisualizerStyle style : allStyles) {
        const auto a = VisualizerView::barHeights(slow, style, 4, 17);
        const auto b = VisualizerView::barHeights(fast, style, 4, 17);
        // The two phases are sums of 60 and of 30 steps, so their rounding may differ and the
        // heights are compared with a tolerance.
        for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-9);
    }
    // Another half second takes the fast phase to 3.2. The heights must now differ, which shows
    // that the match above was not due to heights that ignore the phase.
    run(fast, 0.5, true, 3.2);
    EXPECT_NE(VisualizerView::barHeights(slow, VisualizerStyle::bars, 4, 17),
              VisualizerView::barHeights(fast, VisualizerStyle::bars, 4, 17));
}

TEST(VisualizerView, HeightsStayWithinZeroAndTheMaximum)
{
    for (VisualizerStyle style : allStyles) {
        SCOPED_TRACE(std::string(rawValue(style)));
        // A maximum of zero is a valid input and forces all heights to zero.
        for (double maxHeight : {0.0, 5.0, 17.0}) {
            for (double energy : {0.0, 0.3, 1.0}) {
                double top = 0;
                for (int step = 0; step < 400; ++step) {
                    // The motion is built directly rather than advanced, so the phases run from 0
                    // to about 14.8 at a fixed energy, including the partly settled 0.3.
                    VisualizerMotion m{step * 0.037, energy};
                    for (double h : VisualizerView::barHeights(m, style, 6, maxHeight)) {
                        EXPECT_GE(h, 0);
                        EXPECT_LE(h, maxHeight);
                        top = std::max(top, h);
                    }
                }
                // In full motion every style reaches most of the way up.
                if (energy == 1.0) {
                    // The small subtraction lets the zero maximum pass: its top is 0, and 0 >
                    // -1e-9 holds where 0 > 0 would not.
                    EXPECT_GT(top, 0.8 * maxHeight - 1e-9);
                }
            }
        }
    }
}

TEST(VisualizerView, EachStyleDrawsDifferentlyInsideItsBox)
{
    // One fixed motion is shared by all the drawings, so differences between them come from the
    // style alone.
    const VisualizerMotion m{0.3, 1};
    std::set<std::vector<std::uint32_t>> drawings;
    for (VisualizerStyle style : allStyles) {
        SCOPED_TRACE(std::string(rawValue(style)));
        Canvas canvas(120, 120, 4);
        // The view has a style of its own, which must win over the bars setting handed to draw().
        // If the setting won, all the pictures would be equal.
        VisualizerView view{true, {1, 1, 1, 1}, 4, 17, 1.6, style};
        view.draw(canvas.cr(), 15, 15, m, VisualizerStyle::bars);
        auto box = canvas.inkBounds();
        ASSERT_TRUE(box);
        // The row is 18 × 17 points around (15, 15): pixels 24…96 across, 26…94 down, with a pixel of slack.
        EXPECT_GE((*box)[0], 23);
        EXPECT_LE((*box)[2], 96);
        EXPECT_GE((*box)[1], 25);
        EXPECT_LE((*box)[3], 94);
        drawings.insert(canvas.pixels());
    }
    // Equal pictures collapse into one entry of the set, so the full count means that no two
    // styles draw alike.
    EXPECT_EQ(drawings.size(), std::size(allStyles));

    // Without a style of its own the view follows the setting.
    Canvas fromSetting(120, 120, 4);
    // The two views swap roles: here retro comes from the setting, below it comes from the view
    // while the setting says bars. Equal pixels show that both routes end in the same drawing.
    VisualizerView{true, {1, 1, 1, 1}, 4, 17, 1.6, std::nullopt}.draw(fromSetting.cr(), 15, 15, m,
                                                                      VisualizerStyle::retro);
    Canvas retro(120, 120, 4);
    VisualizerView{true, {1, 1, 1, 1}, 4, 17, 1.6, VisualizerStyle::retro}.draw(retro.cr(), 15, 15, m,
                                                                                VisualizerStyle::bars);
    EXPECT_EQ(fromSetting.pixels(), retro.pixels());
}

TEST(ClosedActivityView, ArtworkDimsWhilePausedAndTheVisualizerFollowsPlayback)
{
    ClosedActivityMotion motion;
    // The reset jumps straight to the paused state, with no fade to wait for.
    motion.reset(false);
    EXPECT_EQ(motion.artworkOpacity.value(), 0.6);
    EXPECT_FALSE(motion.isMoving(false));
    // Playback resumes: the artwork eases back to full opacity over 0.25 s and the bars start.
    motion.step(0, true);
    // The step of zero seconds took in the new playback state without letting time pass, and that
    // alone must count as moving.
    EXPECT_TRUE(motion.isMoving(true));
    motion.step(0.0625, true);
    // The fade covers 0.4 in opacity. At a quarter, half and three quarters of its time it has
    // done 1/8, 1/2 and 7/8 of that, a quadratic ease in and out: 0.6 + 0.4 / 8 = 0.65.
    EXPECT_NEAR(motion.artworkOpacity.value(), 0.65, 1e-9) << "slow at first";
    motion.step(0.0625, true);
    EXPECT_NEAR(motion.artworkOpacity.value(), 0.8, 1e-9) << "half-way at half the time";
    motion.step(0.0625, true);
    EXPECT_NEAR(motion.artworkOpacity.value(), 0.95, 1e-9) << "slow at the end";
    motion.step(0.0625, true);
    EXPECT_EQ(motion.artworkOpacity.value(), 1);
    EXPECT_GT(motion.visualizer.energy, 0);
    // Paused: dimmed again and, after a while, nothing moves.
    for (int i = 0; i < 120; ++i) motion.step(1.0 / 60, false);
    // Two seconds of paused frames have passed, well beyond the fade, so both values must sit
    // exactly on their ends for the motion to report rest.
    EXPECT_EQ(motion.artworkOpacity.value(), 0.6);
    EXPECT_EQ(motion.visualizer.energy, 0);
    EXPECT_FALSE(motion.isMoving(false));

    // The row draws the artwork at the motion's opacity in the left column (centre at 2 + 21 = 23 points),
    // and the visualizer in the right one (centre at 2 + 42 + 190 + 21 = 255 points).
    IslandMediaSnapshot snapshot;
    snapshot.hasSource = true;
    snapshot.title = "Song";
    snapshot.artwork = solidImage(0xFF0000FF);
    // The lambda changes the shared snapshot through its reference, so each call sets the playback
    // state itself. It reads the alpha at the artwork's centre, where the opaque picture makes
    // alpha equal to the drawn opacity.
    auto artworkAlpha = [&](bool playing, const ClosedActivityMotion* m) {
        snapshot.isPlaying = playing;
        Canvas canvas(278, 34);
        ClosedActivityView{snapshot, 190, 42, {0, 1, 0, 1}, VisualizerStyle::bars, m}.draw(canvas.cr(),
                                                                                          {0, 0, 278, 34});
        return canvas.at(23, 17).a;
    };
    // Without a motion the view takes the settled look of the playback state: 0.6 × 255 = 153
    // while paused, full opacity while playing.
    EXPECT_NEAR(artworkAlpha(false, nullptr), 153, 2);
    EXPECT_EQ(artworkAlpha(true, nullptr), 255);
    ClosedActivityMotion fading;
    fading.reset(false);
    // Half of the 0.25 s fade gives an opacity of 0.8. A playing snapshot alone would give 1, so
    // the result shows that the motion decides.
    fading.step(0.125, true);
    EXPECT_NEAR(artworkAlpha(true, &fading), 0.8 * 255, 2);

    // Bars at rest reach only their rest height; playing bars rise above it.
    auto barsAbove = [&](bool playing, const ClosedActivityMotion* m) {
        snapshot.isPlaying = playing;
        Canvas canvas(278, 34);
        ClosedActivityView{snapshot, 190, 42, {0, 1, 0, 1}, VisualizerStyle::bars, m}.draw(canvas.cr(),
                                                                                          {0, 0, 278, 34});
        int lit = 0;
        // The row is 17 points high around y = 17, so its bottom is at 25.5. Taking off the rest
        // height and one spare pixel leaves only rows above a resting bar.
        const int restTop = int(std::floor(17 + 8.5 - VisualizerView::restHeight(17))) - 1;
        // These columns lie inside the right-hand column, clear of the artwork, and the bars are
        // drawn in pure green. Counting green above 100 ignores faint antialiased edges.
        for (int x = 240; x < 270; ++x)
            for (int y = 0; y < restTop; ++y) lit += canvas.at(x, y).g > 100;
        return lit;
    };
    ClosedActivityMotion playing;
    playing.reset(true);
    // Half a second of frames lets the bars rise before they are drawn, since a freshly reset
    // motion need not have any height yet.
    for (int i = 0; i < 30; ++i) playing.step(1.0 / 60, true);
    EXPECT_EQ(barsAbove(false, nullptr), 0);
    EXPECT_GT(barsAbove(true, &playing), 0);
}

TEST(IslandHeader, SegmentsSelectionLightsColoursAndHelpTable)
{
    using Kind = ModeCapsule::Kind;
    using Mode = SleepTimer::Mode;
    struct Row {
        const char* name;
        IslandPane pane;
        Mode timer;
        // Kept apart from the mode, because the capsule is given the time left instead of reading
        // a clock.
        std::optional<double> secondsLeft;
        bool enableLyrics;
        std::vector<Kind> kinds;
        bool timerSelected, timerLit;
        const char* timerText;
        const char* timerHelp;
        bool lyricsSelected;
        const char* lyricsHelp;
    };
    // 725.2 s is 12 minutes and 5.2 seconds, shown as 12:05, and the negative time of the last row
    // is held at 0:00. That row is still lit, since lighting follows the mode and not the time
    // left.
    const Row rows[] = {
        {"player, timer off", IslandPane::player, Mode::off(), std::nullopt, true,
         {Kind::sleepTimer, Kind::divider, Kind::lyrics}, false, false, "", "Sleep timer", false, "Show lyrics"},
        {"timer pane, running", IslandPane::timer, Mode::until(2000), 725.2, true,
         {Kind::sleepTimer, Kind::divider, Kind::lyrics}, true, true, "12:05",
         "Sleep timer \xE2\x80\x94 click to change or turn off", false, "Show lyrics"},
        {"lyrics pane, to the song's end", IslandPane::lyrics, Mode::endOfSong(), std::nullopt, true,
         {Kind::sleepTimer, Kind::divider, Kind::lyrics}, false, true, "Song end",
         "Sleep timer \xE2\x80\x94 click to change or turn off", true, "Back to the player"},
        {"lyrics switched off", IslandPane::player, Mode::off(), std::nullopt, false, {Kind::sleepTimer}, false,
         false, "", "Sleep timer", false, ""},
        {"past its moment", IslandPane::player, Mode::until(5), -3.0, false, {Kind::sleepTimer}, false, true, "0:00",
         "Sleep timer \xE2\x80\x94 click to change or turn off", false, ""},
    };
    const Rgb accent{0.9, 0.2, 0.3, 1};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto segments = ModeCapsule::segments({row.pane, row.timer, row.secondsLeft, row.enableLyrics});
        std::vector<Kind> kinds;
        for (const auto& s : segments) kinds.push_back(s.kind);
        EXPECT_EQ(kinds, row.kinds);
        // The timer segment comes first in all the rows, also when it is the only one, so this
        // index is valid once the kinds match.
        const auto& timer = segments[0];
        EXPECT_EQ(timer.symbol, "moon.zzz.fill");
        EXPECT_EQ(timer.selected, row.timerSelected);
        EXPECT_EQ(timer.lit, row.timerLit);
        EXPECT_EQ(timer.text, row.timerText);
        EXPECT_EQ(timer.help, row.timerHelp);
        EXPECT_EQ(timer.shows, IslandPane::timer);
        // Selection wins over lighting: the running timer on its own pane is both, and its label
        // is black rather than in the accent colour.
        const Rgb timerColour = row.timerSelected ? Rgb{0, 0, 0, 1} : row.timerLit ? accent : Rgb{1, 1, 1, 0.6};
        EXPECT_EQ(ModeCapsule::labelColour(timer, accent), timerColour);
        // With lyrics switched off there is neither a divider nor a lyrics segment, so the indexes
        // below exist only in the full capsule.
        if (segments.size() == 3) {
            EXPECT_FALSE(segments[1].shows);
            const auto& lyrics = segments[2];
            EXPECT_EQ(lyrics.symbol, "quote.bubble");
            EXPECT_EQ(lyrics.text, "Lyrics");
            EXPECT_EQ(lyrics.selected, row.lyricsSelected);
            EXPECT_FALSE(lyrics.lit);
            EXPECT_EQ(lyrics.help, row.lyricsHelp);
            const Rgb lyricsColour = row.lyricsSelected ? Rgb{0, 0, 0, 1} : Rgb{1, 1, 1, 0.6};
            EXPECT_EQ(ModeCapsule::labelColour(lyrics, accent), lyricsColour);
        }
    }
}

TEST(IslandHeader, PaneToggleSourceNameAndLayout)
{
    // The first argument is the pane on show, the second the one clicked. Clicking the pane
    // already on show goes back to the player, and any other click opens the clicked pane
    // directly.
    EXPECT_EQ(ModeCapsule::toggled(IslandPane::player, IslandPane::timer), IslandPane::timer);
    EXPECT_EQ(ModeCapsule::toggled(IslandPane::timer, IslandPane::timer), IslandPane::player);
    EXPECT_EQ(ModeCapsule::toggled(IslandPane::lyrics, IslandPane::lyrics), IslandPane::player);
    EXPECT_EQ(ModeCapsule::toggled(IslandPane::timer, IslandPane::lyrics), IslandPane::lyrics);
    EXPECT_FALSE(IslandHeader::shows(IslandPane::terminal));
    EXPECT_TRUE(IslandHeader::shows(IslandPane::player));
    EXPECT_TRUE(IslandHeader::shows(IslandPane::lyrics));
    EXPECT_TRUE(IslandHeader::shows(IslandPane::timer));

    IslandMediaSnapshot snapshot;
    // Without a source the header falls back to the application's own name.
    EXPECT_EQ(IslandHeader::sourceName(snapshot), "Corvalune");
    snapshot.hasSource = true;
    snapshot.sourceName = "Spotify";
    EXPECT_EQ(IslandHeader::sourceName(snapshot), "Spotify");

    // A 197-point gap over a hardware notch, none on a simulated one.
    auto [left, right] = IslandHeader::parts({12, 12, 376, 16}, 197);
    // The gap is centred: (376 − 197) / 2 = 89.5 on each side, and the right part starts at 12 +
    // 89.5 + 197 = 298.5.
    EXPECT_EQ(left, (Rect{12, 12, 89.5, 16}));
    EXPECT_EQ(right, (Rect{298.5, 12, 89.5, 16}));
    auto [wholeLeft, wholeRight] = IslandHeader::parts({12, 12, 376, 16}, 0);
    // Without a gap the two halves of 188 meet at x = 200.
    EXPECT_EQ(wholeLeft.width, 188);
    EXPECT_EQ(wholeRight.x, 200);

    // Segments sit side by side against the right edge; each text is 5 points a character here.
    auto segments = ModeCapsule::segments({IslandPane::player, SleepTimer::Mode::endOfSong(), std::nullopt, true});
    // Replaces real font measuring and ignores the font arguments, so the expected widths are
    // exact and do not depend on the fonts installed.
    const TextMeasure measure = [](const std::string& text, const char*, const char*) { return 5.0 * text.size(); };
    const Rect capsule = ModeCapsule::layout(segments, {200, 12, 188, 16}, measure);
    const double timerWidth = 14 + 9 + 3 + 40;   // "Song end"
    const double lyricsWidth = 14 + 9 + 3 + 30;  // "Lyrics"
    // The widths are 66 and 56 with a divider of 0.5 between them, 122.5 in all. Counted back from
    // the right edge at 388, the capsule starts at x = 265.5.
    EXPECT_EQ(capsule, (Rect{388 - timerWidth - 0.5 - lyricsWidth, 12, timerWidth + 0.5 + lyricsWidth, 16}));
    EXPECT_EQ(segments[0].frame, (Rect{capsule.x, 12, timerWidth, 16}));
    EXPECT_EQ(segments[2].frame.maxX(), 388);
    // The hit test returns a pointer into the given vector, so addresses are compared. It depends
    // on the frames that layout() wrote into the segments, so layout() has to run first.
    EXPECT_EQ(ModeCapsule::hit(segments, {capsule.x + 1, 20}), &segments[0]);
    EXPECT_EQ(ModeCapsule::hit(segments, {387, 20}), &segments[2]);
    EXPECT_EQ(ModeCapsule::hit(segments, {segments[1].frame.x + 0.2, 20}), nullptr) << "the divider is no button";
    EXPECT_EQ(ModeCapsule::hit(segments, {capsule.x - 1, 20}), nullptr);
}

TEST(MusicPanes, PlayerAndLyricsTexts)
{
    IslandMediaSnapshot snapshot;
    EXPECT_EQ(NowPlayingView::lines(snapshot), (std::pair<std::string, std::string>{"Nothing playing", ""}));
    snapshot.title = "Song";
    snapshot.artist = "Band";
    EXPECT_EQ(NowPlayingView::lines(snapshot), (std::pair<std::string, std::string>{"Song", "Band"}));

    using Lines = std::vector<std::string>;
    // Lyrics that are absent and lyrics with no lines give the same message.
    EXPECT_EQ(LoadedLyricsView::shownLines(std::nullopt, 100), Lines{"No lyrics"});
    EXPECT_EQ(LoadedLyricsView::shownLines(Lines{}, 100), Lines{"No lyrics"});
    EXPECT_EQ(LoadedLyricsView::shownLines(Lines{"a", "b"}, 100), (Lines{"a", "b"}));
    // A height of 102 has room for five lines and the rest are cut from the end. Even a height of
    // 4, too small for a line, still shows the first one.
    EXPECT_EQ(LoadedLyricsView::shownLines(Lines{"a", "b", "c", "d", "e", "f", "g"}, 102), (Lines{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(LoadedLyricsView::shownLines(Lines{"a", "b"}, 4), Lines{"a"});
}

TEST(MusicPanes, SleepTimerChoicesTable)
{
    // Time moves only when the test advances this clock, so the remaining times are exact.
    test::FakeScheduler clock;
    SleepTimer timer{clock};
    using Action = SleepTimerPane::Action;
    struct Row {
        const char* name;
        // Runs on the one timer shared by all the rows, so the state carries over and the order of
        // the rows matters.
        std::function<void()> before;
        std::vector<std::string> titles;
        std::string selected;  // none when empty
        std::string status;
    };
    // After 65 of 1800 seconds 1735 remain, which is 28:55. The "Turn off" button appears only
    // while a timer is set.
    const Row rows[] = {
        {"off", [&] { timer.cancel(); }, {"15 min", "30 min", "45 min", "60 min", "End of song"}, "", "Sleep timer"},
        {"30 minutes",
         [&] {
             timer.start(30);
             clock.advance(65);
         },
         {"15 min", "30 min", "45 min", "60 min", "End of song", "Turn off"},
         "30 min",
         "Sleep timer \xE2\x80\x94 28:55 left"},
        {"end of song", [&] { timer.startEndOfSong(); },
         {"15 min", "30 min", "45 min", "60 min", "End of song", "Turn off"}, "End of song",
         "Sleep timer \xE2\x80\x94 pauses when the song ends"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.before();
        auto buttons = SleepTimerPane::buttons(timer.mode.get(), timer.chosenMinutes.get());
        std::vector<std::string> titles;
        std::string selected;
        for (const auto& b : buttons) {
            titles.push_back(b.title);
            // Appending the titles makes a second selected button show up as a mismatch instead of
            // replacing the first.
            if (b.selected) selected += b.title;
        }
        EXPECT_EQ(titles, row.titles);
        EXPECT_EQ(selected, row.selected);
        EXPECT_EQ(SleepTimerPane::status(timer.mode.get(), timer.secondsLeft()), row.status);
    }

    // Presets on the first row, the rest centred on the second; a click does what the button says.
    auto buttons = SleepTimerPane::buttons(timer.mode.get(), timer.chosenMinutes.get());
    const TextMeasure measure = [](const std::string& text, const char*, const char*) { return 5.0 * text.size(); };
    const Rect pane{12, 36, 376, 102};
    // The loop left the timer on the end of the song, so there are six buttons, and "Turn off" at
    // index 5 exists for the checks below.
    SleepTimerPane::layout(buttons, pane, measure);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(buttons[i].frame.y, 36 + 18 + 8);
    // The first row starts at 36 + 18 + 8 = 62. A button height of 24 and a gap of 8 put the
    // second one at 94.
    EXPECT_EQ(buttons[4].frame.y, 36 + 18 + 8 + 24 + 8);
    EXPECT_NEAR((buttons[0].frame.minX() + buttons[3].frame.maxX()) / 2, pane.midX(), 1e-9);
    EXPECT_NEAR((buttons[4].frame.minX() + buttons[5].frame.maxX()) / 2, pane.midX(), 1e-9);
    EXPECT_EQ(buttons[1].frame.minX() - buttons[0].frame.maxX(), 6);

    // Clicks the middle of the third preset, using the frames that layout() has just filled in.
    const auto* fortyFive = SleepTimerPane::hit(buttons, {buttons[2].frame.midX(), buttons[2].frame.midY()});
    ASSERT_NE(fortyFive, nullptr);
    EXPECT_EQ(fortyFive->action, Action::minutes);
    SleepTimerPane::perform(*fortyFive, timer);
    EXPECT_EQ(timer.chosenMinutes.get(), 45);
    // The clock has not moved since the click, so the full 45 minutes are left.
    EXPECT_EQ(timer.minutesLeft(), 45);
    // The button list is a copy of the earlier state and is not rebuilt after a click. A button
    // acts by what it holds, so index 5 still turns the timer off.
    SleepTimerPane::perform(buttons[4], timer);
    EXPECT_EQ(timer.mode.get(), SleepTimer::Mode::endOfSong());
    SleepTimerPane::perform(buttons[5], timer);
    EXPECT_EQ(timer.mode.get(), SleepTimer::Mode::off());
    // The pane's top left corner lies above the first row, which starts at y = 62, so no button is
    // there to be hit.
    EXPECT_EQ(SleepTimerPane::hit(buttons, {pane.x, pane.y}), nullptr);
}

} // namespace
} // namespace corvalune::app
