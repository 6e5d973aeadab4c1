// The onboarding footer and moves for the whole flow, the what's-new flow and short or odd lists.
#include "Corvalune/window/OnboardingModel.hpp"

#include <gtest/gtest.h>

namespace corvalune::app {
namespace {

using S = OnboardingStep;
using Steps = std::vector<OnboardingStep>;
using A = OnboardingModel::Action;

TEST(OnboardingModel, FooterTable)
{
    // `only` goes to the model's constructor, and `moves` is how many single steps forward are
    // taken before the footer is read.
    struct Row {
        std::optional<Steps> only;
        int moves;
        S::Value step;
        const char *left, *right;
        A leftAction, rightAction;
        int count, index;
    };
    // The left button finishes on the first step and goes back on later ones; the right one goes
    // forward until the last step, where it finishes. A one-step list is both first and last, so
    // both buttons finish. The titles also tell the whole flow from a given list.
    const Row rows[] = {
        {std::nullopt, 0, S::welcome, "Skip setup", "Continue", A::finish, A::forward, 3, 0},
        {std::nullopt, 1, S::terminal, "Back", "Continue", A::back, A::forward, 3, 1},
        {std::nullopt, 2, S::phone, "Back", "Start using Corvalune Terminal", A::back, A::finish, 3, 2},
        {Steps{S::terminal, S::phone}, 0, S::terminal, "Not now", "Continue", A::finish, A::forward, 2, 0},
        {Steps{S::terminal, S::phone}, 1, S::phone, "Back", "Done", A::back, A::finish, 2, 1},
        {Steps{S::phone}, 0, S::phone, "Not now", "Done", A::finish, A::finish, 1, 0},
    };
    for (const auto& row : rows) {
        OnboardingModel model(row.only);
        // A refused move ends the test here, so that the checks below are not made against the
        // wrong step.
        for (int i = 0; i < row.moves; ++i) ASSERT_TRUE(model.move(1));
        SCOPED_TRACE(std::string(row.left) + " / " + row.right);
        EXPECT_EQ(model.step(), row.step);
        EXPECT_EQ(model.leftTitle(), row.left);
        EXPECT_EQ(model.rightTitle(), row.right);
        EXPECT_EQ(model.leftAction(), row.leftAction);
        EXPECT_EQ(model.rightAction(), row.rightAction);
        EXPECT_EQ(model.dotCount(), row.count);
        EXPECT_EQ(model.dotIndex(), row.index);
    }
}

TEST(OnboardingModel, MovesStayInsideTheSteps)
{
    OnboardingModel model(std::nullopt);
    // From index 0 this would lead to -1: the move is refused and the step stays.
    EXPECT_FALSE(model.move(-1));
    EXPECT_EQ(model.step(), S::welcome);
    // A move may cover several steps at once: 0 + 2 = 2, the last index.
    EXPECT_TRUE(model.move(2));
    EXPECT_EQ(model.step(), S::phone);
    EXPECT_FALSE(model.move(1));
    EXPECT_EQ(model.step(), S::phone);
    EXPECT_TRUE(model.isLastStep());
    // 2 - 3 = -1 is refused as a whole, not cut short at the first step: the next single move back
    // lands on terminal, index 1.
    EXPECT_FALSE(model.move(-3));
    EXPECT_TRUE(model.move(-1));
    EXPECT_EQ(model.step(), S::terminal);
}

TEST(OnboardingModel, OnlyStartsAtItsFirstStep)
{
    // The given order counts, even though the whole flow has terminal before phone.
    OnboardingModel model(Steps{S::phone, S::terminal});
    EXPECT_EQ(model.step(), S::phone);
    EXPECT_EQ(model.steps(), (Steps{S::phone, S::terminal}));
    EXPECT_TRUE(model.move(1));
    EXPECT_EQ(model.step(), S::terminal);
}

// An empty list would leave a welcome step whose buttons lead nowhere: it counts as the whole flow.
TEST(OnboardingModel, EmptyOnlyIsTheWholeFlow)
{
    OnboardingModel model(Steps{});
    EXPECT_FALSE(model.only());
    EXPECT_EQ(model.steps(), (Steps{S::welcome, S::terminal, S::phone}));
    EXPECT_EQ(model.leftTitle(), "Skip setup");
    EXPECT_TRUE(model.move(1));
}

TEST(OnboardingModel, RepeatedStepsAreKeptOnce)
{
    // Four entries become two, each at the place where it first appeared, so a single move already
    // reaches the last step.
    OnboardingModel model(Steps{S::terminal, S::terminal, S::phone, S::terminal});
    EXPECT_EQ(model.steps(), (Steps{S::terminal, S::phone}));
    EXPECT_TRUE(model.move(1));
    EXPECT_TRUE(model.isLastStep());
}

} // namespace
} // namespace corvalune::app
