/*
 * Paints the pane in one of three layouts and keeps the scroll state of the timed and plain ones.
 * tick() takes in new content and moves the springs; draw() measures the text, which needs a cairo
 * context, and stores the sizes that scrollBy() and later ticks work from. New lines therefore
 * invalidate the stored widths, and the next draw lays them out. Until that draw no line can be
 * centred, so the first centring happens in layOut() and later ones are animated from tick().
 */
#include "Corvalune/music/lyrics/LyricsView.hpp"

#include "Corvalune/drawing/CairoDrawing.hpp"
#include "Corvalune/drawing/SymbolImage.hpp"

#include <pango/pangocairo.h>

#include <algorithm>

namespace corvalune::app {
namespace {

void show(cairo_t* cr, PangoLayout* layout, double x, double y, double alpha)
{
    cairo_set_source_rgba(cr, 1, 1, 1, alpha);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
}

} // namespace

// Only a reference is kept, so the controller must outlive the view.
LyricsView::LyricsView(const LyricsController& lyrics) : lyrics_(lyrics) {}

void LyricsView::tick(const LyricsPlayback& playback, double now)
{
    // The first tick moves nothing. A clock that steps back counts as 0 and a gap of 3 s as 0.5,
    // so the springs do not leap after a pause in ticking.
    const double dt = lastTick_ ? std::clamp(now - *lastTick_, 0.0, 0.5) : 0;
    lastTick_ = now;
    LyricsViewContent next = LyricsViewContent::make(lyrics_.state.get(), playback);
    // Compared before content_ is replaced, so unchanged lines keep their rows, emphasis and
    // scroll from tick to tick. Leaving the timed layout hands over an empty list. The width of -1
    // matches no real area and forces layOut() to run.
    if (next.lyrics.synced != content_.lyrics.synced || next.layout != content_.layout) {
        synced_.setLines(next.layout == LyricsViewContent::Layout::timed ? next.lyrics.synced
                                                                         : std::vector<LyricLine>{});
        laidOutWidth_ = -1;
        active_.reset();
        hasShown_ = false;
        scroll_.reset(0);
    }
    // Plain lines start again at the top, and -1 makes drawPlain() measure them anew.
    if (next.lyrics.plain != content_.lyrics.plain || next.layout != content_.layout) {
        plainScroll_ = 0;
        plainWidth_ = -1;
    }
    content_ = std::move(next);
    if (content_.layout != LyricsViewContent::Layout::timed) return;

    const std::optional<std::size_t> active = lyrics_.activeIndex(LyricsViewContent::position(playback, now));
    // Targets are set only when the line changes. With no active line the scroll stays where it
    // is.
    if (active != active_) {
        active_ = active;
        // Once the lines have been shown, changes animate; before that, laying out places them at once.
        synced_.setActiveIndex(active, hasShown_);
        if (active && hasShown_) scroll_.setTarget(centredOffset(*active, viewport_));
    }
    synced_.step(dt);
    scroll_.step(dt);
}

Rect LyricsView::linesArea(const Rect& pane) const
{
    // A caption takes 14 + 3 = 17 off the top, so a pane 100 high leaves 83 for the lines.
    const double top = content_.caption ? captionHeight + 3 : 0;
    return {pane.x, pane.y + top, pane.width, std::max(0.0, pane.height - top)};
}

double LyricsView::centredOffset(std::size_t index, double viewport) const
{
    const auto& rows = synced_.rows();
    // Rows are empty between setLines() and the next layout; the scroll then holds its present
    // value.
    if (index >= rows.size()) return scroll_.value();
    const double content = linePadding * 2 + synced_.contentHeight();
    // A row with its middle at 200 in a viewport of 120 wants 42 + 200 - 60 = 182. Near the start
    // the result may be negative and is held at 0; near the end it stops at the last full
    // viewport.
    const double wanted = linePadding + rows[index].middle() - viewport / 2;
    return std::clamp(wanted, 0.0, std::max(0.0, content - viewport));
}

void LyricsView::layOut(cairo_t* cr, const Rect& area)
{
    if (laidOutWidth_ == area.width && viewport_ == area.height) return;
    synced_.layout(cr, area.width);
    laidOutWidth_ = area.width;
    viewport_ = area.height;
    // When the lines are first shown with a line active, it is centred at once.
    if (active_ && !hasShown_) scroll_.reset(centredOffset(*active_, viewport_));
    // Rows and viewport_ now exist, so tick() can centre and animate from here on.
    hasShown_ = true;
}

void LyricsView::draw(cairo_t* cr, const Rect& pane, const Rgb& accent)
{
    cairo_save(cr);
    cairo_rectangle(cr, pane.x, pane.y, pane.width, pane.height);
    cairo_clip(cr);
    if (content_.layout == LyricsViewContent::Layout::message) {
        drawMessage(cr, pane);
        cairo_restore(cr);
        return;
    }
    if (content_.caption) {
        PangoLayout* caption = centredLine(cr, *content_.caption, "Sans 9px", pane.width);
        show(cr, caption, pane.x, pane.y, 0.35);
        g_object_unref(caption);
    }
    const Rect area = linesArea(pane);
    if (content_.layout == LyricsViewContent::Layout::timed) {
        drawTimed(cr, area, accent);
    } else {
        drawPlain(cr, area);
    }
    cairo_restore(cr);
}

// The limit comes from the sizes of the last draw. False is also the answer at either end and in
// the other layouts.
bool LyricsView::scrollBy(double dy)
{
    if (content_.layout != LyricsViewContent::Layout::plain) return false;
    const double before = plainScroll_;
    plainScroll_ = std::clamp(plainScroll_ + dy, 0.0, plainScrollLimit());
    return plainScroll_ != before;
}

// The hint stays put above the lines; lines longer than the pane scroll under the wheel.
void LyricsView::drawPlain(cairo_t* cr, const Rect& area)
{
    double y = area.y;
    if (content_.showsHint) {
        PangoLayout* hint = centredParagraph(cr, LyricsViewContent::noPositionHint, "Sans 9px", area.width);
        show(cr, hint, area.x, y, 0.32);
        y += pixelHeight(hint) + 4;
        g_object_unref(hint);
    }
    // Height depends on the text and the width alone, so it is measured again only when one of
    // them changes.
    if (plainWidth_ != area.width) {
        plainHeight_ = PlainLyricLines::height(cr, content_.lyrics.plain, area.width);
        plainWidth_ = area.width;
    }
    plainViewport_ = std::max(0.0, area.maxY() - y);
    // A resize can lower the limit below the current scroll, so it is clamped again before
    // drawing.
    plainScroll_ = std::clamp(plainScroll_, 0.0, plainScrollLimit());
    cairo_save(cr);
    // This inner clip keeps scrolled lines from running over the hint and caption.
    cairo_rectangle(cr, area.x, y, area.width, plainViewport_);
    cairo_clip(cr);
    PlainLyricLines::draw(cr, content_.lyrics.plain, area.x, y - plainScroll_, area.width);
    cairo_restore(cr);
}

void LyricsView::drawTimed(cairo_t* cr, const Rect& area, const Rgb& accent)
{
    layOut(cr, area);
    // The lines go into a group first, so that the fade applies to the finished picture rather
    // than to each line.
    cairo_push_group(cr);
    // At a scroll of 182 the row from centredOffset() with its middle at 200 lands at 42 + 200 -
    // 182 = 60, half of the 120 viewport.
    synced_.draw(cr, area.x, area.y + linePadding - scroll_.value(), area.width, accent);
    cairo_pop_group_to_source(cr);
    // Lines fade out towards the top and bottom edges.
    cairo_pattern_t* fade = cairo_pattern_create_linear(0, area.y, 0, area.y + area.height);
    // The mask uses alpha alone: in an area 100 high, lines are full from 32 to 68 and at half
    // strength at 16.
    cairo_pattern_add_color_stop_rgba(fade, 0, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(fade, 0.32, 0, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(fade, 0.68, 0, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(fade, 1, 0, 0, 0, 0);
    cairo_mask(cr, fade);
    cairo_pattern_destroy(fade);
}

void LyricsView::drawMessage(cairo_t* cr, const Rect& pane) const
{
    constexpr double symbolSize = 20;
    constexpr double stackSpacing = 5;
    // Both texts are laid out before anything is drawn, because centring the stack needs its total
    // height. With texts 16 and 12 high that is 20 + 5 + 16 + 5 + 12 = 58, starting 29 above the
    // middle.
    PangoLayout* message = centredLine(cr, content_.message, "Sans Medium 12px", pane.width);
    PangoLayout* detail = content_.detail ? centredParagraph(cr, *content_.detail, "Sans 9px", pane.width) : nullptr;
    double height = symbolSize + stackSpacing + pixelHeight(message);
    if (detail) height += stackSpacing + pixelHeight(detail);
    double y = pane.midY() - height / 2;
    SymbolImage::draw(cr, LyricsViewContent::symbol, pane.midX(), y + symbolSize / 2, symbolSize, {1, 1, 1, 0.3}, 0.8);
    y += symbolSize + stackSpacing;
    show(cr, message, pane.x, y, 0.6);
    y += pixelHeight(message) + stackSpacing;
    if (detail) show(cr, detail, pane.x, y, 0.32);
    g_object_unref(message);
    if (detail) g_object_unref(detail);
}

} // namespace corvalune::app
