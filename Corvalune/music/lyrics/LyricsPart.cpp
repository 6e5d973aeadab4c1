#include "Corvalune/music/lyrics/LyricsPart.hpp"

#include "Corvalune/music/media/MediaClock.hpp"

namespace corvalune::app {

LyricsPart::LyricsPart(LyricsController& lyrics, std::function<LyricsPlayback()> playback, Rgb accent)
    : LyricsPart(lyrics, std::move(playback), [accent] { return accent; })
{}

LyricsPart::LyricsPart(LyricsController& lyrics, std::function<LyricsPlayback()> playback, std::function<Rgb()> accent,
                       std::shared_ptr<Clock> clock)
    : view_(lyrics), playback_(std::move(playback)), accent_(std::move(accent)), clock_(std::move(clock))
{
    // A new state redraws the pane; the island holds the part no longer than the controller lives.
    stateChanged_ = lyrics.state.changed().connect([this](const LyricsController::State&) {
        tick();
        changed.emit();
    });
    tick();
}

LyricsPart::~LyricsPart() { stateChanged_.disconnect(); }

void LyricsPart::tick()
{
    const bool ticked = view_.needsTicks();
    view_.tick(playback_ ? playback_() : LyricsPlayback{}, clock_->now());
    // Timed lines that just appeared need the island's clock, which runs only while a part says it moves.
    if (!ticked && view_.needsTicks()) changed.emit();
}

void LyricsPart::step(double) { tick(); }

bool LyricsPart::scroll(Point, double dy, const Frame&)
{
    if (!view_.scrollBy(dy)) return false;
    changed.emit();
    return true;
}

void LyricsPart::draw(cairo_t* cr, const Frame& frame)
{
    tick();
    view_.draw(cr, frame.rect, accent_());
}

} // namespace corvalune::app
