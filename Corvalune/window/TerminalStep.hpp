#pragma once
// The onboarding step that introduces the terminal in the notch and offers the Claude Code hooks.

#include "Corvalune/terminal/ClaudeHooksSwitch.hpp"

#include <gtkmm/box.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/label.h>

#include <filesystem>
#include <optional>
#include <string>

namespace corvalune::app {

class TerminalStep : public Gtk::Box {
public:
    explicit TerminalStep(std::filesystem::path hooksFile = ClaudeHooksSwitch::settingsFile());

    // Reads the file again; the last failure's text stays.
    void refresh();
    void setHooks(bool on);

    Gtk::CheckButton& hooksBox() { return box_; }
    Gtk::Label& noteLabel() { return *note_; }

    static constexpr const char* noteText =
        "Adds a few hooks to ~/.claude/settings.json; a copy of the file is kept. You can turn it off in "
        "Settings \u2192 Terminal.";

private:
    void show(bool installed);

    std::filesystem::path file_;
    bool claudeHooks_ = false;
    std::optional<std::string> claudeError_;
    Gtk::CheckButton box_;
    Gtk::Label* note_ = nullptr;
    sigc::connection toggled_;
};

} // namespace corvalune::app
