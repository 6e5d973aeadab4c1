// Window titles into track and artist, lyrics-search titles, and the media keys behind the trust check.

#include "Corvalune/music/media/MediaKeys.hpp"
#include "Corvalune/music/media/MediaTitleParser.hpp"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

namespace corvalune::app {
namespace {

// Runs the title parser over tables of raw window titles and posts media keys into a recording
// sink. The parser tests are plain text in and text out, with no state between rows. The key tests
// pair a fixed trust answer with the recorder, so a trusted post shows up as a press and a
// release, and an untrusted one as an announcement and an error line.
TEST(MediaTitleParser, SplitRealTitles)
{
    struct Case {
        const char* raw;
        const char* title;
        const char* artist;
    };
    // A leading count goes only if its brackets close and hold digits or nothing: "(2)" and "()"
    // are cut, "(live)" and "(12 Song" stay. The rest splits at the first separator, so "A - B |
    // C" gives "A" and "B | C". Separators need spaces around them, which keeps "Lo-fi" whole;
    // trimming " - Artist" removes the space before its dash, so it is not split.
    const Case cases[] = {
        {"(2) Song Name - Artist - YouTube Music", "Song Name", "Artist"},
        {"(live) Song - Artist", "(live) Song", "Artist"},
        {"\u25B6 Song \u2022 Artist", "Song", "Artist"},
        {"\u25B6\uFE0F Song \u2022 Artist", "Song", "Artist"},
        {"Spotify", "Spotify", ""},
        {"Song - Spotify", "Song", ""},
        {"A - B | C", "A", "B | C"},
        {"\u266A", "\u266A", ""},
        {"  \n Bohemian Rhapsody \u2014 Queen \u2014 Google Chrome  ", "Bohemian Rhapsody", "Queen"},
        {"() Song \u2013 Band", "Song", "Band"},
        {"(12 Song - Band", "(12 Song", "Band"},
        // Suffixes are tried in table order, once each: "YouTube" is not yet at the end when it is tried.
        {"Lo-fi beats - YouTube - Google Chrome", "Lo-fi beats", "YouTube"},
        {"Lo-fi beats - Google Chrome - YouTube", "Lo-fi beats", ""},
        {"Just a title", "Just a title", ""},
        {" - Artist", "- Artist", ""},
        {"Track \u00B7 Artist \u00B7 SoundCloud", "Track", "Artist"},
    };
    for (const auto& c : cases) {
        auto parts = MediaTitleParser::split(c.raw);
        EXPECT_EQ(parts.title, c.title) << c.raw;
        EXPECT_EQ(parts.artist, c.artist) << c.raw;
    }
}

TEST(MediaTitleParser, BytesThatAreNotUtf8ReadAsReplacementCharacters)
{
    // A lone lead byte would otherwise come out as the Latin-1 letter it happens to be.
    auto parts = MediaTitleParser::split("Song \xC3 - Band \xFF\xFE");
    // Each invalid byte becomes one U+FFFD, so the two stray bytes after "Band" give two, and the
    // separator between the parts is still found.
    EXPECT_EQ(parts.title, "Song \uFFFD");
    EXPECT_EQ(parts.artist, "Band \uFFFD\uFFFD");
    EXPECT_EQ(MediaTitleParser::searchableTitle("Caf\xE9 (Official Video)"), "Caf\uFFFD");
}

TEST(MediaTitleParser, SearchableTitles)
{
    struct Case {
        const char* title;
        const char* expected;
    };
    // A bracket is dropped when its words are all noise; otherwise it stays, with square brackets
    // turned round, as in "[Remix]". "- Topic" goes only at the very end. A title that would end
    // up empty is returned whole, as with "(Official Video)".
    const Case cases[] = {
        {"Song (Official Video) [HD]", "Song"},
        {"Song (feat. Someone) [Remix]", "Song (feat. Someone) (Remix)"},
        {"Song - Topic", "Song"},
        {"Song - Topic Two", "Song - Topic Two"},
        {"(Official Video)", "(Official Video)"},
        {"Song (Live (2019))", "Song (Live (2019))"},
        {"Song (Official", "Song"},
        {"  Many   spaces\there  ", "Many spaces here"},
        {"Song [Official 4K Video] (Lyrics)", "Song"},
    };
    for (const auto& c : cases) EXPECT_EQ(MediaTitleParser::searchableTitle(c.title), c.expected) << c.title;
}

TEST(MediaTitleParser, Noise)
{
    struct Case {
        const char* text;
        bool noise;
    };
    // Every word has to be noise, whatever its case: "2019" alone spoils "Official 2019". Text
    // without words, such as "" or "--", is not noise.
    const Case cases[] = {
        {"", false},      {"Official 4K Video", true},         {"Official 2019", false}, {"--", false},
        {"LYRICS", true}, {"the new remastered version", true}};
    for (const auto& c : cases) EXPECT_EQ(MediaTitleParser::isAllNoise(c.text), c.noise) << c.text;
}

class Recorder final : public MediaKeySink {
public:
    // Keeps flags and data in posting order, so a release sent before its press would show.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> events;
    void post(std::uint32_t flags, std::uint32_t data1) override { events.emplace_back(flags, data1); }
};

class Trust final : public AccessibilityTrust {
public:
    explicit Trust(bool trusted) : trusted_(trusted) {}
    bool isTrusted() const override { return trusted_; }

private:
    bool trusted_;
};

TEST(MediaKeys, TrustedPostsDownAndUp)
{
    struct Case {
        MediaKeys::Key key;
        std::uint32_t down, up;
        const char* line;
    };
    // The key code fills the upper 16 bits and the flags the lower: playPause is 16, or 0x10,
    // giving 0x100A00 down and 0x100B00 up.
    const Case cases[] = {
        {MediaKeys::Key::playPause, 0x100A00, 0x100B00, "[DEBUG] Posting media key playPause"},
        {MediaKeys::Key::next, 0x110A00, 0x110B00, "[DEBUG] Posting media key next"},
        {MediaKeys::Key::previous, 0x120A00, 0x120B00, "[DEBUG] Posting media key previous"},
    };
    for (const auto& c : cases) {
        // A new log and sink for each row, since the checks compare their whole contents.
        test::LogCapture log;
        auto sink = std::make_shared<Recorder>();
        MediaKeys keys(std::make_shared<Trust>(true), sink, nullptr);
        keys.post(c.key);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{0xA00, c.down}, {0xB00, c.up}};
        EXPECT_EQ(sink->events, expected);
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
    }
}

TEST(MediaKeys, UntrustedPostsNothingAndAnnounces)
{
    test::LogCapture log;
    auto sink = std::make_shared<Recorder>();
    std::vector<std::string> announced;
    // The callback receives the announcement name; exactly one is expected for one refused key.
    MediaKeys keys(std::make_shared<Trust>(false), sink, [&](const std::string& name) { announced.push_back(name); });
    keys.post(MediaKeys::Key::next);
    EXPECT_TRUE(sink->events.empty());
    EXPECT_EQ(announced, std::vector<std::string>{"corvalune.accessibilityRequired"});
    // The error is the only line, so the "Posting media key" message must not be logged for a
    // refused key.
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"[ERROR] Ignoring next \u2014 media keys need the Accessibility permission"});
    EXPECT_FALSE(AccessibilityTrust::untrusted()->isTrusted());
}

} // namespace
} // namespace corvalune::app
