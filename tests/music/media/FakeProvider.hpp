#pragma once
// A player whose report the test sets, recording every poll and command.

#include "Corvalune/music/media/MediaSwitches.hpp"
#include "Corvalune/music/media/NowPlayingTypes.hpp"

#include <functional>
#include <string>
#include <vector>

namespace corvalune::app::test {

// An engine's switches with the browser bridge off: a started engine then listens on no port, least of all the
// default one, which tests running beside it check stays closed.
inline MediaSwitchesRef switchesWithoutBridge()
{
    auto switches = std::make_shared<MediaSwitches>();
    switches->enableBrowserBridge = false;
    return switches;
}

class FakeProvider final : public MediaProvider {
public:
    explicit FakeProvider(MediaSource source) : source_(std::move(source)) {}

    std::optional<ProviderState> state;
    bool enabled = true;
    bool running = true;
    bool controllable = true;
    bool repeatOne = false;
    int fetches = 0;
    std::function<void()> onFetch; // e.g. to let time pass during a slow poll
    std::vector<std::string> commands;
    std::vector<double> volumes;
    std::vector<double> seeks;
    std::vector<std::string> artworkRequests;
    // Artwork completions the test releases by hand; none kept means an immediate empty answer.
    bool holdArtwork = false;
    std::vector<std::function<void(ImageRef)>> pendingArtwork;

    MediaSource source() const override { return source_; }
    bool isEnabled() const override { return enabled; }
    bool isRunning() const override { return running; }
    std::optional<ProviderState> fetchState() override
    {
        ++fetches;
        if (onFetch) onFetch();
        return state;
    }
    void loadArtwork(const ProviderState& s, std::function<void(ImageRef)> done) override
    {
        artworkRequests.push_back(s.trackID);
        if (holdArtwork)
            pendingArtwork.push_back(std::move(done));
        else
            done({});
    }
    void playPause() override { commands.push_back("playPause"); }
    void nextTrack() override { commands.push_back("next"); }
    void previousTrack() override { commands.push_back("previous"); }
    void seek(double seconds) override { seeks.push_back(seconds); }
    void setVolume(double level) override { volumes.push_back(level); }
    void setShuffle(bool on) override { commands.push_back(on ? "shuffle on" : "shuffle off"); }
    void setRepeat(RepeatMode mode) override
    {
        commands.push_back(mode == RepeatMode::off   ? "repeat off"
                           : mode == RepeatMode::all ? "repeat all"
                                                     : "repeat one");
    }
    bool supportsRepeatOne() const override { return repeatOne; }
    bool canControl() const override { return controllable; }

    static ProviderState track(std::string id, bool playing, double elapsed = 0, double duration = 200)
    {
        ProviderState s;
        s.trackID = id;
        s.title = "Title " + id;
        s.artist = "Artist";
        s.isPlaying = playing;
        s.elapsed = elapsed;
        s.duration = duration;
        return s;
    }

private:
    MediaSource source_;
};

} // namespace corvalune::app::test
