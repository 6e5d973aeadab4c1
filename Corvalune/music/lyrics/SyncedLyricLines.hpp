#pragma once
// The timed lines of the lyrics pane: one centred row per line, the line being sung in the accent at full
// size and the others smaller and dimmer, each row easing between the two with a spring.

#include "Corvalune/drawing/Color.hpp"
#include "Corvalune/drawing/Spring.hpp"
#include "Corvalune/music/lyrics/Lyrics.hpp"

#include <cairo.h>

#include <optional>
#include <vector>

namespace corvalune::app {

class SyncedLyricLines {
public:
    static constexpr const char* font = "Sans Bold 17px";
    static constexpr double spacing = 13;
    static constexpr double inactiveScale = 0.76;
    static constexpr double inactiveOpacity = 0.5;
    static constexpr int maximumLines = 2;

    struct Row {
        double top = 0;
        double height = 0;
        double middle() const { return top + height / 2; }
    };

    void setLines(std::vector<LyricLine> lines);
    const std::vector<LyricLine>& lines() const { return lines_; }

    // Lays the rows out for `width`, from y = 0 down; measured with the context's font setup.
    void layout(cairo_t* cr, double width);
    const std::vector<Row>& rows() const { return rows_; }
    double contentHeight() const;

    // Moves the highlight; without animation the rows take their looks at once.
    void setActiveIndex(std::optional<std::size_t> index, bool animated);
    std::optional<std::size_t> activeIndex() const { return active_; }
    // Advances the rows' springs by dt seconds; true while any still moves.
    bool step(double dt);
    // How far row i is towards the active look, 0…1.
    double emphasis(std::size_t i) const { return i < emphasis_.size() ? emphasis_[i].value() : 0; }

    // Draws the rows with their tops at y + row.top, within x … x + width.
    void draw(cairo_t* cr, double x, double y, double width, const Rgb& accent) const;

private:
    std::vector<LyricLine> lines_;
    std::vector<Row> rows_;
    std::vector<Spring> emphasis_;
    std::optional<std::size_t> active_;
    double width_ = 0;
};

// The plain lines: centred rows, an empty line kept as a blank row.
class PlainLyricLines {
public:
    static constexpr const char* font = "Sans 12px";
    static constexpr double spacing = 6;
    static constexpr double opacity = 0.72;

    // The height of the rows at `width`.
    static double height(cairo_t* cr, const std::vector<std::string>& lines, double width);
    static void draw(cairo_t* cr, const std::vector<std::string>& lines, double x, double y, double width);
};

} // namespace corvalune::app
