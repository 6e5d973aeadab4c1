/*
 * Keeps the switch, the stored phone access preference and the pairing line in agreement. A flip
 * of the switch writes the preference; a change of the preference or of the remote status runs
 * refresh(), which sets the changing widgets from the current values. Clicks on the pairing button
 * go to RemoteAccess, and the row follows when the status changes.
 */
#include "Corvalune/window/PhoneStep.hpp"

#include "Corvalune/phones/RemoteStyle.hpp"
#include "Corvalune/widgets/Card.hpp"
#include "Corvalune/window/StepFrame.hpp"

#include <atkmm/object.h>

namespace corvalune::app {

PhoneStep::PhoneStep(TerminalPreferences& preferences, RemoteAccess& remote, bool hasTailnet)
    : preferences_(preferences), remote_(remote), pairRow_(Gtk::ORIENTATION_HORIZONTAL, 8),
      lines_(Gtk::ORIENTATION_VERTICAL, 2)
{
    RemoteStyle::install();
    auto* switchLine = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
    auto* switchLabel = Gtk::manage(new Gtk::Label("Allow my phone to connect"));
    // The label is a separate widget with no link to the switch, so a screen reader needs the name
    // set here.
    access_.get_accessible()->set_name("Allow my phone to connect");
    switchLine->pack_start(*switchLabel, Gtk::PACK_SHRINK);
    switchLine->pack_start(access_, Gtk::PACK_SHRINK);
    switchLine->set_halign(Gtk::ALIGN_CENTER);

    // Texts from the daemon are shown as they are, never as markup.
    text_.set_use_markup(false);
    text_.set_xalign(0);
    text_.set_line_wrap(true);
    caption_.set_xalign(0);
    caption_.get_style_context()->add_class("cv-caption");
    caption_.get_style_context()->add_class("dim-label");
    lines_.pack_start(text_, Gtk::PACK_SHRINK);
    lines_.pack_start(caption_, Gtk::PACK_SHRINK);
    lines_.set_valign(Gtk::ALIGN_CENTER);
    pairRow_.pack_start(lines_, Gtk::PACK_EXPAND_WIDGET);
    pairRow_.pack_end(button_, Gtk::PACK_SHRINK);
    button_.set_valign(Gtk::ALIGN_CENTER);
    button_.signal_clicked().connect([this] {
        if (!line_.button) return;
        if (line_.button->action == PhoneRows::Action::startPairing) remote_.startPairing();
        if (line_.button->action == PhoneRows::Action::stopPairing) remote_.stopPairing();
    });

    auto* inner = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 10));
    inner->pack_start(*switchLine, Gtk::PACK_SHRINK);
    inner->pack_start(pairRow_, Gtk::PACK_SHRINK);
    auto* accessCard = card(inner, 14);
    inner->set_halign(Gtk::ALIGN_FILL);
    auto* note = StepFrame::note(
        "Get the Corvalune phone app, then pair. You can do this any time in Settings \u2192 Terminal \u2192 Phone.");
    note->get_style_context()->add_class("dim-label");

    StepFrame::build(
        *this, "iphone", "Your tabs on your phone",
        "See and type into these tabs from iPhone or Android, and answer Claude Code from the sofa.",
        {{"lock.shield", "The phone connects straight to this computer, encrypted. Nothing goes through a server."},
         {"number", "Pair once: the phone shows six digits and you type them here."},
         {"network", hasTailnet ? "Same Wi-Fi, or anywhere over Tailscale." : "On the same Wi-Fi as this computer."}},
        {accessCard, note});

    // Set before the handler is connected, so that showing the stored value doesn't write it back.
    access_.set_active(preferences_.phoneAccess.get());
    accessChange_ =
        access_.property_active().signal_changed().connect([this] { preferences_.phoneAccess = access_.get_active(); });
    // sigc::hide drops the signal's argument, since refresh() reads the current values itself.
    preferences_.phoneAccess.changed().connect(sigc::hide(sigc::mem_fun(*this, &PhoneStep::refresh)));
    remote_.status.changed().connect(sigc::hide(sigc::mem_fun(*this, &PhoneStep::refresh)));
    // refresh() has to come after this, because show_all() also shows the parts that refresh()
    // hides.
    show_all();
    refresh();
}

// sigc does not track the this captured by a lambda, so the connection is cut by hand before the
// members go.
PhoneStep::~PhoneStep() { accessChange_.disconnect(); }

void PhoneStep::refresh()
{
    // After a flip by the user both sides already agree and this is skipped. When the preference
    // changed elsewhere, the handler is blocked so the switch doesn't write the value back.
    if (access_.get_active() != preferences_.phoneAccess.get()) {
        accessChange_.block();
        access_.set_active(preferences_.phoneAccess.get());
        accessChange_.unblock();
    }
    const bool on = preferences_.phoneAccess.get();
    // While access is off, a show_all() on a parent must not bring the row back.
    pairRow_.set_no_show_all(!on);
    pairRow_.set_visible(on);
    line_ = PhoneRows::pairLine(remote_.status.get());
    text_.set_text(line_.text);
    RemoteStyle::setClass(text_, "dim-label", line_.caption.empty());
    caption_.set_text(line_.caption);
    caption_.set_visible(!line_.caption.empty());
    if (line_.button) {
        button_.set_label(line_.button->label);
        const bool prominent = line_.button->action == PhoneRows::Action::startPairing;
        RemoteStyle::setClass(button_, "cv-prominent", prominent);
    }
    button_.set_visible(line_.button.has_value());
    // show_all() passes over the row and its children while the row is excluded from it, so they
    // are shown here.
    if (on) {
        lines_.show();
        text_.show();
    }
}

} // namespace corvalune::app
