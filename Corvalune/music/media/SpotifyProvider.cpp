/*
 * Adapts the shared dictionary-player logic to Spotify by naming its scripting members and
 * translating its raw values. Readings that cannot be interpreted become no value, and artwork
 * comes from a URL passed to the injected fetcher.
 */
#include "Corvalune/music/media/SpotifyProvider.hpp"

#include <glib.h>

namespace corvalune::app {

SpotifyProvider::SpotifyProvider(MediaSwitchesRef switches, std::shared_ptr<ScriptedPlayer> players,
                                 std::shared_ptr<Workspace> workspace, ArtworkFetcher artwork)
    : DictionaryPlayerProvider(MediaSource::spotify(), {"shuffling", "repeating", "previousTrack", "id", 1000},
                               switches->enableSpotify, switches, std::move(players), std::move(workspace)),
      artwork_(std::move(artwork))
{}

// Stopped and unknown raw states both give no value; false is left to mean a known state that is
// neither playing nor stopped.
std::optional<bool> SpotifyProvider::isPlayingState(std::uint32_t raw) const
{
    auto state = spotifyPlayerState(raw);
    if (!state || *state == SpotifyEPlS::stopped) return std::nullopt;
    return *state == SpotifyEPlS::playing;
}

std::optional<RepeatMode> SpotifyProvider::repeatMode(ScriptObject& application) const
{
    auto repeating = flag(application, "repeating");
    if (!repeating) return std::nullopt;
    return *repeating ? RepeatMode::all : RepeatMode::off;
}

std::optional<std::string> SpotifyProvider::artworkURL(ScriptObject& track) const
{
    auto url = text(track, "artworkUrl");
    // The check accepts only absolute URIs, so a relative path such as "covers/a.jpg" is refused.
    if (!url || !g_uri_is_valid(url->c_str(), G_URI_FLAGS_NONE, nullptr)) return std::nullopt;
    return url;
}

void SpotifyProvider::loadArtwork(const ProviderState& state, std::function<void(ImageRef)> completion)
{
    // Without a URL or fetcher the completion runs at once, on the caller's thread, with an empty
    // image.
    if (!state.artworkURL || !artwork_) return completion({});
    artwork_(*state.artworkURL, std::move(completion));
}

} // namespace corvalune::app
