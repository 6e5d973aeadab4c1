/*
 * Measures, places, hit-tests and paints the player pane for a given Input, keeping no state
 * between calls. layout() puts the artwork at the left and a centred text column beside it, then
 * fits the transport row into that column, trying wide spacing, then compact, then cutting text.
 * Its result holds the frames along with the list of areas that answer the pointer. draw() takes
 * button frames from that same list, so what is painted and what can be pressed stay in one place.
 * It has to be given the layout made from the same snapshot, since it relies on choices made
 * there.
 */
#include "Corvalune/music/extras/NowPlayingView.hpp"

#include "Corvalune/drawing/CairoDrawing.hpp"
#include "Corvalune/drawing/SymbolImage.hpp"
#include "Corvalune/music/extras/NowPlayingControls.hpp"
#include "Corvalune/music/lyrics/ArtworkView.hpp"
#include "Corvalune/music/media/MediaTime.hpp"

#include <gdk/gdk.h>

#include <algorithm>
#include <cmath>

namespace corvalune::app {

namespace {

using Control = NowPlayingControls::Control;
using Trailing = NowPlayingControls::Trailing;
using Target = NowPlayingView::Target;

constexpr const char* timeFont = "Sans Medium 9px";
constexpr const char* subtitleFont = "Sans 11px";
// This font and enableFont serve both for measuring the trailing group and for drawing it; using
// different ones would make the reserved width wrong.
constexpr const char* smallLabelFont = "Sans Medium 10px";
constexpr const char* enableFont = "Sans Semi-Bold 10px";
constexpr double modeSide = 22; // a mode button's frame, all of it hit area
constexpr double iconSide = 18;
constexpr double muteSide = 15;
// The height that takes the pointer; the track drawn inside it is only 3 high.
constexpr double sliderHeight = 14;
constexpr double lockSide = 8;
constexpr double enablePadX = 8;
constexpr double enablePadY = 4;
constexpr double enableTextHeight = 13;
constexpr const char* enableTooltip = "Corvalune needs the Accessibility permission to control this player";

// The inverse of control(). draw() finds a button's frame through this target and a press maps the
// target back, so a new control needs a case in both.
Target targetOf(Control c)
{
    switch (c) {
    case Control::shuffle: return Target::shuffle;
    case Control::previous: return Target::previous;
    case Control::playPause: return Target::playPause;
    case Control::next: return Target::next;
    case Control::repeat: return Target::repeat;
    case Control::settings: return Target::settings;
    }
    return Target::settings;
}

// A playback button's square frame: mode buttons are 22, the others their symbol's size and 10.
double sideOf(const NowPlayingControls::Button& b) { return b.isModeButton ? modeSide : b.size + 10; }

// The visualizer that stands beside the app's name when the player has no volume of its own.
VisualizerView smallVisualizer(const NowPlayingView::Input& in)
{
    // Measuring and drawing both build the visualizer here, so they agree on its width.
    return VisualizerView{in.snapshot.isPlaying, in.accent, 3, 10, 1.6, std::nullopt};
}

// The trailing group's natural width, before any cutting. For enableControls that is 8 + 8 + 4 + 8
// = 28 around the text, so a text 80 wide makes 108.
double trailingWidth(cairo_t* cr, Trailing trailing, const NowPlayingView::Input& in,
                     const NowPlayingView::RowMetrics& m)
{
    switch (trailing) {
    case Trailing::enableControls:
        return enablePadX + lockSide + 4 + textWidth(cr, NowPlayingView::enableControlsText, enableFont) + enablePadX;
    case Trailing::volume: return muteSide + 5 + m.sliderWidth;
    // The source is used unchecked here: layout() returns early unless showsPlayer() holds, and
    // that needs a source.
    case Trailing::visualizerAndName:
        return smallVisualizer(in).width(in.visualizerStyle) + 5 +
               textWidth(cr, in.snapshot.source->displayName(), smallLabelFont);
    case Trailing::none: return 0;
    }
    return 0;
}

// Both widths include the gaps inside their group but not the minimumGap between the two, which
// layout() adds when it compares them with the column.
struct Row {
    double playback = 0; // the playback buttons' width
    double trailing = 0; // the trailing group's width
};

Row measureRow(cairo_t* cr, const std::vector<NowPlayingControls::Button>& buttons, Trailing trailing, bool appButton,
               const NowPlayingView::Input& in, const NowPlayingView::RowMetrics& m)
{
    Row row;
    // A gap is added before each button but the first: sides of 24, 30 and 24 with a spacing of 6
    // make 78 + 12 = 90.
    for (std::size_t i = 0; i < buttons.size(); ++i) row.playback += sideOf(buttons[i]) + (i ? m.playbackSpacing : 0);
    std::vector<double> group;
    if (appButton) group.push_back(modeSide);
    // An empty trailing group is left out entirely so that it costs no spacing; layout() skips it
    // the same way when it places the settings button.
    if (const double w = trailingWidth(cr, trailing, in, m); w > 0) group.push_back(w);
    group.push_back(modeSide); // settings
    for (std::size_t i = 0; i < group.size(); ++i) row.trailing += group[i] + (i ? m.trailingSpacing : 0);
    return row;
}

// Draws a symbol scaled about its centre, as a pressed button shows it.
void pressedScale(cairo_t* cr, const Rect& frame, bool pressed)
{
    // The scale stays on the context afterwards, so callers wrap this and the drawing it affects
    // in cairo_save and cairo_restore.
    if (!pressed) return;
    cairo_translate(cr, frame.midX(), frame.midY());
    cairo_scale(cr, 0.86, 0.86);
    cairo_translate(cr, -frame.midX(), -frame.midY());
}

void capsule(cairo_t* cr, double x, double midY, double width, double height, const Rgb& colour)
{
    if (width <= 0) return;
    // The radius follows the shorter side, so a barely started fill stays a valid shape: 2 wide
    // and 4 high is rounded by 1, not 2.
    roundedRect(cr, x, midY - height / 2, width, height, std::min(height, width) / 2);
    setSource(cr, colour);
    cairo_fill(cr);
}

// A soft shadow under a rounded square: layered outlines fading outwards.
void softShadow(cairo_t* cr, const Rect& r, double corner, double radius, const Rgb& colour, double opacity)
{
    const int layers = 6;
    // The outlines overlap, so darkness builds up towards the middle. With opacity 0.5 each of the
    // 6 layers adds about 0.083, and where all overlap they reach about 0.41.
    for (int i = layers; i >= 1; --i) {
        const double grow = radius * i / layers;
        roundedRect(cr, r.x - grow, r.y - grow + 2, r.width + 2 * grow, r.height + 2 * grow, corner + grow);
        cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, opacity / layers);
        cairo_fill(cr);
    }
}

void drawEmptyState(cairo_t* cr, const Rect& pane)
{
    // The symbol, then the two lines, centred 8 apart.
    const double symbol = 26;
    // The symbol, gap, title, gap and hint come to 26 + 8 + 16 + 8 + 13 = 71, so the block starts
    // 35.5 above the middle.
    const double total = symbol + 8 + 16 + 8 + 13;
    double y = pane.midY() - total / 2;
    SymbolImage::draw(cr, "music.note.list", pane.midX(), y + symbol / 2, symbol, {1, 1, 1, 0.35}, 0.8);
    y += symbol + 8;
    const std::string title = "Nothing playing";
    const std::string hint = "Play something in any app";
    const double titleWidth = std::min(pane.width, textWidth(cr, title, "Sans Medium 13px") + 1);
    showText(cr, title, "Sans Medium 13px", pane.midX() - titleWidth / 2, y + 8, titleWidth, {1, 1, 1, 1}, 0.6);
    y += 16 + 8;
    const double hintWidth = std::min(pane.width, textWidth(cr, hint, "Sans 11px") + 1);
    showText(cr, hint, "Sans 11px", pane.midX() - hintWidth / 2, y + 6.5, hintWidth, {1, 1, 1, 1}, 0.32);
}

} // namespace

// Targets without a control, such as the artwork, the sliders and the mute button, give none; the
// pane handles those itself.
std::optional<NowPlayingControls::Control> NowPlayingView::control(Target target)
{
    switch (target) {
    case Target::shuffle: return Control::shuffle;
    case Target::previous: return Control::previous;
    case Target::playPause: return Control::playPause;
    case Target::next: return Control::next;
    case Target::repeat: return Control::repeat;
    case Target::settings: return Control::settings;
    default: return std::nullopt;
    }
}

// The context is passed on only to measure text, and nothing is painted. Frames are in the same
// coordinates as pane, which is also what hit() expects of its point.
NowPlayingView::Layout NowPlayingView::layout(cairo_t* cr, const Rect& pane, const Input& in)
{
    Layout out;
    const NowPlayingSnapshot& s = in.snapshot;
    out.player = NowPlayingControls::showsPlayer(s);
    // The empty state has no hits, so a press on it finds no control.
    if (!out.player) return out;

    const std::string openTip = NowPlayingControls::openTooltip(s);
    // A pane lower than artworkSide shrinks the square, and the text column, which starts from the
    // artwork's right edge, gains the difference.
    const double side = std::min(artworkSide, pane.height);
    out.artwork = {pane.x, pane.midY() - side / 2, side, side};
    out.hits.push_back({Target::artwork, out.artwork, openTip, true});

    // The text column: title, subtitle, scrubber when there is a duration, transport; centred vertically.
    const double x = out.artwork.maxX() + spacing;
    const double width = std::max(0.0, pane.maxX() - x);
    out.buttons = NowPlayingControls::playbackButtons(s, in.controllable);
    double transportHeight = 0;
    // The tallest button sets the row's height: symbols of 14 and 20 have sides of 24 and 30, so
    // beside mode buttons of 22 the row is 30 high.
    for (const auto& b : out.buttons) transportHeight = std::max(transportHeight, sideOf(b));
    const bool hasScrubber = s.duration > 0;
    const double height = titleHeight + columnSpacing + subtitleHeight + columnSpacing +
                          (hasScrubber ? scrubberHeight + columnSpacing : 0) + transportHeight;
    double y = pane.midY() - height / 2;
    out.title = {x, y, width, titleHeight};
    // The title's whole width, which may exceed the column; the pane compares the two to decide
    // whether the title scrolls.
    out.titleWidth = textWidth(cr, s.title, titleFont);
    y += titleHeight + columnSpacing;
    out.subtitle = {x, y, width, subtitleHeight};
    y += subtitleHeight + columnSpacing;
    if (hasScrubber) {
        out.bar = Rect{x, y, width, barAreaHeight};
        out.times = {x, y + barAreaHeight + 2, width, scrubberHeight - barAreaHeight - 2};
        // The hit's frame must stay equal to bar: a press measures the drag from the hit and later
        // moves measure it from bar, so a difference would make the position jump.
        out.hits.push_back({Target::scrubber, *out.bar, "", true});
        y += scrubberHeight + columnSpacing;
    }

    // The transport: the wide row when it fits, else the compact one.
    out.trailing = NowPlayingControls::trailing(s, in.controllable);
    const bool appButton = s.source && in.appIcon;
    Row row = measureRow(cr, out.buttons, out.trailing, appButton, in, wide);
    out.metrics = wide;
    // For example, groups of 130 and 125 with a gap of 10 need 265; in a column of 260 the row is
    // measured again with the compact spacing.
    if (row.playback + minimumGap + row.trailing > width) {
        out.metrics = compact;
        row = measureRow(cr, out.buttons, out.trailing, appButton, in, compact);
    }
    const double mid = y + transportHeight / 2;
    double bx = x;
    for (const auto& b : out.buttons) {
        const double d = sideOf(b);
        out.hits.push_back({targetOf(b.control), {bx, mid - d / 2, d, d}, b.tooltip, b.enabled});
        bx += d + out.metrics.playbackSpacing;
    }
    // When even the compact row is too wide, the trailing control's text gives way, cut at its end.
    double tw = trailingWidth(cr, out.trailing, in, out.metrics);
    if (const double over = row.playback + minimumGap + row.trailing - width; over > 0) {
        // The part that can't be cut. It starts as the full width, so the volume control never
        // shrinks; only the two groups with text get a smaller value.
        double chrome = tw;
        if (out.trailing == Trailing::enableControls) chrome = 2 * enablePadX + lockSide + 4;
        if (out.trailing == Trailing::visualizerAndName) chrome = smallVisualizer(in).width(in.visualizerStyle) + 5;
        // If the row is 10 too wide, an enableControls group of 108 becomes 98. It stops at its
        // chrome of 28, where no room is left for text.
        const double shrunk = std::max(chrome, tw - over);
        row.trailing -= tw - shrunk;
        tw = shrunk;
    }
    // The trailing group sits against the column's right edge, but never closer than minimumGap to
    // the playback buttons. A row that still doesn't fit runs past the right edge instead of
    // overlapping them.
    double tx = std::max(x + row.playback + minimumGap, x + width - row.trailing);
    if (appButton) {
        out.hits.push_back({Target::appButton, {tx, mid - modeSide / 2, modeSide, modeSide}, openTip, true});
        tx += modeSide + out.metrics.trailingSpacing;
    }
    switch (out.trailing) {
    case Trailing::enableControls: {
        const double h = enablePadY * 2 + enableTextHeight;
        out.trailingFrame = {tx, mid - h / 2, tw, h};
        out.hits.push_back({Target::enableControls, out.trailingFrame, enableTooltip, true});
        break;
    }
    case Trailing::volume: {
        out.trailingFrame = {tx, mid - sliderHeight / 2, tw, sliderHeight};
        const std::string tip = VolumeControl::tooltip(s.volumeScope);
        out.hits.push_back({Target::mute, {tx, mid - muteSide / 2, muteSide, muteSide}, tip, true});
        // The slider's hit below uses this same rectangle, and the pane's drag relies on that: the
        // press measures from the hit, the moves from slider.
        out.slider = {tx + muteSide + 5, mid - sliderHeight / 2, out.metrics.sliderWidth, sliderHeight};
        out.hits.push_back({Target::volume, out.slider, tip, true});
        break;
    }
    case Trailing::visualizerAndName: out.trailingFrame = {tx, mid - 7, tw, 14}; break;
    case Trailing::none: break;
    }
    if (tw > 0) tx += tw + out.metrics.trailingSpacing;
    out.hits.push_back({Target::settings, {tx, mid - modeSide / 2, modeSide, modeSide}, "Settings", true});
    return out;
}

// The first match in the order of insertion wins. The pointer leads into the layout's own list, so
// it must not be kept once that layout is replaced.
const NowPlayingView::Hit* NowPlayingView::hit(const Layout& layout, Point p)
{
    for (const Hit& h : layout.hits)
        if (h.frame.contains(p)) return &h;
    return nullptr;
}

const NowPlayingView::Hit* NowPlayingView::find(const Layout& layout, Target target)
{
    for (const Hit& h : layout.hits)
        if (h.target == target) return &h;
    return nullptr;
}

void NowPlayingView::draw(cairo_t* cr, const Rect& pane, const Input& in, const Layout& l,
                          std::optional<Target> pressed)
{
    cairo_save(cr);
    if (!l.player) {
        drawEmptyState(cr, pane);
        cairo_restore(cr);
        return;
    }
    const NowPlayingSnapshot& s = in.snapshot;
    const double p = std::clamp(in.playing, 0.0, 1.2); // a spring may overshoot a little
    const Rgb white{1, 1, 1, 1};

    // The artwork: full size and lit by the accent while playing, smaller and dimmer while paused.
    {
        // Paused gives 0.9 of the full size, playing gives 1, and the spring's largest allowed
        // overshoot of 1.2 gives 1.02. With reduced motion the size holds still, while light and
        // shadow still change.
        const double scale = in.reduceMotion ? 1 : 0.9 + 0.1 * p;
        const bool press = pressed == Target::artwork;
        const double shown = l.artwork.width * scale * (press ? 0.86 : 1);
        const Rect a{l.artwork.midX() - shown / 2, l.artwork.midY() - shown / 2, shown, shown};
        // The corner shrinks in proportion to the artwork, so the shape looks the same at each
        // size.
        const double corner = artworkCornerRadius * shown / artworkSide;
        // Colour and opacity use a value held to 1, because the overshoot is meant for the size
        // alone. At 0 the shadow's colour is black, at 1 it is the full accent.
        const double mix = std::clamp(p, 0.0, 1.0);
        const Rgb shadow{in.accent.red * mix, in.accent.green * mix, in.accent.blue * mix, 1};
        softShadow(cr, a, corner, 6 + 3 * mix, shadow, 0.5);
        ArtworkView{s.artwork, shown, corner, in.accent}.draw(cr, a.x, a.y, (0.75 + 0.25 * mix) * (press ? 0.65 : 1));
    }

    // The title scrolls inside its clip; the subtitle is cut at its end.
    cairo_save(cr);
    cairo_rectangle(cr, l.title.x, l.title.y, l.title.width, l.title.height);
    cairo_clip(cr);
    // The title is given its whole width and not the column's, so the clip cuts it and the text
    // beyond the edge can scroll into view.
    showText(cr, s.title, titleFont, l.title.x + in.titleOffset, l.title.midY(), l.titleWidth + 2, white, 1);
    cairo_restore(cr);
    showText(cr, s.subtitle(), subtitleFont, l.subtitle.x, l.subtitle.midY(), l.subtitle.width, white, 0.62);

    if (l.bar) {
        const double f = NowPlayingControls::fraction(s, in.now, in.scrubFraction);
        capsule(cr, l.bar->x, l.bar->midY(), l.bar->width, 4, {1, 1, 1, 0.16});
        capsule(cr, l.bar->x, l.bar->midY(), std::max(0.0, l.bar->width * f), 4, in.accent);
        // The label follows the same fraction as the bar, so during a drag it tells where the
        // release would land: 0.25 of a 200 s song is 50 s.
        const std::string elapsed = mediaTimeString(f * s.duration);
        const std::string total = mediaTimeString(s.duration);
        // The tnum feature gives all digits one width, so the label doesn't shift sideways as the
        // time runs.
        showText(cr, elapsed, timeFont, l.times.x, l.times.midY(), l.times.width / 2, white, 0.45, "tnum");
        // Measured with the same font and feature as it is drawn with, so that the total ends at
        // the bar's right edge.
        const double totalWidth = textWidth(cr, total, timeFont, "tnum") + 1;
        showText(cr, total, timeFont, l.times.maxX() - totalWidth, l.times.midY(), totalWidth, white, 0.45, "tnum");
    }

    for (const auto& b : l.buttons) {
        // The button tells how it looks and the hit tells where it stands and whether it answers,
        // so the two are joined by target.
        const Hit* h = find(l, targetOf(b.control));
        if (!h) continue;
        cairo_save(cr);
        const bool press = pressed == h->target && h->enabled;
        pressedScale(cr, h->frame, press);
        const double fade = press ? 0.65 : 1;
        if (b.isModeButton) {
            const Rgb colour = b.isOn ? in.accent : Rgb{1, 1, 1, 0.4};
            SymbolImage::draw(cr, b.symbol, h->frame.midX(), h->frame.midY(), b.size,
                              {colour.red, colour.green, colour.blue, colour.alpha * fade}, 1.3);
        } else {
            SymbolImage::draw(cr, b.symbol, h->frame.midX(), h->frame.midY(), b.size * 0.8, {1, 1, 1, b.opacity * fade},
                              1.1);
        }
        cairo_restore(cr);
    }

    if (const Hit* h = find(l, Target::appButton); h && in.appIcon) {
        cairo_save(cr);
        pressedScale(cr, h->frame, pressed == Target::appButton);
        // The longer side is fitted to 18: an icon of 48 by 48 is scaled by 0.375. The inner 1
        // keeps the divisor from being zero.
        const double scale = iconSide / std::max(1, std::max(in.appIcon->get_width(), in.appIcon->get_height()));
        cairo_translate(cr, h->frame.midX() - iconSide / 2, h->frame.midY() - iconSide / 2);
        cairo_scale(cr, scale, scale);
        gdk_cairo_set_source_pixbuf(cr, in.appIcon->gobj(), 0, 0);
        // The filter belongs to the current source pattern, so it has to be set after the pixbuf
        // becomes the source and before painting.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
        cairo_paint_with_alpha(cr, pressed == Target::appButton ? 0.65 : 1);
        cairo_restore(cr);
    }

    const Rect& t = l.trailingFrame;
    switch (l.trailing) {
    case Trailing::enableControls: {
        cairo_save(cr);
        const bool press = pressed == Target::enableControls;
        pressedScale(cr, t, press);
        const double fade = press ? 0.65 : 1;
        capsule(cr, t.x, t.midY(), t.width, t.height, {in.accent.red, in.accent.green, in.accent.blue, fade});
        SymbolImage::draw(cr, "lock.fill", t.x + enablePadX + lockSide / 2, t.midY(), lockSide, {0, 0, 0, fade}, 1.6);
        const double textX = t.x + enablePadX + lockSide + 4;
        // The room left for the text comes from the frame, so when layout() has narrowed the frame
        // the text is cut and the lock and padding stay whole.
        showText(cr, enableControlsText, enableFont, textX, t.midY(), t.maxX() - enablePadX - textX + 1, {0, 0, 0, 1},
                 fade);
        cairo_restore(cr);
        break;
    }
    case Trailing::volume: {
        // The result is used unchecked, because layout() adds the mute hit whenever it chooses the
        // volume control.
        const Hit* mute = find(l, Target::mute);
        cairo_save(cr);
        pressedScale(cr, mute->frame, pressed == Target::mute);
        SymbolImage::draw(cr, VolumeControl::symbol(in.volume, s.volumeScope), mute->frame.midX(), mute->frame.midY(),
                          11, {1, 1, 1, 0.5 * (pressed == Target::mute ? 0.65 : 1)}, 1.1);
        cairo_restore(cr);
        capsule(cr, l.slider.x, l.slider.midY(), l.slider.width, 3, {1, 1, 1, 0.16});
        // The level is held to 0...1 so the fill stays inside its track: 0.35 of a slider 60 wide
        // fills 21.
        capsule(cr, l.slider.x, l.slider.midY(), std::max(0.0, l.slider.width * std::clamp(in.volume, 0.0, 1.0)), 3,
                in.accent);
        break;
    }
    case Trailing::visualizerAndName: {
        const VisualizerView v = smallVisualizer(in);
        const double vw = v.width(in.visualizerStyle);
        v.draw(cr, t.x + vw / 2, t.midY(), in.visualizer, in.visualizerStyle);
        const std::string name = s.source->displayName();
        // The name gets what the frame has left after the visualizer and the gap of 5, so a frame
        // narrowed by layout() cuts the name and not the bars.
        showText(cr, name, smallLabelFont, t.x + vw + 5, t.midY(), t.maxX() - t.x - vw - 5 + 1, white, 0.45);
        break;
    }
    case Trailing::none: break;
    }

    if (const Hit* h = find(l, Target::settings)) {
        cairo_save(cr);
        const bool press = pressed == Target::settings;
        pressedScale(cr, h->frame, press);
        SymbolImage::draw(cr, "gearshape.fill", h->frame.midX(), h->frame.midY(), 13,
                          {1, 1, 1, 0.45 * (press ? 0.65 : 1)}, 1.3);
        cairo_restore(cr);
    }
    cairo_restore(cr);
}

} // namespace corvalune::app
