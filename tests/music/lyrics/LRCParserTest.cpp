// LRC reading, the active line, and the Unicode text rules underneath.
#include "Corvalune/music/lyrics/LRCParser.hpp"
#include "Corvalune/music/lyrics/UnicodeText.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvalune::app {
namespace {

using Lines = std::vector<LyricLine>;
using Texts = std::vector<std::string>;

// The time is minutes times 60 plus seconds, here 0 * 60 + 12.34. With no untimed text, the plain
// lines repeat the sung ones.
TEST(LRCParser, OneTimedLine)
{
    const Lyrics lyrics = LRCParser::parse("[00:12.34]Word");
    EXPECT_EQ(lyrics.synced, (Lines{{12.34, "Word"}}));
    EXPECT_EQ(lyrics.plain, Texts{"Word"});
    EXPECT_FALSE(lyrics.isInstrumental);
    EXPECT_EQ(lyrics.matchedTrack, "");
    EXPECT_EQ(lyrics.matchedArtist, "");
}

// One row of the table: the input and both lists expected from it. The name becomes part of the
// test's name, so it must be unique and hold only letters, digits and underscores.
struct ParseCase {
    const char* name;
    std::string text;
    Lines synced;
    Texts plain;
};

class LRCParseTable : public testing::TestWithParam<ParseCase> {};

TEST_P(LRCParseTable, Parses)
{
    const auto& row = GetParam();
    const Lyrics lyrics = LRCParser::parse(row.text);
    EXPECT_EQ(lyrics.synced, row.synced);
    EXPECT_EQ(lyrics.plain, row.plain);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LRCParseTable,
    testing::Values(
        ParseCase{"TwoTagsOneLine", "[00:12.34][01:02,5]Hey", {{12.34, "Hey"}, {62.5, "Hey"}}, {"Hey", "Hey"}},
        ParseCase{"HeadersDropped", "[ar:X]\n[AR:X]\n[length:03:45]\n[00:01]A", {{1, "A"}}, {"A"}},
        ParseCase{"HeaderWithTimeKept", "[ti:T][00:02]B", {{2, "B"}}, {"B"}},
        ParseCase{"PositiveOffset", "[offset:+500]\n[00:00.30]a\n[00:10]b", {{0, "a"}, {9.5, "b"}}, {"a", "b"}},
        ParseCase{"NegativeOffset", "[offset:-500]\n[00:00.30]a\n[00:10]b", {{0.8, "a"}, {10.5, "b"}}, {"a", "b"}},
        ParseCase{"OffsetWithSpaceUnread", "[offset: 500]\n[00:00.30]a\n[00:10]b", {{0.3, "a"}, {10, "b"}}, {"a", "b"}},
        ParseCase{"LaterOffsetWins", "[offset:100]\n[offset:500]\n[00:10]b", {{9.5, "b"}}, {"b"}},
        ParseCase{"UnreadableOffsetResets", "[offset:500]\n[offset:x]\n[00:10]b", {{10, "b"}}, {"b"}},
        ParseCase{"OffsetLineDropsItsText", "[offset:0][00:03]gone\n[00:04]kept", {{4, "kept"}}, {"kept"}},
        ParseCase{"TimeAloneAddsNothing", "[00:12.34]", {}, {}}, ParseCase{"TagWithoutColon", "[foo]", {}, {""}},
        ParseCase{"UnclosedBracket", "[00:1", {}, {"[00:1"}},
        ParseCase{"SpaceEndsTagRun", "[00:05.00] [x]", {{5, "[x]"}}, {"[x]"}},
        ParseCase{"TagRightAfterTimeDropped", "[00:05.00][x]", {}, {}},
        ParseCase{"Untagged", "one\n\n  two  \n", {}, {"one", "two"}},
        ParseCase{"MixedKeepsUntimedOnly", "intro\n[00:01]sung\noutro", {{1, "sung"}}, {"intro", "outro"}},
        ParseCase{"Sorted", "[00:10]B\n[00:05]A", {{5, "A"}, {10, "B"}}, {"A", "B"}},
        ParseCase{
            "EqualTimesKeepOrder", "[00:05]first\n[00:05]second", {{5, "first"}, {5, "second"}}, {"first", "second"}},
        ParseCase{"CRLFLikeLF", "[00:01]a\r\n[00:02]b\r\n", {{1, "a"}, {2, "b"}}, {"a", "b"}},
        ParseCase{"UnicodeBreaksAndSpaces", "[00:01]\u3000a\u00a0\u2028[00:02]b\u0085c", {{1, "a"}, {2, "b"}}, {"c"}},
        ParseCase{"ThreePartTagDropped", "[1:2:3]x", {}, {"x"}},
        ParseCase{"SecondsOverSixty", "[1:75]x", {{135, "x"}}, {"x"}}),
    [](const auto& info) { return std::string(info.param.name); });

// No value in seconds means the tag must be refused.
struct TimeCase {
    const char* tag;
    std::optional<double> seconds;
};

TEST(LRCParser, TimeTags)
{
    // Seconds may pass 60, so "1:75" is 60 + 75 = 135, and a comma works as a decimal point. Both
    // sides need ASCII digits: signs, spaces, exponents and Arabic digits are refused. 5999:59
    // gives 359999 seconds and is accepted, while 6001:00 is too long.
    const TimeCase cases[] = {
        {"1:2", 62},
        {"01:02.5", 62.5},
        {"1:2,5", 62.5},
        {"1:75", 135},
        {"0:12.", 12},
        {"0:.5", 0.5},
        {"1:2..5", {}},
        {"1:", {}},
        {":5", {}},
        {"a:5", {}},
        {"1:2:3", {}},
        {"1:.", {}},
        {"1:+2", {}},
        {"1:2e1", {}},
        {"-1:2", {}},
        {"1: 2", {}},
        {"\u0661:2", {}},
        // Beyond any song, or beyond what a double holds: not a time at all.
        {"9999999999999999999999999:00", {}},
        {"6001:00", {}},
        {"5999:59", 5999 * 60 + 59},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.tag);
        const auto time = LRCParser::timeTag(row.tag);
        // An assertion and not an expectation, so a mismatch ends the test before an empty value
        // is read below.
        ASSERT_EQ(time.has_value(), row.seconds.has_value());
        if (row.seconds) {
            EXPECT_DOUBLE_EQ(*time, *row.seconds);
        }
    }
}

TEST(LRCParser, OffsetsThatAreNotNumbersOrAbsurdAreIgnored)
{
    // These include values a number reader may accept, such as "nan" and "1e300". The last number
    // is one millisecond past a day, the largest shift allowed.
    const char* unusable[] = {"nan", "-nan", "inf", "-inf", "infinity", "1e300", "-86400001", ""};
    for (const char* value : unusable) {
        SCOPED_TRACE(value);
        EXPECT_EQ(LRCParser::offsetSeconds(value), 0);
        // The lines are given out of order on purpose. A NaN offset would make every time NaN, and
        // neither sorting nor index() could compare them.
        const Lyrics lyrics = LRCParser::parse(std::string("[offset:") + value + "]\n[00:10]b\n[00:01]a");
        EXPECT_EQ(lyrics.synced, (Lines{{1, "a"}, {10, "b"}}));
        EXPECT_EQ(lyrics.index(5), 0u);
    }
    // The limit itself is still valid: 86400000 ms is 86400 seconds. Exponents are read here,
    // unlike in time tags.
    EXPECT_DOUBLE_EQ(LRCParser::offsetSeconds("86400000"), 86400);
    EXPECT_DOUBLE_EQ(LRCParser::offsetSeconds("1e3"), 1);
}

TEST(Lyrics, IndexAt)
{
    Lyrics lyrics;
    // index() gives the last line whose time is not after the one asked. Two lines share 12, so
    // asking for 12 gives 2 and not 1, and 14.99 still gives 2. Before the first line, or for NaN,
    // there is none.
    lyrics.synced = {{10, "a"}, {12, "b"}, {12, "c"}, {15, "d"}};
    const std::pair<double, std::optional<std::size_t>> cases[] = {
        {9.99, std::nullopt},
        {10, 0},
        {11.9, 0},
        {12, 2},
        {14.99, 2},
        {15, 3},
        {100, 3},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {-std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::infinity(), 3},
    };
    for (const auto& [time, expected] : cases) {
        SCOPED_TRACE(time);
        EXPECT_EQ(lyrics.index(time), expected);
    }
    // Plain lines have no times, so no line can be active.
    Lyrics plainOnly;
    plainOnly.plain = {"x"};
    EXPECT_EQ(plainOnly.index(5), std::nullopt);
}

TEST(Lyrics, LinesAndMatchDescription)
{
    Lyrics lyrics;
    // Plain lines are shown only while there are no synced ones; adding one synced line replaces
    // them completely.
    lyrics.plain = {"p"};
    EXPECT_EQ(lyrics.lines(), Texts{"p"});
    lyrics.synced = {{1, "s"}};
    EXPECT_EQ(lyrics.lines(), Texts{"s"});

    // The dash appears only when both names are present, so a lone track or artist stands without
    // a stray separator.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"T", "A", "T \u2014 A"}, {"T", "", "T"}, {"", "A", "A"}, {"", "", ""}};
    for (const auto& [track, artist, expected] : cases) {
        Lyrics named;
        named.matchedTrack = track;
        named.matchedArtist = artist;
        EXPECT_EQ(named.matchDescription(), expected);
    }
}

TEST(UnicodeText, SplitTrimCountCompare)
{
    EXPECT_EQ(unicode::splitLines("a\nb\n\nc"), (Texts{"a", "b", "", "c"}));
    // Here CR and LF are two breaks, which leaves an empty line between them. The joining variant
    // below takes the pair as one break, while a lone CR still counts by itself.
    EXPECT_EQ(unicode::splitLines("a\r\nb"), (Texts{"a", "", "b"}));
    EXPECT_EQ(unicode::splitLinesJoiningCRLF("a\r\nb\r\rc"), (Texts{"a", "b", "", "c"}));
    EXPECT_EQ(unicode::splitLines("x\u2029y"), (Texts{"x", "y"}));

    EXPECT_EQ(unicode::trimHorizontal("\t\u2003 a b\u00a0\u202f"), "a b");
    EXPECT_EQ(unicode::trimHorizontal("\u200ba"), "\u200ba"); // a zero-width space is not a space separator
    EXPECT_EQ(unicode::trimHorizontal("\n a"), "\n a"); // line breaks are not horizontal

    // Counts characters as a reader sees them, not code points: a letter with its combining accent
    // is one.
    EXPECT_EQ(unicode::characterCount("e\u0301"), 1u);
    EXPECT_EQ(unicode::characterCount("\U0001F1EB\U0001F1F7"), 1u); // one flag
    EXPECT_EQ(unicode::characterCount("ab"), 2u);

    EXPECT_EQ(unicode::lowercased("\u00dcBER \u0130"), "\u00fcber i\u0307");
    // A composed letter equals its decomposed form, although their bytes differ.
    EXPECT_TRUE(unicode::canonicallyEqual("\u00e9", "e\u0301"));
    EXPECT_FALSE(unicode::canonicallyEqual("e", "\u00e9"));
    // The combining accent, the ideograph and the Arabic digit all stay; the slash, the space and
    // the exclamation mark become one dash each.
    EXPECT_EQ(unicode::replacingNonAlphanumerics("a\u0301/\u65e5 \u0663!", '-'), "a\u0301-\u65e5-\u0663-");
}

} // namespace
} // namespace corvalune::app
