#include "Corvalune/lyrics/LyricsPart.hpp"

#include "Corvalune/media/MediaClock.hpp"

namespace corvalune::app {

LyricsPart::LyricsPart(LyricsController& lyrics, std::function<LyricsPlayback()> playback, Rgb accent)
    : LyricsPart(lyrics, std::move(playback), [accent] { return accent; })
{}

LyricsPart::LyricsPart(LyricsController& lyrics, std::function<LyricsPlayback()> playback, std::function<Rgb()> accent)
    : view_(lyrics), playback_(std::move(playback)), accent_(std::move(accent))
{
    // A new state redraws the pane; the island holds the part no longer than the controller lives.
    stateChanged_ = lyrics.state.changed().connect([this](const LyricsController::State&) { changed.emit(); });
    tick();
}

LyricsPart::~LyricsPart() { stateChanged_.disconnect(); }

void LyricsPart::tick() { view_.tick(playback_ ? playback_() : LyricsPlayback{}, Clock::system()->now()); }

void LyricsPart::step(double) { tick(); }

void LyricsPart::draw(cairo_t* cr, const Frame& frame)
{
    tick();
    view_.draw(cr, frame.rect, accent_());
}

} // namespace corvalune::app
