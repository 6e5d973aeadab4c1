// The page table, the sidebar rule, the step list and the flow rule.
#include "Corvalune/widgets/AppPage.hpp"

#include <gtest/gtest.h>

namespace corvalune::app {
namespace {

using P = AppPage;
using S = OnboardingStep;

// These tests compare the page and onboarding-step values, and the rules that choose among them,
// with tables written out by hand. Two of the tests walk every page and step value, going from raw
// value to object and back. The other rule tests feed an edition and availability flags to the
// sidebar and flow functions and compare the complete ordered result, so a moved entry fails just
// as a lost one does. The tests share no state and can run in any order.
TEST(AppPage, TableInOrder)
{
    struct Row {
        const char *raw, *title, *symbol, *summary, *tint;
    };
    const Row rows[] = {
        {"home", "Home", "house", "Corvalune Terminal at a glance.", "#9E66FF"},
        {"sleepTimer", "Sleep Timer", "moon.zzz", "Pause the music after a while, or when the song ends.", "#5856D6"},
        {"general", "General", "gearshape", "Startup, how the notch opens, and which display it lives on.", "#8E8E93"},
        {"appearance", "Appearance", "paintbrush", "The notch's colour and shape.", "#007AFF"},
        {"battery", "Battery", "battery.100.bolt", "The charge level in the notch, and the border that traces it.",
         "#34C759"},
        {"media", "Media", "music.note", "The players and browsers Corvalune listens to.", "#FF54BF"},
        {"lyrics", "Lyrics", "quote.bubble", "Time-synced lyrics in the open notch.", "#9E66FF"},
        {"terminal", "Terminal", "terminal", "A real terminal in the notch: your shell, your config, Claude Code.",
         "#555555"},
        {"about", "About Corvalune Terminal", "info.circle", "Version, help and privacy.", "#9E66FF"},
    };
    // The loop uses one index for both lists, so a shorter allCases() has to end the test here
    // rather than be read past its end.
    ASSERT_EQ(P::allCases().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const AppPage page = P::allCases()[i];
        SCOPED_TRACE(rows[i].raw);
        EXPECT_EQ(page.rawValue(), rows[i].raw);
        EXPECT_EQ(page.id(), rows[i].raw);
        EXPECT_EQ(page.title(), rows[i].title);
        EXPECT_EQ(page.symbol(), rows[i].symbol);
        EXPECT_EQ(page.summary(), rows[i].summary);
        EXPECT_EQ(hexString(page.tint()), rows[i].tint);
        // ASSERT leaves the test before the next line can dereference an empty optional.
        ASSERT_TRUE(P::fromRaw(rows[i].raw).has_value());
        EXPECT_EQ(*P::fromRaw(rows[i].raw), page);
    }
}

TEST(AppPage, FromRawIsExact)
{
    // Lookup neither folds case nor trims: "Home", "home " and "about." all miss although "home"
    // and "about" exist, and an empty string gives no page.
    for (const char* raw : {"Home", "", "home ", "about.", "HOME", "settings"}) EXPECT_FALSE(P::fromRaw(raw)) << raw;
}

TEST(AppPage, Sidebar)
{
    using Sections = std::vector<std::vector<AppPage>>;
    struct Case {
        Edition edition;
        bool battery, terminal;
        Sections expected;
    };
    // The terminal edition puts the terminal page first in the middle section and leaves out
    // battery even when the battery flag is true. The other two editions put terminal last. A
    // false flag removes just its own page: music with both flags false still has general,
    // appearance, media and lyrics, in the same order.
    const Case cases[] = {
        {Edition::terminal, true, true, {{P::home}, {P::terminal, P::general, P::appearance}, {P::about}}},
        {Edition::terminal, false, true, {{P::home}, {P::terminal, P::general, P::appearance}, {P::about}}},
        {Edition::terminal, false, false, {{P::home}, {P::general, P::appearance}, {P::about}}},
        {Edition::music,
         true,
         true,
         {{P::home, P::sleepTimer},
          {P::general, P::appearance, P::battery, P::media, P::lyrics, P::terminal},
          {P::about}}},
        {Edition::music,
         false,
         false,
         {{P::home, P::sleepTimer}, {P::general, P::appearance, P::media, P::lyrics}, {P::about}}},
        {Edition::allInOne,
         true,
         false,
         {{P::home, P::sleepTimer}, {P::general, P::appearance, P::battery, P::media, P::lyrics}, {P::about}}},
    };
    for (const auto& c : cases) {
        auto got = P::sidebar(c.edition, c.battery, c.terminal);
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t s = 0; s < got.size(); ++s) {
            ASSERT_EQ(got[s].size(), c.expected[s].size()) << "section " << s;
            for (std::size_t i = 0; i < got[s].size(); ++i)
                EXPECT_EQ(got[s][i].rawValue(), c.expected[s][i].rawValue());
        }
    }
}

TEST(OnboardingStep, RawValues)
{
    const std::pair<int, S::Value> table[] = {{0, S::welcome},    {1, S::players},  {2, S::browser},
                                              {3, S::howItWorks}, {4, S::terminal}, {5, S::phone}};
    for (auto [raw, step] : table) {
        ASSERT_TRUE(S::fromRaw(raw));
        EXPECT_EQ(*S::fromRaw(raw), step);
        EXPECT_EQ(S(step).rawValue(), raw);
    }
    // Raw values run from 0 to 5, so -1 and 6 are the nearest misses on either side.
    for (int raw : {-1, 6, 100}) EXPECT_FALSE(S::fromRaw(raw)) << raw;
    EXPECT_EQ(WhatsNew::steps(), (std::vector<OnboardingStep>{S::terminal, S::phone}));
}

TEST(OnboardingStep, Flow)
{
    using Steps = std::vector<OnboardingStep>;
    // The flag adds terminal and phone together, at the end, and they are the same two steps that
    // WhatsNew::steps() returns. Without it the terminal edition is left with the welcome step
    // alone.
    EXPECT_EQ(S::flow(Edition::terminal, true), (Steps{S::welcome, S::terminal, S::phone}));
    EXPECT_EQ(S::flow(Edition::terminal, false), (Steps{S::welcome}));
    EXPECT_EQ(S::flow(Edition::music, true),
              (Steps{S::welcome, S::players, S::browser, S::howItWorks, S::terminal, S::phone}));
    EXPECT_EQ(S::flow(Edition::music, false), (Steps{S::welcome, S::players, S::browser, S::howItWorks}));
}

} // namespace
} // namespace corvalune::app
