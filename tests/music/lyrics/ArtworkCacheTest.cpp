// The artwork cache against a local HTTPS server: keys, the three tiers, pruning and clearing.
#include "Corvalune/music/lyrics/ArtworkCache.hpp"
#include "Corvalune/music/lyrics/CacheFolder.hpp"

#include "LocalHttpsServer.hpp"
#include "support/GdkWrappers.hpp"
#include "support/MainLoop.hpp"
#include "support/TempFolder.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvalune::app {
namespace {

using test::LocalHttpsServer;

// Encodes a one-colour picture of the given size as PNG bytes, so a test can recognise it later by
// its width. The encoder allocates the buffer, so it is copied into the string before being
// released with g_free.
std::string png(int width, int height)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
    std::string bytes(buffer, size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return bytes;
}

std::string readBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Sets both the access and the modification time to the given number of days ago; 31 days is
// 2678400 seconds. ASSERT_EQ returns from this helper only, so the calling test carries on after a
// failure here.
void backdate(const std::filesystem::path& file, double days)
{
    const auto when = static_cast<time_t>(std::time(nullptr) - days * 86400);
    utimbuf times{when, when};
    ASSERT_EQ(::utime(file.c_str(), &times), 0);
}

class ArtworkCacheTest : public testing::Test {
protected:
    // Each call gives a new cache over the same folder, so a second one finds the files of the
    // first but none of the pictures it held in memory. The body limit is 65536 bytes, which the
    // oversized reply below exceeds.
    std::shared_ptr<ArtworkCache> makeCache()
    {
        ArtworkSessionSettings settings;
        settings.tlsDatabase = server.trust();
        settings.maxBodyBytes = 64 * 1024;
        return ArtworkCache::create(directory, settings);
    }

    struct Answer {
        bool arrived = false;
        bool synchronous = false;
        bool onMainThread = false;
        Glib::RefPtr<Gdk::Pixbuf> image;
    };

    // Asks for one picture and blocks until the answer comes, turning the callback into a return
    // value. It also checks the rule for callers: the callback runs on the thread that asked, and
    // not before image() has returned.
    Answer fetch(ArtworkCache& c, const std::string& url)
    {
        Answer answer;
        bool returned = false;
        const auto mainThread = std::this_thread::get_id();
        c.image(url, [&](Glib::RefPtr<Gdk::Pixbuf> image) {
            answer.arrived = true;
            // The flag flips only after image() comes back, so a callback run from inside that
            // call still sees it false and counts as synchronous.
            answer.synchronous = !returned;
            answer.onMainThread = std::this_thread::get_id() == mainThread;
            answer.image = image;
        });
        returned = true;
        EXPECT_TRUE(test::spinUntil([&] { return answer.arrived; }, std::chrono::seconds(30)));
        // The answer may come before the file work is finished; waiting here lets a test look at
        // the folder straight after a fetch.
        c.waitForFileWork();
        EXPECT_FALSE(answer.synchronous);
        EXPECT_TRUE(answer.onMainThread);
        return answer;
    }

    std::string url(const std::string& path) const { return server.origin() + path; }

    // The order of these members matters: makeCache() reads the server's trust database and the
    // directory, so both must be built before the cache. Destruction runs in reverse, letting go
    // of this cache reference before the folder and the server.
    LocalHttpsServer server;
    test::TempFolder folder{"corvalune-artwork"};
    std::filesystem::path directory = folder / "Corvalune" / "Artwork";
    std::shared_ptr<ArtworkCache> cache = makeCache();
};

// The expected values are plain SHA-256 digests in 64 lower-case hex digits, without salt or
// prefix, so an address keeps the same file name from one run to the next.
TEST(ArtworkCacheKey, IsTheSha256OfTheAddress)
{
    EXPECT_EQ(ArtworkCache::key("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(ArtworkCache::key(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(ArtworkCacheTest, DownloadsOnceThenAnswersFromMemory)
{
    ASSERT_TRUE(std::filesystem::is_directory(directory));
    // Masking with perms::all leaves out the file type; what remains must be exactly 0700, with
    // nothing for group or others.
    EXPECT_EQ(std::filesystem::status(directory).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    const std::string body = png(40, 20);
    server.script("/cover.png", {200, body});
    const Answer first = fetch(*cache, url("/cover.png"));
    ASSERT_TRUE(first.image);
    EXPECT_EQ(first.image->get_width(), 40);
    EXPECT_EQ(server.requestCount(), 1u);
    const auto file = directory / ArtworkCache::key(url("/cover.png"));
    EXPECT_EQ(readBytes(file), body);

    // With the file gone and the request count still at one, neither disk nor network can have
    // given the second answer, which leaves memory.
    std::filesystem::remove(file);
    const Answer second = fetch(*cache, url("/cover.png"));
    ASSERT_TRUE(second.image);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(ArtworkCacheTest, ErrorPagesGiveNothingAndAreNotKept)
{
    server.script("/missing.png", {404, "<html><body>Not found</body></html>"});
    EXPECT_FALSE(fetch(*cache, url("/missing.png")).image);
    EXPECT_TRUE(std::filesystem::is_empty(directory));
    EXPECT_FALSE(fetch(*cache, url("/missing.png")).image);
    // Two requests for the same address show that a failure is not remembered: the next fetch asks
    // again.
    EXPECT_EQ(server.requestCount(), 2u);

    // Too large, or not a web address: nothing, and nothing asked.
    server.script("/huge.png", {200, png(1, 1) + std::string(70 * 1024, '\0')});
    // The body starts with a valid picture and runs past 71680 bytes, so it is refused for its
    // size and not for its format.
    EXPECT_FALSE(fetch(*cache, url("/huge.png")).image);
    // Read after the oversized fetch, which does reach the server, so the comparison covers just
    // the two addresses that follow.
    const std::size_t asked = server.requestCount();
    EXPECT_FALSE(fetch(*cache, "file:///etc/hostname").image);
    EXPECT_FALSE(fetch(*cache, "not an address").image);
    EXPECT_EQ(server.requestCount(), asked);
    EXPECT_TRUE(std::filesystem::is_empty(directory));
}

TEST_F(ArtworkCacheTest, MemoryKeepsTwentyFourThenTheFileAnswers)
{
    // The loop fetches 25 pictures, one more than memory keeps, with widths from 2 to 26. Picture
    // 0 is the oldest and the only one 2 wide, so the width proves which picture comes back.
    for (int i = 0; i <= 24; ++i) {
        const std::string path = "/art/" + std::to_string(i) + ".png";
        server.script(path, {200, png(2 + i, 2)});
        ASSERT_TRUE(fetch(*cache, url(path)).image);
    }
    ASSERT_EQ(server.requestCount(), 25u);
    const Answer fromFile = fetch(*cache, url("/art/0.png"));
    ASSERT_TRUE(fromFile.image);
    EXPECT_EQ(fromFile.image->get_width(), 2);
    EXPECT_EQ(server.requestCount(), 25u);
}

TEST_F(ArtworkCacheTest, OldFilesArePrunedOnCreation)
{
    // The fixture's own cache already exists, so these files need a second cache to be pruned at
    // creation. Their names are not keys: age alone decides, with 31 days over the limit and 29
    // under it.
    std::ofstream(directory / "old") << "x";
    std::ofstream(directory / "recent") << "y";
    backdate(directory / "old", 31);
    backdate(directory / "recent", 29);
    auto fresh = makeCache();
    fresh->waitForFileWork();
    EXPECT_FALSE(std::filesystem::exists(directory / "old"));
    EXPECT_TRUE(std::filesystem::exists(directory / "recent"));
}

TEST_F(ArtworkCacheTest, ClearingEmptiesBothTiersAndGarbageIsReplaced)
{
    const std::string body = png(8, 8);
    server.script("/a.png", {200, body});
    ASSERT_TRUE(fetch(*cache, url("/a.png")).image);
    cache->clear();
    ASSERT_TRUE(fetch(*cache, url("/a.png")).image);
    // The second request shows that clear() emptied memory and disk alike; a copy left in either
    // would have answered.
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_TRUE(std::filesystem::is_directory(directory));

    const auto file = directory / ArtworkCache::key(url("/a.png"));
    std::ofstream(file, std::ios::trunc) << "garbage";
    // A new cache has nothing in memory, so it must meet the damaged file. It downloads again, the
    // third request, and the file ends up holding the served bytes.
    auto fresh = makeCache();
    ASSERT_TRUE(fetch(*fresh, url("/a.png")).image);
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(readBytes(file), body);
}

// Sets an environment variable for one scope.
class ScopedVariable {
public:
    // A null value unsets the variable for the scope. The name is kept as a pointer, so it must
    // outlive the object, as a string literal does.
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        // Copied into a string at once, because the text getenv points to may change when the
        // variable is set below.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable()
    {
        // A variable that did not exist before is removed again and not left behind as an empty
        // one.
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(CacheFolders, FollowTheCacheHome)
{
    test::TempFolder home{"corvalune-home"};
    {
        ScopedVariable cache("XDG_CACHE_HOME", (home / "cache").c_str());
        EXPECT_EQ(ArtworkCache::defaultDirectory(), home / "cache" / "Corvalune" / "Artwork");
    }
    {
        // A relative XDG_CACHE_HOME does not count, so the path falls back to .cache under HOME.
        // Both variables get their old values back when the block ends.
        ScopedVariable cache("XDG_CACHE_HOME", "relative/ignored");
        ScopedVariable homeVariable("HOME", home.path().c_str());
        EXPECT_EQ(ArtworkCache::defaultDirectory(), home / ".cache" / "Corvalune" / "Artwork");
        EXPECT_EQ(CacheFolder::defaultPath("Lyrics"), home / ".cache" / "Corvalune" / "Lyrics");
        // Only using the cache makes its folder.
        EXPECT_FALSE(std::filesystem::exists(home / ".cache"));
    }
}

} // namespace
} // namespace corvalune::app
