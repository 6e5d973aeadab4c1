/*
 * Ties one switch to the phoneAnywhere setting in both directions. A flip of the switch writes the
 * setting through the property's change signal; sync goes the other way with that signal blocked.
 * The state row is built from the setting, not from the switch, and the status passed in.
 */
#include "Corvalune/phones/AnywhereRows.hpp"

#include <atkmm/object.h>

namespace corvalune::app {

AnywhereRows::AnywhereRows(TerminalPreferences& preferences)
    : preferences_(preferences), line_(Gtk::ORIENTATION_HORIZONTAL, 8), texts_(Gtk::ORIENTATION_VERTICAL, 2),
      title_("Reach from anywhere"),
      subtitle_("Built-in Tailscale: your phone keeps working away from this Wi-Fi. Free for personal use.")
{
    title_.set_xalign(0);
    subtitle_.set_xalign(0);
    subtitle_.set_line_wrap(true);
    subtitle_.get_style_context()->add_class("dim-label");
    subtitle_.get_style_context()->add_class("cv-caption");
    texts_.pack_start(title_, Gtk::PACK_SHRINK);
    texts_.pack_start(subtitle_, Gtk::PACK_SHRINK);
    line_.pack_start(texts_, Gtk::PACK_EXPAND_WIDGET);
    toggle_.set_valign(Gtk::ALIGN_CENTER);
    // The visible title is a separate label, so the switch needs its own name for screen readers.
    toggle_.get_accessible()->set_name("Reach from anywhere");
    line_.pack_end(toggle_, Gtk::PACK_SHRINK);
    toggleRow_.set_activatable(false);
    toggleRow_.add(line_);
    userChange_ = toggle_.property_active().signal_changed().connect(
        [this] { preferences_.phoneAnywhere = toggle_.get_active(); });
    sync();
}

void AnywhereRows::sync()
{
    if (toggle_.get_active() == preferences_.phoneAnywhere.get()) return;
    // set_active fires the same signal as a click, so without the block this copy would write the
    // setting back.
    userChange_.block();
    toggle_.set_active(preferences_.phoneAnywhere.get());
    userChange_.unblock();
}

std::optional<PhoneRows::Row> AnywhereRows::stateRow(const std::optional<TermProtocol::RemoteStatus>& status) const
{
    return PhoneRows::anywhereRow(preferences_.phoneAnywhere.get(), status);
}

} // namespace corvalune::app
