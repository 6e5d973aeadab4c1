/*
 * Gives playback sources their identity and labels, and lets a snapshot be shown and compared
 * between polls. System and browser sources carry an identifier and a name; the Music app and
 * Spotify carry empty strings and get fixed answers from the switches. A snapshot stores the
 * position at sampling time, so the current one is derived from it on demand.
 */
#include "Corvalune/music/media/NowPlayingTypes.hpp"

#include <algorithm>
#include <cmath>

namespace corvalune::app {

MediaSource MediaSource::system(std::string bundleIdentifier, std::string name)
{
    return {Kind::system, std::move(bundleIdentifier), std::move(name)};
}
MediaSource MediaSource::browserTab(std::string bundleIdentifier, std::string name)
{
    return {Kind::browserTab, std::move(bundleIdentifier), std::move(name)};
}
MediaSource MediaSource::browserExtension(std::string bundleIdentifier, std::string name)
{
    return {Kind::browserExtension, std::move(bundleIdentifier), std::move(name)};
}
MediaSource MediaSource::appleMusic() { return {Kind::appleMusic, "", ""}; }
MediaSource MediaSource::spotify() { return {Kind::spotify, "", ""}; }

std::string MediaSource::bundleIdentifier() const
{
    switch (kind_) {
    case Kind::appleMusic: return "com.apple.Music";
    case Kind::spotify: return "com.spotify.client";
    default: return bundleIdentifier_;
    }
}

std::string MediaSource::storageKey() const
{
    // The prefix keeps sources that share an identifier apart, and the name is left out, so a
    // renamed source keeps its key.
    switch (kind_) {
    case Kind::system: return "system:" + bundleIdentifier_;
    case Kind::browserTab: return "tab:" + bundleIdentifier_;
    case Kind::browserExtension: return "extension:" + bundleIdentifier_;
    case Kind::appleMusic: return "appleMusic";
    case Kind::spotify: return "spotify";
    }
    return {};
}

std::string MediaSource::displayName() const
{
    switch (kind_) {
    case Kind::appleMusic: return "Music";
    case Kind::spotify: return "Spotify";
    default: return name_;
    }
}

const NowPlayingSnapshot& NowPlayingSnapshot::idle()
{
    static const NowPlayingSnapshot snapshot{};
    return snapshot;
}

std::string NowPlayingSnapshot::subtitle() const
{
    if (artist.empty()) return album;
    if (album.empty()) return artist;
    return artist + " \u2014 " + album;
}

double NowPlayingSnapshot::projectedElapsed(Instant now) const
{
    // With a length of 200 s, 30 s elapsed and a sample 5 s old, the result is 35; from 198 s it
    // stops at 200.
    if (!isPlaying || duration <= 0 || sampledAt == distantPast) return elapsed;
    return std::min(duration, elapsed + (now - sampledAt));
}

bool NowPlayingSnapshot::operator==(const NowPlayingSnapshot& other) const
{
    // A missing volume counts as -1, so missing against 0 is a change, while two missing volumes
    // match.
    return source == other.source && trackID == other.trackID && title == other.title && artist == other.artist &&
           album == other.album && duration == other.duration && isPlaying == other.isPlaying &&
           std::fabs(elapsed - other.elapsed) < 0.5 &&
           std::fabs(volume.value_or(-1) - other.volume.value_or(-1)) < 0.01 && volumeScope == other.volumeScope &&
           artwork == other.artwork;
}

bool MediaProvider::isRunning() const { return workspace_->isRunning(source().bundleIdentifier()); }

} // namespace corvalune::app
