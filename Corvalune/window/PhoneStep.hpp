#pragma once
// The onboarding step that introduces phone access: the switch that lets phones in and, while it is on,
// the pairing line that follows the daemon's status.

#include "Corvalune/phones/PhoneRows.hpp"
#include "Corvalune/phones/RemoteAccess.hpp"
#include "Corvalune/terminal/TerminalPreferences.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/switch.h>

namespace corvalune::app {

class PhoneStep : public Gtk::Box {
public:
    PhoneStep(TerminalPreferences& preferences, RemoteAccess& remote, bool hasTailnet);
    ~PhoneStep() override;

    Gtk::Switch& accessSwitch() { return access_; }
    Gtk::Box& pairRow() { return pairRow_; }
    Gtk::Label& pairText() { return text_; }
    Gtk::Label& pairCaption() { return caption_; }
    Gtk::Button& pairButton() { return button_; }

    void refresh();

private:
    TerminalPreferences& preferences_;
    RemoteAccess& remote_;
    Gtk::Switch access_;
    sigc::connection accessChange_;
    Gtk::Box pairRow_;
    Gtk::Box lines_;
    Gtk::Label text_;
    Gtk::Label caption_;
    Gtk::Button button_;
    PhoneRows::PairLine line_;
};

} // namespace corvalune::app
