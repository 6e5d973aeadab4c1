// The lyrics pane drawn on an image surface: its layouts, the highlight and the centring of the sung line.
#include "Corvalune/music/lyrics/LyricsView.hpp"
#include "Corvalune/music/lyrics/LRCParser.hpp"

#include "FakeLyricsLookup.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvalune::app {
namespace {

class LyricsViewTest : public testing::Test {
protected:
    LyricsViewTest()
    {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 100);
        cr = cairo_create(surface);
    }
    ~LyricsViewTest() override
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }

    void load(const Lyrics& lyrics)
    {
        controller.receive({"t1", {"Song", "Band", "", 200, ""}});
        scheduler->advance(1);
        lookup->calls.back().completion(LyricsOutcome::found(lyrics));
        scheduler->runPosted();
    }

    // A player holding still at `elapsed` (a paused one reports its position as it stands).
    LyricsPlayback at(double elapsed) const
    {
        LyricsPlayback p = playing(elapsed);
        p.isPlaying = false;
        return p;
    }

    LyricsPlayback playing(double elapsed) const
    {
        LyricsPlayback p;
        p.artist = "Band";
        p.duration = 200;
        p.elapsed = elapsed;
        p.isPlaying = true;
        p.sampledAt = now;
        return p;
    }

    // Ticks every 0.08 s for `seconds`, drawing each time as the island would.
    void run(LyricsView& view, const LyricsPlayback& playback, double seconds)
    {
        for (double t = 0; t < seconds; t += LyricsView::tickInterval) {
            view.tick(playback, now);
            view.draw(cr, pane, {1, 0.2, 0.4, 1});
            now += LyricsView::tickInterval;
        }
    }

    // The pane drawn afresh: its pixels, four bytes each, row after row.
    std::vector<unsigned char> render(LyricsView& view)
    {
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_restore(cr);
        view.draw(cr, pane, {1, 0.2, 0.4, 1});
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        return std::vector<unsigned char>(data, data + cairo_image_surface_get_stride(surface) * 100);
    }

    // Where row i's centre sits in the pane, as drawn.
    double rowCentre(const LyricsView& view, std::size_t i) const
    {
        const Rect area = view.linesArea(pane);
        return area.y + LyricsView::linePadding - view.scrollOffset() + view.syncedLines().rows()[i].middle();
    }

    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    Rect pane{0, 0, 300, 100};
    double now = 1'800'000'000;
    test::TempFolder folder{"corvalune-lyrics-view"};
    UserDefaults defaults{folder / "settings.json"};
    NotificationCenter center;
    Preferences preferences{defaults, center};
    std::shared_ptr<test::FakeLyricsScheduler> scheduler = std::make_shared<test::FakeLyricsScheduler>();
    std::shared_ptr<test::FakeLookup> lookup = std::make_shared<test::FakeLookup>();
    LyricsController controller{lookup, 0.6, preferences, scheduler, [](LogLevel, const std::string&) {}};
};

TEST_F(LyricsViewTest, TheSungLineIsHighlightedAndCentred)
{
    load(LRCParser::parse("[00:10]one\n[00:12]two\n[00:14]three\n[00:16]four\n[00:18]five"));
    LyricsView view(controller);

    // Before the first line: nothing highlighted, nothing scrolled.
    run(view, at(5), 0.5);
    ASSERT_EQ(view.content().layout, LyricsViewContent::Layout::timed);
    EXPECT_FALSE(view.syncedLines().activeIndex());
    EXPECT_EQ(view.scrollOffset(), 0);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(view.syncedLines().emphasis(i), 0);

    // Line 0 becomes active (with the 0.2 s lead): it eases to the middle of the pane.
    run(view, at(9.85), 0.08);
    EXPECT_EQ(view.syncedLines().activeIndex(), 0u);
    run(view, at(9.85), 2);
    EXPECT_NEAR(rowCentre(view, 0), pane.midY(), 1);
    EXPECT_NEAR(view.syncedLines().emphasis(0), 1, 0.01);

    // Two lines on, the third is centred, moving there with a spring rather than jumping; the earlier
    // ones go back to the dim look.
    run(view, at(13.9), 0.08);
    EXPECT_GT(std::abs(rowCentre(view, 2) - pane.midY()), 5);
    run(view, at(13.9), 2);
    EXPECT_EQ(view.syncedLines().activeIndex(), 2u);
    EXPECT_NEAR(rowCentre(view, 2), pane.midY(), 1);
    EXPECT_NEAR(view.syncedLines().emphasis(0), 0, 0.01);
}

TEST_F(LyricsViewTest, FirstShownWithAnActiveLineCentresAtOnce)
{
    load(LRCParser::parse("[00:01]one\n[00:02]two\n[00:03]three\n[00:04]four\n[00:05]five\n[00:06]six"));
    LyricsView view(controller);
    run(view, at(4.5), 0.08);
    EXPECT_EQ(view.syncedLines().activeIndex(), 3u);
    EXPECT_NEAR(rowCentre(view, 3), pane.midY(), 1);
}

TEST_F(LyricsViewTest, PausedThePositionStaysPut)
{
    load(LRCParser::parse("[00:10]one\n[00:12]two"));
    LyricsView view(controller);
    LyricsPlayback paused = playing(10.5);
    paused.isPlaying = false;
    paused.sampledAt = now - 100;
    run(view, paused, 3);
    EXPECT_EQ(view.syncedLines().activeIndex(), 0u);
    LyricsPlayback moving = playing(10.5);
    run(view, moving, 2);
    EXPECT_EQ(view.syncedLines().activeIndex(), 1u);
}

TEST_F(LyricsViewTest, EveryLayoutDrawsSomething)
{
    LyricsView view(controller);
    auto drawn = [&] {
        const std::vector<unsigned char> pixels = render(view);
        int inked = 0;
        for (int i = 0; i < 300 * 100; ++i) inked += pixels[i * 4 + 3] > 0;
        return inked;
    };
    view.tick(playing(0), now);
    EXPECT_EQ(view.content().message, "Nothing playing");
    EXPECT_GT(drawn(), 0);

    Lyrics plain;
    plain.plain = {"la", "", "la"};
    load(plain);
    LyricsPlayback noPosition = playing(0);
    noPosition.duration = 0;
    view.tick(noPosition, now);
    EXPECT_EQ(view.content().layout, LyricsViewContent::Layout::plain);
    EXPECT_TRUE(view.content().showsHint);
    EXPECT_GT(drawn(), 0);
}

// Plain lines longer than the pane scroll under the wheel, within their length, from the top.
TEST_F(LyricsViewTest, LongPlainLyricsScrollWithinTheirLength)
{
    Lyrics plain;
    for (int i = 1; i <= 30; ++i) plain.plain.push_back("line " + std::to_string(i));
    load(plain);
    LyricsView view(controller);
    auto pixels = [&] { return render(view); };
    EXPECT_FALSE(view.scrollBy(40)) << "a message does not scroll";
    view.tick(at(0), now);
    ASSERT_EQ(view.content().layout, LyricsViewContent::Layout::plain);
    ASSERT_FALSE(view.content().showsHint);
    const std::vector<unsigned char> top = pixels();
    const double full = PlainLyricLines::height(cr, plain.plain, pane.width);
    EXPECT_NEAR(view.plainScrollLimit(), full - pane.height, 0.5);
    EXPECT_GT(view.plainScrollLimit(), 300);

    EXPECT_FALSE(view.scrollBy(-40)) << "nothing above the first line";
    EXPECT_TRUE(view.scrollBy(40));
    EXPECT_EQ(view.plainScrollOffset(), 40);
    EXPECT_NE(pixels(), top);
    EXPECT_TRUE(view.scrollBy(100000));
    EXPECT_EQ(view.plainScrollOffset(), view.plainScrollLimit());
    EXPECT_FALSE(view.scrollBy(40)) << "nothing below the last line";
    EXPECT_TRUE(view.scrollBy(-100000));
    EXPECT_EQ(view.plainScrollOffset(), 0);
    EXPECT_EQ(pixels(), top);
}

} // namespace
} // namespace corvalune::app
