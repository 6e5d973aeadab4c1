/*
 * Translates each engine snapshot into the island's own form, picks an accent colour for it and
 * publishes both together. One snapshot is published on construction, and later ones follow the
 * engine's signal. Changes to the accent settings take a shorter way: the current island snapshot
 * is kept and only its colour is worked out again. Preference switches flow the other way, from
 * the settings store into the engine's environment.
 */
#include "Corvalune/music/IslandMediaFeed.hpp"

#include "Corvalune/base/NotificationCenter.hpp"

namespace corvalune::app {

IslandMediaFeed::IslandMediaFeed(IslandMedia& media, std::shared_ptr<NowPlayingController> engine, SourceIcon* icons)
    : media_(media), engine_(std::move(engine)), icons_(icons ? icons : &SourceIcon::shared())
{
    // The signal reports later changes only, so the current state is published by hand first.
    publish(islandSnapshot(engine_->snapshot(), icons_));
    published_ = engine_->snapshotChanged().connect(
        [this](const NowPlayingSnapshot& snapshot) { publish(islandSnapshot(snapshot, icons_)); });
    // Only the switches are copied; the bridge starts, if at all, with the engine (MusicSide::start).
    copySwitches(Preferences::shared(), *engine_->environment().switches);
    // Any preference change copies all the switches again, so nothing has to track which one
    // changed.
    preferencesChanged_ = NotificationCenter::defaultCenter().observe(Preferences::didChangeNotification, [this] {
        copySwitches(Preferences::shared(), *engine_->environment().switches);
    });
    accentModeChanged_ =
        Preferences::shared().accentMode.changed().connect([this](const AccentMode&) { accentSettingsChanged(); });
    customAccentChanged_ = Preferences::shared().customAccentHex.changed().connect(
        [this](const std::string&) { accentSettingsChanged(); });
}

IslandMediaFeed::~IslandMediaFeed()
{
    // The slots capture this, and the shared preferences and the engine can outlive the feed, so
    // each connection has to be cut here.
    published_.disconnect();
    preferencesChanged_.disconnect();
    accentModeChanged_.disconnect();
    customAccentChanged_.disconnect();
}

IslandMediaSnapshot IslandMediaFeed::islandSnapshot(const NowPlayingSnapshot& snapshot, SourceIcon* icons)
{
    IslandMediaSnapshot island;
    island.hasSource = snapshot.source.has_value();
    // Without a source the source fields keep their defaults, while the track fields below are
    // copied either way.
    if (snapshot.source) {
        using Kind = MediaSource::Kind;
        using Source = AccentSubject::Source;
        island.sourceName = snapshot.source->displayName();
        island.storageKey = snapshot.source->storageKey();
        island.sourceBundleIdentifier = snapshot.source->bundleIdentifier();
        if (icons) island.sourceIcon = icons->image(snapshot.source);
        switch (snapshot.source->kind()) {
        case Kind::system: island.sourceKind = Source::systemPlayer; break;
        case Kind::browserTab: island.sourceKind = Source::browserTab; break;
        case Kind::browserExtension: island.sourceKind = Source::browserExtension; break;
        case Kind::appleMusic: island.sourceKind = Source::appleMusic; break;
        case Kind::spotify: island.sourceKind = Source::spotify; break;
        }
    }
    island.trackID = snapshot.trackID;
    island.title = snapshot.title;
    island.artist = snapshot.artist;
    island.isPlaying = snapshot.isPlaying;
    island.artwork = snapshot.artwork;
    return island;
}

void IslandMediaFeed::publish(IslandMediaSnapshot snapshot)
{
    // The accent is worked out before the snapshot is moved away on the next line; swapping the
    // two would read a moved-from object.
    const Rgb accent = AccentPalette::accent(snapshot.accentSubject(), Preferences::shared());
    media_.publish(std::move(snapshot), accent);
}

void IslandMediaFeed::accentSettingsChanged()
{
    const Rgb accent = AccentPalette::accent(media_.snapshot.accentSubject(), Preferences::shared());
    // Publishes only when the colour really differs, so a settings change that leads to the same
    // accent does not disturb the island's listeners.
    if (!(accent == media_.accent)) media_.publish(media_.snapshot, accent);
}

void IslandMediaFeed::copySwitches(const Preferences& preferences, MediaSwitches& switches)
{
    // Written in place into the caller's object, so whoever holds a pointer to it sees the new
    // values.
    switches.enableAppleMusic = preferences.enableAppleMusic.get();
    switches.enableSpotify = preferences.enableSpotify.get();
    switches.enableSystemPlayer = preferences.enableSystemPlayer.get();
    switches.enableBrowserScripting = preferences.enableBrowserScripting.get();
    switches.enableBrowserBridge = preferences.enableBrowserBridge.get();
    switches.bridgePort = preferences.bridgePort.get();
    switches.enableMediaKeys = preferences.enableMediaKeys.get();
}

} // namespace corvalune::app
