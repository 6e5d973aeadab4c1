// What the island reads of the settings stores: every number a settings page shows is the number the
// island uses, also for stored values outside the page's controls.
#include "Corvalune/app/NotchIsland.hpp"
#include "Corvalune/terminal/TerminalPreferences.hpp"
#include "Corvalune/window/AppearanceSettings.hpp"
#include "Corvalune/window/GeneralSettings.hpp"

#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>

namespace corvalune::app {
namespace {

using nlohmann::json;

// Cuts the fraction off instead of rounding, so 18.9 would read "18 pt". The cast needs a value
// that fits a long long, so a raw stored 1e300 must be limited before it gets here.
std::string points(double value) { return std::to_string(static_cast<long long>(std::trunc(value))) + " pt"; }

// Writes each stored value to a settings file of its own, loads it through
// NotchIsland::settingsFrom, and checks both the number the island gets and the label the page
// gives for the same stored value.
TEST(IslandSettings, TheIslandUsesWhatTheSettingsPagesShow)
{
    struct Case {
        const char* key;
        // The raw value as written to the file, whole or fractional, possibly far outside the
        // allowed range.
        json stored;
        // The number the island must end up with once the limits are applied.
        double inForce;
        std::function<double(const IslandSettings&)> read;
        // Takes the raw stored value and must apply the limits itself, as the page does.
        std::function<std::string(double)> pageLabel;
        // Takes the value the island read, already limited, and only formats it.
        std::function<std::string(double)> labelOf;
    };
    // The returned lambda holds its own copy of the rule, since the parameter is gone by the time
    // a case calls it.
    auto pointsOf = [](SliderRule rule) { return [rule](double v) { return rule.pointsLabel(v); }; };
    const SliderRule delay = GeneralSettings::openDelayRule();
    // The Appearance page's labels of the simulated notch's size.
    auto simulatedWidth = [](double v) { return points(AppearanceSettings::simulatedWidthInForce(v)); };
    // A stored 10 becomes 20 in force and reads "20 pt".
    auto simulatedHeight = [](double v) { return points(AppearanceSettings::simulatedHeightInForce(v)); };
    // The rows cover both ends and the inside of the ranges: width 5000 comes down to 400, 50 goes
    // up to 80, and 123 passes unchanged.
    const Case cases[] = {
        {"simulatedNotchHeight", 400, 48, [](const IslandSettings& s) { return s.simulatedNotchHeight; },
         simulatedHeight, points},
        // Below the sliders' ranges a stored size holds down to the smallest notch drawn (80 × 20).
        {"simulatedNotchHeight", 21, 21, [](const IslandSettings& s) { return s.simulatedNotchHeight; },
         simulatedHeight, points},
        {"simulatedNotchHeight", 10, 20, [](const IslandSettings& s) { return s.simulatedNotchHeight; },
         simulatedHeight, points},
        {"simulatedNotchHeight", 18.7, 20, [](const IslandSettings& s) { return s.simulatedNotchHeight; },
         simulatedHeight, points},
        {"simulatedNotchWidth", 90, 90, [](const IslandSettings& s) { return s.simulatedNotchWidth; }, simulatedWidth,
         points},
        {"simulatedNotchWidth", 50, 80, [](const IslandSettings& s) { return s.simulatedNotchWidth; }, simulatedWidth,
         points},
        {"simulatedNotchWidth", 123, 123, [](const IslandSettings& s) { return s.simulatedNotchWidth; }, simulatedWidth,
         points},
        {"simulatedNotchWidth", 5000, 400, [](const IslandSettings& s) { return s.simulatedNotchWidth; },
         simulatedWidth, points},
        {"panelCornerRadius", 1e300, 28, [](const IslandSettings& s) { return s.panelCornerRadius; },
         pointsOf(AppearanceSettings::cornerRadiusRule()), points},
        {"panelCornerRadius", -3, 8, [](const IslandSettings& s) { return s.panelCornerRadius; },
         pointsOf(AppearanceSettings::cornerRadiusRule()), points},
        {"hoverOpenDelay", 30, 1, [](const IslandSettings& s) { return s.hoverOpenDelay; },
         [delay](double v) { return delay.secondsLabel(v); }, [delay](double v) { return delay.secondsLabel(v); }},
        {"hoverOpenDelay", -1, 0, [](const IslandSettings& s) { return s.hoverOpenDelay; },
         [delay](double v) { return delay.secondsLabel(v); }, [delay](double v) { return delay.secondsLabel(v); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.stored.dump());
        corvalune::test::TempFolder folder;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before UserDefaults opens it.
        std::ofstream(folder / "settings.json") << json{{c.key, c.stored}}.dump();
        UserDefaults defaults(folder / "settings.json");
        NotificationCenter center;
        Preferences preferences(defaults, center);
        TerminalPreferences terminal(defaults, center);
        const IslandSettings settings = NotchIsland::settingsFrom(preferences, terminal);
        EXPECT_EQ(c.read(settings), c.inForce);
        // For a hover delay of 30, the page's label of 30 must equal the label of the 1 the island
        // uses.
        EXPECT_EQ(c.pageLabel(c.stored.get<double>()), c.labelOf(c.read(settings)));
    }
}

} // namespace
} // namespace corvalune::app
