// The lyrics pane in the open island, its frames stepped by the test on a hand-turned clock: timed lines
// follow the track, and plain lines scroll under the wheel.

#include "Corvalune/music/lyrics/LRCParser.hpp"
#include "Corvalune/music/lyrics/LyricsPart.hpp"
#include "Corvalune/shell/NotchHostingView.hpp"
#include "Corvalune/shell/NotchRootView.hpp"

#include "FakeLyricsLookup.hpp"
#include "FakeLyricsScheduler.hpp"
#include "music/media/ManualScheduler.hpp"
#include "shell/IslandFakes.hpp"
#include "support/TempFolder.hpp"
#include "window/GtkWorld.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace corvalune::app {
namespace {

class LyricsPaneTest : public testing::Test {
protected:
    LyricsPaneTest()
    {
        h.c().start();
        view.setClock([this] { return clock->now(); });
        part = std::make_shared<LyricsPart>(
            controller, [this] { return playback; },
            [] {
                return Rgb{1, 0.2, 0.4, 1};
            },
            clock);
        view.setPaneParts(IslandPane::lyrics, nullptr, part);
        h.c().open(true);
        h.model().setPane(IslandPane::lyrics);
    }

    void load(const Lyrics& lyrics)
    {
        controller.receive({"t1", {"Song", "Band", "", 200, ""}});
        scheduler->advance(1);
        lookup->calls.back().completion(LyricsOutcome::found(lyrics));
        scheduler->runPosted();
    }

    // Frames of 1/60 s for `seconds`, the clock keeping pace; whether the island still wanted frames.
    bool frames(double seconds)
    {
        bool moving = true;
        for (double t = 0; t < seconds; t += 1.0 / 60) {
            clock->advance(1.0 / 60);
            moving = view.advance(1.0 / 60);
        }
        return moving;
    }

    // Draws the island as the panel would, so its parts answer the pointer.
    void draw()
    {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1512, 982);
        cairo_t* cr = cairo_create(surface);
        // The view is never mapped, so its draw signal is sent by hand.
        gboolean handled = false;
        g_signal_emit_by_name(view.gobj(), "draw", cr, &handled);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }

    test::IslandHarness h;
    NotchHostingView view{h.model(), h.terminal.link()};
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    corvalune::test::TempFolder folder{"corvalune-lyrics-pane"};
    UserDefaults defaults{folder / "settings.json"};
    NotificationCenter center;
    Preferences preferences{defaults, center};
    std::shared_ptr<corvalune::test::FakeLyricsScheduler> scheduler =
        std::make_shared<corvalune::test::FakeLyricsScheduler>();
    std::shared_ptr<corvalune::test::FakeLookup> lookup = std::make_shared<corvalune::test::FakeLookup>();
    LyricsController controller{lookup, 0.6, preferences, scheduler, [](LogLevel, const std::string&) {}};
    LyricsPlayback playback;
    std::shared_ptr<LyricsPart> part;
};

TEST_F(LyricsPaneTest, TheOpenPaneKeepsTheClockRunningAndTheSungLineFollowsTheTrack)
{
    ASSERT_EQ(h.state(), NotchState::open);
    frames(1);
    load(LRCParser::parse("[00:10]one\n[00:12]two\n[00:14]three"));
    playback = {"Band", 200, 9, true, clock->now()};
    frames(1.0 / 30);
    ASSERT_EQ(part->view().content().layout, LyricsViewContent::Layout::timed);
    EXPECT_TRUE(part->isMoving());

    // Played on from 9 s by the clock alone, the snapshot unchanged: each line lights up in its turn (0.2 s
    // early), and the island keeps asking for frames all the while.
    struct Step {
        double seconds; // frames since the last step
        std::optional<std::size_t> active;
    };
    const Step steps[] = {{0.5, std::nullopt}, {0.5, 0u}, {1.5, 0u}, {0.5, 1u}, {2, 2u}};
    for (const Step& step : steps) {
        SCOPED_TRACE(clock->now() - playback.sampledAt + playback.elapsed);
        EXPECT_TRUE(frames(step.seconds));
        EXPECT_EQ(part->view().syncedLines().activeIndex(), step.active);
    }

    // Paused: the line stays where the player stopped, however long the pane stays open.
    playback = {"Band", 200, 12.5, false, clock->now()};
    frames(3);
    EXPECT_EQ(part->view().syncedLines().activeIndex(), 1u);
}

TEST_F(LyricsPaneTest, TheWheelScrollsLongPlainLyricsInTheOpenPane)
{
    Lyrics plain;
    for (int i = 1; i <= 40; ++i) plain.plain.push_back("line " + std::to_string(i));
    playback = {"Band", 200, 0, false, clock->now()};
    load(plain);
    frames(1);
    draw();
    ASSERT_EQ(part->view().content().layout, LyricsViewContent::Layout::plain);
    ASSERT_GT(part->view().plainScrollLimit(), 0);

    NotchRootView::Inputs in;
    in.layout = &*h.model().layout();
    in.state = h.state();
    in.pane = h.model().pane();
    in.panelCornerRadius = h.settings.panelCornerRadius;
    const Rect pane = NotchRootView::paneRect(NotchRootView::islandFrame(*NotchRootView::look(in)));
    EXPECT_TRUE(view.scroll(pane.midX(), pane.midY(), 40));
    EXPECT_EQ(part->view().plainScrollOffset(), 40);
    EXPECT_FALSE(view.scroll(pane.midX(), pane.maxY() + 30, 40)) << "outside the pane";
    EXPECT_TRUE(view.scroll(pane.midX(), pane.midY(), -100));
    EXPECT_EQ(part->view().plainScrollOffset(), 0);
}

} // namespace
} // namespace corvalune::app
