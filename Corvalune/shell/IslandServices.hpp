#pragma once
// What the island reads from its neighbours, as small values and callbacks. The app wires these to the
// settings store, the terminal tabs and the (idle) music side; the tests wire them to fakes.

#include "Corvalune/base/NotchGeometry.hpp"
#include "Corvalune/base/Preferences.hpp"
#include "Corvalune/shell/IslandMedia.hpp"
#include "Corvalune/shell/NotchDetector.hpp"

#include <sigc++/sigc++.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvalune::app {

// The settings the island reads, taken at the moment of use.
struct IslandSettings {
    bool openOnHover = true;
    double hoverOpenDelay = 0.22;
    bool hapticFeedback = true;
    ScreenMode screenMode = ScreenMode::builtIn;
    bool showClosedActivity = true;
    bool showSongChangePeek = true;
    bool showChargingPeek = true;
    double panelCornerRadius = 18;
    double simulatedNotchWidth = 190;
    double simulatedNotchHeight = 32;
    std::string batteryColorHex = "#33DB66";
    bool autoShowLyrics = true;
    bool enableLyrics = true;
    VisualizerStyle visualizerStyle = VisualizerStyle::bars;
    // Terminal preferences: the clamped panel size, focus on open, and whether hovering targets the
    // terminal (held so while the music side is off).
    Size terminalSize{760, 440};
    bool focusOnOpen = true;
    bool hoverTargetIsTerminal = true;
    // The island's accent: the user's own colour when chosen, else the one from what plays.
    AccentMode accentMode = AccentMode::artwork;
    std::string customAccentHex = "#FF375F";
};

// One battery reading.
struct IslandBatteryReading {
    int level = 0;
    bool isFull = false;
    bool isCharging = false;
    bool operator==(const IslandBatteryReading&) const = default;
};

// The meeting point with the terminal tabs: whether the user engaged the terminal, the two actions the
// tab model installs, and the summary agent state the closed island shows.
struct IslandTerminalLink {
    std::function<bool()> isEngaged;
    std::function<void(bool)> setEngaged;
    std::function<void()> focusCurrentSession;
    std::function<void()> revealAgentTab;
    // True when the most urgent agent needs the user or is done.
    std::function<bool()> agentWantsUser;
    // Calls back on every change of the summary agent state (equal values dropped by the source).
    std::function<sigc::connection(std::function<void()>)> observeAgent;
};

} // namespace corvalune::app
