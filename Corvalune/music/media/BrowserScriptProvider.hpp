/*
 * Declares a media provider whose whole notion of being available rests on one remembered browser.
 * fetchState() sets or clears it, and source(), canControl(), isRunning() and the commands all go
 * by it. The static functions only build or decode text and touch no shared state.
 */
#pragma once
// Music playing in a browser tab, read and driven by scripts run in the tab (no extension needed).

#include "Corvalune/music/media/ArtworkSource.hpp"
#include "Corvalune/music/media/MediaSwitches.hpp"
#include "Corvalune/music/media/NowPlayingTypes.hpp"
#include "Corvalune/music/media/PlaybackSegmentTracker.hpp"
#include "Corvalune/music/media/ScriptableBrowser.hpp"

#include <mutex>
#include <vector>

namespace corvalune::app {

class BrowserScriptProvider final : public MediaProvider {
public:
    // One status answer as the page gave it. Times and volume are not yet clamped; fetchState()
    // does that.
    struct Payload {
        std::string title, artist, album;
        std::optional<std::string> artwork;
        double position = 0;
        double duration = 0;
        bool playing = false;
        // Empty when the page reports no volume, which also keeps fetchState() from restoring one.
        std::optional<double> volume;
        static std::optional<Payload> decode(const std::string& json);
    };

    static const std::vector<std::string>& playPauseSelectors();
    static const std::vector<std::string>& nextSelectors();
    static const std::vector<std::string>& previousSelectors();
    // The JavaScript that reads the tab: "" or a Payload's JSON.
    static const std::string& statusScript();
    static std::string clickScript(const std::vector<std::string>& selectors, bool fallbackToMediaElement);
    static std::string seekScript(double seconds);
    static std::string volumeScript(double level);

    BrowserScriptProvider(MediaSwitchesRef switches, std::shared_ptr<AppleScriptRunner> runner,
                          std::shared_ptr<Workspace> workspace, ArtworkFetcher artwork);

    MediaSource source() const override;
    bool isEnabled() const override { return switches_->enableBrowserScripting; }
    // True once a fetch has found an answering tab, not merely when a browser is open.
    bool isRunning() const override { return canControl(); }
    std::optional<ProviderState> fetchState() override;
    void loadArtwork(const ProviderState& state, std::function<void(ImageRef)> completion) override;
    void playPause() override { evaluate(clickScript(playPauseSelectors(), true)); }
    // No fallback for next and previous: toggling the media element would pause the track instead
    // of changing it.
    void nextTrack() override { evaluate(clickScript(nextSelectors(), false)); }
    void previousTrack() override { evaluate(clickScript(previousSelectors(), false)); }
    void seek(double seconds) override { evaluate(seekScript(seconds)); }
    void setVolume(double level) override;
    bool canControl() const override;

    std::optional<ScriptableBrowser> browser() const;

private:
    // Drops the script silently when no browser is remembered.
    void evaluate(const std::string& javaScript) const;

    MediaSwitchesRef switches_;
    std::shared_ptr<AppleScriptRunner> runner_;
    ArtworkFetcher artwork_;
    // `browser_` is written on the engine's queue and read by commands on the main thread.
    mutable std::mutex lock_;
    std::optional<ScriptableBrowser> browser_;
    // The last level asked for through setVolume(), already clamped; empty until the first call.
    std::optional<double> desiredVolume_;
    // The track whose volume has been compared with desiredVolume_, whether or not a correction
    // was sent.
    std::optional<std::string> volumeAppliedForTrack_;
    // Used by fetchState() under lock_.
    PlaybackSegmentTracker segments_;
};

} // namespace corvalune::app
