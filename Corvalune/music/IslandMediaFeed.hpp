#pragma once
// The island's view of what is playing, fed by the now-playing engine, and the engine's copy of the music
// side's preference switches, kept in step with the settings store on the main thread.

#include "Corvalune/base/Preferences.hpp"
#include "Corvalune/music/extras/SourceIcon.hpp"
#include "Corvalune/music/lyrics/LyricsViewContent.hpp"
#include "Corvalune/music/media/NowPlayingController.hpp"
#include "Corvalune/shell/IslandServices.hpp"

#include <sigc++/sigc++.h>

#include <memory>

namespace corvalune::app {

class IslandMediaFeed {
public:
    // `icons` finds the playing application's icon for the source label; none: the desktop's.
    IslandMediaFeed(IslandMedia& media, std::shared_ptr<NowPlayingController> engine, SourceIcon* icons = nullptr);
    ~IslandMediaFeed();
    IslandMediaFeed(const IslandMediaFeed&) = delete;
    IslandMediaFeed& operator=(const IslandMediaFeed&) = delete;

    NowPlayingController& engine() { return *engine_; }
    // What the lyrics pane follows: the artist, and the length and position of what plays now.
    LyricsPlayback lyricsPlayback() const { return LyricsPlayback::from(engine_->snapshot()); }

    // With `icons`, the source's icon comes along; without, none is looked up.
    static IslandMediaSnapshot islandSnapshot(const NowPlayingSnapshot& snapshot, SourceIcon* icons = nullptr);
    static void copySwitches(const Preferences& preferences, MediaSwitches& switches);

private:
    void publish(IslandMediaSnapshot snapshot);
    void accentSettingsChanged();

    IslandMedia& media_;
    std::shared_ptr<NowPlayingController> engine_;
    SourceIcon* icons_;
    sigc::connection published_;
    sigc::connection preferencesChanged_;
    sigc::connection accentModeChanged_;
    sigc::connection customAccentChanged_;
};

} // namespace corvalune::app
