#pragma once
// What the island looks like for a state: its size and place, outline, stroke, shadow, the closed content
// and what a click does. Pure; NotchHostingView draws from it.

#include "Corvalune/base/IslandPane.hpp"
#include "Corvalune/base/NotchState.hpp"
#include "Corvalune/shell/NotchLayout.hpp"

#include <optional>

namespace corvalune::app {

class NotchRootView {
public:
    struct Inputs {
        const NotchLayout* layout = nullptr;
        NotchState state = NotchState::closed;
        IslandPane pane = IslandPane::terminal;
        std::optional<NotchPeek> peek;
        bool snapshotHasSourceAndTitle = false;
        bool showClosedActivity = true;
        bool hoverTargetIsTerminal = true;
        bool agentWantsUser = false; // the summary agent needs the user or is done
        double panelCornerRadius = 18;
    };

    enum class ClosedContent { none, peek, terminalActivity, mediaActivity };
    enum class ClickAction { none, requestOpen, requestClose };

    struct Look {
        Size size;
        double centerX = 0; // view x of the island's centre: the notch's centre
        double topFlare = 9;
        double bottomRadius = 12;
        double strokeOpacity = 0;
        double shadowOpacity = 0;
        bool showsOpenContent = false;
        ClosedContent closedContent = ClosedContent::none;
    };

    static constexpr double strokeWidth = 0.5;
    static constexpr double shadowRadius = 14;
    static constexpr double shadowOffsetY = 6;
    static constexpr double contentPadding = 12;
    static constexpr double contentSpacing = 8;
    static constexpr double headerHeight = 16;

    static std::optional<NotchPeek> activePeek(const Inputs& in);
    static bool showsTerminalActivity(const Inputs& in);
    static bool showsActivity(const Inputs& in);
    static double currentBottomRadius(const Inputs& in);
    static Size islandSize(const Inputs& in);
    // Empty when there is no layout (the panel draws nothing).
    static std::optional<Look> look(const Inputs& in);
    static ClickAction clickAction(NotchState state, IslandPane pane);

    // The island's frame in view coordinates (y down): hanging from the top, centred on the notch.
    static Rect islandFrame(const Look& look);
    // The open content inside an island frame: the header row and the pane below it.
    static Rect headerRect(const Rect& island);
    static Rect paneRect(const Rect& island);
    // The part of a panel of `panel` size (view coordinates, y down, whole pixels) that its window must
    // cover: the island as drawn now and as it is headed, each with its flare and, while it casts one, its
    // shadow, and the part that takes clicks. Nothing else may take a click or the focus from other apps.
    static Rect shownRect(const std::optional<Look>& current, const std::optional<Look>& target, const Rect& clickable,
                          Size panel);
    // The empty middle of the header over a hardware notch.
    static double headerMiddleGap(const NotchScreenMetrics& metrics);
};

} // namespace corvalune::app
