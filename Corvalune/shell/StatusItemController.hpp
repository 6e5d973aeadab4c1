#pragma once
// The tray item: the computed icon, the title "Corvalune Terminal" and the seven-entry menu whose entries
// call back into the app delegate. Shown through libayatana-appindicator (which falls back to a classic
// tray icon by itself). The sleep-timer entry exists only once the music side has given the item its
// timer, and is then built on demand but never placed in the menu. Main thread only.

#include "Corvalune/shell/SleepTimerState.hpp"
#include "Corvalune/shell/StatusItemIcon.hpp"

#include <gtkmm/accelgroup.h>
#include <gtkmm/checkmenuitem.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _AppIndicator AppIndicator;

namespace corvalune::app {

class StatusItemController {
public:
    struct MenuEntry {
        bool separator = false;
        std::string title;
        std::string action;
        unsigned keyval = 0; // with Ctrl; 0 for none
    };
    struct SleepEntry {
        bool separator = false;
        std::string title;
        int tag = 0;
    };

    static constexpr const char* toolTip = "Corvalune Terminal";

    StatusItemController(std::function<void()> onToggleNotch, std::function<void()> onOpenApp,
                         std::function<void()> onOpenSettings, std::function<void()> onOpenAbout,
                         std::function<void()> onQuit);
    ~StatusItemController();
    StatusItemController(const StatusItemController&) = delete;
    StatusItemController& operator=(const StatusItemController&) = delete;

    // The status menu, in order.
    static std::vector<MenuEntry> menuEntries();
    // The sleep-timer submenu, in order.
    static std::vector<SleepEntry> sleepTimerEntries();
    static std::string sleepPresetTitle(int minutes);
    static std::string sleepTimerTitle(const SleepTimerState& state);
    static bool sleepEntryChecked(const SleepTimerState& state, int tag);

    // Where the tray icon's files are written, and the name that changes with the given image's pixels.
    static std::filesystem::path iconFolder();
    static std::string iconName(const StatusItemIcon::Image& image);
    // The panel's style as the X tray (the old tray protocol) tells it; nothing known without one.
    static StatusItemIcon::PanelStyle panelStyle();
    // Writes <name>.svg (symbolic, traced from the artwork's fine mark) and <name>-panel.png (the icon
    // tinted for the panel) for optional artwork into the icon folder and returns the name, which ends in
    // "-symbolic".
    static std::string writeIcon(const StatusItemIcon::Image& artwork);

    // Before the menu opens: retitles the sleep-timer entry (creating it on first use) when there is a timer.
    void menuNeedsUpdate();

    // The sleep timer's state and actions; the music side feeds them from the shared timer, none while it is off.
    std::function<SleepTimerState()> sleepTimerState;
    std::function<void(int)> onSleepTimer; // tag: 0 off, -1 end of song, else minutes

    void openApp() { call(onOpenApp_); }
    void toggle() { call(onToggleNotch_); }
    void settings() { call(onOpenSettings_); }
    void about() { call(onOpenAbout_); }
    void quit() { call(onQuit_); }

    Gtk::Menu& menu() { return menu_; }
    Gtk::MenuItem* sleepTimerItem() { return sleepTimerItem_.get(); }
    const std::string& currentIconName() const { return iconName_; }

private:
    static void call(const std::function<void()>& callback)
    {
        if (callback) callback();
    }
    void buildMenu();
    void buildSleepTimerItem();

    std::function<void()> onToggleNotch_, onOpenApp_, onOpenSettings_, onOpenAbout_, onQuit_;
    Glib::RefPtr<Gtk::AccelGroup> accelGroup_;
    Gtk::Menu menu_;
    std::vector<std::unique_ptr<Gtk::Widget>> items_;
    std::unique_ptr<Gtk::MenuItem> sleepTimerItem_;
    std::unique_ptr<Gtk::Menu> sleepTimerMenu_;
    std::vector<std::pair<std::unique_ptr<Gtk::CheckMenuItem>, int>> sleepTimerChoices_;
    std::vector<std::unique_ptr<Gtk::Widget>> sleepTimerOther_;
    bool updatingChecks_ = false;
    AppIndicator* statusItem_ = nullptr;
    std::string iconName_;
};

} // namespace corvalune::app
