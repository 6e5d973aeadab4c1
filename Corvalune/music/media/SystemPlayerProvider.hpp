#pragma once
// Whatever else plays: an application (other than the Music app, Spotify and this app) holding a
// media-playback power assertion, titled from its browser tab or window, driven through its on-screen
// controls, with the media keys as the fallback.

#include "Corvalune/music/media/AccessibilityPlayerBridge.hpp"
#include "Corvalune/music/media/AppleScriptRunner.hpp"
#include "Corvalune/music/media/MediaKeys.hpp"
#include "Corvalune/music/media/MediaSwitches.hpp"
#include "Corvalune/music/media/NowPlayingTypes.hpp"
#include "Corvalune/music/media/PlayerVolume.hpp"
#include "Corvalune/music/media/PowerAssertions.hpp"
#include "Corvalune/music/media/TaskQueue.hpp"

#include <mutex>
#include <set>

namespace corvalune::app {

struct SystemPlayerServices {
    MediaSwitchesRef switches;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<PowerAssertions> assertions;
    std::shared_ptr<AppleScriptRunner> runner;
    std::shared_ptr<SystemVolume> systemVolume;
    std::shared_ptr<MediaKeys> mediaKeys;
    std::shared_ptr<AccessibilityTrust> trust;
    std::shared_ptr<AXApi> ax;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<TaskQueue> main;
    std::string ownBundleIdentifier;
};

class SystemPlayerProvider final : public MediaProvider {
public:
    static const std::set<std::string>& handledElsewhere();
    static constexpr double idleScanInterval = 4.0;

    explicit SystemPlayerProvider(SystemPlayerServices services);

    MediaSource source() const override;
    bool isEnabled() const override { return services_.switches->enableSystemPlayer; }
    bool isRunning() const override { return true; }
    std::optional<ProviderState> fetchState() override;
    void loadArtwork(const ProviderState& state, std::function<void(ImageRef)> completion) override;
    void playPause() override { press(AccessibilityPlayerBridge::Control::playPause, MediaKeys::Key::playPause); }
    void nextTrack() override { press(AccessibilityPlayerBridge::Control::next, MediaKeys::Key::next); }
    void previousTrack() override { press(AccessibilityPlayerBridge::Control::previous, MediaKeys::Key::previous); }
    void seek(double seconds) override;
    void setVolume(double level) override;
    bool canControl() const override { return services_.trust->isTrusted(); }

    std::optional<RunningApplication> detectedApp() const;
    // The running application an assertion's name speaks for ("… application.<id>: …").
    std::optional<RunningApplication> applicationNamedIn(const std::string& name) const;
    AccessibilityPlayerBridge& bridge() { return bridge_; }

private:
    struct Seen {
        RunningApplication app;
        std::string title;
        std::string artist;
    };

    std::optional<RunningApplication> target() const;
    void press(AccessibilityPlayerBridge::Control control, MediaKeys::Key key);
    std::vector<RunningApplication> candidates() const;
    std::optional<Seen> pausedBrowserPlayer();
    std::optional<std::string> windowTitle(const RunningApplication& app);
    ProviderState state(const RunningApplication& app, const std::string& title, const std::string& artist,
                        bool playing);
    bool isRunningNow(const RunningApplication& app) const;

    SystemPlayerServices services_;
    AccessibilityPlayerBridge bridge_;
    // Written by fetchState on the engine's queue, read by the commands on the main thread.
    mutable std::mutex lock_;
    std::optional<Seen> lastSeen_;
    std::optional<Instant> lastIdleScan_;
    std::optional<RunningApplication> detectedApp_;
};

} // namespace corvalune::app
