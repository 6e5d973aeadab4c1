#pragma once
// The pairing question on screen: a dialog naming the phone, with a field for the six-digit code the
// phone shows and the buttons "Deny" and "Pair" (the default, so Return pairs), and the alert shown
// when the typed code did not match. One question at a time: a new one closes the old as "Deny".
// The dialog does not hold up the main loop; its answer comes through the callback.

#include "Corvalune/phones/PairingPrompter.hpp"
#include "Corvalune/window/AppWindow.hpp"

#include <gtkmm/entry.h>
#include <gtkmm/messagedialog.h>

#include <functional>
#include <memory>
#include <string>

namespace corvalune::app {

class PairingPrompt : public PairingPrompter {
public:
    // `parent` gives the app's window while one is shown, so the dialog stands over it, centred; by default
    // the app window.
    explicit PairingPrompt(std::function<Gtk::Window*()> parent = &AppWindow::shown);
    ~PairingPrompt() override;

    void ask(const TermProtocol::PairPrompt& prompt, Answer answer) override;
    void showMismatch() override;

    // What is open now (for tests and the app's own checks); null when nothing is.
    Gtk::MessageDialog* dialog() const { return dialog_.get(); }
    Gtk::Entry* codeField() const { return field_; }
    Gtk::MessageDialog* mismatchAlert() const { return mismatch_.get(); }

    static std::string messageText(const std::string& phoneName);
    static std::string informativeText();
    static constexpr const char* mismatchMessage = "That code doesn\u2019t match";
    static constexpr const char* mismatchInformative =
        "The phone was not paired. If you typed it right, something on the network may be in the way: "
        "pair again on a network you trust.";

private:
    void finish(bool pressedPair);
    static void bringForward(Gtk::Window& window);

    std::function<Gtk::Window*()> parent_;
    std::unique_ptr<Gtk::MessageDialog> dialog_;
    Gtk::Entry* field_ = nullptr;
    Answer answer_;
    std::unique_ptr<Gtk::MessageDialog> mismatch_;
};

} // namespace corvalune::app
