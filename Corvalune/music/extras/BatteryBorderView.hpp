#pragma once
// The battery level as a line around the island's outline, with a light running along it while charging,
// and the small battery glyph of the charging peek. Plain drawing state: the host advances the animations
// with its frame clock and passes the time, so every frame is a function of its inputs.

#include "Corvalune/base/NotchGeometry.hpp"
#include "Corvalune/base/NotchShape.hpp"
#include "Corvalune/drawing/Color.hpp"
#include "Corvalune/drawing/Easing.hpp"

#include <cairo.h>

#include <optional>
#include <vector>

namespace corvalune::app {

struct BatteryBorderView {
    int level = 0;
    bool isCharging = false;
    double topFlare = 9;
    double bottomRadius = 12;
    double thickness = 2;
    Rgb color{0x33 / 255.0, 0xDB / 255.0, 0x66 / 255.0, 1};
    bool reduceMotion = false;
    bool displayVisible = true; // the island can be seen at all

    static constexpr double trackOpacity = 0.16;
    static constexpr double glowOpacity = 0.75;
    static constexpr double glowRadius = 4;
    static constexpr double levelAnimation = 0.8; // seconds, ease-out
    static constexpr double lightLength = 0.14; // of the outline
    static constexpr double lightCycle = 3.0; // seconds
    static constexpr double lightTravel = 1.6; // seconds of each cycle the light shows
    static constexpr double lightOpacity = 0.9;
    static constexpr double frameInterval = 1.0 / 30;

    struct Segment {
        double from = 0;
        double to = 0;
        bool operator==(const Segment&) const = default;
    };

    // The drawn share of the outline for a level: clamped to 0…100, then a fraction.
    static double fraction(int level);
    // The running light's stretch of the outline at `seconds` for the drawn fraction f; none while it rests.
    static std::optional<Segment> runningLight(double f, double seconds);
    // Whether the running light exists, and whether its timeline should tick.
    bool showsRunningLight() const { return isCharging && !reduceMotion; }
    bool needsFrames() const { return showsRunningLight() && displayVisible; }

    // The open outline the line follows, outset by half the line so its inner edge lies on the island's.
    NotchPath outline(const Rect& notch) const;

    // Draws track, level (at the animated fraction `shown`) and, while charging, the light at `seconds`.
    void draw(cairo_t* cr, const Rect& notch, double shown, double seconds) const;
};

// The drawn level of a border, eased towards the battery's level.
class BatteryBorderLevel {
public:
    explicit BatteryBorderLevel(int level)
        : ease_(BatteryBorderView::levelAnimation, BatteryBorderView::fraction(level))
    {}
    void setLevel(int level) { ease_.setTarget(BatteryBorderView::fraction(level)); }
    void step(double dt) { ease_.step(dt); }
    double value() const { return ease_.value(); }
    bool isSettled() const { return ease_.isSettled(); }

private:
    EaseOut ease_;
};

struct BatteryGlyph {
    int level = 0;
    Rgb color{1, 1, 1, 1};
    Size bodySize{27, 13};

    static constexpr double spacing = 1.5;
    static constexpr double nubWidth = 2;
    static constexpr double nubHeight = 5;
    static constexpr double fillInset = 2;
    static constexpr double fillDelay = 0.15;
    static constexpr double fillAnimation = 0.9;

    // The fill's width for a drawn fill fraction: never narrower than a 2 pt sliver.
    static double fillWidth(double bodyWidth, double fill);
    double width() const { return bodySize.width + spacing + nubWidth; }
    // Draws the glyph with its left edge at x, centred on midY.
    void draw(cairo_t* cr, double x, double midY, double fill) const;
};

// The glyph's fill as it comes on screen: from 0 to the level, eased after a short delay, or at once
// under reduced motion.
class BatteryGlyphFill {
public:
    BatteryGlyphFill() : ease_(BatteryGlyph::fillAnimation, 0, BatteryGlyph::fillDelay) {}
    void appear(int level, bool reduceMotion);
    void step(double dt) { ease_.step(dt); }
    double value() const { return ease_.value(); }
    bool isSettled() const { return ease_.isSettled(); }

private:
    EaseOut ease_;
};

// The outline as straight pieces, and the part of it between two fractions of its length.
std::vector<Point> flattenedPath(const NotchPath& path);
std::vector<Point> trimmedPolyline(const std::vector<Point>& polyline, double from, double to);

} // namespace corvalune::app
