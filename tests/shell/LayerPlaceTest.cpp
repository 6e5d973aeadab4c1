// A layer surface's place as its pointer events have it: a new place counts once the compositor configures
// the size asked with it, and a leave during a change is the change's doing only where the surface, moved
// but still at its old size, no longer covers the resting pointer. The figures are sway's at scale 2: the
// closed island at x 334 (292 × 38), the open one at x 79 (802 × 459), the pointer resting at x 481.

#include "Corvalune/shell/LayerPlace.hpp"

#include <gtest/gtest.h>

namespace corvalune::app::test {
namespace {

constexpr LayerPlace::Box closedIsland{334, 0, 292, 38};
constexpr LayerPlace::Box openIsland{79, 0, 802, 459};

TEST(LayerPlace, APlaceCountsOnceItsSizeIsConfigured)
{
    LayerPlace place;
    place.asked(closedIsland);
    EXPECT_EQ(place.applied().x, 334) << "the first place has nothing before it";

    place.asked(openIsland);
    EXPECT_EQ(place.applied().x, 334) << "events until the configure are relative to the old place";
    place.configured(500, 500);
    EXPECT_EQ(place.applied().x, 334) << "a size never asked for moves nothing";
    place.configured(802, 459);
    EXPECT_EQ(place.applied().x, 79);
    EXPECT_EQ(place.applied().width, 802);

    // The same size elsewhere (another output) has no configure to wait for.
    place.asked({1999, 0, 802, 459});
    EXPECT_EQ(place.applied().x, 1999);
}

TEST(LayerPlace, OfSeveralChangesInFlightTheConfiguredOneCountsAndThoseBeforeItAreDone)
{
    LayerPlace place;
    place.asked(closedIsland);
    place.asked({74, 0, 812, 467});
    place.asked(openIsland);
    place.asked({75, 0, 810, 466});
    place.configured(802, 459);
    EXPECT_EQ(place.applied().x, 79);
    place.configured(812, 467);
    EXPECT_EQ(place.applied().x, 79) << "a change asked before the configured one is over";
    place.configured(810, 466);
    EXPECT_EQ(place.applied().x, 75);
}

TEST(LayerPlace, ALeaveIsTheChangesDoingOnlyWhereTheMovedSurfaceAtItsOldSizeMissesThePointer)
{
    struct Case {
        const char* what;
        bool configuredYet;
        LayerPlace::Box from;
        LayerPlace::Box to;
        double x;
        double y;
        bool uncovers;
    };
    const Case cases[] = {
        {"growing: moved left at its old size it misses the pointer", false, closedIsland, openIsland, 481, 6, true},
        {"the same once the new size is configured", true, closedIsland, openIsland, 481, 6, true},
        {"a small regrowth covers the pointer throughout: the pointer left",
         true,
         openIsland,
         {75, 0, 810, 466},
         480,
         5,
         false},
        {"shrinking away from the pointer: it is no longer over the surface", true, openIsland, closedIsland, 200, 300,
         false},
        {"shrinking under the pointer: covered throughout", true, openIsland, closedIsland, 480, 5, false},
        {"a pointer the grown surface misses left on its own", false, closedIsland, openIsland, 900, 6, false},
    };
    for (const Case& c : cases) {
        LayerPlace place;
        place.asked(c.from);
        place.asked(c.to);
        if (c.configuredYet) place.configured(c.to.width, c.to.height);
        EXPECT_EQ(place.changeUncovers(c.x, c.y), c.uncovers) << c.what;
    }
}

} // namespace
} // namespace corvalune::app::test
