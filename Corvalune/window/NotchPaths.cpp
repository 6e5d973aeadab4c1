/*
 * Walks each outline clockwise from a left-hand corner and leaves the last straight edge to
 * close(). The recorder takes the same calls as a drawing sink and stores one string per call.
 */
#include "Corvalune/window/NotchPaths.hpp"

#include <charconv>

namespace corvalune::app {
namespace {

std::string number(double value)
{
    char text[64];
    // Gives the shortest text that reads back as the same double, whatever the locale: 84.0
    // becomes "84".
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : "nan";
}

std::string point(double x, double y) { return number(x) + "," + number(y); }

} // namespace

void PathRecorder::moveTo(double x, double y) { commands.push_back("M(" + point(x, y) + ")"); }
void PathRecorder::lineTo(double x, double y) { commands.push_back("L(" + point(x, y) + ")"); }
void PathRecorder::quadTo(double cx, double cy, double x, double y)
{
    commands.push_back("Q(" + point(cx, cy) + " -> " + point(x, y) + ")");
}
void PathRecorder::close() { commands.push_back("Z"); }

// r may be at most h and half of w, or the straight edges run backwards.
void NotchPaths::bottomRoundedRectangle(PathSink& sink, double x, double y, double w, double h, double r)
{
    const double maxX = x + w, maxY = y + h;
    sink.moveTo(x, y);
    sink.lineTo(maxX, y);
    sink.lineTo(maxX, maxY - r);
    sink.quadTo(maxX, maxY, maxX - r, maxY);
    sink.lineTo(x + r, maxY);
    sink.quadTo(x, maxY, x, maxY - r);
    sink.close();
}

// With x and y 0, w 300, h 14 and r 10, the corners curve from (0,10) to (10,0) and from (290,0)
// to (300,10).
void NotchPaths::unevenTopCorners(PathSink& sink, double x, double y, double w, double h, double r)
{
    const double maxX = x + w, maxY = y + h;
    sink.moveTo(x, maxY);
    sink.lineTo(x, y + r);
    sink.quadTo(x, y, x + r, y);
    sink.lineTo(maxX - r, y);
    sink.quadTo(maxX, y, maxX, y + r);
    sink.lineTo(maxX, maxY);
    sink.close();
}

} // namespace corvalune::app
