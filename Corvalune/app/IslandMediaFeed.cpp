/*
 * Feeds the island's media model from the now-playing engine and keeps the engine's switches in
 * step with the preferences. Both are brought up to date at construction and then follow their
 * change signals until the destructor disconnects them.
 */
#include "Corvalune/app/IslandMediaFeed.hpp"

#include "Corvalune/base/NotificationCenter.hpp"

namespace corvalune::app {

IslandMediaFeed::IslandMediaFeed(IslandMedia& media, std::shared_ptr<NowPlayingController> engine)
    : media_(media), engine_(std::move(engine))
{
    // Published by hand first, since the signal reports later changes and the island would
    // otherwise stay empty until one came.
    media_.publish(islandSnapshot(engine_->snapshot()));
    published_ = engine_->snapshotChanged().connect(
        [this](const NowPlayingSnapshot& snapshot) { media_.publish(islandSnapshot(snapshot)); });
    // Only the switches are copied; the bridge is never started from here (this edition keeps it off).
    copySwitches(Preferences::shared(), *engine_->environment().switches);
    preferencesChanged_ = NotificationCenter::defaultCenter().observe(Preferences::didChangeNotification, [this] {
        copySwitches(Preferences::shared(), *engine_->environment().switches);
    });
}

// Both handlers capture this, so they must be disconnected before media_ and engine_ go.
IslandMediaFeed::~IslandMediaFeed()
{
    published_.disconnect();
    preferencesChanged_.disconnect();
}

IslandMediaSnapshot IslandMediaFeed::islandSnapshot(const NowPlayingSnapshot& snapshot)
{
    IslandMediaSnapshot island;
    island.hasSource = snapshot.source.has_value();
    // Without a source the name and storage key keep their defaults, and hasSource tells the
    // island so; the track fields are copied either way.
    if (snapshot.source) {
        island.sourceName = snapshot.source->displayName();
        island.storageKey = snapshot.source->storageKey();
    }
    island.trackID = snapshot.trackID;
    island.title = snapshot.title;
    island.artist = snapshot.artist;
    island.isPlaying = snapshot.isPlaying;
    island.artwork = snapshot.artwork;
    return island;
}

// Writes into the engine's own switches object, so the engine need not be rebuilt when a
// preference changes.
void IslandMediaFeed::copySwitches(const Preferences& preferences, MediaSwitches& switches)
{
    switches.enableAppleMusic = preferences.enableAppleMusic.get();
    switches.enableSpotify = preferences.enableSpotify.get();
    switches.enableSystemPlayer = preferences.enableSystemPlayer.get();
    switches.enableBrowserScripting = preferences.enableBrowserScripting.get();
    switches.enableBrowserBridge = preferences.enableBrowserBridge.get();
    switches.bridgePort = preferences.bridgePort.get();
    switches.enableMediaKeys = preferences.enableMediaKeys.get();
}

} // namespace corvalune::app
