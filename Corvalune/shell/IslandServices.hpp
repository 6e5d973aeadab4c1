#pragma once
// What the island reads from its neighbours, as small values and callbacks. The app wires these to the
// settings store, the terminal tabs and the (idle) music side; the tests wire them to fakes.

#include "Corvalune/base/NotchGeometry.hpp"
#include "Corvalune/base/Preferences.hpp"
#include "Corvalune/shell/NotchDetector.hpp"

#include <gdkmm/pixbuf.h>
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
    // terminal (held so in this edition).
    Size terminalSize{760, 440};
    bool focusOnOpen = true;
    bool hoverTargetIsTerminal = true;
    // The island's accent: the user's own colour when chosen, else the one from what plays.
    AccentMode accentMode = AccentMode::artwork;
    std::string customAccentHex = "#FF375F";
};

// What is playing, as far as the island cares.
struct IslandMediaSnapshot {
    bool hasSource = false;
    std::string sourceName;  // the source label's text
    std::string storageKey;  // the source's storage key
    std::string trackID;
    std::string title;
    std::string artist;
    bool isPlaying = false;
    Glib::RefPtr<Gdk::Pixbuf> artwork;     // the current track's picture, when there is one
    Glib::RefPtr<Gdk::Pixbuf> sourceIcon;  // the player's icon for the source label, when there is one

    bool hasSourceAndTitle() const { return hasSource && !title.empty(); }
    bool operator==(const IslandMediaSnapshot&) const = default;
};

// The now-playing engine and lyrics as seen by the island. In this edition nothing ever publishes.
class IslandMedia {
public:
    IslandMediaSnapshot snapshot;
    // The lines of the loaded lyrics, none when nothing is loaded.
    std::optional<std::vector<std::string>> loadedLyrics;
    sigc::signal<void()> snapshotChanged;

    void publish(IslandMediaSnapshot next)
    {
        snapshot = std::move(next);
        snapshotChanged.emit();
    }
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
