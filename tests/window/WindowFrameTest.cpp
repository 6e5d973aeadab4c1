// The saved window frame: what reads as a frame, and where a saved frame puts the window.
#include "Corvalune/window/WindowFrame.hpp"

#include <gtest/gtest.h>

namespace corvalune::app {
namespace {

TEST(WindowFrame, Parse)
{
    struct Row {
        const char* text;
        std::optional<FrameRect> expected;
    };
    const Row rows[] = {
        {"100 80 900 700", FrameRect{100, 80, 900, 700}},
        {"  -20 0 800 600 ", FrameRect{-20, 0, 800, 600}},
        {"0 0 300 200", FrameRect{0, 0, 300, 200}},
        {"nan 1 2 3", std::nullopt},
        {"1 2 3", std::nullopt},
        {"1 2 3 4 5", std::nullopt},
        {"1.5 2 3 4", std::nullopt},
        {"1 2 0 4", std::nullopt},
        {"1 2 -3 4", std::nullopt},
        {"1 2 40000 4", std::nullopt},
        {"99999999999999999999 0 10 10", std::nullopt},
        {"", std::nullopt},
        {"1e3 0 10 10", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(WindowFrame::parse(row.text), row.expected) << row.text;
    EXPECT_EQ(WindowFrame::format(FrameRect{-5, 7, 900, 700}), "-5 7 900 700");
    EXPECT_EQ(WindowFrame::key(), "NSWindow Frame CorvaluneAppWindow");
}

TEST(WindowFrame, Restore)
{
    const std::vector<FrameRect> screen{{0, 0, 1512, 982}};
    struct Row {
        FrameRect saved;
        std::optional<FrameRect> expected;
    };
    const Row rows[] = {
        {{100, 80, 900, 700}, FrameRect{100, 80, 900, 700}},
        {{0, 0, 300, 200}, FrameRect{0, 0, 760, 540}}, // grown to the minimum
        {{5000, 5000, 900, 700}, std::nullopt}, // on no screen: centred
        {{1400, 900, 900, 700}, FrameRect{612, 282, 900, 700}}, // pulled back onto the screen
        {{-100, 0, 4000, 3000}, FrameRect{0, 0, 1512, 982}}, // shrunk to the work area
    };
    for (const auto& row : rows) EXPECT_EQ(WindowFrame::restore(row.saved, screen), row.expected);
    EXPECT_EQ(WindowFrame::restore({10, 10, 800, 600}, {}), std::nullopt);
    // The second screen holds it.
    EXPECT_EQ(WindowFrame::restore({2000, 100, 800, 600}, {{0, 0, 1512, 982}, {1512, 0, 1920, 1080}}),
              (FrameRect{2000, 100, 800, 600}));
}

} // namespace
} // namespace corvalune::app
