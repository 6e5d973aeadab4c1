/*
 * Draws the source label on the left and the mode capsule on the right, and turns clicks on the
 * capsule into pane changes. Each draw() rebuilds the segments and gives them the look of their
 * press springs; click() and help() then search that same list, so they find nothing before the
 * first draw. A click presses a spring, release() lets it go and step() moves it until isMoving()
 * is false.
 */
#include "Corvalune/music/extras/MusicHeaderPart.hpp"

namespace corvalune::app {

MusicHeaderPart::MusicHeaderPart(IslandMedia& media, SleepTimer& timer, std::function<bool()> lyricsEnabled)
    : media_(media), timer_(timer), lyricsEnabled_(std::move(lyricsEnabled))
{
    // The lambda holds this, so the connection is kept for the destructor to cut: the timer
    // outlives the part and would otherwise call into a destroyed object.
    timerChanged_ = timer_.mode.changed().connect([this](const SleepTimer::Mode&) { changed.emit(); });
}

MusicHeaderPart::~MusicHeaderPart() { timerChanged_.disconnect(); }

void MusicHeaderPart::draw(cairo_t* cr, const Frame& frame)
{
    const auto [left, right] = IslandHeader::parts(frame.rect, frame.middleGap);
    IslandHeader::drawSourceLabel(cr, left, media_.snapshot);
    capsule_ = ModeCapsule::segments(
        {frame.pane, timer_.mode.get(), timer_.secondsLeft(), lyricsEnabled_ ? lyricsEnabled_() : true});
    const Rect capsule = ModeCapsule::layout(capsule_, right, measureWith(cr));
    for (ModeCapsule::Segment& segment : capsule_) {
        // The map makes a spring the first time a kind is seen. Being keyed by kind, it keeps its
        // state although the segments are rebuilt.
        const PressSpring& look = press_[segment.kind];
        segment.labelScale = look.scale();
        segment.labelOpacity = look.opacity();
    }
    ModeCapsule::draw(cr, capsule_, capsule, media_.accent);
}

bool MusicHeaderPart::click(Point point, const Frame& frame)
{
    const ModeCapsule::Segment* segment = ModeCapsule::hit(capsule_, point);
    // A segment that shows no pane takes no click, and false reports it as unhandled.
    if (!segment || !segment->shows) return false;
    press_[segment->kind].setPressed(true);
    if (frame.showPane) frame.showPane(ModeCapsule::toggled(frame.pane, *segment->shows));
    changed.emit();
    return true;
}

void MusicHeaderPart::release()
{
    // No point comes with a release, so all springs are let go; for those not pressed this changes
    // nothing.
    for (auto& [kind, look] : press_) look.setPressed(false);
    changed.emit();
}

void MusicHeaderPart::step(double dt)
{
    for (auto& [kind, look] : press_) look.step(dt);
}

bool MusicHeaderPart::isMoving() const
{
    for (const auto& [kind, look] : press_)
        if (!look.isSettled()) return true;
    return false;
}

std::string MusicHeaderPart::help(Point point) const
{
    const ModeCapsule::Segment* segment = ModeCapsule::hit(capsule_, point);
    return segment ? segment->help : std::string();
}

// The capsule counts down the remaining time of a running timer.
bool MusicHeaderPart::ticksEverySecond() const { return timer_.mode.get().kind == SleepTimer::Mode::Case::until; }

} // namespace corvalune::app
