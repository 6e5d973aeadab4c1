/*
 * Works out, once per screen, the panel's window frame and the rectangle of each island state
 * inside it. The constructor sizes the window first, then hangs every rectangle from its top edge.
 * The two queries afterwards only pick among those stored rectangles.
 */
#include "Corvalune/shell/NotchLayout.hpp"

#include <algorithm>

namespace corvalune::app {

NotchLayout::NotchLayout(const NotchScreenMetrics& m, std::optional<Size> asked) : metrics(m), terminalSize(asked)
{
    const double w = m.notchSize.width;
    const double h = m.notchSize.height;
    const double cx = m.notchCenterX;
    const Rect& screen = m.screenFrame;
    const double W = screen.width;
    const double H = screen.height;

    const double P = m.hasPhysicalNotch ? std::max(12 + w + 264 + 24, 400.0) : 400.0;
    const double openHeight = 150;
    const double A = w + 84;
    const double F = std::max(34.0, h);

    double C = 0;
    double D = openHeight;
    std::optional<Size> T;
    if (asked) {
        // The lower bound is applied last, so it beats the screen limit: with W 440 and P 400, the
        // limit of 380 still gives 400.
        T = Size{std::max(P, std::min(W - 60, asked->width)), std::max(openHeight, std::min(0.8 * H, asked->height))};
        C = std::max(T->width, std::max(P, A));
        D = std::max(T->height, openHeight);
    } else {
        C = A < P ? P : std::max(A, 0.0);
    }

    const double PW = C + 60;
    const double PH = D + 60;
    // A window wider than the screen is centred on it, overhanging both sides equally.
    const double x =
        W >= PW ? std::min(screen.maxX() - PW, std::max(screen.minX(), cx - PW / 2)) : screen.midX() - PW / 2;
    const double y = screen.maxY() - PH;
    windowFrame = {x, y, PW, PH};

    // Window coordinates with y up: measuring from the notch's centre keeps rectangles under it
    // even when clamping has shifted the window.
    const double o = cx - x;
    auto hanging = [&](double a, double b) { return Rect{o - a / 2, PH - b, a, b}; };
    closedRect = hanging(w, h);
    hoverRect = hanging(w + 22, h + 5);
    activityRect = hanging(w + 84, F);
    openRect = hanging(P, openHeight);
    if (T) {
        terminalRect = hanging(T->width, T->height);
    }
    songPeekRect = hanging(w + 124, F + 24);
    chargingPeekRect = hanging(w + 124, F);
}

Rect NotchLayout::hitRect(NotchState state, bool hasActivity, IslandPane pane, bool showClosedActivity) const
{
    if (state == NotchState::open) {
        return pane == IslandPane::terminal && terminalRect ? *terminalRect : openRect;
    }
    // Tested before hovering, so a shown activity keeps its rectangle under the pointer.
    if (hasActivity && showClosedActivity) {
        return activityRect;
    }
    return state == NotchState::hovering ? hoverRect : closedRect;
}

Rect NotchLayout::interactiveRect(NotchState state, bool hasActivity, IslandPane pane, bool showClosedActivity) const
{
    return hitRect(state, hasActivity, pane, showClosedActivity).grown(4);
}

} // namespace corvalune::app
