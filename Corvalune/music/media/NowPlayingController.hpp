#pragma once
// The music side's single source of truth for what is playing: polls its players on a serial queue of its
// own, sticks to the one that matters, publishes a snapshot on the main thread and carries every transport
// command to the player that controls playback.

#include "Corvalune/music/media/AXApi.hpp"
#include "Corvalune/music/media/AppleScriptRunner.hpp"
#include "Corvalune/music/media/ArtworkSource.hpp"
#include "Corvalune/music/media/BridgeLifecycle.hpp"
#include "Corvalune/music/media/MediaKeys.hpp"
#include "Corvalune/music/media/MediaSwitches.hpp"
#include "Corvalune/music/media/NowPlayingTypes.hpp"
#include "Corvalune/music/media/PlayerVolume.hpp"
#include "Corvalune/music/media/PowerAssertions.hpp"
#include "Corvalune/music/media/ScriptObject.hpp"
#include "Corvalune/music/media/TaskQueue.hpp"

#include <sigc++/sigc++.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvalune::app {

using ProviderList = std::vector<std::shared_ptr<MediaProvider>>;

// What the engine runs on; anything left empty gets the production default.
struct NowPlayingEnvironment {
    std::shared_ptr<Clock> clock;
    std::shared_ptr<TaskQueue> queue; // the engine's serial queue
    std::shared_ptr<TaskQueue> main; // the main thread
    MediaSwitchesRef switches;
    std::shared_ptr<MediaKeys> mediaKeys;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<BridgeLifecycle> browserBridge;

    // What the default players need; used only when the engine builds them.
    std::shared_ptr<AccessibilityTrust> trust;
    std::shared_ptr<AppleScriptRunner> runner;
    std::shared_ptr<ScriptedPlayer> scriptedPlayers;
    std::shared_ptr<PowerAssertions> powerAssertions;
    std::shared_ptr<AXApi> ax;
    std::shared_ptr<SystemVolume> systemVolume;
    ArtworkFetcher artwork;
    std::string ownBundleIdentifier = "com.velmor.corvalune.terminal";
};

class NowPlayingController : public std::enable_shared_from_this<NowPlayingController> {
public:
    static constexpr const char* queueLabel = "com.velmor.corvalune.nowplaying";
    static constexpr double pollInterval = 3.5;
    static constexpr double refreshDelay = 0.8;
    static constexpr int missesBeforeRescan = 3;
    static constexpr double smoothingTolerance = 1.25;
    static constexpr double transportSettleWindow = 2.5;
    static constexpr double volumeInterval = 0.12;

    // With a list, exactly those players (an empty list only ever publishes idle); without one, the default
    // five in poll order: browser extension, Music app, Spotify, browser tab, system player. Nothing runs
    // until start().
    static std::shared_ptr<NowPlayingController> create(std::optional<ProviderList> providers,
                                                        NowPlayingEnvironment environment = {});
    ~NowPlayingController();
    NowPlayingController(const NowPlayingController&) = delete;
    NowPlayingController& operator=(const NowPlayingController&) = delete;

    void start();
    void applyBridgePreferences();

    // Main thread.
    const NowPlayingSnapshot& snapshot() const { return snapshot_; }
    sigc::signal<void(const NowPlayingSnapshot&)>& snapshotChanged() { return snapshotChanged_; }
    std::shared_ptr<MediaProvider> controllingProvider() const;
    const ProviderList& providers() const { return providers_; }
    const NowPlayingEnvironment& environment() const { return env_; }

    void playPause();
    void nextTrack();
    void previousTrack();
    void seek(double fraction);
    void setVolume(double level);
    void pause();
    void toggleShuffle();
    void cycleRepeat();
    void openPlayerApp();

    // "Nothing playing" or "Now playing via …": the debug line for a published snapshot.
    static std::string describe(const NowPlayingSnapshot& snapshot);
    static RepeatMode nextRepeatMode(RepeatMode mode, bool supportsRepeatOne);
    // The artwork and song key: storage key, "|", track id.
    static std::string songKey(const MediaSource& source, const std::string& trackID);

private:
    explicit NowPlayingController(NowPlayingEnvironment environment);
    ProviderList defaultProviders();

    using Candidate = std::pair<std::shared_ptr<MediaProvider>, ProviderState>;

    // Engine queue.
    void scheduleTimer();
    void onTimer(std::uint64_t generation);
    void poll();
    std::optional<Candidate> playingChallenger(const std::shared_ptr<MediaProvider>& to);
    void finish(const std::shared_ptr<MediaProvider>& provider, const ProviderState& state);
    void fetchArtwork(const std::shared_ptr<MediaProvider>& provider, const ProviderState& state,
                      const std::string& key);
    void artworkArrived(const std::string& key, const std::string& trackID, ImageRef image);
    void setCurrentProvider(std::shared_ptr<MediaProvider> provider);

    // Main thread.
    void publish(NowPlayingSnapshot next);
    void applyPublish(NowPlayingSnapshot next);
    void replaceSnapshot(NowPlayingSnapshot next);
    void optimisticallyTogglePlayState();
    void refreshSoon();
    void sendVolume(double level);
    void postKey(MediaKeys::Key key);

    NowPlayingEnvironment env_;
    ProviderList providers_;

    // Main thread only.
    NowPlayingSnapshot snapshot_;
    sigc::signal<void(const NowPlayingSnapshot&)> snapshotChanged_;
    Instant transportSettleUntil_ = distantPast;
    Instant modeSettleUntil_ = distantPast;
    Instant lastVolumeCommandAt_ = distantPast;
    std::uint64_t volumeGeneration_ = 0;

    // Engine queue only.
    std::optional<std::string> artworkKey_;
    ImageRef artworkImage_;
    std::optional<std::string> artworkFetchKey_;
    std::optional<std::string> artworkResolvedKey_;
    std::optional<MediaSource> lastActiveSource_;
    std::shared_ptr<MediaProvider> sessionProvider_;
    int sessionMisses_ = 0;
    std::uint64_t timerGeneration_ = 0;
    Instant nextDeadline_ = distantPast;

    mutable std::mutex providerLock_;
    std::shared_ptr<MediaProvider> currentProvider_;
};

} // namespace corvalune::app
