#include "Corvalune/shell/NotchRootView.hpp"

namespace corvalune::app {

std::optional<NotchPeek> NotchRootView::activePeek(const Inputs& in)
{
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
    const NotchLayout& l = *in.layout;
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
    const double top = island.y + contentPadding + headerHeight + contentSpacing;
    return {island.x + contentPadding, top, island.width - 2 * contentPadding, island.maxY() - contentPadding - top};
}

double NotchRootView::headerMiddleGap(const NotchScreenMetrics& metrics)
{
    return metrics.hasPhysicalNotch ? metrics.notchSize.width + 12 : 0;
}

} // namespace corvalune::app
