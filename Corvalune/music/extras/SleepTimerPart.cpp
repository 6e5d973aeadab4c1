/*
 * Shows the sleep timer as a pane of the island and turns clicks on it into changes of the timer.
 * Changes of the timer's mode or chosen minutes are passed on as `changed`. Each drawing rebuilds
 * and lays out the buttons, and a click is tested against that same list, so one that comes before
 * the first drawing hits nothing.
 */
#include "Corvalune/music/extras/SleepTimerPart.hpp"

namespace corvalune::app {

SleepTimerPart::SleepTimerPart(SleepTimer& timer, Rgb accent) : SleepTimerPart(timer, [accent] { return accent; }) {}

SleepTimerPart::SleepTimerPart(SleepTimer& timer, std::function<Rgb()> accent)
    : timer_(timer), accent_(std::move(accent))
{
    timerChanged_ = timer_.mode.changed().connect([this](const SleepTimer::Mode&) { changed.emit(); });
    minutesChanged_ = timer_.chosenMinutes.changed().connect([this](const std::optional<int>&) { changed.emit(); });
}

SleepTimerPart::~SleepTimerPart()
{
    // Both slots capture this part and the timer outlives it, so they must be cut here.
    timerChanged_.disconnect();
    minutesChanged_.disconnect();
}

void SleepTimerPart::draw(cairo_t* cr, const Frame& frame)
{
    buttons_ = SleepTimerPane::buttons(timer_.mode.get(), timer_.chosenMinutes.get());
    SleepTimerPane::layout(buttons_, frame.rect);
    SleepTimerPane::draw(cr, frame.rect, buttons_, timer_.mode.get(),
                         SleepTimerPane::status(timer_.mode.get(), timer_.secondsLeft()), accent_());
}

bool SleepTimerPart::click(Point point, const Frame& frame)
{
    const SleepTimerPane::Button* button = SleepTimerPane::hit(buttons_, point);
    if (!button) return false;
    SleepTimerPane::perform(*button, timer_);
    if (frame.showPane) frame.showPane(IslandPane::player);
    return true;
}

// The title line counts down the remaining time of a running timer.
bool SleepTimerPart::ticksEverySecond() const { return timer_.mode.get().kind == SleepTimer::Mode::Case::until; }

} // namespace corvalune::app
