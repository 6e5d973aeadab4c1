#pragma once
// The sleep timer's pane of the open island: what the timer does now and its choices as buttons.

#include "Corvalune/base/IslandPart.hpp"
#include "Corvalune/extras/MusicPanes.hpp"
#include "Corvalune/extras/SleepTimer.hpp"

#include <vector>

namespace corvalune::app {

class SleepTimerPart : public IslandPart {
public:
    // The timer outlives the part.
    explicit SleepTimerPart(SleepTimer& timer);
    ~SleepTimerPart() override;

    void draw(cairo_t* cr, const Frame& frame) override;
    // A choice sets the timer and goes back to the player.
    bool click(Point point, const Frame& frame) override;
    bool ticksEverySecond() const override;

private:
    SleepTimer& timer_;
    // The buttons as last drawn, for clicks.
    std::vector<SleepTimerPane::Button> buttons_;
    sigc::connection timerChanged_;
};

} // namespace corvalune::app
