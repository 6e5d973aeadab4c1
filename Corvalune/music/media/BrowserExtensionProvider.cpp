/*
 * Turns the browser extension's latest report into a ProviderState and puts player commands into
 * the bridge server. fetchState() takes a report only while it is fresh, works out which browser
 * to name as its host, and passes the timing through the segment tracker. It leaves the source
 * name and host behind under lock_, where source() picks them up from another thread.
 */
#include "Corvalune/music/media/BrowserExtensionProvider.hpp"

#include <algorithm>

namespace corvalune::app {

BrowserExtensionProvider::BrowserExtensionProvider(std::shared_ptr<BrowserBridgeServer> server,
                                                   MediaSwitchesRef switches, std::shared_ptr<Workspace> workspace,
                                                   ArtworkFetcher artwork)
    : MediaProvider(std::move(workspace)), server_(std::move(server)), switches_(std::move(switches)),
      artwork_(std::move(artwork))
{}

// Both values are read under one lock, so the host and name come from the same fetchState().
// Before the first report they are Chrome and "Browser".
MediaSource BrowserExtensionProvider::source() const
{
    std::lock_guard lock(lock_);
    return MediaSource::browserExtension(currentHostIdentifier_, currentSourceName_);
}

// Age is measured on the server's own clock. A report 5.9 old still counts, one exactly 6.0 old
// does not.
std::optional<BrowserNowPlaying> BrowserExtensionProvider::freshReport() const
{
    auto report = server_->latestReport();
    if (server_->clock()->now() - report.receivedAt < BrowserBridgeServer::freshnessWindow) return report.latest;
    return std::nullopt;
}

bool BrowserExtensionProvider::canControl() const { return server_->isRunning() && freshReport().has_value(); }

std::optional<ProviderState> BrowserExtensionProvider::fetchState()
{
    if (!switches_->enableBrowserBridge) return std::nullopt;
    auto report = freshReport();
    if (!report) return std::nullopt;

    auto isListed = [](const std::string& id) {
        return std::find(hostList.begin(), hostList.end(), id) != hostList.end();
    };
    // The report does not say which browser sent it, so the host is inferred: a listed browser in
    // front wins, then the first running one in hostList order, then Chrome.
    std::string host;
    if (auto front = workspace_->frontmostApplication();
        front && front->bundleIdentifier && isListed(*front->bundleIdentifier))
        host = *front->bundleIdentifier;
    for (auto candidate = hostList.begin(); host.empty() && candidate != hostList.end(); ++candidate)
        if (workspace_->isRunning(std::string(*candidate))) host = *candidate;
    if (host.empty()) host = "com.google.Chrome";

    ProviderState state;
    // Without an id from the page, the track is told apart by its text, as in "Song|Band|Record".
    state.trackID = report->trackID ? *report->trackID : report->title + "|" + report->artist + "|" + report->album;
    {
        std::lock_guard lock(lock_);
        currentSourceName_ = report->source.empty() ? "Browser" : report->source;
        currentHostIdentifier_ = host;
        // Negative times are raised to 0 before the tracker sees them.
        auto corrected =
            segments_.correct(state.trackID, std::max(0.0, report->position), std::max(0.0, report->duration));
        state.elapsed = corrected.elapsed;
        state.duration = corrected.duration;
    }
    state.title = report->title;
    state.artist = report->artist;
    state.album = report->album;
    state.isPlaying = report->playing;
    // The page chooses the address: only web addresses are fetched.
    if (report->artwork && isWebAddress(*report->artwork)) state.artworkURL = report->artwork;
    if (report->volume) state.volume = std::clamp(*report->volume, 0.0, 1.0);
    state.volumeScope = VolumeScope::player;
    return state;
}

void BrowserExtensionProvider::loadArtwork(const ProviderState& state, std::function<void(ImageRef)> completion)
{
    // The completion is called at once with an empty image when there is nothing to fetch.
    if (!state.artworkURL || !artwork_) return completion({});
    artwork_(*state.artworkURL, std::move(completion));
}

void BrowserExtensionProvider::setVolume(double level) { queue({"volume", std::clamp(level, 0.0, 1.0)}); }

} // namespace corvalune::app
