// A small program that hangs the island on the screen for the GUI tests: the real panel, controller and
// pointer tracking, with settings from the command line (key=value) and commands on standard input:
//   toggle        what the hot key does: close when open, else open pinned and engage the terminal
//   menu          what the menu's open/close item does
//   standaside N  another edition owns the notch (1) or not (0)
//   play TITLE    the music side publishes TITLE playing (it never does in the app); pause: the same, paused
//   pane NAME     show a pane of the open island
//   set KEY=VALUE change a setting as the settings window would
//   quit
// It prints "window <xid>" once the panel exists, "state <name>" on every state change and "pane <name>"
// on every pane change, and "settled <state>" when the island's animation has come to rest.

#include "Corvalune/app/NotchIsland.hpp"
#include "Corvalune/terminal/TerminalFocus.hpp"
#include "platform/Log.hpp"

#include <gdk/gdkx.h>
#include <glibmm/iochannel.h>
#include <glibmm/main.h>
#include <gtkmm/main.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

using namespace corvalune;
using namespace corvalune::app;

namespace {

// Applies one key=value setting; anything else changes nothing.
void applySetting(IslandSettings& s, const std::string& arg)
{
    const auto eq = arg.find('=');
    if (eq == std::string::npos) return;
    std::string key = arg.substr(0, eq);
    std::string value = arg.substr(eq + 1);
    const bool on = value == "1" || value == "true";
    const double number = std::atof(value.c_str());
    if (key == "openOnHover")
        s.openOnHover = on;
    else if (key == "hoverOpenDelay")
        s.hoverOpenDelay = number;
    else if (key == "showClosedActivity")
        s.showClosedActivity = on;
    else if (key == "focusOnOpen")
        s.focusOnOpen = on;
    else if (key == "simulatedNotchWidth")
        s.simulatedNotchWidth = number;
    else if (key == "simulatedNotchHeight")
        s.simulatedNotchHeight = number;
    else if (key == "terminalWidth")
        s.terminalSize.width = number;
    else if (key == "terminalHeight")
        s.terminalSize.height = number;
    else if (key == "screenMode")
        s.screenMode = value == "active" ? ScreenMode::active : ScreenMode::builtIn;
    else if (key == "hoverTarget")
        s.hoverTargetIsTerminal = value != "player";
    else if (key == "showSongChangePeek")
        s.showSongChangePeek = on;
}

IslandSettings settingsFrom(int argc, char** argv)
{
    IslandSettings s;
    for (int i = 1; i < argc; ++i) applySetting(s, argv[i]);
    return s;
}

void say(const std::string& line) { std::cout << line << std::endl; }

} // namespace

int main(int argc, char** argv)
{
    Log::setCategory("app");
    Gtk::Main kit(argc, argv);
    IslandSettings settings = settingsFrom(argc, argv);
    // The island alone: the terminal pane and its tabs are driven by the app's own GUI tests.
    MusicSide music;
    NotchIsland island(
        music, [&settings] { return settings; }, false);
    NotchController& controller = island.controller();

    TerminalFocus::shared().focusCurrentSession = [&island] {
        if (NotchPanel* panel = island.panel()) panel->makeKey();
    };
    controller.viewModel().stateChanged.connect(
        [&] { say(std::string("state ") + notchStateName(controller.viewModel().state())); });
    controller.viewModel().paneChanged.connect(
        [&](IslandPane) { say("pane " + std::string(rawValue(controller.viewModel().pane()))); });
    controller.start();
    if (NotchPanel* panel = island.panel()) {
        panel->signal_map_event().connect([panel](GdkEventAny*) {
            say("window " + std::to_string(GDK_WINDOW_XID(panel->get_window()->gobj())));
            return false;
        });
        panel->property_is_active().signal_changed().connect(
            [panel] { say(std::string("key ") + (panel->is_active() ? "1" : "0")); });
        panel->hostingView().settled.connect(
            [&] { say(std::string("settled ") + notchStateName(controller.viewModel().state())); });
    }

    auto input = Glib::IOChannel::create_from_fd(0);
    Glib::signal_io().connect(
        [&](Glib::IOCondition condition) {
            Glib::ustring line;
            if ((condition & (Glib::IO_HUP | Glib::IO_ERR)) && !(condition & Glib::IO_IN)) {
                Gtk::Main::quit();
                return false;
            }
            if (input->read_line(line) != Glib::IO_STATUS_NORMAL) {
                Gtk::Main::quit();
                return false;
            }
            std::string command = line;
            while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.pop_back();
            if (command == "toggle") {
                if (controller.viewModel().state() == NotchState::open) {
                    controller.close();
                } else {
                    controller.open(true);
                    TerminalFocus::shared().isEngaged = true;
                }
            } else if (command == "menu") {
                if (controller.viewModel().state() == NotchState::open)
                    controller.close();
                else
                    controller.open(true);
            } else if (command.rfind("standaside ", 0) == 0) {
                controller.standsAside = command.substr(11) == "1";
                controller.updatePanelVisibility();
                controller.refreshHitRegion();
            } else if (command.rfind("play ", 0) == 0 || command.rfind("pause ", 0) == 0) {
                IslandMediaSnapshot snapshot;
                snapshot.hasSource = true;
                snapshot.sourceName = "Player";
                snapshot.storageKey = "system:player";
                snapshot.title = command.substr(command.find(' ') + 1);
                snapshot.trackID = snapshot.title;
                snapshot.isPlaying = command[1] == 'l';
                island.media().publish(snapshot);
            } else if (command.rfind("set ", 0) == 0) {
                // A settings change, answered as the app answers one.
                applySetting(settings, command.substr(4));
                controller.rebuildPanel();
                controller.refreshHitRegion();
            } else if (command.rfind("pane ", 0) == 0) {
                if (auto pane = islandPaneFromRaw(command.substr(5))) controller.viewModel().setPane(*pane);
            } else if (command == "quit") {
                Gtk::Main::quit();
                return false;
            }
            say("ok " + command);
            return true;
        },
        input, Glib::IO_IN | Glib::IO_HUP | Glib::IO_ERR);

    Gtk::Main::run();
    controller.stop();
    return 0;
}
