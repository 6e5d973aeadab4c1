/*
 * Adapts the Music app's scripting dictionary to the general player provider: it names the members
 * to use, translates state and repeat codes both ways, and loads artwork. Artwork is fetched on a
 * serial queue of its own, because the script calls wait for replies.
 */
#include "Corvalune/music/media/AppleMusicProvider.hpp"

namespace corvalune::app {

// switches is passed on without std::move because another argument of the same call reads through
// it, and the order in which arguments are evaluated isn't fixed.
AppleMusicProvider::AppleMusicProvider(MediaSwitchesRef switches, std::shared_ptr<ScriptedPlayer> players,
                                       std::shared_ptr<Workspace> workspace)
    : DictionaryPlayerProvider(MediaSource::appleMusic(),
                               {"shuffleEnabled", "songRepeat", "backTrack", "persistentID", 1},
                               switches->enableAppleMusic, switches, std::move(players), std::move(workspace)),
      artworkQueue_(std::make_shared<SerialQueue>(artworkQueueLabel))
{}

std::optional<bool> AppleMusicProvider::isPlayingState(std::uint32_t raw) const
{
    auto state = musicPlayerState(raw);
    // Stopped and unknown codes both give nullopt, which keeps them distinct from false, the
    // answer for every other known state but playing.
    if (!state || *state == MusicEPlS::stopped) return std::nullopt;
    return *state == MusicEPlS::playing;
}

std::optional<RepeatMode> AppleMusicProvider::repeatMode(ScriptObject& application) const
{
    auto raw = code(application, "songRepeat");
    if (!raw) return std::nullopt;
    // A code outside the dictionary's three is reported as no repeat setting.
    auto mode = musicRepeat(*raw);
    if (!mode) return std::nullopt;
    switch (*mode) {
    case MusicERpt::off: return RepeatMode::off;
    case MusicERpt::one: return RepeatMode::one;
    case MusicERpt::all: return RepeatMode::all;
    }
    return std::nullopt;
}

void AppleMusicProvider::setRepeat(RepeatMode mode)
{
    const auto code = mode == RepeatMode::off   ? MusicERpt::off
                      : mode == RepeatMode::all ? MusicERpt::all
                                                : MusicERpt::one;
    setMember("songRepeat", FourCharCode{static_cast<std::uint32_t>(code)});
}

ImageRef AppleMusicProvider::artworkImage(const ScriptValue& data)
{
    if (auto* image = std::get_if<ImageRef>(&data)) {
        // A pointer to an image isn't enough: one with no width or height counts as no artwork.
        if (*image && (*image)->get_width() > 0 && (*image)->get_height() > 0) return *image;
        return {};
    }
    if (auto* bytes = std::get_if<ScriptData>(&data)) return imageFromBytes(bytes->bytes);
    return {};
}

void AppleMusicProvider::loadArtwork(const ProviderState&, std::function<void(ImageRef)> completion)
{
    // The task captures the players and the completion instead of this, so it doesn't depend on
    // the provider's members. Each way out calls the completion once, on the artwork queue, with
    // an empty image when a step fails.
    artworkQueue_->async([players = players_, completion = std::move(completion)] {
        auto app = players->handle("com.apple.Music");
        if (!app) return completion({});
        app->setSendMode(ScriptObject::SendMode::waitForReply);
        auto track = object(*app, "currentTrack");
        if (!track || !track->respondsTo("artworks")) return completion({});
        auto artworks = track->get("artworks");
        auto* list = std::get_if<std::vector<ScriptObjectRef>>(&artworks);
        // The list can be empty or hold a null reference, so both are ruled out before the first
        // artwork is used.
        if (!list || list->empty() || !list->front()) return completion({});
        auto& artwork = *list->front();
        // Without a "data" member an empty ScriptValue is passed on, which artworkImage turns into
        // no image.
        completion(artworkImage(artwork.respondsTo("data") ? artwork.get("data") : ScriptValue{}));
    });
}

} // namespace corvalune::app
