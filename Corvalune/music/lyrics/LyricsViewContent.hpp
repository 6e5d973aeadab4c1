#pragma once
// What the lyrics pane shows for the controller's state and the playing track: a message, the timed
// lines that follow the music, or the plain lines. Pure, so the choice is tested without a display.

#include "Corvalune/music/lyrics/LyricsController.hpp"
#include "Corvalune/music/media/NowPlayingTypes.hpp"

#include <optional>
#include <string>

namespace corvalune::app {

// The few facts of the now-playing snapshot the pane reads.
struct LyricsPlayback {
    std::string artist;
    double duration = 0;
    double elapsed = 0;
    bool isPlaying = false;
    Instant sampledAt = distantPast; // when elapsed was read; the distant past when never

    static LyricsPlayback from(const NowPlayingSnapshot& snapshot)
    {
        return {snapshot.artist, snapshot.duration, snapshot.elapsed, snapshot.isPlaying, snapshot.sampledAt};
    }
};

struct LyricsViewContent {
    enum class Layout { message, timed, plain };

    static constexpr const char* symbol = "quote.bubble";
    static constexpr const char* noPositionHint =
        "No position from this player \u2014 grant Accessibility to follow along";

    Layout layout = Layout::message;
    std::string message; // for a message
    std::optional<std::string> detail; // under the message
    std::optional<std::string> caption; // the service's match, above the lines
    bool showsHint = false; // the plain layout's note about a missing position
    Lyrics lyrics; // for the timed and plain layouts

    static LyricsViewContent make(const LyricsController::State& state, const LyricsPlayback& playback);
    // Where playback is at `now` (seconds since 1970): running on from the sample while playing, within
    // the track.
    static double position(const LyricsPlayback& playback, double now);

    bool operator==(const LyricsViewContent&) const = default;
};

} // namespace corvalune::app
