#pragma once
// The reach-from-anywhere rows of the Phone section: the switch for the tailnet, and the one row that
// tells the tailnet's state (signed in with its addresses, a sign-in button, waiting, stopped).

#include "Corvalune/phones/PhoneRows.hpp"
#include "Corvalune/terminal/TerminalPreferences.hpp"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/listboxrow.h>
#include <gtkmm/switch.h>

#include <optional>

namespace corvalune::app {

class AnywhereRows {
public:
    explicit AnywhereRows(TerminalPreferences& preferences);
    AnywhereRows(const AnywhereRows&) = delete;
    AnywhereRows& operator=(const AnywhereRows&) = delete;

    // The switch's row, bound to "Reach from anywhere".
    Gtk::ListBoxRow& toggleRow() { return toggleRow_; }
    Gtk::Switch& toggle() { return toggle_; }
    // The state row below the switch, while the switch is on.
    std::optional<PhoneRows::Row> stateRow(const std::optional<TermProtocol::RemoteStatus>& status) const;
    // Copies the setting into the switch without writing it back.
    void sync();

private:
    TerminalPreferences& preferences_;
    Gtk::ListBoxRow toggleRow_;
    Gtk::Box line_;
    Gtk::Box texts_;
    Gtk::Label title_;
    Gtk::Label subtitle_;
    Gtk::Switch toggle_;
    sigc::connection userChange_;
};

} // namespace corvalune::app
