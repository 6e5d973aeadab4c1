// The illustration's outlines as commands.
#include "Corvalune/window/NotchPaths.hpp"

#include <gtest/gtest.h>

namespace corvalune::app {
namespace {

using Commands = std::vector<std::string>;

TEST(NotchPaths, BottomRoundedRectangle)
{
    // The recorder keeps each path call as text, so the exact order of points is compared as well
    // as the shape.
    PathRecorder path;
    // With radius 16, the right side stops at 50 - 16 = 34 and the curve bends around (100,50) to
    // end at 100 - 16 = 84. The top corners stay square.
    NotchPaths::bottomRoundedRectangle(path, 0, 0, 100, 50, 16);
    EXPECT_EQ(path.commands,
              (Commands{"M(0,0)", "L(100,0)", "L(100,34)", "Q(100,50 -> 84,50)", "L(16,50)", "Q(0,50 -> 0,34)", "Z"}));
}

TEST(NotchPaths, UnevenTopCorners)
{
    PathRecorder path;
    // The outline opens and ends at the bottom, y = 14, and only the top corners are cut by 10:
    // 300 - 10 = 290.
    NotchPaths::unevenTopCorners(path, 0, 0, 300, 14, 10);
    EXPECT_EQ(path.commands,
              (Commands{"M(0,14)", "L(0,10)", "Q(0,0 -> 10,0)", "L(290,0)", "Q(300,0 -> 300,10)", "L(300,14)", "Z"}));
}

TEST(NotchPaths, OffsetRectangle)
{
    PathRecorder path;
    // An origin other than zero shows that the points are absolute: right 10 + 20 = 30, bottom 5 +
    // 30 = 35, curve from 35 - 4 = 31.
    NotchPaths::bottomRoundedRectangle(path, 10, 5, 20, 30, 4);
    EXPECT_EQ(path.commands,
              (Commands{"M(10,5)", "L(30,5)", "L(30,31)", "Q(30,35 -> 26,35)", "L(14,35)", "Q(10,35 -> 10,31)", "Z"}));
}

} // namespace
} // namespace corvalune::app
