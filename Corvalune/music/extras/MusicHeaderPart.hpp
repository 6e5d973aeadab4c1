#pragma once
// The header row of the music side's panes in the island: the source label and the mode capsule, whose
// segments switch to the sleep timer and the lyrics.

#include "Corvalune/base/IslandPart.hpp"
#include "Corvalune/drawing/PressSpring.hpp"
#include "Corvalune/music/extras/IslandHeader.hpp"
#include "Corvalune/music/extras/SleepTimer.hpp"
#include "Corvalune/shell/IslandMedia.hpp"

#include <functional>
#include <map>
#include <vector>

namespace corvalune::app {

class MusicHeaderPart : public IslandPart {
public:
    // The media, the timer and the setting outlive the part.
    MusicHeaderPart(IslandMedia& media, SleepTimer& timer, std::function<bool()> lyricsEnabled);
    ~MusicHeaderPart() override;

    void draw(cairo_t* cr, const Frame& frame) override;
    bool click(Point point, const Frame& frame) override;
    std::string help(Point point) const override;
    bool ticksEverySecond() const override;
    void release() override;
    void step(double dt) override;
    bool isMoving() const override;

    // The pressed look of a kind of segment, as drawn next.
    const PressSpring& pressLook(ModeCapsule::Kind kind) { return press_[kind]; }

private:
    IslandMedia& media_;
    SleepTimer& timer_;
    std::function<bool()> lyricsEnabled_;
    // The capsule's segments as last drawn, for clicks and help texts.
    std::vector<ModeCapsule::Segment> capsule_;
    std::map<ModeCapsule::Kind, PressSpring> press_;
    sigc::connection timerChanged_;
};

} // namespace corvalune::app
