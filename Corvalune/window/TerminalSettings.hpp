#pragma once
// The Terminal page of the settings window: one control for each terminal setting, the switch that adds
// or removes the Claude Code hooks, the Phone section, and the terminal's shortcuts. Controls write only
// when the user changes them; a stored value outside a control's range is shown as it is and kept.

#include "Corvalune/phones/PhoneSettingsSection.hpp"
#include "Corvalune/phones/RemoteAccess.hpp"
#include "Corvalune/terminal/ClaudeHooksSwitch.hpp"
#include "Corvalune/terminal/TerminalPreferences.hpp"
#include "Corvalune/widgets/FormKit.hpp"
#include "Corvalune/window/Stepper.hpp"

#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/label.h>
#include <gtkmm/switch.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvalune::app {

class TerminalSettings : public FormPage {
public:
    // The Size sliders are wider than the other pages' (the Shell field beside them is 220 too).
    static constexpr int sliderWidth = 220;

    struct Options {
        bool hasMusic = false;
        std::filesystem::path hooksFile = ClaudeHooksSwitch::settingsFile();
        std::string home; // empty: the user's home folder
        std::function<std::vector<std::string>()> monospacedFonts; // empty: the installed ones
        PhoneSettingsSection::Options phone;
    };

    TerminalSettings(TerminalPreferences& preferences, RemoteAccess& remote, Options options);
    ~TerminalSettings() override;

    // Run each time the page comes on screen: the font list and the hooks' state are read again.
    void refreshFonts();
    void refreshClaudeHooks();
    void setClaudeHooks(bool on);
    // The folder chooser; its choice lands in "Start in".
    void chooseStartDirectory();
    // What the chooser gave: home abbreviated to "~", stored.
    void startDirectoryChosen(const std::string& path);

    // The controls, for checks.
    Gtk::Switch* focusSwitch = nullptr;
    Gtk::Switch* hotKeySwitch = nullptr;
    Gtk::Switch* claudeSwitch = nullptr;
    Gtk::Label* claudeError = nullptr;
    Gtk::Label* hotKeyError = nullptr;
    Gtk::Box* widthSlider = nullptr;
    Gtk::Box* heightSlider = nullptr;
    Gtk::ComboBoxText* fontCombo = nullptr;
    Stepper* fontSizeStepper = nullptr;
    Gtk::ComboBoxText* themeCombo = nullptr;
    Gtk::ComboBoxText* cursorCombo = nullptr;
    Gtk::Switch* blinkSwitch = nullptr;
    Gtk::Switch* metaSwitch = nullptr;
    Stepper* scrollbackStepper = nullptr;
    Gtk::Entry* shellEntry = nullptr;
    Gtk::Entry* startEntry = nullptr;
    Gtk::Button* chooseButton = nullptr;
    PhoneSettingsSection* phone = nullptr;

private:
    void buildOpening();
    void buildClaude();
    void buildSize();
    void buildText();
    void buildKeyboard();
    void buildShell();
    void buildShortcuts();
    void showHooks(const ClaudeHooksSwitch::State& state);
    static Gtk::Label* errorRow(FormSection& section);
    static void showError(Gtk::Label& label, const std::string& text);
    Gtk::Entry* boundEntry(Published<std::string>& property, int width, const std::string& name);

    TerminalPreferences& preferences_;
    RemoteAccess& remote_;
    Options options_;
    GuardedBinding* fontBinding_ = nullptr;
    sigc::connection claudeChange_;
    std::vector<sigc::connection> hotKeyChanges_;
    Glib::RefPtr<Gtk::FileChooserNative> chooser_;
};

} // namespace corvalune::app
