#pragma once
// Follows the playing track, turns each new one into a lyrics lookup after a short quiet period, and
// publishes what the lyrics pane shows. Main thread only.

#include "Corvalune/base/Preferences.hpp"
#include "Corvalune/base/Published.hpp"
#include "Corvalune/music/lyrics/LyricsLookup.hpp"
#include "Corvalune/music/lyrics/LyricsScheduler.hpp"
#include "Corvalune/music/media/NowPlayingController.hpp"

#include "platform/Log.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace corvalune::app {

// One track as the controller sees it.
struct LyricsRequest {
    std::string trackID;
    LyricsQuery query;
    bool operator==(const LyricsRequest&) const = default;
};

class LyricsController {
public:
    struct State {
        struct Idle {
            bool operator==(const Idle&) const = default;
        };
        struct Loading {
            bool operator==(const Loading&) const = default;
        };
        struct Loaded {
            Lyrics lyrics;
            bool operator==(const Loaded&) const = default;
        };
        struct Unavailable {
            std::string message;
            bool operator==(const Unavailable&) const = default;
        };
        std::variant<Idle, Loading, Loaded, Unavailable> value;

        static State idle() { return {Idle{}}; }
        static State loading() { return {Loading{}}; }
        static State loaded(Lyrics lyrics) { return {Loaded{std::move(lyrics)}}; }
        static State unavailable(std::string message) { return {Unavailable{std::move(message)}}; }

        bool isIdle() const { return std::holds_alternative<Idle>(value); }
        bool isLoading() const { return std::holds_alternative<Loading>(value); }
        const Lyrics* lyrics() const { return std::get_if<Loaded>(&value) ? &std::get<Loaded>(value).lyrics : nullptr; }
        const std::string* message() const
        {
            return std::get_if<Unavailable>(&value) ? &std::get<Unavailable>(value).message : nullptr;
        }
        bool operator==(const State&) const = default;
    };

    // Where log lines go; the process log by default.
    using LogSink = std::function<void(LogLevel, const std::string&)>;

    static constexpr double activeLineLead = 0.2;

    LyricsController(std::shared_ptr<LyricsLookup> repository, double debounce,
                     Preferences& preferences = Preferences::shared(),
                     std::shared_ptr<LyricsScheduler> scheduler = LyricsScheduler::mainLoop(), LogSink log = {});
    ~LyricsController();
    LyricsController(const LyricsController&) = delete;
    LyricsController& operator=(const LyricsController&) = delete;

    Published<State> state{State::idle()};

    // Follows the engine's snapshots, the current one included. Called once.
    void observe(NowPlayingController& engine);
    // The request a snapshot makes: its track, the title in search form, and the player's name.
    static LyricsRequest request(const NowPlayingSnapshot& snapshot);
    // A track from the player: dropped when equal to the previous one, otherwise handled on the next turn
    // of the main loop.
    void receive(const LyricsRequest& request);
    // The loaded synced line being sung at `elapsed` seconds, with the offset setting and a small lead.
    std::optional<std::size_t> activeIndex(double elapsed) const;

    const std::optional<std::string>& currentTrackID() const { return currentTrackID_; }
    double debounce() const { return debounce_; }

private:
    void handle(const LyricsRequest& request);
    void lookUp(const LyricsRequest& request, unsigned long generation);
    void apply(const LyricsRequest& request, unsigned long generation, LyricsOutcome outcome);

    std::shared_ptr<LyricsLookup> repository_;
    double debounce_;
    Preferences& preferences_;
    std::shared_ptr<LyricsScheduler> scheduler_;
    LogSink log_;
    std::shared_ptr<LyricsScheduler::Work> pendingWork_;
    std::optional<std::string> currentTrackID_;
    std::optional<LyricsRequest> lastRequest_;
    sigc::connection subscription_;
    // Counts requests handled; an outcome applies only while its request is still the latest.
    unsigned long generation_ = 0;
    // Callbacks hold this weakly, so a released controller receives nothing.
    std::shared_ptr<LyricsController*> self_;
};

} // namespace corvalune::app
