#pragma once
// The row of tabs over the terminal, and the new-tab button at its end. Tabs share the width equally,
// 4 points apart, up to 220 points each; below 96 points they keep 96 and the row scrolls sideways,
// always keeping the current tab in view, with the wheel turned either way.

#include "Corvalune/drawing/Color.hpp"
#include "Corvalune/terminal/TerminalSessions.hpp"
#include "Corvalune/terminal/TerminalTab.hpp"

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/scrolledwindow.h>

#include <memory>
#include <vector>

namespace corvalune::app {

class TerminalTabStrip : public Gtk::Box {
public:
    static constexpr double height = 26;
    static constexpr double tabSpacing = 4;
    static constexpr double maxTabWidth = 220;
    static constexpr double minTabWidth = 96;
    static constexpr const char* newTabHelp = "New tab  Ctrl+Shift+T";

    struct TabWidth {
        double width = 0;
        bool scrolls = false;
        friend bool operator==(const TabWidth&, const TabWidth&) = default;
    };
    // The width of each tab when `available` points are offered to `count` tabs.
    static TabWidth tabWidth(double available, std::size_t count);
    // Where a scrolled row must start (`offset`, of a visible `page` wide) so that the tab at `index`,
    // `width` wide, shows whole: unchanged when it already does, else just far enough.
    static double offsetShowing(double offset, double page, std::size_t index, double width);
    // How far a wheel turn moves the row sideways: a vertical turn counts like a horizontal one (a
    // strip has nothing to scroll up and down). Positive moves towards the last tab; 0 when no turn.
    static double wheelShift(GdkScrollDirection direction, double deltaX, double deltaY);
    static constexpr double wheelStep = 48;

    TerminalTabStrip(const Rgb& accent, TerminalSessions& sessions);
    ~TerminalTabStrip() override;

    const std::vector<TerminalTab*>& tabs() const { return tabs_; }
    Gtk::Widget& newTabButton() { return newTab_; }
    bool scrolls() const { return scrolls_; }
    // The visible part of the row.
    Gtk::Widget& viewport() { return scroller_; }
    // The accent of the current tab and its number.
    void setAccent(const Rgb& accent);
    const Rgb& accent() const { return accent_; }
    // Brings the row in line with the model now (it also happens on the next turn after a change).
    void rebuild();
    // The new-tab button's action.
    void newTabClicked();

private:
    class NewTabButton : public Gtk::DrawingArea {
    public:
        explicit NewTabButton(TerminalTabStrip& strip);

    protected:
        bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
        bool on_button_press_event(GdkEventButton* event) override;
        bool on_button_release_event(GdkEventButton* event) override;
        bool on_leave_notify_event(GdkEventCrossing* event) override;

    private:
        TerminalTabStrip& strip_;
        bool pressed_ = false;
    };

    void refreshCurrent();
    void layoutTabs();
    void showCurrent();
    bool wheel(GdkEventScroll* event);

    Rgb accent_;
    TerminalSessions& sessions_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, static_cast<int>(tabSpacing)};
    NewTabButton newTab_;
    std::vector<TerminalTab*> tabs_;
    int offered_ = 0;
    int tabPixels_ = 0;
    bool scrolls_ = false;
    sigc::connection relayout_;
    sigc::connection pendingRebuild_;
    std::vector<sigc::connection> observers_;
};

} // namespace corvalune::app
