// The Terminal page's labels and texts without a display.
// Guards against: value labels that round instead of truncating, home folders abbreviated inside other
// folders' names, the system font offered twice or generic aliases offered as fonts, and the music-side
// wordings leaking into the terminal's texts.

#include "Corvalune/window/TerminalTexts.hpp"

#include <gtest/gtest.h>

#include <clocale>

namespace corvalune::app {
namespace {

using namespace TerminalTexts;

TEST(TerminalTexts, PointLabelsTruncate)
{
    // The fraction is cut towards zero: 12.9 gives 12, and -12.7 gives -12 where rounding down
    // would give -13. For -0.5 the zero must come without a minus sign.
    const std::pair<double, const char*> cases[] = {{760, "760 pt"},   {12, "12 pt"},  {12.9, "12 pt"},
                                                    {2000, "2000 pt"}, {-0.5, "0 pt"}, {-12.7, "-12 pt"},
                                                    {0, "0 pt"}};
    for (auto [value, text] : cases) EXPECT_EQ(ptLabel(value), text) << value;
}

TEST(TerminalTexts, LinesLabelFollowsTheLocalesGrouping)
{
    // The locale belongs to the whole process. The test starts from "C", which does not group
    // digits, and returns to it so that later tests are not affected.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(linesLabel(10000), "10000 lines");
    EXPECT_EQ(linesLabel(0), "0 lines");
    // setlocale() returns null where this locale is not installed; the grouped form is then not
    // checked.
    if (std::setlocale(LC_NUMERIC, "en_US.UTF-8")) {
        EXPECT_EQ(linesLabel(11000), "11,000 lines");
        std::setlocale(LC_NUMERIC, "C");
    }
}

TEST(TerminalTexts, AbbreviateHome)
{
    struct Case {
        const char* path;
        const char* home;
        const char* shown;
    };
    // A path is shortened only at a folder's boundary: "/home/u2/x" is not inside "/home/u". A
    // slash at the end of the home folder makes no difference, and a home of "/" or "" shortens
    // nothing.
    const Case cases[] = {
        {"/home/u/proj", "/home/u", "~/proj"},
        {"/home/u", "/home/u", "~"},
        {"/home/u/", "/home/u", "~/"},
        {"/home/u2/x", "/home/u", "/home/u2/x"},
        {"/tmp", "/home/u", "/tmp"},
        {"/home/u/a", "/home/u/", "~/a"},
        {"/x", "/", "/x"},
        {"/x", "", "/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(abbreviateHome(c.path, c.home), c.shown) << c.path << " in " << c.home;
}

TEST(TerminalTexts, FontChoices)
{
    using Choices = std::vector<std::pair<std::string, std::string>>;
    // With no fonts found there is still one choice. Each pair is the font's name and the label
    // shown for it.
    EXPECT_EQ(fontChoices({}), (Choices{{"Monospace", "System monospace"}}));
    // Five names give three choices: "Monospace" is already offered as the system font, "Sans" is
    // a generic alias, and the second "Noto Mono" is a repeat. The others are sorted after the
    // system font.
    EXPECT_EQ(fontChoices({"Noto Mono", "Monospace", "DejaVu Sans Mono", "Sans", "Noto Mono"}),
              (Choices{{"Monospace", "System monospace"},
                       {"DejaVu Sans Mono", "DejaVu Sans Mono"},
                       {"Noto Mono", "Noto Mono"}}));
    // Byte order, not the locale's: upper case before lower case.
    EXPECT_EQ(fontChoices({"b", "B", "a"}),
              (Choices{{"Monospace", "System monospace"}, {"B", "B"}, {"a", "a"}, {"b", "b"}}));
}

TEST(TerminalTexts, EditionWordings)
{
    // The flag picks the wording: false for the terminal alone, true where music is there as well.
    auto terminal = shortcutRows(false);
    ASSERT_EQ(terminal.size(), 6u);
    EXPECT_EQ(terminal[0], (std::pair<std::string, std::string>{"Show or hide the terminal", "Ctrl+Space"}));
    EXPECT_EQ(terminal[2].second, "Ctrl+Shift+T  Ctrl+Shift+W");
    // The zoom-out key is written with the true minus sign, U+2212, not with a hyphen; a search
    // for the hyphen would not find it.
    EXPECT_EQ(terminal[5].second, "Ctrl++  Ctrl+\u2212  Ctrl+0");
    EXPECT_EQ(shortcutRows(true)[0].first, "Switch Music / Terminal");
    EXPECT_EQ(hotKeyLabel(false), "Ctrl+Space shows and hides the terminal from anywhere");
    EXPECT_EQ(hotKeyLabel(true), "Ctrl+Space switches Music / Terminal from anywhere");
    EXPECT_EQ(claudeFooter(false).find("Music"), std::string::npos);
    EXPECT_NE(claudeFooter(true).find("The closed notch shows it, even in Music mode, and hovering opens that tab"),
              std::string::npos);
    // rfind() with position 0 can match only at the very start, so this checks how the text
    // begins.
    EXPECT_EQ(openingFooter(false).rfind("Ctrl+Space works in any app: it drops the terminal down", 0), 0u);
    // The search is for the bare letters, so a longer word that contains "Mac" would fail too.
    for (const auto& text :
         {claudeFooter(false), openingFooter(false), metaFooter(), shellFooter(), shortcutsFooter(), tabsLine()})
        EXPECT_EQ(text.find("Mac"), std::string::npos) << text;
}

} // namespace
} // namespace corvalune::app
