/*
 * Declares the Spotify variant of the dictionary player, which overrides how state, repeat and
 * artwork are read and leaves the rest to its base class.
 */
#pragma once
// Spotify ("com.spotify.client") through its scripting dictionary.

#include "Corvalune/music/media/DictionaryPlayerProvider.hpp"

namespace corvalune::app {

class SpotifyProvider final : public DictionaryPlayerProvider {
public:
    SpotifyProvider(MediaSwitchesRef switches, std::shared_ptr<ScriptedPlayer> players,
                    std::shared_ptr<Workspace> workspace, ArtworkFetcher artwork);

    void loadArtwork(const ProviderState& state, std::function<void(ImageRef)> completion) override;
    // Spotify's member is a plain flag: any mode except off writes true, and repeatMode reads true
    // back as all.
    void setRepeat(RepeatMode mode) override { setMember("repeating", mode != RepeatMode::off); }

protected:
    std::optional<bool> isPlayingState(std::uint32_t raw) const override;
    std::optional<RepeatMode> repeatMode(ScriptObject& application) const override;
    std::optional<std::string> artworkURL(ScriptObject& track) const override;

private:
    ArtworkFetcher artwork_;
};

} // namespace corvalune::app
