// The repository's pure rules: queries, keys, addresses, reply records, the search choice, cache files.
#include "Corvalune/music/lyrics/LRCParser.hpp"
#include "Corvalune/music/lyrics/LyricsRepository.hpp"

#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvalune::app {
namespace {

using Texts = std::vector<std::string>;
using Json = nlohmann::json;
// Checks how a query becomes addresses and a cache key, how a service reply becomes lyrics, and
// how lyrics become a cache file and are read back. A single reply passes through decodePayload
// and lyrics, a list of search results through decodeBest. On the way to disk an outcome passes
// through entry and encodeEntry, and on the way back through decodeEntry and outcome. The current
// time is an argument throughout, so expiry is tested without a clock, and no test here sends a
// request.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Leaves the album empty, as the cache key is built from title, artist and length alone.
LyricsQuery query(std::string title, std::string artist = "", double duration = 0, std::string source = "")
{
    return LyricsQuery{std::move(title), std::move(artist), "", duration, std::move(source)};
}

TEST(LyricsQuery, IsUsable)
{
    // After trimming, a title needs at least two characters as a reader counts them, and it must
    // not equal the source's name, with case and the way accents are encoded ignored. Only the
    // whole title is compared, so "Spotify Singles" stays usable.
    const std::pair<LyricsQuery, bool> cases[] = {
        {query(" a "), false},
        {query("ab"), true},
        {query("\u3000e\u0301\t"), false}, // one character, however many scalars
        {query("\U0001F1EB\U0001F1F7"), false}, // one flag
        {query("spotify", "", 0, "Spotify"), false},
        {query(" SPOTIFY ", "", 0, "Spotify"), false},
        {query("Caf\u00e9", "", 0, "cafe\u0301"), false}, // canonically the same name
        {query("Spotify Singles", "", 0, "Spotify"), true},
        {query("Hello", "", 0, ""), true},
    };
    for (const auto& [q, usable] : cases) {
        SCOPED_TRACE(q.title + " / " + q.sourceName);
        EXPECT_EQ(q.isUsable(), usable);
    }
}

TEST(LyricsQuery, CacheKey)
{
    // The key is the title, the artist and half the length in seconds, rounded: 295.6 / 2 = 147.8
    // gives 148. Lengths that differ slightly can thus share one entry. Letters are lowered and
    // those of other scripts kept, while a slash, a dot or a space becomes one hyphen each, so the
    // key can serve as a file name. A negative length counts as 0.
    const std::pair<LyricsQuery, const char*> cases[] = {
        {query("Hello", "Adele", 295.6), "hello-adele-148"},
        {query("a/b..c", "x y", -1), "a-b--c-x-y-0"},
        {query("\u00dcn\u00efc\u00f6d\u00e9", "", 0), "\u00fcn\u00efc\u00f6d\u00e9--0"},
        {query("\u65e5\u672c", "\u6b4c", 3), "\u65e5\u672c-\u6b4c-2"},
        {query("x", "y", 5), "x-y-3"}, // 2.5 rounds away from zero
        // Lengths that are not numbers, or beyond a day, count as none instead of breaking the key.
        {query("x", "y", inf), "x-y-0"},
        {query("x", "y", -inf), "x-y-0"},
        {query("x", "y", nan), "x-y-0"},
        {query("x", "y", 1e300), "x-y-0"},
        {query("x", "y", 86400), "x-y-43200"},
    };
    for (const auto& [q, key] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ(q.cacheKey(), key);
    }
}

class LyricsAddresses : public testing::Test {
protected:
    test::TempFolder folder{"corvalune-lyrics"};
    // The origin ends in a slash, yet the expected addresses have just one before "api". Names
    // under ".invalid" are reserved and never resolve, so no real service could be reached by
    // mistake.
    std::shared_ptr<LyricsRepository> repository =
        LyricsRepository::create(folder / "Lyrics", LyricsServiceSettings{"https://lyrics.invalid/"});
};

TEST_F(LyricsAddresses, ExactMatchAndSearch)
{
    // The exact match sends the length in whole seconds, so 295.6 becomes 296.
    LyricsQuery q{"Hello", "Adele", "25", 295.6, ""};
    EXPECT_EQ(repository->getURL(q),
              "https://lyrics.invalid/api/get?track_name=Hello&artist_name=Adele&album_name=25&duration=296");
    // An empty album stays in the exact address as an empty value, whereas the search address
    // below leaves an empty artist out altogether.
    q.album = "";
    EXPECT_EQ(repository->getURL(q),
              "https://lyrics.invalid/api/get?track_name=Hello&artist_name=Adele&album_name=&duration=296");
    EXPECT_EQ(repository->searchURL(q), "https://lyrics.invalid/api/search?track_name=Hello&artist_name=Adele");
    q.artist = "";
    EXPECT_EQ(repository->searchURL(q), "https://lyrics.invalid/api/search?track_name=Hello");
    // Each reserved character has to be escaped, or the title would break up the query string. A
    // space becomes %20 and a real plus sign %2B, so neither can be taken for the other.
    q.title = "AC/DC & Friends + 100% = ?#";
    EXPECT_EQ(repository->searchURL(q),
              "https://lyrics.invalid/api/search?track_name=AC%2FDC%20%26%20Friends%20%2B%20100%25%20%3D%20%3F%23");
}

TEST_F(LyricsAddresses, FolderIsCreatedOwnerOnly)
{
    ASSERT_TRUE(std::filesystem::is_directory(folder / "Lyrics"));
    EXPECT_EQ(std::filesystem::status(folder / "Lyrics").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_TRUE(std::filesystem::is_empty(folder / "Lyrics"));
}

TEST(LyricsPayload, Decoding)
{
    // Absent and null keys give nothing; a key of the wrong type spoils the whole record.
    auto payload = LyricsRepository::decodePayload(
        Json::parse(R"({"syncedLyrics":null,"plainLyrics":"p","instrumental":false,"duration":12.5,"other":[1]})"));
    ASSERT_TRUE(payload);
    EXPECT_FALSE(payload->syncedLyrics);
    EXPECT_EQ(payload->plainLyrics, "p");
    EXPECT_EQ(payload->duration, 12.5);
    // Even a wrong type in the track name, which only describes the match, rejects the record. So
    // does valid JSON that is not an object.
    const char* bad[] = {R"({"syncedLyrics":5})",
                         R"({"instrumental":"yes"})",
                         R"({"duration":"200"})",
                         R"({"trackName":{}})",
                         R"([])",
                         R"("text")"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(LyricsRepository::decodePayload(Json::parse(text)));
    }
}

// Returns nothing both for a record that cannot be decoded and for one that decodes but holds no
// lyrics, so a failed check here does not tell the two apart.
std::optional<Lyrics> fromReply(const char* text)
{
    auto payload = LyricsRepository::decodePayload(Json::parse(text));
    return payload ? LyricsRepository::lyrics(*payload) : std::nullopt;
}

TEST(LyricsPayload, LyricsFromOneReply)
{
    // The instrumental flag wins over any text sent with it; the names of the match are kept.
    auto instrumental = fromReply(R"({"instrumental":true,"syncedLyrics":"[00:01]x","trackName":"T"})");
    ASSERT_TRUE(instrumental);
    EXPECT_TRUE(instrumental->isInstrumental);
    EXPECT_TRUE(instrumental->lines().empty());
    EXPECT_EQ(instrumental->matchedTrack, "T");

    auto synced = fromReply(R"({"syncedLyrics":"[00:01.00]Hi","plainLyrics":"ignored","artistName":"A"})");
    ASSERT_TRUE(synced);
    EXPECT_EQ(synced->synced, (std::vector<LyricLine>{{1, "Hi"}}));
    // With no track name the description is the artist alone, without a dash.
    EXPECT_EQ(synced->matchDescription(), "A");

    // Synced text with nothing usable falls back to the plain text.
    auto fallback = fromReply(R"({"syncedLyrics":"[00:01]","plainLyrics":" a \nb\n\nc"})");
    ASSERT_TRUE(fallback);
    EXPECT_TRUE(fallback->synced.empty());
    EXPECT_EQ(fallback->plain, (Texts{"a", "b", "", "c"}));

    // Each CR LF pair ends one line; it does not add a blank one.
    auto crlf = fromReply(R"({"plainLyrics":"a\r\nb\r\n\r\nc"})");
    ASSERT_TRUE(crlf);
    EXPECT_EQ(crlf->plain, (Texts{"a", "b", "", "c"}));

    // Empty texts count as no lyrics at all, not as lyrics with no lines.
    EXPECT_FALSE(fromReply(R"({"syncedLyrics":"","plainLyrics":""})"));
    EXPECT_FALSE(fromReply(R"({"instrumental":false})"));
    EXPECT_FALSE(fromReply(R"({})"));
}

TEST(LyricsPayload, BestSearchResult)
{
    const std::string plainThenSynced = R"([{"plainLyrics":"plain"},{"syncedLyrics":"[00:01]synced"}])";
    // Timed lyrics win over plain ones even when the plain entry comes first.
    EXPECT_EQ(LyricsRepository::decodeBest(plainThenSynced, 0)->lines(), Texts{"synced"});

    const std::string twoSynced =
        R"([{"syncedLyrics":"[00:01]far","duration":200},{"syncedLyrics":"[00:01]near","duration":239},
            {"syncedLyrics":"[00:01]none"}])";
    // Against 240 s the entries are 40 s and 1 s away, so the nearer wins, and the one without a
    // length comes last. When the track's own length is zero or infinite there is no distance to
    // compare, and the service's order decides.
    EXPECT_EQ(LyricsRepository::decodeBest(twoSynced, 240)->lines(), Texts{"near"});
    EXPECT_EQ(LyricsRepository::decodeBest(twoSynced, 0)->lines(), Texts{"far"});
    EXPECT_EQ(LyricsRepository::decodeBest(twoSynced, inf)->lines(), Texts{"far"});

    // Equal distances keep the service's order; a first entry without lyrics is passed over.
    const std::string ties =
        R"([{"syncedLyrics":"[00:01]","duration":230},{"syncedLyrics":"[00:01]a","duration":250},
            {"syncedLyrics":"[00:01]b","duration":230}])";
    // All three are 10 s away from 240. The first has a time but no words and is passed over, and
    // "a" stands before "b".
    EXPECT_EQ(LyricsRepository::decodeBest(ties, 240)->lines(), Texts{"a"});

    const char* nothing[] = {"[]", "{}", "", "not json", R"([{"plainLyrics":""}])", R"([{"syncedLyrics":1}])"};
    for (const char* body : nothing) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(LyricsRepository::decodeBest(body, 240));
    }
}

TEST(LyricsCacheFile, WrittenEntries)
{
    Lyrics lyrics = LRCParser::parse("[00:01.00]Hi");
    auto entry = LyricsRepository::entry(LyricsOutcome::found(lyrics), 1000.5);
    ASSERT_TRUE(entry);
    const Json json = Json::parse(LyricsRepository::encodeEntry(*entry));
    // The timed lines are written out again in one fixed form, with a space after the time, and
    // not copied from the service's text.
    EXPECT_EQ(json, Json::parse(R"({"storedAt":1000.5,"synced":"[00:01.00] Hi","plain":["Hi"],
                                    "instrumental":false,"missing":false})"));

    const Json missing =
        Json::parse(LyricsRepository::encodeEntry(*LyricsRepository::entry(LyricsOutcome::notFound(), 7)));
    // An answer of "no lyrics" leaves out both text keys, while an instrumental track below keeps
    // an empty "plain" list.
    EXPECT_EQ(missing, Json::parse(R"({"storedAt":7,"instrumental":false,"missing":true})"));

    Lyrics instrumental;
    instrumental.isInstrumental = true;
    const Json inst =
        Json::parse(LyricsRepository::encodeEntry(*LyricsRepository::entry(LyricsOutcome::found(instrumental), 7)));
    EXPECT_EQ(inst, Json::parse(R"({"storedAt":7,"plain":[],"instrumental":true,"missing":false})"));

    // A failure gives no entry, so a passing fault is never stored as an answer.
    EXPECT_FALSE(LyricsRepository::entry(LyricsOutcome::failed("HTTP 500"), 7));
}

TEST(LyricsCacheFile, LrcTextFormat)
{
    // The minute is split off before the seconds are rounded to hundredths, so 59.996 gives
    // 00:60.00. Minutes may take three digits: 6000.25 s is 100 minutes and 0.25 s. Times that are
    // infinite, not a number, negative or far too large are left out.
    const std::vector<LyricLine> lines = {{0, "a"},         {59.996, "b"},    {61.5, "c"},     {6000.25, "d"},
                                          {inf, "skipped"}, {nan, "skipped"}, {-1, "skipped"}, {1e12, "skipped"}};
    EXPECT_EQ(LyricsRepository::lrcText(lines), "[00:00.00] a\n[00:60.00] b\n[01:01.50] c\n[100:00.25] d");
}

TEST(LyricsCacheFile, RoundTripKeepsEveryLine)
{
    // Words that themselves start with a bracket are the hard part: the space written after each
    // time keeps "[Chorus]" and "[x]" from being read as tags. The line with two times becomes two
    // entries, which makes five in all.
    const Lyrics lyrics =
        LRCParser::parse("[00:12.34] [Chorus]\n[00:15]la [la]\n[01:02.5][00:03]twice\n[02:00]  [x]  ");
    ASSERT_EQ(lyrics.synced.size(), 5u);
    const auto entry = LyricsRepository::entry(LyricsOutcome::found(lyrics), 1);
    const auto decoded = LyricsRepository::decodeEntry(LyricsRepository::encodeEntry(*entry));
    ASSERT_TRUE(decoded);
    const auto outcome = LyricsRepository::outcome(*decoded, 2);
    ASSERT_TRUE(outcome && outcome->lyrics());
    EXPECT_EQ(outcome->lyrics()->synced, lyrics.synced);
    EXPECT_EQ(outcome->lyrics()->plain, lyrics.plain);
}

TEST(LyricsCacheFile, ReadingEntries)
{
    using Entry = LyricsRepository::CacheEntry;
    const double week = LyricsRepository::negativeCacheLifetime;
    // The lifetime excludes its end: one second before the week is over the answer still holds, at
    // exactly one week it does not.
    EXPECT_EQ(LyricsRepository::outcome(Entry{100, {}, {}, false, true}, 100 + week - 1), LyricsOutcome::notFound());
    EXPECT_FALSE(LyricsRepository::outcome(Entry{100, {}, {}, false, true}, 100 + week));
    // Found lyrics never expire; the stored plain lines give way to the synced ones.
    auto synced = LyricsRepository::outcome(Entry{0, "[00:01.00] s", Texts{"other"}, false, false}, 1e9);
    ASSERT_TRUE(synced && synced->lyrics());
    EXPECT_EQ(synced->lyrics()->plain, Texts{"s"});
    auto plain = LyricsRepository::outcome(Entry{0, std::nullopt, Texts{"p", ""}, false, false}, 1);
    ASSERT_TRUE(plain && plain->lyrics());
    EXPECT_EQ(plain->lyrics()->plain, (Texts{"p", ""}));
    // An entry that is not marked missing but holds no words gives no outcome at all.
    EXPECT_FALSE(LyricsRepository::outcome(Entry{0, "", Texts{}, false, false}, 1));

    // The stored time and both flags are required and may not be null. The two texts may be absent
    // or null, but a wrong type in either rejects the whole entry.
    const char* unreadable[] = {"",
                                "[]",
                                R"({"instrumental":false,"missing":false})",
                                R"({"storedAt":"1","instrumental":false,"missing":false})",
                                R"({"storedAt":1,"instrumental":null,"missing":false})",
                                R"({"storedAt":1,"instrumental":false,"missing":false,"plain":[1]})",
                                R"({"storedAt":1,"instrumental":false,"missing":false,"synced":[]})"};
    for (const char* text : unreadable) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(LyricsRepository::decodeEntry(text));
    }
    EXPECT_TRUE(LyricsRepository::decodeEntry(R"({"storedAt":1,"instrumental":false,"missing":true,"synced":null})"));
}

} // namespace
} // namespace corvalune::app
