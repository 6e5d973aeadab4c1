// What the lyrics pane shows for each state and track.
#include "Corvalune/music/lyrics/LyricsViewContent.hpp"
#include "Corvalune/music/lyrics/LRCParser.hpp"

#include <gtest/gtest.h>

namespace corvalune::app {
namespace {

using State = LyricsController::State;
using Layout = LyricsViewContent::Layout;

// Checks how a controller state and a playback become the pane's layout, message, hint and
// caption, and how the playing position is worked out. States are made by hand and the clock is a
// plain number, so no controller, lookup or drawing is involved. The helper fills in just the
// artist and duration; the position test sets the remaining fields itself.
LyricsPlayback playback(std::string artist, double duration)
{
    LyricsPlayback p;
    p.artist = std::move(artist);
    p.duration = duration;
    return p;
}

TEST(LyricsViewContent, Messages)
{
    Lyrics instrumental;
    instrumental.isInstrumental = true;
    // The playback below has no artist, which is when synced lyrics have their match named; an
    // instrumental must still show no caption.
    instrumental.matchedTrack = "T";
    const std::tuple<State, const char*, std::optional<std::string>> cases[] = {
        {State::idle(), "Nothing playing", std::nullopt},
        {State::loading(), "Looking for lyrics\u2026", std::nullopt},
        {State::unavailable("No track name yet"), "No track name yet", std::nullopt},
        {State::unavailable("No lyrics found"), "No lyrics found", std::nullopt},
        {State::unavailable("Lyrics unavailable"), "Lyrics unavailable", std::nullopt},
        {State::loaded(instrumental), "Instrumental", "This track has no words."},
    };
    for (const auto& [state, message, detail] : cases) {
        SCOPED_TRACE(message);
        const auto content = LyricsViewContent::make(state, playback("", 200));
        EXPECT_EQ(content.layout, Layout::message);
        EXPECT_EQ(content.message, message);
        EXPECT_EQ(content.detail, detail);
        EXPECT_FALSE(content.caption);
    }
}

TEST(LyricsViewContent, LayoutChoice)
{
    Lyrics synced = LRCParser::parse("[00:01]a\n[00:02]b");
    synced.matchedTrack = "Song";
    synced.matchedArtist = "Band";
    Lyrics plain;
    plain.plain = {"a", "", "b"};
    // The timed layout needs both timed lines and a duration above zero, so synced lyrics at 0 or
    // -1 fall back to plain. The hint depends on the duration alone: plain lyrics show it at 0 but
    // not at 200.
    const std::tuple<Lyrics, double, Layout, bool> cases[] = {
        {synced, 0, Layout::plain, true}, {synced, -1, Layout::plain, true},   {plain, 200, Layout::plain, false},
        {plain, 0, Layout::plain, true},  {synced, 200, Layout::timed, false},
    };
    for (const auto& [lyrics, duration, layout, hint] : cases) {
        SCOPED_TRACE(duration);
        const auto content = LyricsViewContent::make(State::loaded(lyrics), playback("Band", duration));
        EXPECT_EQ(content.layout, layout);
        EXPECT_EQ(content.showsHint, hint);
        // The lyrics are passed on whole, even where timed ones are laid out as plain.
        EXPECT_EQ(content.lyrics, lyrics);
        EXPECT_FALSE(content.caption);
    }
    // The match is named only for players that give no artist.
    EXPECT_EQ(LyricsViewContent::make(State::loaded(synced), playback("", 200)).caption, "Song \u2014 Band");
    // These lyrics carry no matched track or artist, so there is nothing to name.
    EXPECT_FALSE(LyricsViewContent::make(State::loaded(plain), playback("", 200)).caption);
}

TEST(LyricsViewContent, Position)
{
    const double now = 1'800'000'000;
    LyricsPlayback p = playback("A", 200);
    p.elapsed = 50;
    p.sampledAt = now - 3;
    p.isPlaying = true;
    // Sampled at 50 three seconds ago and still playing: 50 + 3 = 53.
    EXPECT_DOUBLE_EQ(LyricsViewContent::position(p, now), 53);
    // 50 + 1003 would be 1053, so the result is held to the duration, 200.
    EXPECT_DOUBLE_EQ(LyricsViewContent::position(p, now + 1000), 200);
    p.isPlaying = false;
    EXPECT_DOUBLE_EQ(LyricsViewContent::position(p, now), 50);
    p.isPlaying = true;
    p.sampledAt = distantPast;
    // A sample time of distantPast adds nothing; counting from it would run the position to the
    // end of the track.
    EXPECT_DOUBLE_EQ(LyricsViewContent::position(p, now), 50);
    p.sampledAt = now - 3;
    p.duration = 0;
    // Without a duration the position is neither moved on to 53 nor held down to 0.
    EXPECT_DOUBLE_EQ(LyricsViewContent::position(p, now), 50);
}

} // namespace
} // namespace corvalune::app
