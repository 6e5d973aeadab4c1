// The shared now-playing values: keys, subtitle, tolerant equality and projected position.

#include "Corvalune/music/media/NowPlayingTypes.hpp"
#include "Corvalune/music/media/NowPlayingController.hpp"

#include "FakeWorkspace.hpp"
#include "tests/support/GdkWrappers.hpp"

#include <gtest/gtest.h>

namespace corvalune::app {
namespace {

// Checks the value types that describe what is playing and the members a media provider inherits
// when it overrides only the required ones. The larger tests hold a local table of cases and run
// it through one loop, and where a row's name or input is streamed into the check, a failure names
// its row. Snapshots are built by hand, then compared with == or projected to a given instant, so
// no real clock takes part. The provider test instead changes a shared fake workspace and asks the
// same provider again.
TEST(MediaSource, StorageKeysAndIdentifiers)
{
    struct Case {
        MediaSource source;
        std::string key;
        std::string identifier;
        std::string display;
    };
    // The two fixed players have a bare key, while the other three kinds put their kind before the
    // bundle identifier. One app reached by two routes therefore gets two different keys.
    const Case cases[] = {
        {MediaSource::system("org.videolan.vlc", "VLC"), "system:org.videolan.vlc", "org.videolan.vlc", "VLC"},
        {MediaSource::browserTab("com.google.Chrome", "Chrome"), "tab:com.google.Chrome", "com.google.Chrome",
         "Chrome"},
        {MediaSource::browserExtension("org.mozilla.firefox", "YouTube"), "extension:org.mozilla.firefox",
         "org.mozilla.firefox", "YouTube"},
        {MediaSource::appleMusic(), "appleMusic", "com.apple.Music", "Music"},
        {MediaSource::spotify(), "spotify", "com.spotify.client", "Spotify"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.source.storageKey(), c.key);
        EXPECT_EQ(c.source.bundleIdentifier(), c.identifier);
        EXPECT_EQ(c.source.displayName(), c.display);
    }
    // The song key is the source's storage key and the track id joined by a bar: "spotify" and
    // "abc" give "spotify|abc".
    EXPECT_EQ(NowPlayingController::songKey(MediaSource::spotify(), "abc"), "spotify|abc");
}

TEST(MediaSource, EqualityByKindAndBothStrings)
{
    EXPECT_EQ(MediaSource::system("a", "A"), MediaSource::system("a", "A"));
    // The display name takes part in equality but not in the storage key, so these two sources
    // differ although both have the key "system:a".
    EXPECT_NE(MediaSource::system("a", "A"), MediaSource::system("a", "B"));
    EXPECT_NE(MediaSource::system("a", "A"), MediaSource::browserTab("a", "A"));
    EXPECT_EQ(MediaSource::spotify(), MediaSource::spotify());
    EXPECT_NE(MediaSource::spotify(), MediaSource::appleMusic());
}

TEST(NowPlayingSnapshot, Subtitle)
{
    struct Case {
        const char* artist;
        const char* album;
        const char* expected;
    };
    // The dash appears only when both parts are present; a lone artist or album stands without a
    // dangling separator.
    const Case cases[] = {{"", "Album", "Album"}, {"A", "B", "A \u2014 B"}, {"", "", ""}, {"A", "", "A"}};
    for (const auto& c : cases) {
        NowPlayingSnapshot s;
        s.artist = c.artist;
        s.album = c.album;
        EXPECT_EQ(s.subtitle(), c.expected) << c.artist << "/" << c.album;
    }
}

TEST(NowPlayingSnapshot, ToleratedDifferences)
{
    // Builds a fresh snapshot on each call, so a change made for one case can't leak into the
    // next.
    auto base = [] {
        NowPlayingSnapshot s;
        s.source = MediaSource::spotify();
        s.trackID = "t";
        s.title = "Song";
        s.duration = 200;
        s.elapsed = 10;
        s.isPlaying = true;
        s.volume = 0.5;
        return s;
    };
    struct Case {
        const char* name;
        std::function<void(NowPlayingSnapshot&)> change;
        bool equal;
    };
    auto pixbuf = [] { return Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 1, 1); };
    // Elapsed may drift by less than half a second: 10 against 10.4375 is equal, 10 against 10.5
    // is not. These steps are exact in binary, so rounding doesn't blur the limit. Volume passes
    // at a difference of 0.005 and fails at 0.02. Duration has no such slack, as 200.0001 already
    // differs from 200. The sample time, shuffle and repeat mode are left out of the comparison,
    // so a change in one of them alone goes unnoticed by ==.
    const Case cases[] = {
        {"elapsed +0.25", [](auto& s) { s.elapsed += 0.25; }, true},
        {"elapsed +0.4375", [](auto& s) { s.elapsed += 0.4375; }, true},
        {"elapsed +0.5", [](auto& s) { s.elapsed += 0.5; }, false},
        {"volume 0.505", [](auto& s) { s.volume = 0.505; }, true},
        {"volume 0.52", [](auto& s) { s.volume = 0.52; }, false},
        {"volume absent", [](auto& s) { s.volume.reset(); }, false},
        {"sampledAt", [](auto& s) { s.sampledAt = 42; }, true},
        {"shuffle", [](auto& s) { s.shuffle = true; }, true},
        {"repeat", [](auto& s) { s.repeatMode = RepeatMode::one; }, true},
        {"duration", [](auto& s) { s.duration = 200.0001; }, false},
        {"title", [](auto& s) { s.title = "Other"; }, false},
        {"album", [](auto& s) { s.album = "X"; }, false},
        {"playing", [](auto& s) { s.isPlaying = false; }, false},
        {"scope", [](auto& s) { s.volumeScope = VolumeScope::system; }, false},
        {"source", [](auto& s) { s.source = MediaSource::appleMusic(); }, false},
        {"no source", [](auto& s) { s.source.reset(); }, false},
        {"artwork", [&](auto& s) { s.artwork = pixbuf(); }, false},
    };
    for (const auto& c : cases) {
        auto changed = base();
        c.change(changed);
        EXPECT_EQ(base() == changed, c.equal) << c.name;
    }
    // No volume against volume 0: -1 against 0.
    auto silent = base();
    silent.volume = 0;
    auto none = base();
    none.volume.reset();
    EXPECT_FALSE(silent == none);
}

TEST(NowPlayingSnapshot, ArtworkComparedByIdentity)
{
    auto first = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 1, 1);
    auto second = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 1, 1);
    // Both images get the same size and colour, so a comparison of pixels would call them equal.
    // Only the shared pointer in a and c may do so.
    first->fill(0x112233ff);
    second->fill(0x112233ff);
    NowPlayingSnapshot a, b, c;
    a.artwork = first;
    b.artwork = second;
    c.artwork = first;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == c);
}

TEST(NowPlayingSnapshot, ProjectedElapsed)
{
    const Instant now = 1000;
    struct Case {
        const char* name;
        bool playing;
        double duration;
        Instant sampledAt;
        double expected;
    };
    // Every row starts at 10 s elapsed and, where sampled, 3 s before now. Playing on gives 10 + 3
    // = 13, cut to 12 when the track is 12 s long. A duration of 0 means unknown, so the position
    // stays at 10 rather than being capped to 0. A snapshot sampled at distantPast also stays put
    // instead of jumping to the end.
    const Case cases[] = {
        {"capped at duration", true, 12, now - 3, 12},
        {"runs on", true, 100, now - 3, 13},
        {"paused", false, 12, now - 3, 10},
        {"never sampled", true, 12, distantPast, 10},
        {"no duration", true, 0, now - 3, 10},
    };
    for (const auto& c : cases) {
        NowPlayingSnapshot s;
        s.elapsed = 10;
        s.isPlaying = c.playing;
        s.duration = c.duration;
        s.sampledAt = c.sampledAt;
        EXPECT_DOUBLE_EQ(s.projectedElapsed(now), c.expected) << c.name;
    }
    EXPECT_TRUE(NowPlayingSnapshot::idle() == NowPlayingSnapshot{});
    EXPECT_FALSE(NowPlayingSnapshot::idle().source.has_value());
    // Equality ignores the sample time, so the comparison with a default snapshot above can't
    // vouch for it and it needs this check of its own.
    EXPECT_EQ(NowPlayingSnapshot::idle().sampledAt, distantPast);
}

// A provider that gives only what it must: the defaults of the rest are the interface's.
class BareProvider final : public MediaProvider {
public:
    using MediaProvider::MediaProvider;
    MediaSource source() const override { return MediaSource::system("org.videolan.vlc", "VLC"); }
    bool isEnabled() const override { return true; }
    std::optional<ProviderState> fetchState() override { return std::nullopt; }
    // Calls back at once, before returning, with an empty image.
    void loadArtwork(const ProviderState&, std::function<void(ImageRef)> done) override { done({}); }
    void playPause() override {}
    void nextTrack() override {}
    void previousTrack() override {}
    void seek(double) override {}
    void setVolume(double) override {}
};

TEST(MediaProvider, Defaults)
{
    auto workspace = std::make_shared<test::FakeWorkspace>();
    BareProvider provider(workspace);
    EXPECT_FALSE(provider.supportsRepeatOne());
    EXPECT_TRUE(provider.canControl());
    EXPECT_FALSE(provider.isRunning());
    // The provider shares this workspace and looks at it on every call, so its answer turns
    // without any notification. The app counts because its identifier is the one in the provider's
    // source.
    workspace->apps.push_back(test::FakeWorkspace::app(7, "org.videolan.vlc"));
    EXPECT_TRUE(provider.isRunning());
    // The entry stays in the list; being marked as terminated is enough for it not to count as
    // running.
    workspace->apps.back().isTerminated = true;
    EXPECT_FALSE(provider.isRunning());
    EXPECT_EQ(NowPlayingController::nextRepeatMode(RepeatMode::off, false), RepeatMode::all);
}

} // namespace
} // namespace corvalune::app
