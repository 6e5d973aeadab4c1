#pragma once
// The music side's onboarding steps: choosing players, the browser extension, and how the island is used.
// The music side plugs them into the onboarding; the terminal edition's flow has none of them.

#include "Corvalune/base/Preferences.hpp"
#include "Corvalune/widgets/FormKit.hpp"
#include "Corvalune/window/LoginItem.hpp"

#include <gtkmm/box.h>
#include <gtkmm/checkbutton.h>

namespace corvalune::app {

struct WindowServices;

// Puts the three steps into the services' plugins, built over the services' settings and login item.
void registerMusicSteps(WindowServices& services);

// The frame the three steps share: centred, 24 apart, flexible space above and below.
class MusicStepFrame : public Gtk::Box {
public:
    MusicStepFrame();
    void addItem(Gtk::Widget* item);

private:
    Gtk::Box bottom_;
};

class PlayersStep : public MusicStepFrame {
public:
    explicit PlayersStep(Preferences& preferences);

private:
    Bindings bindings_;
};

class BrowserStep : public MusicStepFrame {
public:
    BrowserStep();
};

class HowItWorksStep : public MusicStepFrame {
public:
    HowItWorksStep(bool initial, LoginItemService& loginItems);

    Gtk::CheckButton& launchAtLogin() { return launchAtLogin_; }

private:
    void onToggled();

    LoginItemService& loginItems_;
    Gtk::CheckButton launchAtLogin_;
    sigc::connection toggled_;
};

} // namespace corvalune::app
