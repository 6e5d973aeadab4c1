// The player pane's pieces apart from a window: the scrolling title's motion over time, the app icon's
// lookups, and where the pane places each control for a given snapshot and width.
#include "Corvalune/music/extras/NowPlayingView.hpp"
#include "Corvalune/music/extras/MarqueeText.hpp"
#include "Corvalune/music/extras/SourceIcon.hpp"

#include "music/media/FakeWorkspace.hpp"
#include "support/GdkWrappers.hpp"

#include <gtest/gtest.h>

#include <cairo.h>

namespace corvalune::app {
namespace {

using Target = NowPlayingView::Target;
using Trailing = NowPlayingControls::Trailing;

// One round is a rest of 1.2 s, the slide out, another rest and the slide back. For 40 points of
// overflow the slide takes about 1.54 s, so a round lasts about 5.48 s.
TEST(MarqueeText, ScrollsOnlyWhatOverflowsToAndFroWithARestAtEachEnd)
{
    struct Row {
        const char* name;
        double textWidth;
        double containerWidth;
        double at; // seconds after the start
        double offset;
    };
    // Written as a division and not a rounded number, so the rows that land exactly on the end of
    // a slide stay within the tolerance.
    const double slide = 40.0 / 26; // 40 points at 26 points a second
    const Row rows[] = {
        {"fits", 100, 200, 5, 0},
        {"one point over stays still", 201, 200, 5, 0},
        {"resting before the first slide", 240, 200, 1.1, 0},
        {"half way", 240, 200, 1.2 + slide / 2, -20},
        {"at the end", 240, 200, 1.2 + slide, -40},
        {"resting at the end", 240, 200, 1.2 + slide + 1.1, -40},
        {"half way back", 240, 200, 2.4 + slide * 1.5, -20},
        {"home again", 240, 200, 2.4 + slide * 2, 0},
        {"the next round", 240, 200, 2 * (1.2 + slide) + 1.2 + slide / 4, -10},
        {"forever", 240, 200, 1000 * 2 * (1.2 + slide) + 1.2 + slide, -40},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh marquee for each row, asked just once, so the offset must follow from the time
        // alone and not from steps added up. That is why a thousand rounds bring no drift.
        MarqueeText marquee(26);
        // The start is at 100 and not 0, so a marquee that ignored its starting time would fail.
        // With 240 in 200 points the overflow is 40.
        marquee.measure("title", row.textWidth, row.containerWidth, 100);
        EXPECT_NEAR(marquee.offset(100 + row.at), row.offset, 1e-6);
    }
}

TEST(MarqueeText, ANewTextOrWidthRestartsFromTheLeadingEdge)
{
    MarqueeText marquee(26);
    marquee.measure("a long title", 240, 200, 0);
    // Of the 2 s, 1.2 are rest, which leaves 0.8 s of movement at 26 points a second: 20.8 points.
    ASSERT_NEAR(marquee.offset(2), -(0.8 * 26), 1e-6);
    // Measuring again with the same text and widths must not restart the motion, otherwise
    // repeated measuring would hold the title at its start.
    marquee.measure("a long title", 240, 200, 2);
    EXPECT_NEAR(marquee.offset(2), -(0.8 * 26), 1e-6) << "the same measures keep the motion";
    // The widths are unchanged, so the text alone causes the restart. At 2.5 only half a second of
    // the new rest has passed.
    marquee.measure("another long title", 240, 200, 2);
    EXPECT_EQ(marquee.offset(2.5), 0) << "a new text rests first";
    marquee.measure("another long title", 240, 220, 10);
    EXPECT_EQ(marquee.offset(10.5), 0) << "a new width rests first";
    // 240 points of text fit in 260, so scrolling stops altogether and the offset is 0 at a time
    // when the old motion would long have left its rest.
    marquee.measure("another long title", 240, 260, 20);
    EXPECT_FALSE(marquee.scrolls()) << "wide enough now";
    EXPECT_EQ(marquee.offset(30), 0);
}

TEST(SourceIcon, FindsInstalledAppsOnceAndAsksForMissingOnesOnce)
{
    auto workspace = std::make_shared<test::FakeWorkspace>();
    workspace->known = {"com.spotify.client"};
    workspace->icon = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, 4, 4);
    SourceIcon icons(workspace);

    // Neither question may reach the workspace, which the count of 0 below confirms.
    EXPECT_FALSE(icons.image(std::nullopt));
    EXPECT_FALSE(icons.image(MediaSource::system("", "Player"))) << "no identifier";
    EXPECT_EQ(workspace->pathQuestions, 0);

    EXPECT_EQ(icons.image(MediaSource::spotify()), workspace->icon);
    // The icon is loaded from the path that the workspace gave for the identifier, so a lookup has
    // two stages: path first, then icon.
    EXPECT_EQ(workspace->iconPaths, std::vector<std::string>{"/apps/com.spotify.client"});
    EXPECT_EQ(icons.image(MediaSource::spotify()), workspace->icon);
    EXPECT_EQ(workspace->pathQuestions, 1) << "kept";

    // A miss is remembered as well. The browser tab is another source with the same identifier, so
    // the count goes from 1 to 2 and not to 3: what is remembered goes by identifier.
    EXPECT_FALSE(icons.image(MediaSource::appleMusic())) << "com.apple.Music is not installed";
    EXPECT_FALSE(icons.image(MediaSource::browserTab("com.apple.Music", "Music in a tab")));
    EXPECT_EQ(workspace->pathQuestions, 2) << "the same missing identifier is asked for once";
    // Still only the Spotify icon: without a path no icon is loaded.
    EXPECT_EQ(workspace->iconPaths.size(), 1u);
}

// Gives each test a cairo context to lay the pane out with. The surface can be tiny because the
// tests never look at its pixels; the pane's size is passed separately.
class PaneLayout : public ::testing::Test {
protected:
    // The context is created from the surface, so the surface member must be declared first.
    PaneLayout() : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10)), cr_(cairo_create(surface_)) {}
    ~PaneLayout() override
    {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }

    // An input in which the player reports everything optional. The app icon is left out, so tests
    // that want the app button add one themselves.
    static NowPlayingView::Input everything()
    {
        NowPlayingView::Input in;
        NowPlayingSnapshot& s = in.snapshot;
        s.source = MediaSource::spotify();
        s.trackID = "t";
        s.title = "Song";
        s.artist = "Band";
        s.isPlaying = true;
        s.duration = 200;
        s.elapsed = 50;
        s.volume = 0.4;
        s.shuffle = true;
        s.repeatMode = RepeatMode::one;
        in.controllable = true;
        // The level stands in two places: the snapshot's decides whether there is a volume control
        // at all, and this one is the level to show.
        in.volume = 0.4;
        return in;
    }

    NowPlayingView::Layout layout(const NowPlayingView::Input& in, double width = 376)
    {
        return NowPlayingView::layout(cr_, {0, 0, width, 102}, in);
    }

    // Reduces a layout to its targets in their stored order, so one comparison finds a missing,
    // extra or misplaced control.
    static std::vector<Target> targets(const NowPlayingView::Layout& l)
    {
        std::vector<Target> out;
        for (const auto& h : l.hits) out.push_back(h.target);
        return out;
    }

private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

TEST_F(PaneLayout, EverythingAPlayerReportsHasItsPlace)
{
    NowPlayingView::Input in = everything();
    in.appIcon = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, 4, 4);
    const NowPlayingView::Layout l = layout(in);
    ASSERT_TRUE(l.player);
    EXPECT_EQ(targets(l), (std::vector<Target>{Target::artwork, Target::scrubber, Target::shuffle, Target::previous,
                                               Target::playPause, Target::next, Target::repeat, Target::appButton,
                                               Target::mute, Target::volume, Target::settings}));
    // 15 points above and 72 of artwork leave 15 below in the height of 102, so it sits centred.
    EXPECT_EQ(l.artwork, (Rect{0, 15, 72, 72}));
    EXPECT_EQ(l.title.x, 84) << "12 points after the artwork";
    // Frames: mode buttons 22, previous and next 26, play 32, the icon and settings 22, mute 15.
    const std::pair<Target, double> sides[] = {{Target::shuffle, 22}, {Target::previous, 26}, {Target::playPause, 32},
                                               {Target::next, 26},    {Target::repeat, 22},   {Target::appButton, 22},
                                               {Target::mute, 15},    {Target::settings, 22}};
    for (const auto& [target, side] : sides) {
        const NowPlayingView::Hit* h = NowPlayingView::find(l, target);
        // Stops the test here if a control is missing, before the pointer is used.
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->frame.width, side);
        EXPECT_EQ(h->frame.height, side);
    }
    EXPECT_EQ(NowPlayingView::find(l, Target::settings)->frame.maxX(), 376) << "the trailing group ends the row";
    EXPECT_EQ(NowPlayingView::find(l, Target::artwork)->tooltip, "Open Spotify");
    EXPECT_EQ(NowPlayingView::find(l, Target::appButton)->tooltip, "Open Spotify");
    EXPECT_EQ(NowPlayingView::find(l, Target::settings)->tooltip, "Settings");
    EXPECT_EQ(NowPlayingView::find(l, Target::volume)->tooltip, "Volume");
    // The bar is the 9-point drag area across the text column.
    ASSERT_TRUE(l.bar);
    EXPECT_EQ(l.bar->x, 84);
    // The text column starts at 84, which is 72 of artwork plus 12, and reaches the right edge:
    // 292 points at this width.
    EXPECT_EQ(l.bar->width, 376 - 84);
    EXPECT_EQ(l.bar->height, 9);
    // Whatever is under a point is what it presses.
    const NowPlayingView::Hit* play = NowPlayingView::find(l, Target::playPause);
    // Both calls return pointers into the same layout, so equality means the very same entry and
    // not merely an equal one.
    EXPECT_EQ(NowPlayingView::hit(l, {play->frame.midX(), play->frame.midY()}), play);
    EXPECT_EQ(NowPlayingView::hit(l, {l.title.midX(), l.title.midY()}), nullptr) << "the title is no button";
}

TEST_F(PaneLayout, TheWideRowWhenItFitsElseTheCompactOne)
{
    // The widths sit on the boundary: 84 + 352 = 436 just fits the wide row and 435 doesn't.
    // Leaving out the icon saves 34 points there, more than its own 22, because the space beside
    // it goes too.
    struct Row {
        const char* name;
        double width;
        bool icon;
        NowPlayingView::RowMetrics metrics;
    };
    // With every control the wide row needs 84 + 352 points, the compact one 84 + 288; without the app icon
    // 84 + 318 and 84 + 260.
    const Row rows[] = {
        {"roomy", 436, true, NowPlayingView::wide},
        {"a point short", 435, true, NowPlayingView::compact},
        {"the island's pane", 376, true, NowPlayingView::compact},
        {"no icon, roomy", 402, false, NowPlayingView::wide},
        {"no icon, short", 401, false, NowPlayingView::compact},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NowPlayingView::Input in = everything();
        if (row.icon) in.appIcon = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, 4, 4);
        const NowPlayingView::Layout l = layout(in, row.width);
        // The row switches as a whole: slider width, playback spacing and trailing spacing all
        // come from the one set of metrics, as the checks below confirm from the placed frames.
        EXPECT_EQ(l.metrics, row.metrics);
        EXPECT_EQ(l.slider.width, row.metrics.sliderWidth);
        const auto* previous = NowPlayingView::find(l, Target::previous);
        const auto* shuffle = NowPlayingView::find(l, Target::shuffle);
        EXPECT_EQ(previous->frame.x - shuffle->frame.maxX(), row.metrics.playbackSpacing);
        const auto* settings = NowPlayingView::find(l, Target::settings);
        const auto* volume = NowPlayingView::find(l, Target::volume);
        EXPECT_EQ(settings->frame.x - volume->frame.maxX(), row.metrics.trailingSpacing);
    }
}

TEST_F(PaneLayout, WhatTheSnapshotLacksIsLeftOut)
{
    {
        SCOPED_TRACE("a source with an empty title: the empty state");
        NowPlayingView::Input in = everything();
        in.snapshot.title.clear();
        const NowPlayingView::Layout l = layout(in);
        EXPECT_FALSE(l.player);
        // No hits at all, so in the empty state not even the settings button can be pressed.
        EXPECT_TRUE(l.hits.empty());
    }
    {
        SCOPED_TRACE("no duration: no scrubber");
        NowPlayingView::Input in = everything();
        in.snapshot.duration = 0;
        const NowPlayingView::Layout l = layout(in);
        // The bar is optional: it must be tested before use, as a song without a duration has
        // none.
        EXPECT_FALSE(l.bar);
        EXPECT_EQ(NowPlayingView::find(l, Target::scrubber), nullptr);
    }
    {
        SCOPED_TRACE("no shuffle or repeat: no mode buttons");
        NowPlayingView::Input in = everything();
        in.snapshot.shuffle.reset();
        in.snapshot.repeatMode.reset();
        const NowPlayingView::Layout l = layout(in);
        // The app button is missing too, only because this input carries no icon. The remaining
        // targets keep their order.
        EXPECT_EQ(targets(l),
                  (std::vector<Target>{Target::artwork, Target::scrubber, Target::previous, Target::playPause,
                                       Target::next, Target::mute, Target::volume, Target::settings}));
    }
    {
        SCOPED_TRACE("no volume: the visualizer and the app's name");
        NowPlayingView::Input in = everything();
        // The input's own level is still 0.4, so the snapshot alone decides that the volume
        // control goes.
        in.snapshot.volume.reset();
        const NowPlayingView::Layout l = layout(in);
        EXPECT_EQ(l.trailing, Trailing::visualizerAndName);
        EXPECT_EQ(NowPlayingView::find(l, Target::mute), nullptr);
        EXPECT_GT(l.trailingFrame.width, 0);
    }
    {
        SCOPED_TRACE("the system's volume");
        NowPlayingView::Input in = everything();
        // The control itself stays in the layout; the scope changes what it says.
        in.snapshot.volumeScope = VolumeScope::system;
        const NowPlayingView::Layout l = layout(in);
        EXPECT_EQ(NowPlayingView::find(l, Target::volume)->tooltip,
                  "System volume \u2014 this player has none of its own");
    }
}

TEST_F(PaneLayout, WithoutAControllablePlayerTheWayLeadsToThePermission)
{
    NowPlayingView::Input in = everything();
    // The snapshot still reports a volume, yet the enable button takes the trailing place, because
    // control is decided first.
    in.controllable = false;
    const NowPlayingView::Layout l = layout(in);
    EXPECT_EQ(l.trailing, Trailing::enableControls);
    const NowPlayingView::Hit* enable = NowPlayingView::find(l, Target::enableControls);
    ASSERT_NE(enable, nullptr);
    EXPECT_EQ(enable->tooltip, "Corvalune needs the Accessibility permission to control this player");
    EXPECT_EQ(NowPlayingView::find(l, Target::mute), nullptr) << "no volume without control";
    EXPECT_FALSE(NowPlayingView::find(l, Target::shuffle)->enabled);
    EXPECT_FALSE(NowPlayingView::find(l, Target::repeat)->enabled);
    EXPECT_TRUE(NowPlayingView::find(l, Target::playPause)->enabled) << "it leads to the permission";
    // Too little room even for the compact row: the button's text gives way and the settings button stays.
    EXPECT_EQ(l.metrics, NowPlayingView::compact);
    EXPECT_EQ(NowPlayingView::find(l, Target::settings)->frame.maxX(), 376);
    // The button's right edge is fixed by the settings button, and its left edge must keep clear
    // of the transport, so its own width is what gives way.
    EXPECT_EQ(enable->frame.maxX() + NowPlayingView::compact.trailingSpacing,
              NowPlayingView::find(l, Target::settings)->frame.x);
    EXPECT_GE(enable->frame.x, NowPlayingView::find(l, Target::next)->frame.maxX() + NowPlayingView::minimumGap);
    for (const auto& b : l.buttons) {
        if (!b.isModeButton) {
            EXPECT_EQ(b.opacity, 0.3) << b.symbol;
        }
    }
}

} // namespace
} // namespace corvalune::app
