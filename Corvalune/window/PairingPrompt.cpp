#include "Corvalune/window/PairingPrompt.hpp"

#include "Corvalune/window/DialogPlacement.hpp"

#include <atkmm/object.h>
#include <glibmm/main.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/dialog.h>
#include <gtkmm/stylecontext.h>

#include <gdk/gdkx.h>

namespace corvalune::app {
namespace {

constexpr const char* displayName = "Corvalune Terminal";

// Digits of one width, large enough to read against the phone.
void styleCodeField(Gtk::Entry& field)
{
    static Glib::RefPtr<Gtk::CssProvider> css = [] {
        auto provider = Gtk::CssProvider::create();
        provider->load_from_data(".cv-code { font-size: 1.23rem; font-feature-settings: \"tnum\"; }");
        return provider;
    }();
    field.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    field.get_style_context()->add_class("cv-code");
}

} // namespace

PairingPrompt::PairingPrompt(std::function<Gtk::Window*()> parent) : parent_(std::move(parent)) {}

PairingPrompt::~PairingPrompt()
{
    // Going away with a question open answers it, so the daemon is not left waiting.
    if (dialog_) finish(false);
}

std::string PairingPrompt::messageText(const std::string& phoneName) { return "Pair \u201C" + phoneName + "\u201D?"; }

std::string PairingPrompt::informativeText()
{
    return std::string("Type the six-digit code shown on the phone. If the phone shows no code, click Deny.") + "\n\n" +
           "The phone will be able to see and type into every " + displayName +
           " terminal tab, including Claude Code. You can remove it in Settings \u2192 Terminal \u2192 Phone.";
}

void PairingPrompt::ask(const TermProtocol::PairPrompt& prompt, Answer answer)
{
    // The daemon holds one request at a time; an older question still on screen is answered "Deny".
    if (dialog_) finish(false);

    // The phone's name comes from the network: never markup.
    dialog_ = std::make_unique<Gtk::MessageDialog>(messageText(prompt.phoneName), false, Gtk::MESSAGE_OTHER,
                                                   Gtk::BUTTONS_NONE, false);
    auto& dialog = *dialog_;
    dialog.set_title(displayName);
    dialog.set_secondary_text(informativeText(), false);
    // Added left to right: "Pair" ends up right-most, where the default belongs.
    dialog.add_button("Deny", Gtk::RESPONSE_REJECT);
    dialog.add_button("Pair", Gtk::RESPONSE_ACCEPT);
    dialog.set_default_response(Gtk::RESPONSE_ACCEPT);

    auto* field = Gtk::make_managed<Gtk::Entry>();
    field->set_placeholder_text("000 000");
    field->set_activates_default(true);
    field->set_size_request(120, 24);
    field->set_alignment(0.5);
    field->set_halign(Gtk::ALIGN_CENTER);
    field->set_width_chars(9);
    styleCodeField(*field);
    if (auto* accessible = field->get_accessible().get()) accessible->set_name("Pairing code");
    dialog.get_message_area()->pack_start(*field, Gtk::PACK_SHRINK);
    field_ = field;
    answer_ = std::move(answer);

    DialogPlacement::place(dialog, parent_ ? parent_() : nullptr);
    dialog.set_modal(true);
    dialog.set_keep_above(true);
    // Escape and closing the window come here as a response too, and count as "Deny".
    dialog.signal_response().connect([this](int response) { finish(response == Gtk::RESPONSE_ACCEPT); });
    dialog.show_all();
    bringForward(dialog);
    field->grab_focus();
}

void PairingPrompt::finish(bool pressedPair)
{
    if (!dialog_) return;
    std::string typed = field_ ? std::string(field_->get_text()) : std::string();
    auto answer = std::move(answer_);
    answer_ = nullptr;
    field_ = nullptr;
    // The dialog may be the one emitting this response; it is deleted once the emission is over.
    auto* closing = dialog_.release();
    closing->hide();
    Glib::signal_idle().connect_once([closing] { delete closing; });
    if (answer) answer(pressedPair, typed);
}

void PairingPrompt::showMismatch()
{
    mismatch_ =
        std::make_unique<Gtk::MessageDialog>(mismatchMessage, false, Gtk::MESSAGE_WARNING, Gtk::BUTTONS_OK, false);
    auto& alert = *mismatch_;
    alert.set_title(displayName);
    alert.set_secondary_text(mismatchInformative, false);
    alert.set_default_response(Gtk::RESPONSE_OK);
    DialogPlacement::place(alert, parent_ ? parent_() : nullptr);
    alert.set_modal(true);
    alert.set_keep_above(true);
    alert.signal_response().connect([this](int) {
        auto* closing = mismatch_.release();
        if (!closing) return;
        closing->hide();
        Glib::signal_idle().connect_once([closing] { delete closing; });
    });
    alert.show_all();
    bringForward(alert);
}

// Over whatever app is active: a present stamped with the server's time, and the urgency hint for window
// managers that refuse to raise a window no user event asked for.
void PairingPrompt::bringForward(Gtk::Window& window)
{
    GdkWindow* gdk = window.get_window() ? window.get_window()->gobj() : nullptr;
    if (gdk && GDK_IS_X11_WINDOW(gdk))
        window.present(gdk_x11_get_server_time(gdk));
    else
        window.present();
    window.set_urgency_hint(true);
}

} // namespace corvalune::app
