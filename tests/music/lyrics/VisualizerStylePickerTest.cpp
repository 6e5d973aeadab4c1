// The visualizer style picker under Xvfb: its tiles, the chosen one, and choosing.
#include "Corvalune/music/lyrics/VisualizerStylePicker.hpp"
#include "Corvalune/music/lyrics/VisualizerStyles.hpp"

#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

namespace corvalune::app {
namespace {

// Runs the picker on real preferences backed by a temporary settings file. Each picker is built on
// the preference itself, so a pressed tile writes the setting and a setting changed elsewhere
// moves the active tile. The tests check that the tiles, the preference and the stored text agree.
// Fixture members are declared in the order they depend on each other.
class VisualizerStylePickerTest : public testing::Test {
protected:
    test::TempFolder folder{"corvalune-picker"};
    UserDefaults defaults{folder / "settings.json"};
    NotificationCenter center;
    Preferences preferences{defaults, center};
};

TEST_F(VisualizerStylePickerTest, EightTilesInOrderOneChosen)
{
    // Set before the picker exists, so this tests the tile chosen at construction.
    preferences.visualizerStyle = VisualizerStyle::retro;
    VisualizerStylePicker picker(preferences.visualizerStyle, {1, 0.2, 0.4, 1});
    ASSERT_EQ(picker.tiles().size(), 8u);
    const char* titles[] = {"Bars", "Mirror", "Wave", "Pulse", "Bounce", "Retro", "Note", "Headphones"};
    int chosen = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(picker.tiles()[i]->get_accessible()->get_name(), titles[i]);
        // Tile i stands for VisualizerStyles::all[i]; titles, tiles and styles must keep the same
        // order.
        const bool isChosen = VisualizerStyles::all[i] == VisualizerStyle::retro;
        EXPECT_EQ(picker.tiles()[i]->get_active(), isChosen) << titles[i];
        EXPECT_EQ(picker.borderWidth(VisualizerStyles::all[i]), isChosen ? 2 : 1) << titles[i];
        chosen += picker.tiles()[i]->get_active();
    }
    EXPECT_EQ(chosen, 1);
    // Four columns: the fifth tile starts the second row.
    int left = -1;
    int top = -1;
    // The property list must end with nullptr. Starting both values at -1 keeps an unread result
    // from passing as column 0. Index 4 in four columns gives column 4 % 4 = 0 and row 4 / 4 = 1.
    gtk_container_child_get(GTK_CONTAINER(picker.gobj()), GTK_WIDGET(picker.tiles()[4]->gobj()), "left-attach", &left,
                            "top-attach", &top, nullptr);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 1);
}

TEST_F(VisualizerStylePickerTest, ChoosingATileWritesTheSetting)
{
    VisualizerStylePicker picker(preferences.visualizerStyle, {1, 1, 1, 1});
    EXPECT_FALSE(defaults.hasStoredValue("visualizerStyle")); // showing writes nothing
    picker.tiles()[2]->clicked();
    EXPECT_EQ(preferences.visualizerStyle.get(), VisualizerStyle::wave);
    // The file holds the style's name as text, so renaming it would orphan saved settings.
    EXPECT_EQ(defaults.stringForKey("visualizerStyle"), "wave");
    EXPECT_TRUE(picker.tiles()[2]->get_active());
    EXPECT_FALSE(picker.tiles()[0]->get_active());

    // Pressing the chosen tile again keeps it chosen.
    picker.tiles()[2]->clicked();
    // A plain toggle would switch off on its second press, leaving no tile chosen.
    EXPECT_TRUE(picker.tiles()[2]->get_active());
    EXPECT_EQ(preferences.visualizerStyle.get(), VisualizerStyle::wave);

    // A change made elsewhere moves the choice.
    preferences.visualizerStyle = VisualizerStyle::note;
    EXPECT_TRUE(picker.tiles()[6]->get_active());
    EXPECT_FALSE(picker.tiles()[2]->get_active());
}

} // namespace
} // namespace corvalune::app
