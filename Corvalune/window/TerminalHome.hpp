#pragma once
// The Home page of the settings window: the app's name and tagline, how many tabs are open, whether
// the Claude Code hooks and phone access are on, a button to the Terminal page, and how to get around.

#include "Corvalune/base/HotKeyBinding.hpp"
#include "Corvalune/base/TrayPresence.hpp"
#include "Corvalune/terminal/ClaudeHooksSwitch.hpp"
#include "Corvalune/terminal/TerminalPreferences.hpp"
#include "Corvalune/terminal/TerminalStatus.hpp"
#include "Corvalune/widgets/FormKit.hpp"
#include "Corvalune/window/AppNavigation.hpp"

#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvalune::app {

class TerminalHome : public FormPage {
public:
    // One summary line: title, symbol, value, and whether it shows as on.
    struct Summary {
        std::string title;
        std::string symbol;
        std::string value;
        bool isOn = false;
        friend bool operator==(const Summary&, const Summary&) = default;
    };
    static std::vector<Summary> homeRows(int tabCount, bool hooks, bool phoneAccess);
    // The "Getting around" lines (symbol, text); the hot key's line says why it does nothing when it does not.
    static std::vector<std::pair<std::string, std::string>> gettingAround(bool hotKeyOn,
                                                                          HotKeyBinding binding = HotKeyBinding::bound);

    TerminalHome(AppNavigation& navigation, TerminalPreferences& preferences, TerminalStatus& status,
                 std::filesystem::path hooksFile = ClaudeHooksSwitch::settingsFile());

    std::vector<Gtk::Label*>& values() { return values_; }
    Gtk::Button& settingsButton() { return *settingsButton_; }
    Gtk::Widget& hotKeyLine() { return *hotKeyLine_; }
    Gtk::Label& appName() { return *appName_; }
    // Shown while no panel shows the tray item.
    Gtk::Widget& trayLine() { return *trayLine_; }
    static constexpr const char* noTrayText =
        "No panel here shows the tray menu. On GNOME, turn on the AppIndicator extension (package "
        "gnome-shell-extension-appindicator); the app\u2019s entry in the launcher also offers Settings and Quit.";
    void refresh();
    ~TerminalHome() override;

private:
    AppNavigation& navigation_;
    TerminalPreferences& preferences_;
    TerminalStatus& status_;
    std::filesystem::path hooksFile_;
    bool claudeHooks_ = false;
    std::vector<Gtk::Label*> values_;
    Gtk::Button* settingsButton_ = nullptr;
    Gtk::Widget* hotKeyLine_ = nullptr;
    Gtk::Label* appName_ = nullptr;
    Gtk::Label* hotKeyText_ = nullptr;
    Gtk::Widget* trayLine_ = nullptr;
    sigc::connection hotKeyBindingChanged_;
    sigc::connection trayChanged_;
};

} // namespace corvalune::app
