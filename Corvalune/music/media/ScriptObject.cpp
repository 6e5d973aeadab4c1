/*
 * Turns raw event codes into typed values by comparing them with the listed ones, so an unlisted
 * code gives nothing instead of an invalid enum value. The stand-alone player factory answers
 * every request with a null handle, which callers must check for.
 */
#include "Corvalune/music/media/ScriptObject.hpp"

namespace corvalune::app {

namespace {
class NoPlayers final : public ScriptedPlayer {
public:
    ScriptObjectRef handle(const std::string&) override { return nullptr; }
};
} // namespace

std::shared_ptr<ScriptedPlayer> ScriptedPlayer::none()
{
    // One stateless instance is shared by all callers.
    static const auto players = std::make_shared<NoPlayers>();
    return players;
}

std::optional<MusicEPlS> musicPlayerState(std::uint32_t raw)
{
    for (auto state :
         {MusicEPlS::stopped, MusicEPlS::playing, MusicEPlS::paused, MusicEPlS::fastForwarding, MusicEPlS::rewinding})
        if (static_cast<std::uint32_t>(state) == raw) return state;
    return std::nullopt;
}

std::optional<MusicERpt> musicRepeat(std::uint32_t raw)
{
    for (auto mode : {MusicERpt::off, MusicERpt::one, MusicERpt::all})
        if (static_cast<std::uint32_t>(mode) == raw) return mode;
    return std::nullopt;
}

std::optional<SpotifyEPlS> spotifyPlayerState(std::uint32_t raw)
{
    // 'kPSF' gives nothing here, although musicPlayerState() reads it as fast forwarding.
    for (auto state : {SpotifyEPlS::stopped, SpotifyEPlS::playing, SpotifyEPlS::paused})
        if (static_cast<std::uint32_t>(state) == raw) return state;
    return std::nullopt;
}

} // namespace corvalune::app
