/*
 * Paints the leading lyric lines that fit a pane, or a dimmer placeholder, as one vertically
 * centred block. draw() takes its lines from shownLines() and spaces them by the fixed line
 * height, whatever the font measures.
 */
#include "Corvalune/lyrics/LoadedLyricsView.hpp"

#include "Corvalune/base/CairoDrawing.hpp"

#include <algorithm>
#include <cmath>

namespace corvalune::app {

std::vector<std::string> LoadedLyricsView::shownLines(const std::optional<std::vector<std::string>>& lyrics, double height)
{
    if (!hasLines(lyrics)) return {placeholder};
    // A height of 60 fits floor(60 / 18) = 3 lines; one of 10 still gives 1.
    const auto fit = static_cast<std::size_t>(std::max(1.0, std::floor(height / lineHeight)));
    return {lyrics->begin(), lyrics->begin() + static_cast<std::ptrdiff_t>(std::min(fit, lyrics->size()))};
}

void LoadedLyricsView::draw(cairo_t* cr, const Rect& pane) const
{
    const std::vector<std::string> shown = shownLines(lyrics, pane.height);
    const double alpha = hasLines(lyrics) ? 0.85 : 0.45;
    const double top = pane.midY() - shown.size() * lineHeight / 2;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        PangoLayout* layout = textLayout(cr, shown[i], "Sans Semi-Bold 14px", pane.width);
        pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
        int w = 0;
        int h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        cairo_set_source_rgba(cr, 1, 1, 1, alpha);
        // The measured text height centres each line within its own 18-pixel slot.
        cairo_move_to(cr, pane.x, top + i * lineHeight + (lineHeight - h) / 2);
        pango_cairo_show_layout(cr, layout);
        // textLayout() hands over a reference, released here once per line.
        g_object_unref(layout);
    }
}

} // namespace corvalune::app
