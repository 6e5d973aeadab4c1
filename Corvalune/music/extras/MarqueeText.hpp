#pragma once
// A one-line text that scrolls to and fro when it does not fit: it rests at its leading edge, slides until
// its end shows, rests, and slides back, forever. Text that fits, or overflows by a point or less, stays
// still. The motion is a function of the time since the last restart, so it can be drawn from any clock.

#include <string>

namespace corvalune::app {

class MarqueeText {
public:
    static constexpr double delay = 1.2; // seconds of rest before each slide
    static constexpr double slack = 1; // overflow that is not worth scrolling

    explicit MarqueeText(double speed = 26) : speed_(speed) {}

    // Takes the text and the two measured widths; any change restarts the motion at `now`.
    void measure(const std::string& text, double textWidth, double containerWidth, double now);
    // Starts the motion again from the leading edge.
    void restart(double now);

    double overflow() const { return textWidth_ - containerWidth_; }
    bool scrolls() const { return overflow() > slack && speed_ > 0; }
    // The text's horizontal shift at `now`: 0 … −overflow.
    double offset(double now) const;

private:
    double speed_;
    std::string text_;
    double textWidth_ = 0;
    double containerWidth_ = 0;
    double startedAt_ = 0;
};

} // namespace corvalune::app
