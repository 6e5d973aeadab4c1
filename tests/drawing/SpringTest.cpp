// The springs: one carrying a value to its target, and the pressed look's, with its overshoot and settling,
// and its way back.
#include "Corvalune/drawing/Spring.hpp"
#include "Corvalune/drawing/PressSpring.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvalune::app {
namespace {

TEST(PressSpring, PressOvershootsThenSettles)
{
    PressSpring spring;
    EXPECT_EQ(spring.scale(), 1.0);
    EXPECT_EQ(spring.opacity(), 1.0);
    spring.setPressed(true);
    const double frame = 1.0 / 240;
    double minimum = 1, lowestOpacity = 1, t = 0, settledFrom = -1;
    for (; t < 1.0; t += frame) {
        spring.step(frame);
        minimum = std::min(minimum, spring.scale());
        lowestOpacity = std::min(lowestOpacity, spring.opacity());
        const bool near = std::abs(spring.scale() - 0.86) < 0.01;
        if (!near)
            settledFrom = -1;
        else if (settledFrom < 0)
            settledFrom = t;
    }
    // A damping fraction of 0.6 overshoots by about 9.5 %: 1 − 0.14 × 1.095.
    EXPECT_NEAR(minimum, 0.847, 0.002);
    EXPECT_LT(lowestOpacity, 0.65);
    EXPECT_GE(settledFrom, 0);
    EXPECT_LE(settledFrom, 0.18);
    EXPECT_NEAR(spring.scale(), 0.86, 1e-6);
    EXPECT_NEAR(spring.opacity(), 0.65, 1e-6);

    spring.setPressed(false);
    for (int i = 0; i < 240; ++i) spring.step(frame);
    EXPECT_NEAR(spring.scale(), 1.0, 1e-6);
    EXPECT_NEAR(spring.opacity(), 1.0, 1e-6);
}

TEST(PressSpring, SettleJumps)
{
    PressSpring spring;
    spring.setPressed(true);
    spring.settle();
    EXPECT_EQ(spring.scale(), 0.86);
    EXPECT_EQ(spring.opacity(), 0.65);
    EXPECT_TRUE(spring.isSettled());
}

TEST(Spring, SettlesOnTheTargetAndKeepsItsVelocity)
{
    Spring s(0.42, 0.78);
    s.reset(0);
    s.setTarget(100);
    for (int i = 0; i < 6; ++i) s.step(1.0 / 60);
    const double early = s.value();
    EXPECT_GT(early, 0);
    EXPECT_LT(early, 100);
    s.setTarget(0); // a new target keeps the motion going for a moment
    s.step(1.0 / 120);
    EXPECT_GT(s.value(), early);
    for (int i = 0; i < 120; ++i) s.step(1.0 / 60);
    EXPECT_TRUE(s.isSettled());
    EXPECT_EQ(s.value(), 0);
}

} // namespace
} // namespace corvalune::app
