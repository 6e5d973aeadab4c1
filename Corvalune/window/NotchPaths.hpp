#pragma once
// The two outlines of the onboarding's island drawing: a rectangle with only its bottom corners rounded
// (the island) and one with only its top corners rounded (the menu bar under a screen's corners). The
// geometry goes to a sink, so that it can be drawn with Cairo or recorded and compared.

#include <string>
#include <vector>

namespace corvalune::app {

class PathSink {
public:
    virtual ~PathSink() = default;
    virtual void moveTo(double x, double y) = 0;
    virtual void lineTo(double x, double y) = 0;
    // A quadratic curve with control point (cx, cy) ending at (x, y).
    virtual void quadTo(double cx, double cy, double x, double y) = 0;
    virtual void close() = 0;
};

// Records commands as text: "M(0,0)", "L(100,0)", "Q(100,50 -> 84,50)", "Z".
class PathRecorder : public PathSink {
public:
    void moveTo(double x, double y) override;
    void lineTo(double x, double y) override;
    void quadTo(double cx, double cy, double x, double y) override;
    void close() override;
    std::vector<std::string> commands;
};

struct NotchPaths {
    static void bottomRoundedRectangle(PathSink& sink, double x, double y, double w, double h, double radius);
    static void unevenTopCorners(PathSink& sink, double x, double y, double w, double h, double radius);
};

} // namespace corvalune::app
