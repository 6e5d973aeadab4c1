/*
 * Paints one of two views at each frame, the banner in the frame or else the row of what plays,
 * and hands both the same motion_. draw() notices when a charger's banner begins and starts the
 * glyph's fill; step() then advances the motion and the fill, and isMoving() reports whether
 * either is still under way. The playing state is read from the media's snapshot at each call, so
 * it is not kept here.
 */
#include "Corvalune/music/extras/MusicActivityPart.hpp"

#include "Corvalune/base/AppAccentColor.hpp"
#include "Corvalune/music/extras/PeekView.hpp"

#include <gtkmm/settings.h>

namespace corvalune::app {

namespace {

// The side width of the row beside the closed notch.
constexpr double rowSideWidth = 42;

} // namespace

MusicActivityPart::MusicActivityPart(IslandMedia& media, std::function<VisualizerStyle()> visualizerStyle,
                                     std::function<std::string()> batteryColorHex)
    : media_(media), visualizerStyle_(std::move(visualizerStyle)), batteryColorHex_(std::move(batteryColorHex))
{
    // Without a display there are no default settings, and reduceMotion_ keeps its initial false.
    // The setting is read once, here.
    if (auto settings = Gtk::Settings::get_default())
        reduceMotion_ = !settings->property_gtk_enable_animations().get_value();
}

void MusicActivityPart::draw(cairo_t* cr, const Frame& frame)
{
    const Rgb accent = media_.accent;
    const VisualizerStyle style = visualizerStyle_ ? visualizerStyle_() : VisualizerStyle::bars;
    const NotchPeek::Charging* charging = frame.peek ? frame.peek->asCharging() : nullptr;
    // What fades out as something else comes in keeps its look and starts nothing.
    if (!frame.leaving && !charging) {
        // Forgetting the banner lets the next one fill the glyph again, even at the same level.
        charging_.reset();
    } else if (!frame.leaving && charging_ != *charging) {
        // A new banner: the glyph fills from empty to the level.
        charging_ = *charging;
        // An empty charging_ differs from any value, so a banner's first frame gets here; later
        // frames with an equal value leave the fill running.
        chargeFill_.appear(charging->level, reduceMotion_);
    }
    // Set before the view is built, since PeekView gets the fill through the pointer to motion_.
    motion_.chargeFill = charging ? std::optional<double>(chargeFill_.value()) : std::nullopt;
    if (frame.peek) {
        PeekView view{*frame.peek,
                      media_.snapshot,
                      frame.notchWidth,
                      frame.activityHeight,
                      accent,
                      PeekView::batteryColorFrom(batteryColorHex_ ? batteryColorHex_() : std::string()),
                      style,
                      &motion_,
                      frame.appearance};
        view.draw(cr, frame.rect);
        return;
    }
    ClosedActivityView view{media_.snapshot, frame.notchWidth, rowSideWidth, accent, style, &motion_, frame.appearance};
    view.draw(cr, frame.rect);
}

bool MusicActivityPart::animates(const Frame& frame) const { return true; }

void MusicActivityPart::settle() { motion_.reset(media_.snapshot.isPlaying); }

void MusicActivityPart::step(double dt)
{
    motion_.step(dt, media_.snapshot.isPlaying);
    chargeFill_.step(dt);
}

bool MusicActivityPart::isMoving() const
{
    // The fill counts only while charging_ is held, so one cut short by the banner's end asks for
    // no more frames.
    return motion_.isMoving(media_.snapshot.isPlaying) || (charging_ && !chargeFill_.isSettled());
}

} // namespace corvalune::app
