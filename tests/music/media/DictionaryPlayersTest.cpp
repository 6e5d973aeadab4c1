// The Music app and Spotify providers over scripted member tables.

#include "Corvalune/music/media/AppleMusicProvider.hpp"
#include "Corvalune/music/media/SpotifyProvider.hpp"

#include "FakeScriptObject.hpp"
#include "FakeWorkspace.hpp"
#include "tests/support/GdkWrappers.hpp"

#include <gtest/gtest.h>

#include <future>

namespace corvalune::app {
namespace {

using test::FakeScriptObject;

// A 1×1 PNG.
const std::string onePixelPng =
    std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
                "c\xf8\xcf\xc0\xf0\x1f\0\x05\0\x01\xff\x89\x99=\x1d\0\0\0\0IEND\xae"
                "B`\x82",
                67);

// Holds one fake app and one fake track that music() or spotify() fills with a complete, playing
// or paused player; tests then alter single members. The members are public because the case
// tables change them through a Players reference.
class Players : public ::testing::Test {
public:
    MediaSwitchesRef switches = std::make_shared<MediaSwitches>();
    std::shared_ptr<test::FakeScriptedPlayers> players = std::make_shared<test::FakeScriptedPlayers>();
    std::shared_ptr<test::FakeWorkspace> workspace = std::make_shared<test::FakeWorkspace>();
    std::shared_ptr<FakeScriptObject> app = std::make_shared<FakeScriptObject>();
    std::shared_ptr<FakeScriptObject> track = std::make_shared<FakeScriptObject>();

    // Expects a code of exactly four characters: fourCharCode takes an array of five, terminator
    // included, and the cast restores that type from the pointer.
    void music(const char* stateCode)
    {
        // Assigns the whole table, so a member changed or erased by an earlier case is back after
        // the next call. The app's log is not touched.
        app->members = {{"playerState", fourCharCode(*reinterpret_cast<const char(*)[5]>(stateCode))},
                        {"currentTrack", ScriptObjectRef(track)},
                        {"playerPosition", 12.5},
                        {"soundVolume", std::int64_t(40)},
                        {"shuffleEnabled", true},
                        {"songRepeat", fourCharCode("kAll")}};
        app->commands = {"playpause", "nextTrack", "backTrack"};
        track->members = {{"name", std::string("Song")},
                          {"album", std::string("Album")},
                          {"artist", std::string("Band")},
                          {"persistentID", std::string("P1")},
                          {"duration", 215.5}};
        // Being listed here is what makes the app count as running; clearing the map is how a test
        // quits it.
        players->running["com.apple.Music"] = app;
    }
    // Differs from music() in the names and units the provider has to translate: repeat is a plain
    // bool, the id is called id, and the duration is in milliseconds.
    void spotify(const char* stateCode)
    {
        app->members = {{"playerState", fourCharCode(*reinterpret_cast<const char(*)[5]>(stateCode))},
                        {"currentTrack", ScriptObjectRef(track)},
                        {"playerPosition", 3.0},
                        {"soundVolume", std::int64_t(100)},
                        {"shuffling", false},
                        {"repeating", true}};
        app->commands = {"playpause", "nextTrack", "previousTrack"};
        track->members = {{"name", std::string("Song")},      {"album", std::string("Album")},
                          {"artist", std::string("Band")},    {"id", std::string("spotify:track:1")},
                          {"duration", std::int64_t(215000)}, {"artworkUrl", std::string("https://i.example/a.jpg")}};
        players->running["com.spotify.client"] = app;
    }
};

TEST_F(Players, MusicPausedTrack)
{
    // The last letter's case matters: kPSp is paused, kPSP is playing.
    music("kPSp");
    AppleMusicProvider provider(switches, players, workspace);
    auto state = provider.fetchState();
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->isPlaying);
    EXPECT_EQ(state->trackID, "P1");
    EXPECT_EQ(state->title, "Song");
    EXPECT_EQ(state->artist, "Band");
    EXPECT_EQ(state->album, "Album");
    EXPECT_EQ(state->duration, 215.5);
    EXPECT_EQ(state->elapsed, 12.5);
    // The app's volume runs from 0 to 100 and the state's from 0 to 1, so 40 becomes 0.4.
    EXPECT_EQ(state->volume, 0.4);
    EXPECT_EQ(state->volumeScope, VolumeScope::player);
    EXPECT_EQ(state->shuffle, true);
    EXPECT_EQ(state->repeatMode, RepeatMode::all);
    EXPECT_FALSE(state->artworkURL);
    // A fetch makes nothing but reads, and each one is logged with this ending; the writes further
    // down end in (1).
    for (auto& line : app->log) EXPECT_TRUE(line.ends_with("(3)")) << line;
}

// Separates two outcomes that are easy to mix up: a state that is present but not playing, and no
// state at all. Winding either way keeps the track and reports it as not playing, while stopped,
// unknown or incomplete answers give nothing.
TEST_F(Players, MusicStatesThatGiveNothingOrNotPlaying)
{
    struct Case {
        const char* name;
        std::function<void(Players&)> change;
        std::optional<bool> playing; // nothing: no state
    };
    const Case cases[] = {
        {"playing", [](Players&) {}, true},
        {"fast forwarding", [](Players& p) { p.app->members["playerState"] = fourCharCode("kPSF"); }, false},
        {"rewinding", [](Players& p) { p.app->members["playerState"] = fourCharCode("kPSR"); }, false},
        {"stopped", [](Players& p) { p.app->members["playerState"] = fourCharCode("kPSS"); }, std::nullopt},
        {"unknown code", [](Players& p) { p.app->members["playerState"] = fourCharCode("kXXX"); }, std::nullopt},
        {"no state", [](Players& p) { p.app->members.erase("playerState"); }, std::nullopt},
        {"no track", [](Players& p) { p.app->members.erase("currentTrack"); }, std::nullopt},
        {"empty name", [](Players& p) { p.track->members["name"] = std::string(); }, std::nullopt},
        {"not running", [](Players& p) { p.players->running.clear(); }, std::nullopt},
        {"switched off", [](Players& p) { p.switches->enableAppleMusic = false; }, std::nullopt},
    };
    for (const auto& c : cases) {
        // The order counts: music() restores the members and the running app, the next line undoes
        // the switched-off case, and then the case makes its single change.
        music("kPSP");
        switches->enableAppleMusic = true;
        c.change(*this);
        AppleMusicProvider provider(switches, players, workspace);
        auto state = provider.fetchState();
        EXPECT_EQ(state.has_value(), c.playing.has_value()) << c.name;
        // When just one side has a value the check above has already failed, and this guard avoids
        // reading an empty optional.
        if (state && c.playing) {
            EXPECT_EQ(state->isPlaying, *c.playing) << c.name;
        }
    }
}

TEST_F(Players, UnansweredMembersAreLeftOut)
{
    music("kPSP");
    // What remains is the minimum for a state: the player state, the current track and its name.
    for (auto member : {"playerPosition", "soundVolume", "shuffleEnabled", "songRepeat"}) app->members.erase(member);
    for (auto member : {"persistentID", "artist", "album", "duration"}) track->members.erase(member);
    AppleMusicProvider provider(switches, players, workspace);
    auto state = provider.fetchState();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->trackID, "Song") << "the title stands in for the id";
    EXPECT_EQ(state->artist, "");
    // Missing numbers fall back to 0 and missing text to an empty string, but volume, shuffle and
    // repeat stay unset, so a setting the app did not give is not mistaken for zero or off.
    EXPECT_EQ(state->duration, 0);
    EXPECT_EQ(state->elapsed, 0);
    EXPECT_FALSE(state->volume);
    EXPECT_FALSE(state->shuffle);
    EXPECT_FALSE(state->repeatMode);
    // A repeat code outside the table is reported as no setting.
    app->members["songRepeat"] = fourCharCode("kRpX");
    EXPECT_FALSE(provider.fetchState()->repeatMode);
}

TEST_F(Players, SpotifyUnits)
{
    spotify("kPSP");
    // No fetcher is passed, as this test reads the artwork address without loading it.
    SpotifyProvider provider(switches, players, workspace, nullptr);
    auto state = provider.fetchState();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->isPlaying);
    // 215000 milliseconds divided by 1000.
    EXPECT_EQ(state->duration, 215.0);
    EXPECT_EQ(state->trackID, "spotify:track:1");
    // A repeating flag that is true can just mean the whole list, as the app has no separate value
    // for one song.
    EXPECT_EQ(state->repeatMode, RepeatMode::all);
    EXPECT_EQ(state->shuffle, false);
    EXPECT_EQ(state->volume, 1.0);
    EXPECT_EQ(state->artworkURL, "https://i.example/a.jpg");
    // Text that does not pass as an address is dropped and the rest of the state is kept. The same
    // provider sees the change, so members are read anew on each fetch.
    track->members["artworkUrl"] = std::string("not a url");
    EXPECT_FALSE(provider.fetchState()->artworkURL);
    app->members["playerState"] = fourCharCode("kPSF");
    EXPECT_FALSE(provider.fetchState()) << "Spotify's table has no fast forwarding";
}

// Runs each command through both providers and compares what reached the app: the name of the
// member or command, and for settings the value stored. An empty value pair means there is nothing
// stored to compare.
TEST_F(Players, CommandsGoOutWithoutWaiting)
{
    struct Case {
        const char* name;
        std::function<void(MediaProvider&)> command;
        std::vector<std::string> musicWrites, spotifyWrites;
        std::optional<std::pair<const char*, ScriptValue>> musicValue, spotifyValue;
    };
    // Volumes are clamped to 0 to 1, scaled by 100 and rounded: 1.7 gives 100, -0.2 gives 0, and
    // 0.256 gives 25.6 and so 26, where cutting off would give 25. Seek passes its seconds through
    // unchanged for both apps, even though Spotify's duration is in milliseconds. Repeat one has a
    // code of its own in Music, but for Spotify it becomes the same true as repeat all.
    const Case cases[] = {
        {"playPause", [](auto& p) { p.playPause(); }, {"send playpause (1)"}, {"send playpause (1)"}, {}, {}},
        {"next", [](auto& p) { p.nextTrack(); }, {"send nextTrack (1)"}, {"send nextTrack (1)"}, {}, {}},
        {"previous", [](auto& p) { p.previousTrack(); }, {"send backTrack (1)"}, {"send previousTrack (1)"}, {}, {}},
        {"volume 1.7",
         [](auto& p) { p.setVolume(1.7); },
         {"set soundVolume (1)"},
         {"set soundVolume (1)"},
         std::pair{"soundVolume", ScriptValue(std::int64_t(100))},
         std::pair{"soundVolume", ScriptValue(std::int64_t(100))}},
        {"volume -0.2",
         [](auto& p) { p.setVolume(-0.2); },
         {"set soundVolume (1)"},
         {"set soundVolume (1)"},
         std::pair{"soundVolume", ScriptValue(std::int64_t(0))},
         std::pair{"soundVolume", ScriptValue(std::int64_t(0))}},
        {"volume 0.256",
         [](auto& p) { p.setVolume(0.256); },
         {"set soundVolume (1)"},
         {"set soundVolume (1)"},
         std::pair{"soundVolume", ScriptValue(std::int64_t(26))},
         std::pair{"soundVolume", ScriptValue(std::int64_t(26))}},
        {"seek",
         [](auto& p) { p.seek(61.5); },
         {"set playerPosition (1)"},
         {"set playerPosition (1)"},
         std::pair{"playerPosition", ScriptValue(61.5)},
         std::pair{"playerPosition", ScriptValue(61.5)}},
        {"shuffle",
         [](auto& p) { p.setShuffle(true); },
         {"set shuffleEnabled (1)"},
         {"set shuffling (1)"},
         std::pair{"shuffleEnabled", ScriptValue(true)},
         std::pair{"shuffling", ScriptValue(true)}},
        {"repeat one",
         [](auto& p) { p.setRepeat(RepeatMode::one); },
         {"set songRepeat (1)"},
         {"set repeating (1)"},
         std::pair{"songRepeat", ScriptValue(fourCharCode("kRp1"))},
         std::pair{"repeating", ScriptValue(true)}},
        {"repeat off",
         [](auto& p) { p.setRepeat(RepeatMode::off); },
         {"set songRepeat (1)"},
         {"set repeating (1)"},
         std::pair{"songRepeat", ScriptValue(fourCharCode("kRpO"))},
         std::pair{"repeating", ScriptValue(false)}},
    };
    for (const auto& c : cases) {
        for (bool isMusic : {true, false}) {
            // A new app for each run, because its log gathers writes and the comparison below
            // expects those of one command.
            app = std::make_shared<FakeScriptObject>();
            if (isMusic)
                music("kPSP");
            else
                spotify("kPSP");
            // Held by the base type, so the same case function can drive either provider.
            std::unique_ptr<MediaProvider> provider;
            if (isMusic)
                provider = std::make_unique<AppleMusicProvider>(switches, players, workspace);
            else
                provider = std::make_unique<SpotifyProvider>(switches, players, workspace, nullptr);
            c.command(*provider);
            EXPECT_EQ(app->writes(), isMusic ? c.musicWrites : c.spotifyWrites)
                << c.name << (isMusic ? " music" : " spotify");
            auto& value = isMusic ? c.musicValue : c.spotifyValue;
            if (value) {
                // The fake stores a written value in its member table, so the table shows what the
                // app would now hold.
                EXPECT_TRUE(app->members[value->first] == value->second) << c.name;
            }
        }
    }
    // Spotify's repeat-one is stored as repeating, and reads back as all.
    app = std::make_shared<FakeScriptObject>();
    spotify("kPSP");
    SpotifyProvider provider(switches, players, workspace, nullptr);
    // spotify() sets this to true, so it is turned off first; otherwise the read below would pass
    // without the write.
    app->members["repeating"] = false;
    provider.setRepeat(RepeatMode::one);
    EXPECT_EQ(provider.fetchState()->repeatMode, RepeatMode::all);
    EXPECT_FALSE(provider.supportsRepeatOne());
    EXPECT_TRUE(AppleMusicProvider(switches, players, workspace).supportsRepeatOne());
}

// Covers two reasons for silence: the player's switch is off, or the app does not offer the
// member. The first must stop before the app is even looked up, the second before a write goes
// out.
TEST_F(Players, SwitchedOffOrUnknownMembersSendNothing)
{
    spotify("kPSP");
    switches->enableSpotify = false;
    SpotifyProvider provider(switches, players, workspace, nullptr);
    // Drops lookups made while the provider was built, so the check below covers just the calls
    // that follow.
    players->asked.clear();
    provider.playPause();
    provider.setVolume(0.5);
    EXPECT_FALSE(provider.fetchState());
    EXPECT_TRUE(app->log.empty());
    EXPECT_TRUE(players->asked.empty()) << "the handle is never asked for";
    // The same provider goes on, so the switch has to be read on each call and not kept from
    // construction.
    switches->enableSpotify = true;
    app->commands.clear();
    app->members.erase("soundVolume");
    provider.playPause();
    provider.setVolume(0.5);
    EXPECT_TRUE(app->writes().empty());
}

TEST_F(Players, MusicArtwork)
{
    music("kPSP");
    AppleMusicProvider provider(switches, players, workspace);
    auto artwork = std::make_shared<FakeScriptObject>();
    // Music gives artwork as a list of script objects, each with its picture under data.
    track->members["artworks"] = std::vector<ScriptObjectRef>{artwork};
    struct Case {
        const char* name;
        ScriptValue data;
        bool image;
    };
    // The same PNG must decode whether it comes as plain bytes or in a descriptor. Values that
    // hold no picture must still complete, with an empty image.
    const Case cases[] = {
        {"png bytes", ScriptData{onePixelPng, false}, true},
        {"png in a descriptor", ScriptData{onePixelPng, true}, true},
        {"bytes that are no image", ScriptData{"hello", false}, false},
        {"empty bytes", ScriptData{"", false}, false},
        {"a text", std::string("x"), false},
        {"nothing", std::monostate{}, false},
    };
    for (const auto& c : cases) {
        artwork->members["data"] = c.data;
        // The completion runs on the provider's artwork queue, so the test waits on a future. A
        // completion that is not called would hang the test here rather than fail it. The queue
        // check is made inside the callback, where it still describes the calling thread.
        std::promise<std::pair<bool, bool>> result;
        provider.loadArtwork({}, [&](ImageRef image) {
            result.set_value({bool(image), provider.isArtworkQueueCurrent()});
        });
        auto [gotImage, onQueue] = result.get_future().get();
        EXPECT_EQ(gotImage, c.image) << c.name;
        EXPECT_TRUE(onQueue) << c.name;
    }
    // A track with no artwork must also answer, or the caller would wait for ever.
    track->members["artworks"] = std::vector<ScriptObjectRef>{};
    std::promise<bool> none;
    provider.loadArtwork({}, [&](ImageRef image) { none.set_value(bool(image)); });
    EXPECT_FALSE(none.get_future().get());
    // A value that is already a decoded image is accepted as it is, besides the byte forms above.
    EXPECT_TRUE(
        AppleMusicProvider::artworkImage(ScriptValue(Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 1, 1))));
}

// Spotify gives an address instead of picture data, so loading goes to the fetcher handed to the
// constructor. The fake one answers within the call, which lets plain variables stand in for the
// futures used for Music.
TEST_F(Players, SpotifyArtworkThroughTheFetcher)
{
    std::vector<std::string> fetched;
    SpotifyProvider provider(switches, players, workspace,
                             [&](const std::string& url, std::function<void(ImageRef)> done) {
                                 fetched.push_back(url);
                                 done(Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 1, 1));
                             });
    bool called = false;
    // A state without an address completes with an empty image straight away and does not reach
    // the fetcher.
    provider.loadArtwork({}, [&](ImageRef image) {
        called = true;
        EXPECT_FALSE(image);
    });
    EXPECT_TRUE(called) << "no address: completed before returning";
    EXPECT_TRUE(fetched.empty());
    ProviderState state;
    state.artworkURL = "https://i.example/a.jpg";
    ImageRef got;
    provider.loadArtwork(state, [&](ImageRef image) { got = image; });
    // The address is passed on unchanged and asked for once; the empty call before it added
    // nothing.
    EXPECT_EQ(fetched, std::vector<std::string>{"https://i.example/a.jpg"});
    EXPECT_TRUE(got);
}

} // namespace
} // namespace corvalune::app
