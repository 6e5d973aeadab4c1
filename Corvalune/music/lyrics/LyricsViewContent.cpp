/*
 * Reduces the controller's state and the playback facts to one layout with its texts, and works
 * out the playback position for picking the active line. make() keeps the default message layout
 * unless there are words to show.
 */
#include "Corvalune/music/lyrics/LyricsViewContent.hpp"

#include <algorithm>
#include <cmath>

namespace corvalune::app {

LyricsViewContent LyricsViewContent::make(const LyricsController::State& state, const LyricsPlayback& playback)
{
    LyricsViewContent content;
    const Lyrics* lyrics = state.lyrics();
    if (state.isIdle()) {
        content.message = "Nothing playing";
    } else if (state.isLoading()) {
        content.message = "Looking for lyrics\u2026";
    } else if (const std::string* message = state.message()) {
        content.message = *message;
    } else if (lyrics && lyrics->isInstrumental) {
        content.message = "Instrumental";
        content.detail = "This track has no words.";
    }
    if (!lyrics || lyrics->isInstrumental) return content;

    content.lyrics = *lyrics;
    if (playback.artist.empty() && !lyrics->matchDescription().empty()) content.caption = lyrics->matchDescription();
    // Synced lines need a known duration; without one they fall back to plain with the hint. The
    // negated test below also catches NaN.
    if (!lyrics->synced.empty() && playback.duration > 0) {
        content.layout = Layout::timed;
    } else {
        content.layout = Layout::plain;
        content.showsHint = !(playback.duration > 0);
    }
    return content;
}

double LyricsViewContent::position(const LyricsPlayback& playback, double now)
{
    if (playback.isPlaying && playback.duration > 0 && playback.sampledAt != distantPast) {
        // With 30 s elapsed at sample time 1000, a call at 1004 gives 34, capped at the duration.
        // Paused or never sampled playback returns elapsed unchanged.
        return std::min(playback.duration, playback.elapsed + (now - playback.sampledAt));
    }
    return playback.elapsed;
}

} // namespace corvalune::app
