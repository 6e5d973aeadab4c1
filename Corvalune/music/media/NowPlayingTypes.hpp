#pragma once
// The values the now-playing engine, its players and the island share: where playback comes from, what a
// player reports in one poll, what the engine publishes, and the interface every kind of player implements.

#include "Corvalune/music/media/MediaClock.hpp"
#include "Corvalune/music/media/Workspace.hpp"

#include <gdkmm/pixbuf.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvalune::app {

// An image compared by identity.
using ImageRef = Glib::RefPtr<Gdk::Pixbuf>;

class MediaSource {
public:
    enum class Kind { system, browserTab, browserExtension, appleMusic, spotify };

    static MediaSource system(std::string bundleIdentifier, std::string name);
    static MediaSource browserTab(std::string bundleIdentifier, std::string name);
    static MediaSource browserExtension(std::string bundleIdentifier, std::string name);
    static MediaSource appleMusic();
    static MediaSource spotify();

    Kind kind() const { return kind_; }
    // The carried name of the first three kinds; "" for the other two.
    const std::string& name() const { return name_; }
    // The carried identifier, or the player's own for the Music app and Spotify.
    std::string bundleIdentifier() const;
    std::string storageKey() const;
    // The label a user sees: the carried name, or "Music" / "Spotify".
    std::string displayName() const;

    bool operator==(const MediaSource&) const = default;

private:
    MediaSource(Kind kind, std::string bundleIdentifier, std::string name)
        : kind_(kind), bundleIdentifier_(std::move(bundleIdentifier)), name_(std::move(name))
    {}
    Kind kind_;
    std::string bundleIdentifier_;
    std::string name_;
};

enum class RepeatMode { off, all, one };
enum class VolumeScope { player, system };

struct ProviderState {
    std::string trackID;
    std::string title;
    std::string artist;
    std::string album;
    double duration = 0;
    double elapsed = 0;
    bool isPlaying = false;
    std::optional<std::string> artworkURL;
    std::optional<double> volume;
    VolumeScope volumeScope = VolumeScope::player;
    std::optional<bool> shuffle;
    std::optional<RepeatMode> repeatMode;
};

struct NowPlayingSnapshot {
    std::optional<MediaSource> source;
    std::string trackID;
    std::string title;
    std::string artist;
    std::string album;
    double duration = 0;
    double elapsed = 0;
    bool isPlaying = false;
    std::optional<double> volume;
    VolumeScope volumeScope = VolumeScope::player;
    ImageRef artwork;
    Instant sampledAt = distantPast;
    std::optional<bool> shuffle;
    std::optional<RepeatMode> repeatMode;

    static const NowPlayingSnapshot& idle();

    // Artist and album, leaving out the empty one, joined by " — ".
    std::string subtitle() const;
    // Where playback is at `now`, running on from `sampledAt` while playing.
    double projectedElapsed(Instant now) const;

    // Tolerant: elapsed within 0.5 s, volume within 0.01, artwork by identity; ignores sampledAt,
    // shuffle and repeat mode.
    bool operator==(const NowPlayingSnapshot& other) const;
};

// One kind of player. Providers are held by shared_ptr and compared by identity.
class MediaProvider {
public:
    explicit MediaProvider(std::shared_ptr<Workspace> workspace = Workspace::desktop())
        : workspace_(std::move(workspace))
    {}
    virtual ~MediaProvider() = default;

    virtual MediaSource source() const = 0;
    virtual bool isEnabled() const = 0;
    // By default: an application with the source's identifier is running.
    virtual bool isRunning() const;
    // On the engine's queue; may block for a few seconds.
    virtual std::optional<ProviderState> fetchState() = 0;
    // On the engine's queue; the completion runs exactly once, on any thread.
    virtual void loadArtwork(const ProviderState& state, std::function<void(ImageRef)> completion) = 0;
    // Commands, on the main thread, kept short.
    virtual void playPause() = 0;
    virtual void nextTrack() = 0;
    virtual void previousTrack() = 0;
    virtual void seek(double seconds) = 0;
    virtual void setVolume(double level) = 0;
    virtual void setShuffle(bool) {}
    virtual void setRepeat(RepeatMode) {}
    virtual bool supportsRepeatOne() const { return false; }
    virtual bool canControl() const { return true; }

protected:
    std::shared_ptr<Workspace> workspace_;
};

} // namespace corvalune::app
