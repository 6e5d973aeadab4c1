#pragma once
// The island's lyrics pane: the controller's state as a short message, as plain lines, or as timed lines
// that follow the music, the line being sung highlighted and centred. The island draws it into the pane's
// rectangle, ticks it on its clock (every 0.08 s while the timed lines show) and scrolls the plain lines
// with the wheel.

#include "Corvalune/base/NotchGeometry.hpp"
#include "Corvalune/drawing/Color.hpp"
#include "Corvalune/drawing/Spring.hpp"
#include "Corvalune/music/lyrics/LyricsController.hpp"
#include "Corvalune/music/lyrics/LyricsViewContent.hpp"
#include "Corvalune/music/lyrics/SyncedLyricLines.hpp"

#include <cairo.h>

#include <algorithm>
#include <optional>

namespace corvalune::app {

class LyricsView {
public:
    static constexpr double tickInterval = 0.08;
    static constexpr double linePadding = 42;
    static constexpr double captionHeight = 14;

    explicit LyricsView(const LyricsController& lyrics);

    // Takes the current state and track, and (for the timed lines) the position at `now` (seconds since
    // 1970); springs advance by the time since the previous tick.
    void tick(const LyricsPlayback& playback, double now);
    // Whether the timed lines are showing, so the pane needs its clock.
    bool needsTicks() const { return content_.layout == LyricsViewContent::Layout::timed; }

    void draw(cairo_t* cr, const Rect& pane, const Rgb& accent);

    const LyricsViewContent& content() const { return content_; }
    const SyncedLyricLines& syncedLines() const { return synced_; }
    // How far the timed lines are scrolled (the content's y at the top of their area).
    double scrollOffset() const { return scroll_.value(); }
    // The timed lines' area inside a pane of that height (below the caption, if any).
    Rect linesArea(const Rect& pane) const;

    // Scrolls the plain lines by `dy` (down is positive) within what was last drawn; true when they moved.
    bool scrollBy(double dy);
    // How far the plain lines are scrolled (0 at their top).
    double plainScrollOffset() const { return plainScroll_; }
    // How far the plain lines scroll at most, as last drawn.
    double plainScrollLimit() const { return std::max(0.0, plainHeight_ - plainViewport_); }

private:
    void layOut(cairo_t* cr, const Rect& area);
    double centredOffset(std::size_t index, double viewport) const;
    void drawMessage(cairo_t* cr, const Rect& pane) const;
    void drawTimed(cairo_t* cr, const Rect& area, const Rgb& accent);
    void drawPlain(cairo_t* cr, const Rect& area);

    const LyricsController& lyrics_;
    LyricsViewContent content_;
    SyncedLyricLines synced_;
    Spring scroll_{0.42, 0.86};
    std::optional<std::size_t> active_;
    bool hasShown_ = false;
    double laidOutWidth_ = -1;
    double viewport_ = 0;
    std::optional<double> lastTick_;
    double plainScroll_ = 0;
    double plainHeight_ = 0; // of the plain lines at plainWidth_
    double plainWidth_ = -1;
    double plainViewport_ = 0;
};

} // namespace corvalune::app
