#pragma once
// What the terminal is doing, beside the closed notch: a prompt glyph on the left and, on the right, the
// most urgent agent's state or, with no agent, the shell's (output not yet seen, a program running, or a
// blinking cursor at the prompt). It follows TerminalStatus and animates only while it is shown.

#include "Corvalune/drawing/Color.hpp"
#include "Corvalune/terminal/CursorBlink.hpp"
#include "Corvalune/terminal/TerminalStatus.hpp"

#include <gtkmm/drawingarea.h>

#include <string>

namespace corvalune::app {

class ClosedTerminalActivityView : public Gtk::DrawingArea {
public:
    // The terminal green, and the orange of an agent that needs the user.
    static const Rgb& tint();
    static const Rgb& needsYouTint();

    static constexpr double defaultSideWidth = 42;
    static constexpr double endPadding = 2;
    static constexpr double glyphSize = 22;

    // What the right column shows.
    struct Indicator {
        enum class Kind { blinkingCursor, pulsingDot, running, needsYou, working, idle, done };
        Kind kind = Kind::blinkingCursor;
        std::string symbol; // the symbol before the animation; empty when there is none
        double symbolSize = 0;
        Rgb colour;
        double symbolOpacity = 1;
        friend bool operator==(const Indicator&, const Indicator&) = default;
    };
    static Indicator indicator(const AgentState& agent, const TerminalStatus::Activity& activity, bool needsAttention);

    // Width of the row, and the centres of its two columns, from the row's left end.
    static double rowWidth(double notchWidth, double sideWidth);
    static double glyphCentre(double sideWidth);
    static double indicatorCentre(double notchWidth, double sideWidth);

    explicit ClosedTerminalActivityView(TerminalStatus& status = TerminalStatus::shared(), double notchWidth = 0,
                                        double sideWidth = defaultSideWidth);
    ~ClosedTerminalActivityView() override;

    Indicator currentIndicator() const;

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    void on_map() override;
    void on_unmap() override;

private:
    void statusChanged();
    void scheduleFrame();
    // The cursor blinks afresh from now, following the settings as they are now.
    void restartBlink();
    double effectiveNotchWidth() const;

    TerminalStatus& status_;
    double notchWidth_;
    double sideWidth_;
    double pulseShownAt_ = 0;
    Indicator::Kind shownKind_ = Indicator::Kind::blinkingCursor;
    CursorBlink blink_;
    sigc::connection frame_;
    std::vector<sigc::connection> observers_;
};

} // namespace corvalune::app
