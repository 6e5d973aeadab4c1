// The lyrics settings page, built on its own under Xvfb.
#include "Corvalune/music/lyrics/LyricsSettings.hpp"
#include "Corvalune/music/lyrics/ArtworkCache.hpp"

#include "LocalHttpsServer.hpp"
#include "support/MainLoop.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>
#include <gtkmm/main.h>

#include <fstream>

namespace corvalune::app {
namespace {

// Builds the settings page on real preferences, a lyrics repository and an artwork cache kept in a
// temporary folder, then checks that widgets and stored settings follow each other. GTK is
// initialised once, before the tests, since widgets need a display. The repository's service
// address is a loopback port where nothing answers, so a lookup can succeed only from a cache.
// Tests get their page from makePage(), whose callback counts artwork clears as well as doing
// them.
class GtkEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        // gtk_init_check reports a missing display instead of ending the process, and a fatal
        // failure here keeps GoogleTest from running the tests. The gtkmm call after it is needed
        // because GTK is started through its C function, with no Gtk::Main object to set up the
        // C++ wrappers.
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
        Gtk::Main::init_gtkmm_internals();
    }
};
// GoogleTest takes ownership of the environment and deletes it; the variable exists so that
// registration happens before main runs.
auto* const gtkEnvironment = testing::AddGlobalTestEnvironment(new GtkEnvironment);

TEST(LyricsSettingsCaption, Table)
{
    // A positive offset reads as earlier, a negative one as later. The caption goes by the value
    // rounded to tenths, so 0.04 and -0.04 both count as zero and get neither a number nor a
    // direction.
    const std::pair<double, const char*> cases[] = {
        {0, "In step with the player"},
        {0.04, "In step with the player"},
        {-0.04, "In step with the player"},
        {0.1, "0.1s earlier"},
        {0.3, "0.3s earlier"},
        {-0.5, "0.5s later"},
        {2, "2.0s earlier"},
        {-2, "2.0s later"},
    };
    for (const auto& [offset, caption] : cases) EXPECT_EQ(LyricsSettings::offsetCaption(offset), caption) << offset;
    EXPECT_NE(
        LyricsSettings::serviceFooter().find("Lyrics come from " + LyricsServiceSettings::displayName() + ", which"),
        std::string::npos);
}

class LyricsSettingsTest : public testing::Test {
protected:
    test::TempFolder folder{"corvalune-lyrics-settings"};
    UserDefaults defaults{folder / "settings.json"};
    NotificationCenter center;
    // Built from defaults and center, so it has to stay declared after both.
    Preferences preferences{defaults, center};
    std::shared_ptr<LyricsRepository> repository = LyricsRepository::create(
        folder / "Lyrics", LyricsServiceSettings{"https://127.0.0.1:" + std::to_string(test::closedLoopbackPort())});
    std::shared_ptr<ArtworkCache> artwork = ArtworkCache::create(folder / "Artwork");
    int artworkClears = 0;

    std::unique_ptr<LyricsSettings> makePage()
    {
        // The callback captures the fixture, so a page must not outlive its test.
        return std::make_unique<LyricsSettings>(preferences, repository, [this] {
            ++artworkClears;
            artwork->clear();
        });
    }
};

TEST_F(LyricsSettingsTest, ShowingThePageWritesNothing)
{
    preferences.lyricsOffset = 0.04; // only possible through a stored value
    // With the key gone the switch shows the default, on, and any write made while building the
    // page would bring the key back.
    defaults.removeObject("enableLyrics");
    auto page = makePage();
    EXPECT_TRUE(page->showLyricsSwitch().get_active());
    EXPECT_EQ(page->offsetCaptionLabel().get_text(), "In step with the player");
    EXPECT_FALSE(defaults.hasStoredValue("enableLyrics"));
    // A tenths value written back by the slider would have replaced 0.04.
    EXPECT_DOUBLE_EQ(preferences.lyricsOffset.get(), 0.04);
}

TEST_F(LyricsSettingsTest, WithLyricsOffTheRestKeepsItsValuesButIsDisabled)
{
    preferences.autoShowLyrics = true;
    preferences.lyricsOffset = 0.5;
    auto page = makePage();
    EXPECT_TRUE(page->autoShowSwitch().is_sensitive());
    EXPECT_TRUE(page->timingSection().is_sensitive());
    // Changing the switch from code raises the same property change as a press, so the page's own
    // handler does the writing.
    page->showLyricsSwitch().set_active(false); // as the user would
    EXPECT_FALSE(preferences.enableLyrics.get());
    EXPECT_FALSE(page->autoShowSwitch().is_sensitive());
    EXPECT_FALSE(page->timingSection().is_sensitive());
    EXPECT_TRUE(page->autoShowSwitch().get_active());
    EXPECT_DOUBLE_EQ(page->offsetSlider().get_value(), 0.5);
    EXPECT_TRUE(preferences.autoShowLyrics.get());
    EXPECT_DOUBLE_EQ(preferences.lyricsOffset.get(), 0.5);
    preferences.enableLyrics = true; // from elsewhere
    // The page follows the preference itself, not just its own switch.
    EXPECT_TRUE(page->timingSection().is_sensitive());
}

TEST_F(LyricsSettingsTest, TheSliderWritesInTenthsAndCaptionsItself)
{
    auto page = makePage();
    page->offsetSlider().set_value(0.3);
    EXPECT_DOUBLE_EQ(preferences.lyricsOffset.get(), 0.3);
    EXPECT_EQ(page->offsetCaptionLabel().get_text(), "0.3s earlier");
    page->offsetSlider().set_value(-0.5);
    EXPECT_EQ(page->offsetCaptionLabel().get_text(), "0.5s later");
    page->offsetSlider().set_value(7); // held to the range by the slider
    EXPECT_DOUBLE_EQ(preferences.lyricsOffset.get(), 2);
    EXPECT_EQ(page->offsetCaptionLabel().get_text(), "2.0s earlier");
}

TEST_F(LyricsSettingsTest, ClearEmptiesBothCachesOnce)
{
    // A cached answer, read once so it is in the repository's memory as well.
    const LyricsQuery query{"Song", "Band", "", 0, ""};
    // ofstream creates no folders, so the Lyrics folder must exist by now. The temporary stream
    // closes at the end of the statement, which leaves the file complete before the lookup reads
    // it.
    std::ofstream(folder / "Lyrics" / (query.cacheKey() + ".json"))
        << R"({"storedAt":0,"plain":["la"],"instrumental":false,"missing":false})";
    bool found = false;
    repository->lyrics(query, [&](LyricsOutcome o) { found = o.isFound(); });
    // No main loop has run since the call, so a cached answer has to arrive before lyrics()
    // returns.
    ASSERT_TRUE(found);
    std::ofstream(folder / "Artwork" / "0123") << "x";

    auto page = makePage();
    EXPECT_EQ(page->clearButton().get_label(), "Clear");
    page->clearButton().clicked();
    EXPECT_EQ(page->clearButton().get_label(), "Cleared");
    EXPECT_FALSE(page->clearButton().is_sensitive());
    EXPECT_TRUE(page->cleared());
    // The button is already insensitive, but this click comes from code; the artwork count must
    // still stay at 1.
    page->clearButton().clicked();
    EXPECT_EQ(artworkClears, 1);

    // Both caches have to finish their file work before the folders are looked at. Only the
    // contents go; the folders themselves remain.
    repository->waitForFileWork();
    artwork->waitForFileWork();
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Lyrics"));
    EXPECT_TRUE(std::filesystem::is_empty(folder / "Lyrics"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Artwork"));
    EXPECT_TRUE(std::filesystem::is_empty(folder / "Artwork"));

    // The app's own repository forgot the answer too: the next lookup goes to the (unreachable) service.
    int calls = 0;
    LyricsOutcome outcome;
    repository->lyrics(query, [&](LyricsOutcome o) {
        ++calls;
        outcome = std::move(o);
    });
    // This answer comes later, through the main loop, which has to be run until the callback has
    // fired.
    ASSERT_TRUE(test::spinUntil([&] { return calls > 0; }, std::chrono::seconds(30)));
    EXPECT_TRUE(outcome.isFailed());

    // The cleared state belongs to one page, so a new page offers the button again.
    EXPECT_EQ(makePage()->clearButton().get_label(), "Clear");
}

} // namespace
} // namespace corvalune::app
