/*
 * Paints the source label and builds, places, hit-tests and paints the mode capsule. The capsule's
 * data runs one way: segments() makes the list from the inputs, layout() measures it and writes
 * each frame, then hit() and draw() read those frames. So layout() has to run on a list before
 * either of them. No state is kept between calls; the caller holds the segment list and the
 * capsule's frame.
 */
#include "Corvalune/music/extras/IslandHeader.hpp"

#include "Corvalune/drawing/CairoDrawing.hpp"
#include "Corvalune/drawing/SymbolImage.hpp"
#include "Corvalune/music/media/MediaTime.hpp"

#include <gdk/gdk.h>

#include <algorithm>

namespace corvalune::app {

namespace {

// Used by both layout() and draw(), so the timer's text is measured with the same digit features
// it is painted with.
const char* featuresOf(const ModeCapsule::Segment& segment)
{
    return segment.kind == ModeCapsule::Kind::sleepTimer ? ModeCapsule::digits : nullptr;
}

} // namespace

// The returned function keeps the bare context pointer, so it must not be called after the context
// is destroyed.
TextMeasure measureWith(cairo_t* cr)
{
    return [cr](const std::string& text, const char* font, const char* features) {
        return textWidth(cr, text, font, features);
    };
}

std::string IslandHeader::sourceName(const IslandMediaSnapshot& snapshot)
{
    return snapshot.hasSource ? snapshot.sourceName : std::string("Corvalune");
}

std::pair<Rect, Rect> IslandHeader::parts(const Rect& header, double middleGap)
{
    // A 300 wide header with a gap of 100 gives two parts of 100. A gap wider than the header is
    // cut to its width, leaving two empty parts rather than negative ones.
    const double gap = std::clamp(middleGap, 0.0, header.width);
    const double side = (header.width - gap) / 2;
    return {Rect{header.x, header.y, side, header.height}, Rect{header.x + side + gap, header.y, side, header.height}};
}

void IslandHeader::drawSourceLabel(cairo_t* cr, const Rect& left, const IslandMediaSnapshot& snapshot)
{
    double x = left.x;
    cairo_save(cr);
    const Glib::RefPtr<Gdk::Pixbuf>& icon = snapshot.sourceIcon;
    // The size check also protects the divisions below. Without a usable icon the name starts at
    // the left edge, since x moves on only after an icon is painted.
    if (icon && icon->get_width() > 0 && icon->get_height() > 0) {
        cairo_save(cr);
        cairo_translate(cr, x, left.midY() - sourceIconSide / 2);
        // Each axis has its own factor, so an icon of any shape fills the 13 by 13 square; a 26 by
        // 52 one is scaled by 0.5 and 0.25.
        cairo_scale(cr, sourceIconSide / icon->get_width(), sourceIconSide / icon->get_height());
        gdk_cairo_set_source_pixbuf(cr, icon->gobj(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
        cairo_paint(cr);
        cairo_restore(cr);
        x += sourceIconSide + sourceSpacing;
    }
    showText(cr, sourceName(snapshot), sourceFont, x, left.midY(), left.maxX() - x, {1, 1, 1, 1}, 0.45);
    cairo_restore(cr);
}

std::string ModeCapsule::remainingText(const SleepTimer::Mode& timer, std::optional<double> secondsLeft)
{
    switch (timer.kind) {
    case SleepTimer::Mode::Case::off: return "";
    case SleepTimer::Mode::Case::endOfSong: return "Song end";
    case SleepTimer::Mode::Case::until: break;
    }
    // A missing or already passed time counts as zero, so the text never shows a negative
    // remainder.
    return mediaTimeString(std::max(0.0, secondsLeft.value_or(0)));
}

std::vector<ModeCapsule::Segment> ModeCapsule::segments(const Inputs& in)
{
    // Lit follows the timer itself while selected follows the open pane, so a running timer stays
    // marked when its pane is closed.
    const bool timerOn = in.timer.kind != SleepTimer::Mode::Case::off;
    std::vector<Segment> result;
    Segment timer;
    timer.kind = Kind::sleepTimer;
    timer.symbol = "moon.zzz.fill";
    timer.text = remainingText(in.timer, in.secondsLeft);
    timer.selected = in.pane == IslandPane::timer;
    timer.lit = timerOn;
    timer.help = timerOn ? "Sleep timer \u2014 click to change or turn off" : "Sleep timer";
    timer.shows = IslandPane::timer;
    result.push_back(timer);
    if (in.enableLyrics) {
        Segment divider;
        divider.kind = Kind::divider;
        result.push_back(divider);
        Segment lyrics;
        lyrics.kind = Kind::lyrics;
        lyrics.symbol = "quote.bubble";
        lyrics.text = "Lyrics";
        lyrics.selected = in.pane == IslandPane::lyrics;
        lyrics.help = in.pane == IslandPane::lyrics ? "Back to the player" : "Show lyrics";
        lyrics.shows = IslandPane::lyrics;
        result.push_back(lyrics);
    }
    return result;
}

Rgb ModeCapsule::labelColour(const Segment& segment, const Rgb& accent)
{
    // Selected is tested before lit because draw() fills a selected segment with the accent, on
    // which an accent label would vanish.
    if (segment.selected) return {0, 0, 0, 1};
    if (segment.lit) return {accent.red, accent.green, accent.blue, 1};
    return {1, 1, 1, 0.6};
}

// Widths are summed first because the row is anchored at its right end. Say the timer is off and
// "Lyrics" measures 30: the segments are 23, 0.5 and 56 wide, 79.5 in all. In an area ending at
// 400 they start at 320.5, 343.5 and 344.
Rect ModeCapsule::layout(std::vector<Segment>& segments, const Rect& area, const TextMeasure& measure)
{
    std::vector<double> widths;
    double total = 0;
    for (const Segment& s : segments) {
        double w = 0.5;
        if (s.kind != Kind::divider) {
            const double text = s.text.empty() || !measure ? 0 : measure(s.text, textFont, featuresOf(s));
            w = 2 * paddingX + symbolSide + (s.text.empty() ? 0 : spacing + text);
        }
        widths.push_back(w);
        total += w;
    }
    double x = area.maxX() - total;
    const double y = area.midY() - height / 2;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        segments[i].frame = {x, y, widths[i], height};
        x += widths[i];
    }
    return {area.maxX() - total, y, total, height};
}

const ModeCapsule::Segment* ModeCapsule::hit(const std::vector<Segment>& segments, Point p)
{
    for (const Segment& s : segments) {
        // The divider has no pane to show, so a point on it hits nothing. The result points into
        // the caller's vector and is good only until that vector changes or goes away.
        if (s.shows && s.frame.contains(p)) return &s;
    }
    return nullptr;
}

void ModeCapsule::draw(cairo_t* cr, const std::vector<Segment>& segments, const Rect& capsule, const Rgb& accent)
{
    if (capsule.isEmpty()) return;
    cairo_save(cr);
    roundedRect(cr, capsule.x, capsule.y, capsule.width, capsule.height, capsule.height / 2);
    // The path is kept for the background fill, and the clip trims the square selection fills to
    // the capsule's round ends.
    cairo_clip_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.07);
    cairo_fill(cr);
    for (const Segment& s : segments) {
        const Rect& f = s.frame;
        if (s.kind == Kind::divider) {
            cairo_set_source_rgba(cr, 1, 1, 1, 0.14);
            cairo_rectangle(cr, f.x, f.midY() - 5, 0.5, 10);
            cairo_fill(cr);
            continue;
        }
        if (s.selected) {
            setSource(cr, {accent.red, accent.green, accent.blue, 1});
            cairo_rectangle(cr, f.x, f.y, f.width, f.height);
            cairo_fill(cr);
        }
        Rgb colour = labelColour(s, accent);
        colour.alpha *= std::clamp(s.labelOpacity, 0.0, 1.0);
        cairo_save(cr);
        // The scaling starts after the selection fill, so a pressed label shrinks about its centre
        // while the fill keeps its size.
        cairo_translate(cr, f.midX(), f.midY());
        cairo_scale(cr, s.labelScale, s.labelScale);
        cairo_translate(cr, -f.midX(), -f.midY());
        const double symbolX = f.x + paddingX + symbolSide / 2;
        SymbolImage::draw(cr, s.symbol, symbolX, f.midY(), symbolSide, colour, 1.6);
        if (!s.text.empty()) {
            const double textX = f.x + paddingX + symbolSide + spacing;
            // Less the paddings, symbol and spacing, the room left is the width layout() measured;
            // the extra point is slack so that rounding does not cut the text short.
            showText(cr, s.text, textFont, textX, f.midY(), f.maxX() - paddingX - textX + 1, colour, colour.alpha,
                     featuresOf(s));
        }
        cairo_restore(cr);
    }
    cairo_restore(cr);
}

} // namespace corvalune::app
