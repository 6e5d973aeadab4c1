#pragma once
// The few looks the phone and terminal views add to the window's style sheet: red for failures, green
// for what is on, a monospaced face for addresses and keys, and the pairing code's digits.

#include <gtkmm/widget.h>

#include <string>

namespace corvalune::app::RemoteStyle {

// Adds the style sheet to the default screen once.
void install();
// Adds or removes a style class.
void setClass(Gtk::Widget& widget, const std::string& name, bool on);

} // namespace corvalune::app::RemoteStyle
