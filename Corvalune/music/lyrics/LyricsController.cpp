/*
 * Follows the playing track and publishes the state of its lyrics. A snapshot becomes a request in
 * receive, handle runs on a later turn and waits out the debounce, lookUp asks the repository, and
 * apply shows the answer. Each handled request gets a new generation number, by which late answers
 * are recognised. Scheduled callbacks hold only a weak pointer to self_, so they do nothing once
 * the controller is gone.
 */
#include "Corvalune/music/lyrics/LyricsController.hpp"

#include "Corvalune/music/media/MediaTitleParser.hpp"

namespace corvalune::app {

LyricsController::LyricsController(std::shared_ptr<LyricsLookup> repository, double debounce, Preferences& preferences,
                                   std::shared_ptr<LyricsScheduler> scheduler, LogSink log)
    : repository_(std::move(repository)), debounce_(debounce), preferences_(preferences),
      scheduler_(std::move(scheduler)),
      log_(log ? std::move(log) : LogSink([](LogLevel level, const std::string& line) { Log::write(level, line); })),
      self_(std::make_shared<LyricsController*>(this))
{}

LyricsController::~LyricsController()
{
    subscription_.disconnect();
    if (pendingWork_) pendingWork_->cancel();
}

LyricsRequest LyricsController::request(const NowPlayingSnapshot& snapshot)
{
    LyricsRequest request;
    request.trackID = snapshot.trackID;
    request.query.title = MediaTitleParser::searchableTitle(snapshot.title);
    request.query.artist = snapshot.artist;
    request.query.album = snapshot.album;
    request.query.duration = snapshot.duration;
    request.query.sourceName = snapshot.source ? snapshot.source->displayName() : "";
    return request;
}

void LyricsController::observe(NowPlayingController& engine)
{
    subscription_.disconnect();
    subscription_ =
        engine.snapshotChanged().connect([this](const NowPlayingSnapshot& snapshot) { receive(request(snapshot)); });
    // Handles the track already playing, without waiting for the next change.
    receive(request(engine.snapshot()));
}

void LyricsController::receive(const LyricsRequest& request)
{
    // Snapshots can change in ways that do not affect the request; without this check each one
    // would restart the debounce and the lookup.
    if (lastRequest_ && *lastRequest_ == request) return;
    lastRequest_ = request;
    std::weak_ptr<LyricsController*> weak = self_;
    scheduler_->post([weak, request] {
        if (auto self = weak.lock()) (*self)->handle(request);
    });
}

void LyricsController::handle(const LyricsRequest& request)
{
    // Cancelling the waiting lookup means that skipping quickly through tracks looks up only the
    // one that stays for the debounce time.
    if (pendingWork_) {
        pendingWork_->cancel();
        pendingWork_.reset();
    }
    currentTrackID_ = request.trackID;
    // Raised before the preference is checked, so turning lyrics off also makes answers still on
    // their way out of date at the next request.
    const unsigned long generation = ++generation_;
    if (!preferences_.enableLyrics.get()) {
        state = State::idle();
        return;
    }
    if (request.query.isUsable()) {
        state = State::loading();
        std::weak_ptr<LyricsController*> weak = self_;
        pendingWork_ = scheduler_->after(debounce_, [weak, request, generation] {
            if (auto self = weak.lock()) (*self)->lookUp(request, generation);
        });
        return;
    }
    state = request.trackID.empty() ? State::idle() : State::unavailable("No track name yet");
}

void LyricsController::lookUp(const LyricsRequest& request, unsigned long generation)
{
    pendingWork_.reset();
    std::weak_ptr<LyricsController*> weak = self_;
    // Captured separately so that the repository's callback can post without touching the
    // controller, which may be gone by then.
    auto scheduler = scheduler_;
    repository_->lyrics(request.query, [weak, scheduler, request, generation](LyricsOutcome outcome) {
        // Always a later turn of the loop, even for an answer given at once.
        scheduler->post([weak, request, generation, outcome = std::move(outcome)]() mutable {
            if (auto self = weak.lock()) (*self)->apply(request, generation, std::move(outcome));
        });
    });
}

void LyricsController::apply(const LyricsRequest& request, unsigned long generation, LyricsOutcome outcome)
{
    // A started lookup is not cancelled, so its answer may arrive after the track has changed.
    if (!currentTrackID_ || *currentTrackID_ != request.trackID) return;
    // An older lookup for the same track must not replace what a newer request has shown since.
    if (generation != generation_) return;
    const std::string title = "\"" + request.query.title + "\"";
    if (const Lyrics* lyrics = outcome.lyrics()) {
        log_(LogLevel::debug, "Lyrics for " + title + ": " + (lyrics->synced.empty() ? "plain" : "synced") + ", " +
                                  std::to_string(lyrics->lines().size()) + " lines");
        state = State::loaded(*lyrics);
    } else if (outcome.isNotFound()) {
        state = State::unavailable("No lyrics found");
    } else {
        // The reason goes to the log only; the state carries a general text.
        log_(LogLevel::error, "Lyrics lookup failed for " + title + ": " + *outcome.reason());
        state = State::unavailable("Lyrics unavailable");
    }
}

std::optional<std::size_t> LyricsController::activeIndex(double elapsed) const
{
    const Lyrics* lyrics = state.get().lyrics();
    if (!lyrics || lyrics->synced.empty()) return std::nullopt;
    // Both values are added to the elapsed time, so raising the preference makes lines active
    // earlier. With an elapsed time of 10 s, raising it by 0.5 looks up a moment 0.5 s further on.
    return lyrics->index(elapsed + (preferences_.lyricsOffset.get() + activeLineLead));
}

} // namespace corvalune::app
