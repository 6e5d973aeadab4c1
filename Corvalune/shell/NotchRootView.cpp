/*
 * Turns one set of island inputs into sizes, radii, opacities and rectangles, keeping no state
 * between calls. look() gathers the values for one state, islandFrame places that look in the
 * view, and headerRect and paneRect divide the frame for the open content. shownRect combines the
 * current and target looks with the clickable part into the pixels the window has to cover. Peeks
 * and activities are ranked the same way for size and for content, so the two agree.
 */
#include "Corvalune/shell/NotchRootView.hpp"

#include <algorithm>
#include <cmath>

namespace corvalune::app {

std::optional<NotchPeek> NotchRootView::activePeek(const Inputs& in)
{
    // A peek that is still set stops counting once the island hovers or opens, so it cannot alter
    // the size or radius there.
    return in.state == NotchState::closed ? in.peek : std::nullopt;
}

bool NotchRootView::showsTerminalActivity(const Inputs& in)
{
    return in.showClosedActivity && (in.hoverTargetIsTerminal || in.agentWantsUser);
}

bool NotchRootView::showsActivity(const Inputs& in)
{
    return showsTerminalActivity(in) || (in.showClosedActivity && in.snapshotHasSourceAndTitle);
}

double NotchRootView::currentBottomRadius(const Inputs& in)
{
    if (in.state == NotchState::open) {
        return in.panelCornerRadius;
    }
    auto peek = activePeek(in);
    if (peek && peek->isSong()) {
        return 16;
    }
    return in.layout && in.layout->metrics.hasPhysicalNotch ? 10 : 12;
}

Size NotchRootView::islandSize(const Inputs& in)
{
    // The layout must be set here; look() returns before this call when it is null.
    const NotchLayout& l = *in.layout;
    // A peek outranks the activity strip, which in turn outranks the plain closed or hover size.
    auto peek = activePeek(in);
    if (peek && peek->isCharging()) {
        return l.chargingPeekRect.size();
    }
    if (peek && peek->isSong()) {
        return l.songPeekRect.size();
    }
    switch (in.state) {
    case NotchState::closed: return showsActivity(in) ? l.activityRect.size() : l.closedRect.size();
    case NotchState::hovering: return showsActivity(in) ? l.activityRect.size() : l.hoverRect.size();
    case NotchState::open:
        // A layout without a terminal rectangle shows the terminal at the common open size.
        if (in.pane == IslandPane::terminal && l.terminalRect) {
            return l.terminalRect->size();
        }
        return l.openRect.size();
    }
    return l.closedRect.size();
}

std::optional<NotchRootView::Look> NotchRootView::look(const Inputs& in)
{
    if (!in.layout) {
        return std::nullopt;
    }
    const bool open = in.state == NotchState::open;
    Look look;
    look.size = islandSize(in);
    // The centre comes from the closed rectangle in every state, so a change of width spreads
    // evenly to both sides of the notch.
    look.centerX = in.layout->closedRect.midX();
    look.topFlare = open ? 12 : 9;
    look.bottomRadius = currentBottomRadius(in);
    look.strokeOpacity = open ? 0.09 : 0;
    look.shadowOpacity = open ? 0.55 : 0;
    look.showsOpenContent = open;
    if (!open) {
        if (activePeek(in)) {
            look.closedContent = ClosedContent::peek;
        } else if (showsTerminalActivity(in)) {
            look.closedContent = ClosedContent::terminalActivity;
        } else if (showsActivity(in)) {
            look.closedContent = ClosedContent::mediaActivity;
        }
    }
    return look;
}

NotchRootView::ClickAction NotchRootView::clickAction(NotchState state, IslandPane pane)
{
    if (state == NotchState::open) {
        return pane == IslandPane::terminal ? ClickAction::none : ClickAction::requestClose;
    }
    return ClickAction::requestOpen;
}

Rect NotchRootView::islandFrame(const Look& look)
{
    return {look.centerX - look.size.width / 2, 0, look.size.width, look.size.height};
}

Rect NotchRootView::headerRect(const Rect& island)
{
    return {island.x + contentPadding, island.y + contentPadding, island.width - 2 * contentPadding, headerHeight};
}

Rect NotchRootView::paneRect(const Rect& island)
{
    // For an island 200 high at y 0, the pane starts at 12 + 16 + 8 = 36 and is 200 - 12 - 36 =
    // 152 high. An island lower than 48 gives a negative height.
    const double top = island.y + contentPadding + headerHeight + contentSpacing;
    return {island.x + contentPadding, top, island.width - 2 * contentPadding, island.maxY() - contentPadding - top};
}

namespace {

// Where a look puts ink: the outline flares outward at the top, and the blurred shadow (three box passes of
// half the radius) reaches past the outline below and beside it.
Rect inkedRect(const NotchRootView::Look& look)
{
    const Rect island = NotchRootView::islandFrame(look);
    const double flare = std::max(0.0, look.topFlare);
    Rect r{island.x - flare, island.y, island.width + 2 * flare, island.height};
    if (look.shadowOpacity > 0.001) {
        // With a radius of 14 each pass reaches 7, so the shadow extends 21 to each side and 21 +
        // 6 = 27 below.
        const double reach = 3 * std::max(1.0, std::floor(NotchRootView::shadowRadius / 2));
        r = r.united(Rect{island.x - reach, island.y, island.width + 2 * reach,
                          island.height + reach + NotchRootView::shadowOffsetY});
    }
    return r;
}

} // namespace

Rect NotchRootView::shownRect(const std::optional<Look>& current, const std::optional<Look>& target,
                              const Rect& clickable, Size panel)
{
    Rect r = clickable;
    if (current) r = r.united(inkedRect(*current));
    if (target) r = r.united(inkedRect(*target));
    // One infinite or NaN coordinate makes the whole sum non-finite, so this single test catches
    // it before the clamping.
    if (r.isEmpty() || !std::isfinite(r.x + r.y + r.width + r.height)) return {};
    // Edges round outward so that partly covered pixels stay inside: 99.5 to 300.2 becomes 99 to
    // 301. Using x0 and y0 as lower bounds for the far edges keeps the size from going negative.
    const double x0 = std::clamp(std::floor(r.minX()), 0.0, std::max(0.0, panel.width));
    const double y0 = std::clamp(std::floor(r.minY()), 0.0, std::max(0.0, panel.height));
    const double x1 = std::clamp(std::ceil(r.maxX()), x0, std::max(0.0, panel.width));
    const double y1 = std::clamp(std::ceil(r.maxY()), y0, std::max(0.0, panel.height));
    return {x0, y0, x1 - x0, y1 - y0};
}

double NotchRootView::headerMiddleGap(const NotchScreenMetrics& metrics)
{
    return metrics.hasPhysicalNotch ? metrics.notchSize.width + 12 : 0;
}

} // namespace corvalune::app
