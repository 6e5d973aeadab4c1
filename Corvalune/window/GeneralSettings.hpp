#pragma once
// The General page: starting at login, how the island opens under the pointer, and which display
// carries it. Every control writes its own setting when the user changes it, and only then.

#include "Corvalune/widgets/FormKit.hpp"

#include <gtkmm/switch.h>

namespace corvalune::app {

struct WindowServices;

class GeneralSettings : public FormPage {
public:
    explicit GeneralSettings(WindowServices& services);

    static SliderRule openDelayRule() { return SliderRule{0, 1, 0.02}; }

    Gtk::Switch& launchAtLoginSwitch() { return *launchAtLogin_; }

private:
    void onLaunchAtLogin();
    void showLoginItemState();

    WindowServices& services_;
    Gtk::Switch* launchAtLogin_ = nullptr;
    sigc::connection launchChanged_;
};

} // namespace corvalune::app
