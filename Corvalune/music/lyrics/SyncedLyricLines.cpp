/*
 * Measures and paints lyrics as centred paragraphs. The timed lines keep their texts, measured
 * rows and one emphasis spring per line; the plain ones keep no state and measure on each call.
 * After setLines() nothing is painted until layout() has filled the rows. setActiveIndex() then
 * picks the spring that heads for 1, step() advances them all, and draw() turns each value into
 * size, colour and opacity.
 */
#include "Corvalune/music/lyrics/SyncedLyricLines.hpp"

#include "Corvalune/drawing/CairoDrawing.hpp"

#include <pango/pangocairo.h>

#include <algorithm>

namespace corvalune::app {

void SyncedLyricLines::setLines(std::vector<LyricLine> lines)
{
    lines_ = std::move(lines);
    rows_.clear();
    // One spring per line, at the same index; every line starts out inactive.
    emphasis_.assign(lines_.size(), Spring(0.38, 0.82));
    for (auto& spring : emphasis_) spring.reset(0);
    active_.reset();
}

void SyncedLyricLines::layout(cairo_t* cr, double width)
{
    width_ = width;
    rows_.clear();
    double top = 0;
    for (const auto& line : lines_) {
        PangoLayout* layout = centredParagraph(cr, line.text, font, width, maximumLines);
        const double height = pixelHeight(layout);
        g_object_unref(layout);
        // Tops count from 0, without the view's padding. contentHeight() ends at the last row's
        // bottom, so the spacing added after it is not counted.
        rows_.push_back({top, height});
        top += height + spacing;
    }
}

double SyncedLyricLines::contentHeight() const { return rows_.empty() ? 0 : rows_.back().top + rows_.back().height; }

void SyncedLyricLines::setActiveIndex(std::optional<std::size_t> index, bool animated)
{
    // An index past the end counts as no active line, which sends all springs to 0.
    if (index && *index >= lines_.size()) index.reset();
    active_ = index;
    // Every spring is set, so the previous line sinks back while the new one rises.
    for (std::size_t i = 0; i < emphasis_.size(); ++i) {
        const double target = active_ && *active_ == i ? 1.0 : 0.0;
        if (animated) {
            emphasis_[i].setTarget(target);
        } else {
            emphasis_[i].reset(target);
        }
    }
}

bool SyncedLyricLines::step(double dt)
{
    bool moving = false;
    for (auto& spring : emphasis_) {
        spring.step(dt);
        moving |= !spring.isSettled();
    }
    return moving;
}

void SyncedLyricLines::draw(cairo_t* cr, double x, double y, double width, const Rgb& accent) const
{
    // Rows may be missing while lines are already set, so both sizes bound the loop.
    for (std::size_t i = 0; i < rows_.size() && i < lines_.size(); ++i) {
        const Row& row = rows_[i];
        // A spring may overshoot 1. At 1.1 the line grows slightly past full size, while the
        // colour mix stops at 1.
        const double e = std::clamp(emphasis(i), 0.0, 1.2);
        const double scale = inactiveScale + (1 - inactiveScale) * e;
        const double mix = std::clamp(e, 0.0, 1.0);
        // Must wrap as in layout(), so the width should be the one given there; otherwise the row
        // heights no longer fit the text.
        PangoLayout* layout = centredParagraph(cr, lines_[i].text, font, width, maximumLines);
        cairo_save(cr);
        // Scaled about the row's centre.
        cairo_translate(cr, x + width / 2, y + row.middle());
        cairo_scale(cr, scale, scale);
        cairo_translate(cr, -width / 2, -row.height / 2);
        // Blends from white to the accent: a red of 0.2 at half mix gives 1 - 0.8 * 0.5 = 0.6.
        cairo_set_source_rgba(cr, 1 + (accent.red - 1) * mix, 1 + (accent.green - 1) * mix, 1 + (accent.blue - 1) * mix,
                              inactiveOpacity + (accent.alpha - inactiveOpacity) * mix);
        cairo_move_to(cr, 0, 0);
        pango_cairo_show_layout(cr, layout);
        cairo_restore(cr);
        g_object_unref(layout);
    }
}

double PlainLyricLines::height(cairo_t* cr, const std::vector<std::string>& lines, double width)
{
    double total = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        PangoLayout* layout = centredParagraph(cr, lines[i].empty() ? " " : lines[i], font, width, 0);
        // Spacing goes between lines only, so three lines get two gaps. The blank for an empty
        // line has to match draw(), or the scroll limit would be off.
        total += pixelHeight(layout) + (i + 1 < lines.size() ? spacing : 0);
        g_object_unref(layout);
    }
    return total;
}

// Paints every line from y down without clipping; the caller subtracts its scroll from y and sets
// the clip.
void PlainLyricLines::draw(cairo_t* cr, const std::vector<std::string>& lines, double x, double y, double width)
{
    cairo_save(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, opacity);
    for (const auto& line : lines) {
        // An empty line keeps its height, so stanza breaks stay visible.
        PangoLayout* layout = centredParagraph(cr, line.empty() ? " " : line, font, width, 0);
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, layout);
        y += pixelHeight(layout) + spacing;
        g_object_unref(layout);
    }
    cairo_restore(cr);
}

} // namespace corvalune::app
