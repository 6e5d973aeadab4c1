#pragma once
// The shared body of the two players that publish a scripting dictionary (the Music app, Spotify): read the
// state through a handle that never launches the player, send commands without waiting for a reply. The
// two differ only in member names and units, given as a table.

#include "Corvalune/music/media/ArtworkSource.hpp"
#include "Corvalune/music/media/MediaSwitches.hpp"
#include "Corvalune/music/media/NowPlayingTypes.hpp"
#include "Corvalune/music/media/ScriptObject.hpp"

#include <atomic>

namespace corvalune::app {

struct PlayerDictionary {
    const char* shuffleMember; // "shuffleEnabled" / "shuffling"
    const char* repeatMember; // "songRepeat" / "repeating"
    const char* previousMember; // "backTrack" / "previousTrack"
    const char* trackIdentityMember; // "persistentID" / "id"
    double durationDivisor; // units of the track's duration per second
};

class DictionaryPlayerProvider : public MediaProvider {
public:
    DictionaryPlayerProvider(MediaSource source, PlayerDictionary dictionary, const std::atomic<bool>& enabled,
                             MediaSwitchesRef switches, std::shared_ptr<ScriptedPlayer> players,
                             std::shared_ptr<Workspace> workspace);

    MediaSource source() const override { return source_; }
    bool isEnabled() const override { return enabled_; }
    std::optional<ProviderState> fetchState() override;
    void playPause() override { sendCommand("playpause"); }
    void nextTrack() override { sendCommand("nextTrack"); }
    void previousTrack() override { sendCommand(dictionary_.previousMember); }
    void seek(double seconds) override { setMember("playerPosition", seconds); }
    void setVolume(double level) override;
    void setShuffle(bool on) override { setMember(dictionary_.shuffleMember, on); }

    // Readers of answered members of one type.
    static std::optional<std::string> text(ScriptObject& object, const std::string& member);
    static std::optional<double> number(ScriptObject& object, const std::string& member);
    static std::optional<bool> flag(ScriptObject& object, const std::string& member);
    static std::optional<std::uint32_t> code(ScriptObject& object, const std::string& member);
    static ScriptObjectRef object(ScriptObject& object, const std::string& member);

protected:
    // The player's state from the dictionary's own code table: playing, paused-like, or nothing (stopped
    // or unknown).
    virtual std::optional<bool> isPlayingState(std::uint32_t raw) const = 0;
    virtual std::optional<RepeatMode> repeatMode(ScriptObject& application) const = 0;
    virtual std::optional<std::string> artworkURL(ScriptObject& track) const { return std::nullopt; }

    // A handle for a command: the switch on, the player running, send mode no reply.
    ScriptObjectRef commandHandle() const;
    void sendCommand(const std::string& member) const;
    void setMember(const std::string& member, const ScriptValue& value) const;

    MediaSource source_;
    PlayerDictionary dictionary_;
    const std::atomic<bool>& enabled_;
    MediaSwitchesRef switches_;
    std::shared_ptr<ScriptedPlayer> players_;
};

} // namespace corvalune::app
