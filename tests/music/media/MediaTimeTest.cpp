// Media clock texts: rounding at minute and hour edges, and values that must never print a number.
#include "Corvalune/music/media/MediaTime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvalune::app {
namespace {

TEST(MediaTime, Table)
{
    struct Row {
        double seconds;
        const char* text;
    };
    const Row rows[] = {
        {0, "0:00"},
        {-0.0, "0:00"},
        {0.49, "0:00"},
        {0.5, "0:01"},
        {59.5, "1:00"},
        {75, "1:15"},
        {600, "10:00"},
        {3599.4, "59:59"},
        {3599.5, "1:00:00"},
        {3600, "1:00:00"},
        {3725, "1:02:05"},
        {36000 * 10 + 61, "100:01:01"},
        {-1, "--:--"},
        {-0.4, "--:--"},
        {std::nan(""), "--:--"},
        {std::numeric_limits<double>::infinity(), "--:--"},
        {-std::numeric_limits<double>::infinity(), "--:--"},
        {1e300, "--:--"},
        {9.3e18, "--:--"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(mediaTimeString(row.seconds), row.text);
    }
}

} // namespace
} // namespace corvalune::app
