#pragma once
// The open island's terminal: the tab strip over the current tab's terminal, which sits in a rounded
// frame of the theme's background, and the capsule that names the tab after a switch. Showing the pane
// claims the current tab's size, or starts a first tab when there is none (at launch, once the daemon has
// said which of its tabs come back). When the daemon went away with the tabs, the area says so until the
// next tab. While it is in a window it also watches that window's keys for the terminal's shortcuts.

#include "Corvalune/drawing/Color.hpp"
#include "Corvalune/terminal/TabSwitchFlash.hpp"
#include "Corvalune/terminal/TerminalContainerView.hpp"
#include "Corvalune/terminal/TerminalSessions.hpp"
#include "Corvalune/terminal/TerminalTabStrip.hpp"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <optional>

namespace corvalune::app {

class TerminalPane : public Gtk::Box {
public:
    static constexpr int flashMilliseconds = 900;

    TerminalPane(const Rgb& accent, TerminalSessions& sessions, TerminalPreferences& preferences);
    ~TerminalPane() override;

    TerminalTabStrip& strip() { return strip_; }
    TerminalContainerView& container() { return container_; }
    TabSwitchFlash& flashView() { return flashView_; }
    // The tab whose flash shows, none when no flash.
    const std::optional<Uuid>& flash() const { return flash_; }

    // The background of the terminal area for a theme: its background colour, or white when the colour
    // does not parse.
    static Rgb background(const std::string& themeID);

    // The island's accent, which the tabs and the flash take; it follows the settings.
    void setAccent(const Rgb& accent);
    const Rgb& accent() const { return accent_; }

    // What happens when the pane appears (also run when it is mapped).
    void appeared();

    // The text shown instead of a terminal after the daemon went away with the tabs.
    static constexpr const char* lostConnectionText =
        "The connection to the terminal helper was lost. Press Ctrl+Shift+T for a new tab.";
    const Gtk::Label& lostConnectionLabel() const { return lostLabel_; }

protected:
    void on_map() override;
    void on_hierarchy_changed(Gtk::Widget* previousToplevel) override;

private:
    void hostCurrent();
    void updateLostLabel();
    void applyTheme(const std::string& themeID);
    void currentChanged(const std::optional<Uuid>& id);
    void endFlash();
    bool keyPressed(GdkEventKey* event);

    Rgb accent_;
    TerminalSessions& sessions_;
    TerminalPreferences& preferences_;
    TerminalTabStrip strip_;
    Gtk::Overlay area_;
    TerminalContainerView container_;
    TabSwitchFlash flashView_;
    Gtk::Label lostLabel_;
    std::optional<Uuid> flash_;
    void firstFramePainted();
    void stopWaitingForFirstFrame();

    // While the first tab waits for the pane's first frame: the clock it waits on, and the handler.
    GdkFrameClock* firstTabClock_ = nullptr;
    gulong firstTabHandler_ = 0;
    sigc::connection flashTask_;
    sigc::connection keyMonitor_;
    std::vector<sigc::connection> observers_;
};

// What the island places for the terminal pane: a TerminalPane on the app's tab model and settings.
struct TerminalPaneHost {
    static Gtk::Widget* make(const Rgb& accent);
};

} // namespace corvalune::app
