#pragma once
// The Music app ("com.apple.Music") through its scripting dictionary.

#include "Corvalune/music/media/DictionaryPlayerProvider.hpp"
#include "Corvalune/music/media/SerialQueue.hpp"

namespace corvalune::app {

class AppleMusicProvider final : public DictionaryPlayerProvider {
public:
    static constexpr const char* artworkQueueLabel = "com.velmor.corvalune.applemusic.artwork";

    AppleMusicProvider(MediaSwitchesRef switches, std::shared_ptr<ScriptedPlayer> players,
                       std::shared_ptr<Workspace> workspace);

    void loadArtwork(const ProviderState& state, std::function<void(ImageRef)> completion) override;
    void setRepeat(RepeatMode mode) override;
    bool supportsRepeatOne() const override { return true; }

    // A valid image, or the bytes of a descriptor or raw data decoded; nothing otherwise.
    static ImageRef artworkImage(const ScriptValue& data);
    bool isArtworkQueueCurrent() const { return artworkQueue_->isCurrent(); }

protected:
    std::optional<bool> isPlayingState(std::uint32_t raw) const override;
    std::optional<RepeatMode> repeatMode(ScriptObject& application) const override;

private:
    std::shared_ptr<SerialQueue> artworkQueue_;
};

} // namespace corvalune::app
