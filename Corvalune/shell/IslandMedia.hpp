#pragma once
// What the island and the panes of the music side know of what plays. Kept beside the island so that the
// island reads it without reaching into the music wing (Corvalune/music/), which publishes it.

#include "Corvalune/base/AccentPalette.hpp"
#include "Corvalune/base/AppAccentColor.hpp"

#include <gdkmm/pixbuf.h>
#include <sigc++/sigc++.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvalune::app {

// What is playing, as far as the island cares.
struct IslandMediaSnapshot {
    bool hasSource = false;
    std::string sourceName; // the source label's text
    std::string storageKey; // the source's storage key
    std::string trackID;
    std::string title;
    std::string artist;
    bool isPlaying = false;
    Glib::RefPtr<Gdk::Pixbuf> artwork; // the current track's picture, when there is one
    Glib::RefPtr<Gdk::Pixbuf> sourceIcon; // the player's icon for the source label, when there is one
    AccentSubject::Source sourceKind = AccentSubject::Source::none;
    std::string sourceBundleIdentifier;

    bool hasSourceAndTitle() const { return hasSource && !title.empty(); }
    // What the island's accent is taken from when the user chose none of their own.
    AccentSubject accentSubject() const { return {artwork, trackID, sourceKind, sourceBundleIdentifier}; }
    bool operator==(const IslandMediaSnapshot&) const = default;
};

// The now-playing engine and lyrics as seen by the island. Nothing publishes while the music side is off.
class IslandMedia {
public:
    IslandMediaSnapshot snapshot;
    // The lines of the loaded lyrics, none when nothing is loaded.
    std::optional<std::vector<std::string>> loadedLyrics;
    sigc::signal<void()> snapshotChanged;
    // The colour the music parts draw with: the user's accent, or the one of what plays. Set with each
    // snapshot and each change of the accent settings.
    Rgb accent = AppAccentColor::fallback;

    void publish(IslandMediaSnapshot next, std::optional<Rgb> nextAccent = std::nullopt)
    {
        snapshot = std::move(next);
        if (nextAccent) accent = *nextAccent;
        snapshotChanged.emit();
    }
};

} // namespace corvalune::app
