#pragma once
// The sleep-timer page of the window: what the timer does now (with "Turn Off" while it runs), the
// presets and the end of the song as checkable rows, and a custom length with its own "Start". It only
// starts, ends and reads the timer; the custom length is not tied to the running timer.

#include "Corvalune/music/extras/SleepTimer.hpp"
#include "Corvalune/widgets/FormKit.hpp"

#include <gtkmm/button.h>
#include <gtkmm/image.h>

#include <vector>

namespace corvalune::app {

class SleepTimerView : public FormPage {
public:
    static constexpr int customLower = 5;
    static constexpr int customUpper = 180;
    static constexpr int customStep = 5;

    // The timer outlives the page.
    explicit SleepTimerView(SleepTimer& timer, int customMinutes = 20);
    ~SleepTimerView() override;

    int customMinutes() const { return customMinutes_; }

    Gtk::Label& status() { return status_; }
    Gtk::Image& statusIcon() { return statusIcon_; }
    Gtk::Button& turnOff() { return turnOff_; }
    Gtk::Label& customLength() { return customLength_; }
    Gtk::Button& shorter() { return shorter_; }
    Gtk::Button& longer() { return longer_; }
    Gtk::Button& start() { return start_; }
    // The preset rows then "End of the current song", and whether each shows its checkmark.
    struct ChoiceRow {
        Gtk::Button* button;
        Gtk::Image* check;
    };
    const std::vector<ChoiceRow>& choices() const { return choices_; }

private:
    void refresh();
    void setCustom(int minutes);
    bool tick();

    SleepTimer& timer_;
    int customMinutes_;
    Gtk::Label status_;
    Gtk::Image statusIcon_;
    Gtk::Button turnOff_{"Turn Off"};
    Gtk::Label customLength_;
    Gtk::Button shorter_;
    Gtk::Button longer_;
    Gtk::Button start_{"Start"};
    std::vector<ChoiceRow> choices_;
    sigc::connection modeChanged_;
    sigc::connection minutesChanged_;
    sigc::connection countdown_;
};

} // namespace corvalune::app
