#pragma once
// The sleep timer's pane of the open island: what the timer does now and its choices as buttons.

#include "Corvalune/base/AppAccentColor.hpp"
#include "Corvalune/base/IslandPart.hpp"
#include "Corvalune/music/extras/MusicPanes.hpp"
#include "Corvalune/music/extras/SleepTimer.hpp"

#include <vector>

namespace corvalune::app {

class SleepTimerPart : public IslandPart {
public:
    // The timer outlives the part; the accent is the island's.
    explicit SleepTimerPart(SleepTimer& timer, Rgb accent = AppAccentColor::fallback);
    // The accent read at each drawing, as it follows what plays.
    SleepTimerPart(SleepTimer& timer, std::function<Rgb()> accent);
    ~SleepTimerPart() override;

    void draw(cairo_t* cr, const Frame& frame) override;
    // A choice sets the timer, then goes back to the player.
    bool click(Point point, const Frame& frame) override;
    bool ticksEverySecond() const override;

private:
    SleepTimer& timer_;
    // The buttons as last drawn, for clicks.
    std::vector<SleepTimerPane::Button> buttons_;
    std::function<Rgb()> accent_;
    sigc::connection timerChanged_;
    sigc::connection minutesChanged_;
};

} // namespace corvalune::app
