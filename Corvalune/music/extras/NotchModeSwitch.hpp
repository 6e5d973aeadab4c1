#pragma once
// The two-segment switch of the open island's header, music or terminal: the segment that is on sits on
// a capsule of the accent that slides across when the choice changes. Choosing a segment makes hovering
// target that side and switches the pane between the terminal and the music panes. Only a header with
// the music side running (music/MusicSide) carries it.

#include "Corvalune/base/IslandPane.hpp"
#include "Corvalune/drawing/Color.hpp"
#include "Corvalune/drawing/PressSpring.hpp"
#include "Corvalune/terminal/TerminalPreferences.hpp"

#include <gtkmm/drawingarea.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace corvalune::app {

class NotchModeSwitch : public Gtk::DrawingArea {
public:
    static constexpr double segmentWidth = 26;
    static constexpr double segmentHeight = 14;
    static constexpr double padding = 1.5;
    static constexpr double symbolSize = 9;
    static constexpr double slideSeconds = 0.3;

    // What the switch needs of the island's view model: the pane, and a change of it that the island
    // animates with its spring.
    struct Model {
        std::function<IslandPane()> pane;
        std::function<void(IslandPane)> setPane;
    };

    struct Segment {
        std::string symbol;
        std::string tooltip;
        IslandPane chooses;
        bool on = false;
        Rgb label; // black when on, white at 55 % when off
        double x = 0; // the frame's left edge in the switch
    };
    // The two segments for a pane, in order.
    static std::array<Segment, 2> segments(IslandPane pane);
    // The switch's size: two segments side by side inside the padding.
    static double width() { return 2 * segmentWidth + 2 * padding; }
    static double height() { return segmentHeight + 2 * padding; }
    // The segment under a point (switch coordinates): the capsule of its frame.
    static std::optional<std::size_t> hit(double x, double y);

    // What choosing a pane changes: the hover target when it differs, and the pane when exactly one of
    // the current and the chosen pane is the terminal.
    struct Choice {
        std::optional<TerminalPreferences::HoverTarget> hoverTarget;
        std::optional<IslandPane> pane;
        friend bool operator==(const Choice&, const Choice&) = default;
    };
    static Choice choice(IslandPane current, TerminalPreferences::HoverTarget target, IslandPane chosen);

    NotchModeSwitch(Model model, const Rgb& accent, TerminalPreferences& preferences = TerminalPreferences::shared());
    ~NotchModeSwitch() override;

    void choose(IslandPane pane);
    void setAccent(const Rgb& accent);
    // The pane changed elsewhere: the pill slides to its segment.
    void paneChanged();
    // Where the pill's left edge is drawn now.
    double pillX() const { return pillX_; }
    // The pressed look of a segment's label, as drawn now.
    const PressSpring& pressLook(std::size_t segment) const { return press_[segment]; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    bool on_leave_notify_event(GdkEventCrossing* event) override;

private:
    bool onTick(const Glib::RefPtr<Gdk::FrameClock>& clock);
    void setPressed(std::optional<std::size_t> segment);
    void startTicking();
    double targetPillX() const;
    bool queryTooltip(int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip);

    Model model_;
    Rgb accent_;
    TerminalPreferences& preferences_;
    std::optional<std::size_t> pressed_;
    std::array<PressSpring, 2> press_;
    double pillX_ = 0;
    double slideFrom_ = 0;
    gint64 slideStart_ = 0;
    bool sliding_ = false;
    gint64 lastFrame_ = 0;
    guint tickId_ = 0;
};

} // namespace corvalune::app
