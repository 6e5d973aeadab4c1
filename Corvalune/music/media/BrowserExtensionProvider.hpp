#pragma once
// The player fed by the browser extension through the bridge server: the latest fresh report becomes the
// state, and commands wait in the server for the extension's next report.

#include "Corvalune/music/media/ArtworkSource.hpp"
#include "Corvalune/music/media/BrowserBridgeServer.hpp"
#include "Corvalune/music/media/MediaSwitches.hpp"
#include "Corvalune/music/media/NowPlayingTypes.hpp"
#include "Corvalune/music/media/PlaybackSegmentTracker.hpp"

#include <array>
#include <mutex>
#include <string_view>

namespace corvalune::app {

class BrowserExtensionProvider final : public MediaProvider {
public:
    static constexpr std::array<std::string_view, 9> hostList = {
        "com.google.Chrome",      "com.brave.Browser",        "com.microsoft.edgemac",
        "com.vivaldi.Vivaldi",    "com.operasoftware.Opera",  "company.thebrowser.Browser",
        "com.google.Chrome.beta", "com.google.Chrome.canary", "org.mozilla.firefox"};

    BrowserExtensionProvider(std::shared_ptr<BrowserBridgeServer> server, MediaSwitchesRef switches,
                             std::shared_ptr<Workspace> workspace, ArtworkFetcher artwork);

    MediaSource source() const override;
    bool isEnabled() const override { return switches_->enableBrowserBridge; }
    bool isRunning() const override { return server_->isRunning(); }
    std::optional<ProviderState> fetchState() override;
    void loadArtwork(const ProviderState& state, std::function<void(ImageRef)> completion) override;
    void playPause() override { queue({"playpause", std::nullopt}); }
    void nextTrack() override { queue({"next", std::nullopt}); }
    void previousTrack() override { queue({"previous", std::nullopt}); }
    void seek(double seconds) override { queue({"seek", seconds}); }
    void setVolume(double level) override;
    bool canControl() const override;

private:
    std::optional<BrowserNowPlaying> freshReport() const;
    void queue(BrowserCommand command) { server_->setPendingCommand(std::move(command)); }

    std::shared_ptr<BrowserBridgeServer> server_;
    MediaSwitchesRef switches_;
    ArtworkFetcher artwork_;
    // Written on the engine's queue, read by source() on the main thread.
    mutable std::mutex lock_;
    std::string currentSourceName_ = "Browser";
    std::string currentHostIdentifier_ = "com.google.Chrome";
    PlaybackSegmentTracker segments_;
};

} // namespace corvalune::app
