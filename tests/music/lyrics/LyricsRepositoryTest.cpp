// The repository against a local HTTPS server: what it asks, what it answers, what it keeps.
#include "Corvalune/music/lyrics/LyricsRepository.hpp"

#include "LocalHttpsServer.hpp"
#include "support/MainLoop.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace corvalune::app {
namespace {

using test::LocalHttpsServer;
using Json = nlohmann::json;
using Items = std::vector<std::pair<std::string, std::string>>;

// Runs the repository against a scripted server on this machine and counts the requests to tell
// whether an answer came from memory, from a file or from the service. With both an artist and a
// length the repository asks /api/get first and turns to /api/search if that has no lyrics;
// without one of them it only searches. A path with no script answers 404. The lookUp helper
// returns once the answer has come and the file work is done, so a test can read the cache folder
// straight away. A second repository over the same folder starts with an empty memory, which
// leaves only the files.
std::string readText(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts the direct entries only. The iterator throws if the folder does not exist, so a count of
// zero also shows that the folder is there.
std::size_t fileCount(const std::filesystem::path& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

class LyricsRepositoryTest : public testing::Test {
protected:
    // Points at the test server unless another origin is given, and supplies the trust database
    // that makes the server's certificate acceptable.
    LyricsServiceSettings settings(std::string origin = "") const
    {
        LyricsServiceSettings s;
        s.origin = origin.empty() ? server.origin() : origin;
        s.tlsDatabase = server.trust();
        return s;
    }

    // Each call gives a repository with an empty memory over the same cache folder.
    std::shared_ptr<LyricsRepository> makeRepository(std::optional<LyricsServiceSettings> s = std::nullopt)
    {
        return LyricsRepository::create(cacheFolder, s.value_or(settings()));
    }

    // Looks the query up and waits for the answer (which must come exactly once).
    LyricsOutcome lookUp(LyricsRepository& repo, const LyricsQuery& query)
    {
        int calls = 0;
        LyricsOutcome outcome;
        repo.lyrics(query, [&](LyricsOutcome o) {
            ++calls;
            outcome = std::move(o);
        });
        // The 30 s are only a guard against hanging. They are well above the time-outs the tests
        // set themselves, so those have room to show first.
        EXPECT_TRUE(test::spinUntil([&] { return calls > 0; }, std::chrono::seconds(30)));
        // Files may still be being written when the answer arrives; callers read the folder next.
        repo.waitForFileWork();
        // Anything later would be a second answer.
        for (int i = 0; i < 5; ++i) g_main_context_iteration(nullptr, FALSE);
        EXPECT_EQ(calls, 1);
        return outcome;
    }

    // Members are destroyed in reverse order, so the repository goes before the folder it writes
    // to and the server it talks to.
    LocalHttpsServer server;
    test::TempFolder folder{"corvalune-lyrics"};
    std::filesystem::path cacheFolder = folder / "Corvalune" / "Lyrics";
    std::shared_ptr<LyricsRepository> repository = makeRepository();
    LyricsQuery hello{"Hello", "Adele", "25", 295.6, "Music"};
};

TEST_F(LyricsRepositoryTest, ExactMatchIsFoundAndKept)
{
    server.script("/api/get", {200, R"({"syncedLyrics":"[00:01.00]Hi","trackName":"Hello","artistName":"Adele"})"});
    const LyricsOutcome outcome = lookUp(*repository, hello);
    ASSERT_TRUE(outcome.isFound());
    EXPECT_EQ(outcome.lyrics()->lines(), std::vector<std::string>{"Hi"});
    EXPECT_EQ(outcome.lyrics()->matchDescription(), "Hello \u2014 Adele");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/api/get");
    EXPECT_EQ(requests[0].rawQuery, "track_name=Hello&artist_name=Adele&album_name=25&duration=296");
    EXPECT_EQ(requests[0].userAgent, "Corvalune/" CORVALUNE_VERSION " (Linux menu-bar player)");
    EXPECT_FALSE(requests[0].hasCookie);

    // The file is named after the query's cache key.
    const Json file = Json::parse(readText(cacheFolder / "hello-adele-148.json"));
    EXPECT_TRUE(file["storedAt"].is_number());
    // The stored time uses the same scale as referenceNow, against which its age is measured
    // later; a minute is allowed for a slow run.
    EXPECT_NEAR(file["storedAt"].get<double>(), LyricsRepository::referenceNow(), 60);
    EXPECT_EQ(file["synced"], "[00:01.00] Hi");
    EXPECT_EQ(file["plain"], Json::parse(R"(["Hi"])"));
    EXPECT_EQ(file["instrumental"], false);
    EXPECT_EQ(file["missing"], false);
    EXPECT_EQ(std::filesystem::status(cacheFolder / "hello-adele-148.json").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // From memory, at once; then from the file in a new repository, without the service's names.
    bool answered = false;
    // No loop is turned between the call and the check, so an answer from memory has to come
    // before lyrics returns.
    repository->lyrics(hello, [&](LyricsOutcome o) { answered = o == outcome; });
    EXPECT_TRUE(answered);
    const LyricsOutcome fromFile = lookUp(*makeRepository(), hello);
    ASSERT_TRUE(fromFile.isFound());
    // Only the lines are compared, as the whole outcomes differ in the names of the match.
    EXPECT_EQ(fromFile.lyrics()->synced, outcome.lyrics()->synced);
    EXPECT_EQ(fromFile.lyrics()->matchDescription(), "");
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(LyricsRepositoryTest, UnusableQueriesNeverAsk)
{
    for (const LyricsQuery& query :
         {LyricsQuery{" a ", "Adele", "", 200, ""}, LyricsQuery{"spotify", "", "", 0, "Spotify"}}) {
        bool answered = false;
        // Refused titles are answered within the call as "not found". Nothing is stored for them,
        // so a title that is still incomplete leaves no file behind.
        repository->lyrics(query, [&](LyricsOutcome o) { answered = o.isNotFound(); });
        EXPECT_TRUE(answered);
    }
    repository->waitForFileWork();
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(fileCount(cacheFolder), 0u);
}

TEST_F(LyricsRepositoryTest, WithoutLengthOrArtistOnlySearches)
{
    server.script("/api/search", {200, R"([{"plainLyrics":"la"}])"});
    // The three queries lack the length, the artist, and both. One request for each shows that the
    // exact match was skipped and not tried first.
    ASSERT_TRUE(lookUp(*repository, {"Song", "Band", "Album", 0, ""}).isFound());
    ASSERT_TRUE(lookUp(*repository, {"Other", "", "Album", 200, ""}).isFound());
    ASSERT_TRUE(lookUp(*repository, {"AC/DC & Friends + 100% = ?", "", "", 0, ""}).isFound());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/api/search");
    EXPECT_EQ(requests[0].items, (Items{{"track_name", "Song"}, {"artist_name", "Band"}}));
    EXPECT_EQ(requests[1].path, "/api/search");
    EXPECT_EQ(requests[1].rawQuery, "track_name=Other");
    // The server's decoded items give back the original title, so the escaping survives the round
    // trip.
    EXPECT_EQ(requests[2].items, (Items{{"track_name", "AC/DC & Friends + 100% = ?"}}));
}

TEST_F(LyricsRepositoryTest, NoLyricsAnswerIsKeptForAWeek)
{
    ASSERT_TRUE(lookUp(*repository, hello).isNotFound()); // get 404, then search 404
    ASSERT_EQ(server.requestCount(), 2u);
    const auto file = cacheFolder / "hello-adele-148.json";
    Json entry = Json::parse(readText(file));
    EXPECT_EQ(entry["missing"], true);
    EXPECT_EQ(entry["instrumental"], false);
    EXPECT_FALSE(entry.contains("synced"));
    EXPECT_FALSE(entry.contains("plain"));

    // The first repeat is answered from memory and the second, by a new repository, from the file;
    // the request count stays at two.
    EXPECT_TRUE(lookUp(*repository, hello).isNotFound());
    EXPECT_TRUE(lookUp(*makeRepository(), hello).isNotFound());
    EXPECT_EQ(server.requestCount(), 2u);

    // Puts the stored time one second past the lifetime. The lookup after it needs a new
    // repository, since the old one still has the answer in memory.
    entry["storedAt"] = LyricsRepository::referenceNow() - LyricsRepository::negativeCacheLifetime - 1;
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read again.
    std::ofstream(file) << entry.dump();
    EXPECT_TRUE(lookUp(*makeRepository(), hello).isNotFound());
    // The expired entry costs a full lookup, the exact match and then the search: 2 + 2 requests.
    EXPECT_EQ(server.requestCount(), 4u);
}

TEST_F(LyricsRepositoryTest, ServerErrorsFailWithoutSearchOrMemory)
{
    server.script("/api/get", {500, "oops"});
    // A 500 from the exact match ends the lookup, unlike a 404, which leads on to the search.
    EXPECT_EQ(lookUp(*repository, hello), LyricsOutcome::failed("HTTP 500"));
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(fileCount(cacheFolder), 0u);
    EXPECT_EQ(lookUp(*repository, hello), LyricsOutcome::failed("HTTP 500"));
    // The second try asks the server again, so the failure was not kept in memory either.
    EXPECT_EQ(server.requestCount(), 2u);

    // Now the exact match leads on, and the error reported is the one from the search.
    server.script("/api/get", {404, ""});
    server.script("/api/search", {503, ""});
    EXPECT_EQ(lookUp(*repository, hello), LyricsOutcome::failed("HTTP 503"));
    // An empty list is a proper answer, so the result is "not found" and not a failure.
    server.script("/api/search", {200, "[]"});
    EXPECT_TRUE(lookUp(*repository, hello).isNotFound());
}

TEST_F(LyricsRepositoryTest, ExactRepliesWithoutLyricsFallBackToSearch)
{
    server.script("/api/search", {200, R"([{"syncedLyrics":"[00:02]found by search"}])"});
    // An empty body, broken JSON, a wrong type and empty texts. All arrive with status 200, and
    // none of them counts as a failure.
    const char* replies[] = {"", "{not json", R"({"syncedLyrics":5})", R"({"syncedLyrics":"","plainLyrics":""})"};
    int n = 0;
    for (const char* body : replies) {
        SCOPED_TRACE(body);
        server.script("/api/get", {200, body});
        LyricsQuery query = hello;
        // A new title for each round, or the lyrics kept from the round before would answer
        // without a request.
        query.title = "Song " + std::to_string(++n);
        const LyricsOutcome outcome = lookUp(*repository, query);
        ASSERT_TRUE(outcome.isFound());
        EXPECT_EQ(outcome.lyrics()->lines(), std::vector<std::string>{"found by search"});
        const auto requests = server.requests();
        // Two requests a round: the exact match, then the search.
        ASSERT_EQ(requests.size(), 2u * n);
        EXPECT_EQ(requests[requests.size() - 2].path, "/api/get");
        EXPECT_EQ(requests.back().path, "/api/search");
    }
}

TEST_F(LyricsRepositoryTest, InstrumentalIsKept)
{
    server.script("/api/get", {200, R"({"instrumental":true,"plainLyrics":"ignored"})"});
    const LyricsOutcome outcome = lookUp(*repository, hello);
    // Counts as found although there are no lines, so no search follows.
    ASSERT_TRUE(outcome.isFound());
    EXPECT_TRUE(outcome.lyrics()->isInstrumental);
    const Json entry = Json::parse(readText(cacheFolder / "hello-adele-148.json"));
    EXPECT_EQ(entry["instrumental"], true);
    EXPECT_EQ(entry["plain"], Json::array());
    EXPECT_FALSE(entry.contains("synced"));
}

TEST_F(LyricsRepositoryTest, TransportFailuresAreNotKept)
{
    auto closed = makeRepository(settings("https://127.0.0.1:" + std::to_string(test::closedLoopbackPort())));
    const LyricsOutcome refused = lookUp(*closed, hello);
    ASSERT_TRUE(refused.isFailed());
    // The wording comes from the network library, so only its presence is checked.
    EXPECT_FALSE(refused.reason()->empty());

    // The idle time-out: a peer that accepts the connection and then says nothing.
    test::SilentListener silent;
    LyricsServiceSettings quiet = settings("https://127.0.0.1:" + std::to_string(silent.port()));
    quiet.idleTimeoutSeconds = 1;
    const LyricsOutcome timedOut = lookUp(*makeRepository(quiet), hello);
    ASSERT_TRUE(timedOut.isFailed());
    EXPECT_FALSE(timedOut.reason()->empty());

    // The limit on the whole request: a server that takes the request and never answers.
    server.script("/api/get", {200, "", true});
    LyricsServiceSettings slow = settings();
    slow.requestTimeout = std::chrono::milliseconds(300);
    EXPECT_EQ(lookUp(*makeRepository(slow), hello), LyricsOutcome::failed("The request timed out."));

    // All the repositories above share one folder, so this single count covers every failure.
    EXPECT_EQ(fileCount(cacheFolder), 0u);
}

TEST_F(LyricsRepositoryTest, CertificatesAreChecked)
{
    // Without the test's trust database the server's certificate is unknown, and nothing is sent.
    LyricsServiceSettings untrusting = settings();
    untrusting.tlsDatabase = nullptr;
    const LyricsOutcome outcome = lookUp(*makeRepository(untrusting), hello);
    ASSERT_TRUE(outcome.isFailed());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(LyricsRepositoryTest, OversizedRepliesFail)
{
    // The reply is valid JSON with usable lyrics, so the limit is the only thing that can fail it:
    // the 5000 letters alone exceed 4096 bytes.
    server.script("/api/get", {200, R"({"plainLyrics":")" + std::string(5000, 'a') + R"("})"});
    LyricsServiceSettings small = settings();
    small.maxReplyBytes = 4096;
    EXPECT_EQ(lookUp(*makeRepository(small), hello), LyricsOutcome::failed("The reply is too large."));
    EXPECT_EQ(fileCount(cacheFolder), 0u);
}

TEST_F(LyricsRepositoryTest, MemoryKeepsTheLatestForty)
{
    server.script("/api/search", {200, R"([{"plainLyrics":"words"}])"});
    // With neither artist nor length each new track costs exactly one request, a search, which
    // keeps the counts below simple.
    auto query = [](int i) { return LyricsQuery{"Track " + std::to_string(i), "", "", 0, ""}; };
    // Tracks 0 to 40 are 41 in all, one more than memory holds, so the last one pushes out track
    // 0.
    for (int i = 0; i <= 40; ++i) ASSERT_TRUE(lookUp(*repository, query(i)).isFound());
    ASSERT_EQ(server.requestCount(), 41u);

    // The second track is still in memory: it needs neither its file nor the service.
    std::filesystem::remove(cacheFolder / (query(1).cacheKey() + ".json"));
    EXPECT_TRUE(lookUp(*repository, query(1)).isFound());
    EXPECT_EQ(server.requestCount(), 41u);
    // The first has left memory but is read back from its file, which in turn pushes out the second.
    EXPECT_TRUE(lookUp(*repository, query(0)).isFound());
    EXPECT_EQ(server.requestCount(), 41u);
    // Track 1 was read from memory only a moment ago and is dropped all the same: memory gives up
    // the entry added first, not the one used least recently. Its file was removed above, so the
    // service has to be asked once more.
    EXPECT_TRUE(lookUp(*repository, query(1)).isFound());
    EXPECT_EQ(server.requestCount(), 42u);
}

TEST_F(LyricsRepositoryTest, ClearingEmptiesBothTiers)
{
    server.script("/api/get", {200, R"({"plainLyrics":"words"})"});
    ASSERT_TRUE(lookUp(*repository, hello).isFound());
    repository->clearCache();
    // Clearing the files is part of the file work, so the folder can be judged only after this
    // wait.
    repository->waitForFileWork();
    EXPECT_TRUE(std::filesystem::is_directory(cacheFolder));
    EXPECT_EQ(fileCount(cacheFolder), 0u);
    ASSERT_TRUE(lookUp(*repository, hello).isFound());
    // A second request proves that memory was emptied as well as the folder.
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(LyricsRepositoryTest, ReleasedRepositoryDoesNotFallBackToSearch)
{
    server.script("/api/get", {404, ""});
    int calls = 0;
    auto repo = makeRepository();
    repo->lyrics(hello, [&](LyricsOutcome) { ++calls; });
    // Released before the loop has turned, so the request is under way but its answer has not been
    // handled. The request still reaches the server; what must not follow is a search or a call to
    // the callback.
    repo.reset();
    ASSERT_TRUE(test::spinUntil([&] { return server.requestCount() == 1; }));
    // Give the 404 time to arrive and be dropped.
    for (int i = 0; i < 200 && calls == 0; ++i) {
        // Turns the loop without blocking, up to 200 times with a 1 ms sleep, so the wait is about
        // 0.2 s and ends early if the callback does run.
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST(LyricsRepositoryFolder, RefusesAFolderOfAnotherOwnerOrALink)
{
    test::TempFolder folder{"corvalune-lyrics"};
    std::filesystem::create_directories(folder / "real");
    std::filesystem::create_directory_symlink(folder / "real", folder / "link");
    // The repository is still created for a linked folder and can still look things up; it only
    // goes without the files.
    auto repository = LyricsRepository::create(folder / "link", LyricsServiceSettings{"https://127.0.0.1:1"});
    // Nothing is read from or written into a folder reached through a link: the planted answer is not
    // used, and the lookup goes to the (unreachable) service.
    std::ofstream(folder / "real" / "song-x-0.json") << R"({"storedAt":1e12,"instrumental":false,"missing":true})";
    int calls = 0;
    LyricsOutcome outcome;
    // Title, artist and zero length give the key "song-x-0", the name of the planted file. Its
    // stored time lies far in the future, so its age cannot be what rules it out.
    repository->lyrics({"Song", "X", "", 0, ""}, [&](LyricsOutcome o) {
        ++calls;
        outcome = std::move(o);
    });
    ASSERT_TRUE(test::spinUntil([&] { return calls > 0; }, std::chrono::seconds(30)));
    // The planted entry would have given "not found", so a failure shows that the service was
    // asked instead.
    EXPECT_TRUE(outcome.isFailed());
    repository->clearCache();
    repository->waitForFileWork();
    // Clearing must not reach through the link either: the file in the real folder survives.
    EXPECT_TRUE(std::filesystem::exists(folder / "real" / "song-x-0.json"));
}

} // namespace
} // namespace corvalune::app
