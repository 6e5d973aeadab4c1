// The saved window frame: what reads as a frame, where a saved frame puts the window, and the key it is
// kept under.
#include "Corvalune/window/WindowFrame.hpp"
#include "support/FileText.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

// A settings file written by an earlier version keeps the frame under "NSWindow Frame CorvaluneAppWindow":
// it is read from there once and moved to "appWindowFrame"; the user's other settings stay as they were.
TEST(WindowFrame, EarlierKeyIsReadOnceAndMoved)
{
    struct Row {
        const char* file;
        std::optional<std::string> expected;
        // The file's object after the read; none when the read must leave the file's bytes alone.
        std::optional<nlohmann::json> after;
    };
    const Row rows[] = {
        {R"({"hasCompletedFirstRun": true, "NSWindow Frame CorvaluneAppWindow": "100 80 900 700"})", "100 80 900 700",
         nlohmann::json{{"hasCompletedFirstRun", true}, {"appWindowFrame", "100 80 900 700"}}},
        // Both keys (an earlier version ran after the move): the plain key wins, the other goes.
        {R"({"NSWindow Frame CorvaluneAppWindow": "1 2 800 600", "appWindowFrame": "100 80 900 700"})",
         "100 80 900 700", nlohmann::json{{"appWindowFrame", "100 80 900 700"}}},
        // Something that is no frame's text under the earlier key is dropped, not moved.
        {R"({"NSWindow Frame CorvaluneAppWindow": 5, "openOnHover": false})", std::nullopt,
         nlohmann::json{{"openOnHover", false}}},
        {R"({"appWindowFrame": "100 80 900 700"})", "100 80 900 700", std::nullopt},
        {R"({"openOnHover": false})", std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        test::TempFolder folder;
        const auto file = folder / "settings.json";
        test::put(file, row.file);
        {
            UserDefaults defaults(file);
            EXPECT_EQ(WindowFrame::stored(defaults), row.expected);
        }
        if (!row.after) {
            EXPECT_EQ(test::textOf(file), row.file);
            continue;
        }
        EXPECT_EQ(nlohmann::json::parse(test::textOf(file)), *row.after);
        // The next run reads the plain key and writes nothing.
        const auto moved = test::textOf(file);
        UserDefaults again(file);
        EXPECT_EQ(WindowFrame::stored(again), row.expected);
        EXPECT_EQ(test::textOf(file), moved);
    }
}

} // namespace
} // namespace corvalune::app
