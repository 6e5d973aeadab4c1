/*
 * Paints the closed island's short banner with Cairo. draw() chooses the body by the kind of peek:
 * a song gets the artwork row with one centred line of title and artist below it, a charger gets a
 * bolt and figure left of the notch and a battery glyph right of it. Both are placed from the
 * island's rectangle, and the small helpers settle the text, its length limit and the colour.
 */
#include "Corvalune/music/extras/PeekView.hpp"

#include "Corvalune/drawing/CairoDrawing.hpp"
#include "Corvalune/music/extras/BatteryBorderView.hpp"

#include <algorithm>

namespace corvalune::app {

namespace {

// The six points look the same after a half turn around (cx, cy) and reach 3.5 to each side and 6
// up and down. The colour's own alpha is ignored.
void drawBolt(cairo_t* cr, double cx, double cy, const Rgb& color)
{
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, 1);
    cairo_move_to(cr, cx + 1.5, cy - 6);
    cairo_line_to(cr, cx - 3.5, cy + 1);
    cairo_line_to(cr, cx - 0.2, cy + 1);
    cairo_line_to(cr, cx - 1.5, cy + 6);
    cairo_line_to(cr, cx + 3.5, cy - 1);
    cairo_line_to(cr, cx + 0.2, cy - 1);
    cairo_close_path(cr);
    cairo_fill(cr);
}

} // namespace

std::string PeekView::chargingText(int level, bool isFull)
{
    return isFull ? std::string("Full") : std::to_string(level) + "%";
}

// The fallback is parsed on each call, even when `hex` is good, and dereferenced unchecked, so
// that literal must stay a readable colour.
Rgb PeekView::batteryColorFrom(const std::string& hex) { return colorFromHex(hex).value_or(*colorFromHex("#33DB66")); }

std::string PeekView::capped(const std::string& text)
{
    if (text.size() <= maxTextLength) {
        return text;
    }
    // Cut on a character boundary so Pango gets valid UTF-8.
    std::size_t end = maxTextLength;
    // Bytes of the form 10xxxxxx continue a character. If a three-byte character fills bytes 511
    // to 513, `end` steps from 512 back to 511 and the whole character is left out.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

double PeekView::height() const { return peek.isSong() ? activityHeight + textBandHeight : activityHeight; }

void PeekView::draw(cairo_t* cr, const Rect& island) const
{
    const double w = notchWidth;
    cairo_save(cr);
    if (const NotchPeek::Song* song = peek.asSong()) {
        ClosedActivityView row{snapshot, w, songSideWidth, accent, visualizerStyle, motion, appearance};
        row.draw(cr, {island.x, island.y, island.width, activityHeight});
        // Title first; the artist gives up its width before the title does.
        const std::string title = capped(song->title);
        const std::string artist = capped(song->artist);
        const char* titleFont = "Sans Semi-Bold 11.5px";
        const char* artistFont = "Sans 11.5px";
        const double available = island.width - 2 * textPadding;
        // The texts sit at the top of their band, not in its middle.
        PangoLayout* line = textLayout(cr, title.empty() ? std::string(" ") : title, titleFont, available);
        // Half the measured line height below the activity row puts the text's top on the row's
        // edge. The space measured for an empty title still gives a line height.
        const double midY = island.y + activityHeight + pixelHeight(line) / 2;
        g_object_unref(line);
        double titleWidth = std::min(textWidth(cr, title, titleFont), available);
        double artistWidth = 0;
        // With 300 available and a title of 250, the artist gets at most 300 - 250 - 6 = 44. A
        // title that takes everything leaves 0, and then neither the gap nor the artist is drawn.
        if (!artist.empty()) {
            artistWidth =
                std::max(0.0, std::min(textWidth(cr, artist, artistFont), available - titleWidth - textSpacing));
        }
        const double rowWidth = titleWidth + (artistWidth > 0 ? textSpacing + artistWidth : 0);
        double x = island.midX() - rowWidth / 2;
        showText(cr, title, titleFont, x, midY, titleWidth, {1, 1, 1, 1}, 1);
        if (artistWidth > 0) {
            showText(cr, artist, artistFont, x + titleWidth + textSpacing, midY, artistWidth, {1, 1, 1, 1}, 0.55);
        }
    } else if (const NotchPeek::Charging* charging = peek.asCharging()) {
        const double left = island.midX() - chargingWidth() / 2;
        const double midY = island.y + activityHeight / 2;
        const std::string text = chargingText(charging->level, charging->isFull);
        const char* font = "Sans Semi-Bold 12px";
        const double figureWidth = textWidth(cr, text, font, figureFeatures);
        // 8 for the bolt, 3 for the gap, then the figure; hence the bolt's centre at 4 and the
        // text at 11 below.
        const double groupWidth = 8 + 3 + figureWidth;
        const double gx = left + (chargingColumnWidth - groupWidth) / 2;
        drawBolt(cr, gx + 4, midY, batteryColor);
        showText(cr, text, font, gx + 11, midY, figureWidth + 1, batteryColor, 1, figureFeatures);
        BatteryGlyph glyph;
        glyph.level = charging->level;
        glyph.color = batteryColor;
        const double glyphCentre = left + chargingColumnWidth + w + chargingColumnWidth / 2;
        // The animated fill wins while the motion supplies one; otherwise the glyph shows the
        // level itself.
        glyph.draw(cr, glyphCentre - glyph.width() / 2, midY,
                   motion && motion->chargeFill ? *motion->chargeFill : BatteryBorderView::fraction(charging->level));
    }
    cairo_restore(cr);
}

} // namespace corvalune::app
