/*
 * Reads and controls a scriptable player through its scripting dictionary. Small typed readers
 * turn each member into an optional, and fetchState() assembles them into a ProviderState, giving
 * up when the player state, track or title is missing. Commands go through commandHandle(), which
 * asks for no reply, while fetching waits for answers. The dictionary supplies the member names
 * and the time unit that differ between players.
 */
#include "Corvalune/music/media/DictionaryPlayerProvider.hpp"

#include "Corvalune/music/media/PlayerVolume.hpp"

namespace corvalune::app {

DictionaryPlayerProvider::DictionaryPlayerProvider(MediaSource source, PlayerDictionary dictionary,
                                                   const std::atomic<bool>& enabled, MediaSwitchesRef switches,
                                                   std::shared_ptr<ScriptedPlayer> players,
                                                   std::shared_ptr<Workspace> workspace)
    : MediaProvider(std::move(workspace)), source_(std::move(source)), dictionary_(dictionary), enabled_(enabled),
      switches_(std::move(switches)), players_(std::move(players))
{}

// Like the other readers below, this asks respondsTo() before get() and gives nothing for a
// missing member or a value of another type.
std::optional<std::string> DictionaryPlayerProvider::text(ScriptObject& object, const std::string& member)
{
    if (!object.respondsTo(member)) return std::nullopt;
    auto value = object.get(member);
    if (auto* s = std::get_if<std::string>(&value)) return *s;
    return std::nullopt;
}

// Accepts whole numbers as well, since a member may arrive as either type.
std::optional<double> DictionaryPlayerProvider::number(ScriptObject& object, const std::string& member)
{
    if (!object.respondsTo(member)) return std::nullopt;
    auto value = object.get(member);
    if (auto* d = std::get_if<double>(&value)) return *d;
    if (auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<bool> DictionaryPlayerProvider::flag(ScriptObject& object, const std::string& member)
{
    if (!object.respondsTo(member)) return std::nullopt;
    auto value = object.get(member);
    if (auto* b = std::get_if<bool>(&value)) return *b;
    return std::nullopt;
}

// For enumerated members, which come as four-character codes rather than text or numbers.
std::optional<std::uint32_t> DictionaryPlayerProvider::code(ScriptObject& object, const std::string& member)
{
    if (!object.respondsTo(member)) return std::nullopt;
    auto value = object.get(member);
    if (auto* c = std::get_if<FourCharCode>(&value)) return c->value;
    return std::nullopt;
}

ScriptObjectRef DictionaryPlayerProvider::object(ScriptObject& object, const std::string& member)
{
    if (!object.respondsTo(member)) return nullptr;
    auto value = object.get(member);
    if (auto* o = std::get_if<ScriptObjectRef>(&value)) return *o;
    return nullptr;
}

std::optional<ProviderState> DictionaryPlayerProvider::fetchState()
{
    if (!enabled_) return std::nullopt;
    auto app = players_->handle(source_.bundleIdentifier());
    if (!app) return std::nullopt;
    // Set on each fetch because commandHandle() asks for the opposite mode, and the reads below
    // need their answers.
    app->setSendMode(ScriptObject::SendMode::waitForReply);

    auto rawState = code(*app, "playerState");
    if (!rawState) return std::nullopt;
    // Empty for a code that is neither known as playing nor as not playing; then there is no state
    // at all.
    auto playing = isPlayingState(*rawState);
    if (!playing) return std::nullopt;
    auto track = object(*app, "currentTrack");
    if (!track) return std::nullopt;
    ProviderState state;
    state.title = text(*track, "name").value_or("");
    if (state.title.empty()) return std::nullopt;
    // Falls back to the title when the player has no identity for the track.
    state.trackID = text(*track, dictionary_.trackIdentityMember).value_or(state.title);
    state.artist = text(*track, "artist").value_or("");
    state.album = text(*track, "album").value_or("");
    // Brings the track length to the state's unit: with a divisor of 1000, 215000 becomes 215. The
    // position is taken as it is.
    state.duration = number(*track, "duration").value_or(0) / dictionary_.durationDivisor;
    state.elapsed = number(*app, "playerPosition").value_or(0);
    state.artworkURL = artworkURL(*track);
    // The player counts from 0 to 100 and the state from 0 to 1, so 50 becomes 0.5.
    if (auto volume = number(*app, "soundVolume")) state.volume = *volume / 100;
    state.volumeScope = VolumeScope::player;
    state.shuffle = flag(*app, dictionary_.shuffleMember);
    state.repeatMode = repeatMode(*app);
    state.isPlaying = *playing;
    return state;
}

// Null when the provider is switched off or the player has no handle; both callers then do
// nothing.
ScriptObjectRef DictionaryPlayerProvider::commandHandle() const
{
    if (!enabled_) return nullptr;
    auto app = players_->handle(source_.bundleIdentifier());
    if (app) app->setSendMode(ScriptObject::SendMode::noReply);
    return app;
}

// A command the player does not offer is dropped without notice.
void DictionaryPlayerProvider::sendCommand(const std::string& member) const
{
    if (auto app = commandHandle(); app && app->respondsTo(member)) app->send(member);
}

void DictionaryPlayerProvider::setMember(const std::string& member, const ScriptValue& value) const
{
    if (auto app = commandHandle(); app && app->respondsTo(member)) app->set(member, value);
}

// Sent as a whole percentage, the counterpart of the division by 100 in fetchState().
void DictionaryPlayerProvider::setVolume(double level)
{
    setMember("soundVolume", static_cast<std::int64_t>(SystemVolume::percentage(level)));
}

} // namespace corvalune::app
