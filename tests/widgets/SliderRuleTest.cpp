// Slider snapping and value labels, under a locale that writes a decimal comma.
#include "Corvalune/widgets/SliderRule.hpp"

#include "support/GermanLocale.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace corvalune::app {
namespace {

// These tests pin how a slider rule turns a raw number into a stepped value and into label text.
// The three numbers in a rule are its lower bound, upper bound and step. Snapping and labelling
// are checked separately because they round differently, and both must accept NaN and the
// infinities, which the two constants here supply.
const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(SliderRule, Snap)
{
    const SliderRule delay{0, 1, 0.02};
    struct Row {
        SliderRule rule;
        double in, out;
    };
    // 0.23 lies halfway between two steps and goes up to 0.24, while 0.229 is nearer 0.22. Steps
    // count from the lower bound: 192.4 is 18.48 steps of 5 above 100, which gives 100 + 18 * 5 =
    // 190. NaN lands on the lower bound.
    const Row rows[] = {
        {delay, 0.22, 0.22},
        {delay, 0.23, 0.24},
        {delay, 0.229, 0.22},
        {delay, 0.24000000001, 0.24},
        {delay, -1, 0},
        {delay, 7, 1},
        {delay, nan, 0},
        {delay, inf, 1},
        {delay, -inf, 0},
        {SliderRule{100, 400, 5}, 192.4, 190},
        {SliderRule{100, 400, 5}, 192.6, 195},
        {SliderRule{8, 28, 1}, 18.7, 19},
    };
    for (const auto& row : rows) EXPECT_DOUBLE_EQ(row.rule.snap(row.in), row.out) << row.in;
    // Every step of the delay slider reads back as a multiple of 0.02.
    for (int i = 0; i <= 50; ++i) {
        // The added 0.004 is a fifth of a step, so each input must fall back to step i. At i = 50
        // the input 1.004 is also above the range and is held at 1.
        const double v = delay.snap(i * 0.02 + 0.004);
        EXPECT_NEAR(std::round(v / 0.02) * 0.02, v, 1e-9);
    }
}

TEST(SliderRule, Labels)
{
    const SliderRule delay{0, 1, 0.02};
    const SliderRule corner{8, 28, 1};
    struct Row {
        double value;
        const char *seconds, *points;
    };
    // Labels clamp but don't snap: 0.23 stays "0.23s". Points drop the fraction, so 18.7 reads "18
    // pt" where snap() gives 19.
    const Row rows[] = {
        {0.22, "0.22s", "18 pt"}, {0, "0.00s", "8 pt"},      {1, "1.00s", "18 pt"},     {0.23, "0.23s", "18 pt"},
        {18.7, "1.00s", "18 pt"}, {1e300, "1.00s", "28 pt"}, {-1e300, "0.00s", "8 pt"}, {nan, "0.00s", "8 pt"},
        {inf, "1.00s", "28 pt"},  {-inf, "0.00s", "8 pt"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(delay.secondsLabel(row.value), row.seconds) << row.value;
        // 0.22, 0.23 and 1 are below the corner range and would all read "8 pt", so those rows
        // check the points label with 18 instead.
        const double forPoints = row.value == 0.22 || row.value == 1 || row.value == 0.23 ? 18.0 : row.value;
        EXPECT_EQ(corner.pointsLabel(forPoints), row.points) << forPoints;
    }
    EXPECT_EQ((SliderRule{100, 400, 5}).pointsLabel(190), "190 pt");
    EXPECT_EQ((SliderRule{22, 48, 1}).pointsLabel(32.99), "32 pt");
}

TEST(SliderRule, LabelsIgnoreTheLocale)
{
    test::GermanLocale german;
    ASSERT_TRUE(german.active()) << "no German locale (the locales package provides its sources)";
    // This control shows that printf itself writes the comma here, so the dot in the labels below
    // can't come from the locale.
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.2f", 0.22);
    ASSERT_STREQ(printed, "0,22") << "the locale writes a decimal comma";
    EXPECT_EQ((SliderRule{0, 1, 0.02}).secondsLabel(0.22), "0.22s");
    EXPECT_EQ((SliderRule{0, 1, 0.02}).secondsLabel(0.5), "0.50s");
}

} // namespace
} // namespace corvalune::app
