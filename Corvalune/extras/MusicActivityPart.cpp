/*
 * Draws what sits beside the closed notch: the peek when the frame carries one, otherwise the
 * artwork and visualizer row. The part owns one motion, which both views receive by pointer, so
 * artwork and visualizer carry on from the same state when a peek comes or goes. settle(), step()
 * and isMoving() read the play state from the media afresh at each call.
 */
#include "Corvalune/extras/MusicActivityPart.hpp"

#include "Corvalune/base/AppAccentColor.hpp"
#include "Corvalune/extras/PeekView.hpp"

namespace corvalune::app {

namespace {

// The side width of the row beside the closed notch.
constexpr double rowSideWidth = 42;

} // namespace

MusicActivityPart::MusicActivityPart(IslandMedia& media, std::function<VisualizerStyle()> visualizerStyle,
                                     std::function<std::string()> batteryColorHex)
    : media_(media), visualizerStyle_(std::move(visualizerStyle)), batteryColorHex_(std::move(batteryColorHex))
{}

void MusicActivityPart::draw(cairo_t* cr, const Frame& frame)
{
    // The accent of the island while nothing plays (the music side never publishes in this edition).
    const Rgb accent = AppAccentColor::fallback;
    // An empty style callback falls back to bars; an empty battery colour callback passes an empty
    // text on.
    const VisualizerStyle style = visualizerStyle_ ? visualizerStyle_() : VisualizerStyle::bars;
    if (frame.peek) {
        PeekView view{*frame.peek,
                      media_.snapshot,
                      frame.notchWidth,
                      frame.activityHeight,
                      accent,
                      PeekView::batteryColorFrom(batteryColorHex_ ? batteryColorHex_() : std::string()),
                      style,
                      &motion_};
        view.draw(cr, frame.rect);
        return;
    }
    ClosedActivityView view{media_.snapshot, frame.notchWidth, rowSideWidth, accent, style, &motion_};
    view.draw(cr, frame.rect);
}

// The row always animates; a peek does so only when it shows a song.
bool MusicActivityPart::animates(const Frame& frame) const { return !frame.peek || frame.peek->isSong(); }

void MusicActivityPart::settle() { motion_.reset(media_.snapshot.isPlaying); }

void MusicActivityPart::step(double dt) { motion_.step(dt, media_.snapshot.isPlaying); }

bool MusicActivityPart::isMoving() const { return motion_.isMoving(media_.snapshot.isPlaying); }

} // namespace corvalune::app
