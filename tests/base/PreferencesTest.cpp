// The settings store: registered defaults, exact-match enum fallbacks, no writes while loading, one write
// and one announcement per assignment, and other writers' keys kept.
#include "Corvalune/base/Preferences.hpp"

#include "SettingsFile.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace corvalune::app {
namespace {

using nlohmann::json;
using test::readJson;

// Runs the preferences against a real JSON file in a temporary folder and compares three things:
// the values in memory, the text on disk and the announcements sent. A test first seeds the file
// if it needs stored values, then builds a UserDefaults over it and a Preferences over that store
// and the fixture's center. Seeding has to come first because the store reads the file when it is
// constructed. Assignments then travel the other way, from a property through the store to the
// file and on to the observers. The port check at the end needs none of this and stands alone.
class PreferencesTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return folder / "settings.json"; }
    // The temporary stream closes at the end of the statement, so the whole text is on disk before
    // a store opens the file.
    void seed(const json& values) { std::ofstream(file()) << values.dump(); }
    // The returned number is a copy taken at once; later announcements show only in posts. An
    // observer has to be registered before the action it is meant to count.
    int countPosts(NotificationCenter& center)
    {
        connection = center.observe(Preferences::didChangeNotification, [this] { ++posts; });
        return posts;
    }

    // Members are destroyed in reverse order, so the folder outlasts the center and the
    // connection. Stores and preferences are locals of the tests and are gone before any of these.
    corvalune::test::TempFolder folder;
    NotificationCenter center;
    sigc::connection connection;
    int posts = 0;
};

TEST_F(PreferencesTest, FreshStoreHoldsEveryRegisteredDefault)
{
    UserDefaults store(file());
    Preferences p(store, center);
    EXPECT_EQ(p.openOnHover.get(), true);
    EXPECT_EQ(p.hoverOpenDelay.get(), 0.22);
    EXPECT_EQ(p.hapticFeedback.get(), true);
    EXPECT_EQ(p.showClosedActivity.get(), true);
    EXPECT_EQ(p.visualizerStyle.get(), VisualizerStyle::bars);
    EXPECT_EQ(p.showSongChangePeek.get(), true);
    EXPECT_EQ(p.showChargingPeek.get(), true);
    EXPECT_EQ(p.batteryBorderMode.get(), BatteryBorderMode::pluggedIn);
    EXPECT_EQ(p.batteryBorderWidth.get(), 2);
    EXPECT_EQ(p.batteryColorHex.get(), "#33DB66");
    EXPECT_EQ(p.simulatedNotchWidth.get(), 190);
    EXPECT_EQ(p.simulatedNotchHeight.get(), 32);
    EXPECT_EQ(p.panelCornerRadius.get(), 18);
    EXPECT_EQ(p.screenMode.get(), Preferences::ScreenMode::builtIn);
    EXPECT_EQ(p.accentMode.get(), AccentMode::artwork);
    EXPECT_EQ(p.customAccentHex.get(), "#FF375F");
    EXPECT_EQ(p.enableAppleMusic.get(), true);
    EXPECT_EQ(p.enableSpotify.get(), true);
    EXPECT_EQ(p.enableSystemPlayer.get(), true);
    EXPECT_EQ(p.enableBrowserScripting.get(), true);
    EXPECT_EQ(p.enableBrowserBridge.get(), true);
    EXPECT_EQ(p.bridgePort.get(), 17872);
    EXPECT_EQ(p.enableMediaKeys.get(), false);
    EXPECT_EQ(p.enableLyrics.get(), true);
    EXPECT_EQ(p.autoShowLyrics.get(), true);
    EXPECT_EQ(p.lyricsOffset.get(), 0);
    // A key that is neither stored nor registered also reads as false, so this line alone does not
    // prove that a default is registered.
    EXPECT_FALSE(store.boolForKey(Preferences::hasCompletedFirstRunKey));
    // Adding or dropping a default changes this count, a reminder to update the list of
    // expectations above as well.
    EXPECT_EQ(Preferences::registeredDefaults().size(), 27u);
    // Registered values are never written.
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(PreferencesTest, LoadTable)
{
    struct Row {
        json stored;
        std::function<bool(const Preferences&)> check;
        const char* what;
    };
    // What a bad value becomes depends on its type. Enum texts must match exactly, including case,
    // or the registered default is used, and a number where text belongs does the same. Booleans
    // and numbers are converted instead: "yes" gives false although openOnHover defaults to true,
    // and "x" gives 0, not the default delay of 0.22. Numbers lose their fraction when an integer
    // is wanted, so 8080.9 becomes 8080. Colour texts and ports are loaded without a check of
    // their meaning.
    const std::vector<Row> rows = {
        {{{"visualizerStyle", "Mirror"}},
         [](auto& p) { return p.visualizerStyle.get() == VisualizerStyle::bars; },
         "Mirror"},
        {{{"visualizerStyle", "laser"}},
         [](auto& p) { return p.visualizerStyle.get() == VisualizerStyle::bars; },
         "laser"},
        {{{"visualizerStyle", "headphones"}},
         [](auto& p) { return p.visualizerStyle.get() == VisualizerStyle::headphones; },
         "headphones"},
        {{{"visualizerStyle", 3}},
         [](auto& p) { return p.visualizerStyle.get() == VisualizerStyle::bars; },
         "style number"},
        {{{"batteryBorderMode", "OFF"}},
         [](auto& p) { return p.batteryBorderMode.get() == BatteryBorderMode::pluggedIn; },
         "OFF"},
        {{{"batteryBorderMode", "off"}},
         [](auto& p) { return p.batteryBorderMode.get() == BatteryBorderMode::off; },
         "off"},
        {{{"batteryBorderMode", "always"}},
         [](auto& p) { return p.batteryBorderMode.get() == BatteryBorderMode::always; },
         "always"},
        {{{"screenMode", "Active"}},
         [](auto& p) { return p.screenMode.get() == Preferences::ScreenMode::builtIn; },
         "Active"},
        {{{"screenMode", "active"}},
         [](auto& p) { return p.screenMode.get() == Preferences::ScreenMode::active; },
         "active"},
        {{{"accentMode", "Custom"}}, [](auto& p) { return p.accentMode.get() == AccentMode::artwork; }, "Custom"},
        {{{"accentMode", "custom"}}, [](auto& p) { return p.accentMode.get() == AccentMode::custom; }, "custom"},
        {{{"customAccentHex", 5}}, [](auto& p) { return p.customAccentHex.get() == "#FF375F"; }, "hex number"},
        {{{"customAccentHex", "zzz"}}, [](auto& p) { return p.customAccentHex.get() == "zzz"; }, "hex unvalidated"},
        {json::object(), [](auto& p) { return p.batteryColorHex.get() == "#33DB66"; }, "battery hex missing"},
        {{{"openOnHover", "yes"}}, [](auto& p) { return p.openOnHover.get() == false; }, "bool text"},
        {{{"openOnHover", 0}}, [](auto& p) { return p.openOnHover.get() == false; }, "bool zero"},
        {{{"hoverOpenDelay", "x"}}, [](auto& p) { return p.hoverOpenDelay.get() == 0; }, "double text"},
        {{{"hoverOpenDelay", 1}}, [](auto& p) { return p.hoverOpenDelay.get() == 1; }, "double int"},
        {{{"bridgePort", true}}, [](auto& p) { return p.bridgePort.get() == 1; }, "port bool"},
        {{{"bridgePort", 8080.9}}, [](auto& p) { return p.bridgePort.get() == 8080; }, "port fraction"},
        {{{"bridgePort", 99999999999}}, [](auto& p) { return p.bridgePort.get() == 99999999999; }, "port unchecked"},
        {{{"lyricsOffset", -0.5}}, [](auto& p) { return p.lyricsOffset.get() == -0.5; }, "offset"},
    };
    for (const auto& row : rows) {
        // The rows differ mostly in their lambdas, which cannot be printed, so the label tells
        // which one failed.
        SCOPED_TRACE(row.what);
        std::filesystem::remove(file());
        seed(row.stored);
        UserDefaults store(file());
        // The observer is in place before Preferences is built, otherwise an announcement made
        // during loading would go unnoticed. posts is not reset between rows because it has to
        // stay 0 throughout.
        countPosts(center);
        Preferences p(store, center);
        EXPECT_TRUE(row.check(p));
        // Loading neither writes nor announces.
        EXPECT_EQ(readJson(file()), row.stored);
        EXPECT_EQ(posts, 0);
    }
}

TEST_F(PreferencesTest, EveryAssignmentWritesAndPostsOnceAfterStoring)
{
    UserDefaults store(file());
    Preferences p(store, center);
    std::vector<json> seenOnDisk;
    // The observer reads the file at the moment of the announcement. That proves the order: if the
    // announcement came before the write, the entry would hold the old contents, or parsing would
    // throw because no file exists yet.
    connection = center.observe(Preferences::didChangeNotification, [&] { seenOnDisk.push_back(readJson(file())); });
    int changes = 0;
    p.openOnHover.changed().connect([&](bool) { ++changes; });

    p.openOnHover = true; // equal to the current value: still written and announced, no published change
    // The size must be asserted before indexing, since an element that is not there may not be
    // read.
    ASSERT_EQ(seenOnDisk.size(), 1u);
    // Only the assigned key is in the file; the other settings keep answering from their defaults
    // without being stored. A braced list of one key and value pair builds a JSON object, not an
    // array.
    EXPECT_EQ(seenOnDisk[0], (json{{"openOnHover", true}}));
    EXPECT_EQ(changes, 0);

    p.openOnHover = false;
    ASSERT_EQ(seenOnDisk.size(), 2u);
    // The second write replaces the key's value instead of adding another entry.
    EXPECT_EQ(seenOnDisk[1], (json{{"openOnHover", false}}));
    // changed() fires only when the value differs, so two assignments gave two announcements but
    // one change.
    EXPECT_EQ(changes, 1);
}

TEST_F(PreferencesTest, StoredForms)
{
    UserDefaults store(file());
    Preferences p(store, center);
    p.hoverOpenDelay = 0.35;
    p.bridgePort = 17873;
    p.screenMode = Preferences::ScreenMode::active;
    p.visualizerStyle = VisualizerStyle::retro;
    p.batteryBorderMode = BatteryBorderMode::always;
    p.accentMode = AccentMode::custom;
    // Text that is no colour is stored as given, matching what loading accepts.
    p.customAccentHex = "zzz";
    json onDisk = readJson(file());
    // The number's kind is checked apart from its value, because the JSON library treats 1 and 1.0
    // as equal. Indexing with a key that is absent yields null here, so a setting that was not
    // written fails the check.
    EXPECT_TRUE(onDisk["hoverOpenDelay"].is_number_float());
    EXPECT_EQ(onDisk["hoverOpenDelay"], 0.35);
    EXPECT_TRUE(onDisk["bridgePort"].is_number_integer());
    EXPECT_EQ(onDisk["bridgePort"], 17873);
    // Enums are stored by name, in the exact spelling that loading requires.
    EXPECT_EQ(onDisk["screenMode"], "active");
    EXPECT_EQ(onDisk["visualizerStyle"], "retro");
    EXPECT_EQ(onDisk["batteryBorderMode"], "always");
    EXPECT_EQ(onDisk["accentMode"], "custom");
    EXPECT_EQ(onDisk["customAccentHex"], "zzz");

    // A second store over the same file loads what the first wrote.
    UserDefaults again(file());
    // With a center of its own the second instance shares nothing with the first except the file,
    // so matching values must have come from disk.
    NotificationCenter other;
    Preferences reloaded(again, other);
    EXPECT_EQ(reloaded.screenMode.get(), Preferences::ScreenMode::active);
    EXPECT_EQ(reloaded.visualizerStyle.get(), VisualizerStyle::retro);
    EXPECT_EQ(reloaded.hoverOpenDelay.get(), 0.35);
}

TEST_F(PreferencesTest, AnotherWritersKeysSurvive)
{
    seed({{"terminal.fontSize", 15}});
    UserDefaults store(file());
    Preferences p(store, center);
    // This writer adds its key after store has loaded the file, so store does not have that key in
    // memory.
    UserDefaults terminalWriter(file());
    terminalWriter.set("terminal.modeHotKey", "off");
    p.openOnHover = false;
    // All three keys can be present only if the write merges into the file's current contents;
    // writing out what store loaded would drop terminal.modeHotKey.
    EXPECT_EQ(readJson(file()),
              (json{{"terminal.fontSize", 15}, {"terminal.modeHotKey", "off"}, {"openOnHover", false}}));
}

TEST(PreferencesPort, UsablePortTable)
{
    // Usable ports run from 1 to 65535. The range has to be tested on the 64-bit value, before
    // narrowing: cut to 16 bits, -1 would turn into 65535 and 99999999999 into 59391, both of
    // which look like real ports.
    const std::pair<std::int64_t, std::optional<std::uint16_t>> rows[] = {
        {17872, 17872},
        {1, 1},
        {65535, 65535},
        {0, std::nullopt},
        {-1, std::nullopt},
        {65536, std::nullopt},
        {99999999999, std::nullopt},
    };
    for (const auto& [port, usable] : rows) EXPECT_EQ(Preferences::usablePort(port), usable) << port;
}

} // namespace
} // namespace corvalune::app
