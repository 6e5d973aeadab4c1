/*
 * Polls the players on the engine queue, follows one of them as the session and publishes its
 * state as a snapshot on the main thread. The session, artwork and timer fields belong to the
 * engine queue; the snapshot, settle times and volume fields belong to the main thread.
 * currentProvider_ crosses between the two under providerLock_. Commands change the snapshot first
 * where the outcome is known, then call the provider and ask for an early poll. Queued tasks hold
 * the engine weakly, so it can be destroyed while they wait.
 */
#include "Corvalune/music/media/NowPlayingController.hpp"

#include "Corvalune/base/NotificationCenter.hpp"
#include "Corvalune/music/media/AppleMusicProvider.hpp"
#include "Corvalune/music/media/BrowserBridgeServer.hpp"
#include "Corvalune/music/media/BrowserExtensionProvider.hpp"
#include "Corvalune/music/media/BrowserScriptProvider.hpp"
#include "Corvalune/music/media/MediaLog.hpp"
#include "Corvalune/music/media/SpotifyProvider.hpp"
#include "Corvalune/music/media/SystemPlayerProvider.hpp"

#include <algorithm>
#include <cmath>

namespace corvalune::app {

// The default providers are built after the constructor because they share the services it fills
// in. A given list is used as it is, even when empty; only a missing one brings the defaults.
std::shared_ptr<NowPlayingController> NowPlayingController::create(std::optional<ProviderList> providers,
                                                                   NowPlayingEnvironment environment)
{
    auto engine = std::shared_ptr<NowPlayingController>(new NowPlayingController(std::move(environment)));
    engine->providers_ = providers ? std::move(*providers) : engine->defaultProviders();
    return engine;
}

// Fills just the services the caller left out. The order matters: the media keys take the main
// queue and trust set above them, and the bridge takes the clock.
NowPlayingController::NowPlayingController(NowPlayingEnvironment environment)
    : env_(std::move(environment)), snapshot_(NowPlayingSnapshot::idle())
{
    if (!env_.clock) env_.clock = Clock::system();
    if (!env_.queue) env_.queue = TaskQueue::serial(queueLabel);
    if (!env_.main) env_.main = TaskQueue::main();
    if (!env_.switches) env_.switches = std::make_shared<MediaSwitches>();
    if (!env_.workspace) env_.workspace = Workspace::desktop();
    if (!env_.trust) env_.trust = AccessibilityTrust::untrusted();
    if (!env_.mediaKeys) {
        // The notification centre lives on the main thread.
        auto announce = [main = env_.main](const std::string& name) {
            main->async([name] { NotificationCenter::defaultCenter().post(name); });
        };
        env_.mediaKeys = std::make_shared<MediaKeys>(env_.trust, MediaKeySink::xtest(), announce);
    }
    // Made with the engine, started only by applyBridgePreferences().
    if (!env_.browserBridge) env_.browserBridge = std::make_shared<BrowserBridgeServer>(env_.clock);
}

// The list order is the order of preference: a scan stops at the first provider that is playing.
ProviderList NowPlayingController::defaultProviders()
{
    auto& env = env_;
    if (!env.runner) env.runner = AppleScriptRunner::shared();
    if (!env.scriptedPlayers) env.scriptedPlayers = ScriptedPlayer::none();
    if (!env.powerAssertions) env.powerAssertions = PowerAssertions::none();
    if (!env.ax) env.ax = AXApi::none();
    if (!env.systemVolume) env.systemVolume = SystemVolume::pactl();
    if (!env.artwork) env.artwork = sharedArtworkFetcher();
    // The extension provider needs the concrete server. A bridge of another type is replaced in
    // the environment as well, so that applyBridgePreferences() starts the same server the
    // provider reads.
    auto server = std::dynamic_pointer_cast<BrowserBridgeServer>(env.browserBridge);
    if (!server) {
        server = std::make_shared<BrowserBridgeServer>(env.clock);
        env.browserBridge = server;
    }
    SystemPlayerServices system;
    system.switches = env.switches;
    system.workspace = env.workspace;
    system.assertions = env.powerAssertions;
    system.runner = env.runner;
    system.systemVolume = env.systemVolume;
    system.mediaKeys = env.mediaKeys;
    system.trust = env.trust;
    system.ax = env.ax;
    system.clock = env.clock;
    system.main = env.main;
    system.ownBundleIdentifier = env.ownBundleIdentifier;
    return {
        std::make_shared<BrowserExtensionProvider>(server, env.switches, env.workspace, env.artwork),
        std::make_shared<AppleMusicProvider>(env.switches, env.scriptedPlayers, env.workspace),
        std::make_shared<SpotifyProvider>(env.switches, env.scriptedPlayers, env.workspace, env.artwork),
        std::make_shared<BrowserScriptProvider>(env.switches, env.runner, env.workspace, env.artwork),
        std::make_shared<SystemPlayerProvider>(std::move(system)),
    };
}

NowPlayingController::~NowPlayingController() = default;

// The source is part of the key because two players may use the same track identifier for
// different songs.
std::string NowPlayingController::songKey(const MediaSource& source, const std::string& trackID)
{
    return source.storageKey() + "|" + trackID;
}

// Goes off, all, one and back to off; a player without repeat-one goes from all straight to off.
RepeatMode NowPlayingController::nextRepeatMode(RepeatMode mode, bool supportsRepeatOne)
{
    switch (mode) {
    case RepeatMode::off: return RepeatMode::all;
    case RepeatMode::all: return supportsRepeatOne ? RepeatMode::one : RepeatMode::off;
    case RepeatMode::one: return RepeatMode::off;
    }
    return RepeatMode::off;
}

std::string NowPlayingController::describe(const NowPlayingSnapshot& snapshot)
{
    if (!snapshot.source || snapshot.title.empty()) return "Nothing playing";
    std::string line = "Now playing via " + snapshot.source->displayName() + ": \"" + snapshot.title + "\"";
    if (!snapshot.artist.empty()) line += " \u2014 " + snapshot.artist;
    line += snapshot.isPlaying ? " [playing]" : " [paused]";
    return line;
}

// MARK: - Life

void NowPlayingController::start()
{
    applyBridgePreferences();
    scheduleTimer();
    // The timer first fires a full interval from now, so one poll is queued at once.
    env_.queue->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->poll();
    });
}

void NowPlayingController::applyBridgePreferences()
{
    if (!env_.switches->enableBrowserBridge) {
        env_.browserBridge->stop();
        return;
    }
    // Clamped before the narrowing cast, which would otherwise wrap: 70000 becomes 65535, not
    // 4464.
    auto port = std::clamp<std::int64_t>(env_.switches->bridgePort, 0, 65535);
    env_.browserBridge->start(static_cast<std::uint16_t>(port));
}

void NowPlayingController::scheduleTimer()
{
    env_.queue->async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        // A new generation retires the running timer chain: its next firing sees an older number
        // and does not rearm, so two chains never poll side by side.
        auto generation = ++self->timerGeneration_;
        self->nextDeadline_ = self->env_.clock->now() + pollInterval;
        self->env_.queue->asyncAfter(pollInterval, [weak, generation] {
            if (auto self = weak.lock()) self->onTimer(generation);
        });
    });
}

void NowPlayingController::onTimer(std::uint64_t generation)
{
    if (generation != timerGeneration_) return;
    poll();
    // A deadline missed during a long poll gives one catch-up poll, not a burst.
    auto now = env_.clock->now();
    // Counting from the old deadline, not from now, keeps the time a poll takes from adding up.
    // With an interval of 1 s, a deadline of 10 and a poll ending at 10.3, the next wait is 0.7 s.
    nextDeadline_ += pollInterval;
    if (nextDeadline_ < now) nextDeadline_ = now;
    env_.queue->asyncAfter(nextDeadline_ - now, [weak = weak_from_this(), generation] {
        if (auto self = weak.lock()) self->onTimer(generation);
    });
}

// MARK: - Polling (engine queue)

void NowPlayingController::setCurrentProvider(std::shared_ptr<MediaProvider> provider)
{
    std::lock_guard lock(providerLock_);
    currentProvider_ = std::move(provider);
}

// Asks the session's provider first. While it plays, no other is asked; when it is paused, it
// gives way only to one that is playing. Without a session, or after too many misses, all
// providers are candidates again.
void NowPlayingController::poll()
{
    if (sessionProvider_) {
        // A copy, because sessionProvider_ may be reassigned below while this provider is still in
        // use.
        auto session = sessionProvider_;
        if (auto state = session->fetchState()) {
            sessionMisses_ = 0;
            if (state->isPlaying) {
                finish(session, *state);
                return;
            }
            if (auto challenger = playingChallenger(session)) {
                sessionProvider_ = challenger->first;
                finish(challenger->first, challenger->second);
            } else {
                finish(session, *state);
            }
            return;
        }
        // Below the limit nothing is published, so a player that briefly fails to answer keeps its
        // last snapshot. Reaching the limit falls through to a full scan within this same poll.
        if (++sessionMisses_ < missesBeforeRescan) return;
        sessionProvider_ = nullptr;
        sessionMisses_ = 0;
    }

    std::vector<Candidate> kept;
    for (auto& provider : providers_) {
        auto state = provider->fetchState();
        if (!state) continue;
        const bool playing = state->isPlaying;
        kept.emplace_back(provider, std::move(*state));
        if (playing) break;
    }

    // Points into kept, which must not change from here on. A playing candidate comes first, then
    // the source that was last active, then the first in list order, so a paused player is not
    // displaced by another paused one.
    const Candidate* chosen = nullptr;
    for (auto& candidate : kept)
        if (candidate.second.isPlaying) {
            chosen = &candidate;
            break;
        }
    if (!chosen && lastActiveSource_)
        for (auto& candidate : kept)
            if (candidate.first->source() == *lastActiveSource_) {
                chosen = &candidate;
                break;
            }
    if (!chosen && !kept.empty()) chosen = &kept.front();

    if (!chosen) {
        sessionProvider_ = nullptr;
        sessionMisses_ = 0;
        // With no current provider, commands fall back to the search in controllingProvider().
        setCurrentProvider(nullptr);
        publish(NowPlayingSnapshot::idle());
        return;
    }
    sessionProvider_ = chosen->first;
    sessionMisses_ = 0;
    finish(chosen->first, chosen->second);
}

// Fetches from the others in list order and stops at the first that plays. A poll comes here only
// when the session is paused, which spares the other players while music runs.
std::optional<NowPlayingController::Candidate>
NowPlayingController::playingChallenger(const std::shared_ptr<MediaProvider>& to)
{
    for (auto& provider : providers_) {
        if (provider == to) continue;
        auto state = provider->fetchState();
        if (state && state->isPlaying) return Candidate{provider, std::move(*state)};
    }
    return std::nullopt;
}

void NowPlayingController::finish(const std::shared_ptr<MediaProvider>& provider, const ProviderState& state)
{
    auto source = provider->source();
    lastActiveSource_ = source;
    setCurrentProvider(provider);

    auto key = songKey(source, state.trackID);
    // The old image goes as soon as the song changes, or the new title would appear with the
    // previous cover until its own arrives.
    if (artworkKey_ != key) {
        artworkKey_ = key;
        artworkImage_.reset();
    }
    // One fetch per song: none while one is under way for this key, and none once it has been
    // answered, even with no image. Otherwise every poll would start another.
    if (artworkResolvedKey_ != key && artworkFetchKey_ != key) fetchArtwork(provider, state, key);

    NowPlayingSnapshot next;
    next.source = source;
    next.trackID = state.trackID;
    next.title = state.title;
    next.artist = state.artist;
    next.album = state.album;
    next.duration = state.duration;
    next.elapsed = state.elapsed;
    next.isPlaying = state.isPlaying;
    next.volume = state.volume;
    next.volumeScope = state.volumeScope;
    next.shuffle = state.shuffle;
    next.repeatMode = state.repeatMode;
    next.artwork = artworkImage_;
    // The position is only meaningful together with the moment it was read.
    next.sampledAt = env_.clock->now();
    publish(std::move(next));
}

void NowPlayingController::fetchArtwork(const std::shared_ptr<MediaProvider>& provider, const ProviderState& state,
                                        const std::string& key)
{
    artworkFetchKey_ = key;
    provider->loadArtwork(state, [weak = weak_from_this(), key, trackID = state.trackID](ImageRef image) {
        auto self = weak.lock();
        if (!self) return;
        // The artwork fields belong to the engine queue, so the result moves there whatever thread
        // delivers it.
        self->env_.queue->async([weak, key, trackID, image] {
            if (auto self = weak.lock()) self->artworkArrived(key, trackID, image);
        });
    });
}

void NowPlayingController::artworkArrived(const std::string& key, const std::string& trackID, ImageRef image)
{
    // A late answer for an earlier song must not clear the mark of the fetch now under way.
    if (artworkFetchKey_ == key) artworkFetchKey_.reset();
    artworkResolvedKey_ = key;
    // The song has changed since the request, so the image must not be shown for the current one.
    if (artworkKey_ != key) return;
    artworkImage_ = image;
    env_.main->async([weak = weak_from_this(), trackID, image] {
        auto self = weak.lock();
        // Checked again on the main thread, where the snapshot may already show another track.
        if (!self || self->snapshot_.trackID != trackID) return;
        auto next = self->snapshot_;
        next.artwork = image;
        self->replaceSnapshot(std::move(next));
    });
}

// MARK: - Publishing (main thread)

void NowPlayingController::publish(NowPlayingSnapshot next)
{
    env_.main->async([weak = weak_from_this(), next = std::move(next)]() mutable {
        if (auto self = weak.lock()) self->applyPublish(std::move(next));
    });
}

// Reconciles a polled state with what is shown, in three steps: hold back states older than a
// recent command, smooth the position, then drop the result if nothing changed.
void NowPlayingController::applyPublish(NowPlayingSnapshot next)
{
    const auto& current = snapshot_;
    const auto now = env_.clock->now();
    // A player may still report its old state just after a command. Until the window ends the
    // shown state wins, so the button does not flip back and forth.
    if (now < transportSettleUntil_ && next.isPlaying != current.isPlaying) next.isPlaying = current.isPlaying;
    // The same for shuffle and repeat, but for the same track only; a new track brings its own
    // values.
    if (now < modeSettleUntil_ && next.trackID == current.trackID) {
        next.shuffle = current.shuffle;
        next.repeatMode = current.repeatMode;
    }
    // Small differences between the polled and projected position are timing noise. Keeping both
    // the old position and its sample time leaves the projection unbroken; taking over just one
    // would make it jump. A seek made in the player itself exceeds the tolerance and passes
    // through.
    if (next.isPlaying && current.isPlaying && next.trackID == current.trackID && next.duration == current.duration &&
        std::fabs(next.elapsed - current.projectedElapsed(now)) < smoothingTolerance) {
        next.elapsed = current.elapsed;
        next.sampledAt = current.sampledAt;
    }
    if (next == current) return;
    if (next.trackID != current.trackID || next.isPlaying != current.isPlaying)
        mediaLog(LogLevel::debug, describe(next));
    replaceSnapshot(std::move(next));
}

void NowPlayingController::replaceSnapshot(NowPlayingSnapshot next)
{
    // Stored before listeners are told, so one that reads the engine's snapshot finds the new one.
    snapshot_ = std::move(next);
    snapshotChanged_.emit(snapshot_);
}

// MARK: - Commands (main thread)

std::shared_ptr<MediaProvider> NowPlayingController::controllingProvider() const
{
    // Copied under the lock, which is released before the provider is called, so a slow player
    // cannot hold up the polling queue there.
    std::shared_ptr<MediaProvider> current;
    {
        std::lock_guard lock(providerLock_);
        current = currentProvider_;
    }
    if (current && current->canControl()) return current;
    // Lets commands reach a player that is running but was not picked by a poll. The result may be
    // null; the transport commands then turn to the media keys.
    for (auto& provider : providers_)
        if (provider->isEnabled() && provider->canControl() && provider->isRunning()) return provider;
    return nullptr;
}

void NowPlayingController::refreshSoon()
{
    // The delay gives the player time to act before it is asked. This poll is outside the timer
    // chain and does not move its deadlines.
    env_.queue->asyncAfter(refreshDelay, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->poll();
    });
}

void NowPlayingController::optimisticallyTogglePlayState()
{
    auto next = snapshot_;
    const auto now = env_.clock->now();
    // The position is brought up to now before the play flag changes, since the time since the
    // last sample belongs to the old state.
    next.elapsed = next.projectedElapsed(now);
    next.isPlaying = !next.isPlaying;
    next.sampledAt = now;
    replaceSnapshot(std::move(next));
}

void NowPlayingController::postKey(MediaKeys::Key key)
{
    if (env_.switches->enableMediaKeys) env_.mediaKeys->post(key);
}

void NowPlayingController::playPause()
{
    if (auto provider = controllingProvider()) {
        // The window opens before the command goes out, so a poll result that arrives in between
        // cannot undo the change shown. The media-key path shows no change in advance; the next
        // poll reports the outcome.
        transportSettleUntil_ = env_.clock->now() + transportSettleWindow;
        optimisticallyTogglePlayState();
        provider->playPause();
    } else {
        postKey(MediaKeys::Key::playPause);
    }
    refreshSoon();
}

void NowPlayingController::nextTrack()
{
    // Nothing is shown in advance, because the next track is not known until the poll that
    // follows.
    if (auto provider = controllingProvider())
        provider->nextTrack();
    else
        postKey(MediaKeys::Key::next);
    refreshSoon();
}

void NowPlayingController::previousTrack()
{
    if (auto provider = controllingProvider())
        provider->previousTrack();
    else
        postKey(MediaKeys::Key::previous);
    refreshSoon();
}

void NowPlayingController::seek(double fraction)
{
    auto provider = controllingProvider();
    // A fraction or length that is no number would reach the player and the published position as one.
    if (!provider || !(snapshot_.duration > 0) || !std::isfinite(snapshot_.duration) || std::isnan(fraction)) return;
    // Half of a 200 s track is 100 s; a fraction of 1.5 is held to the end at 200 s.
    const double target = std::clamp(fraction, 0.0, 1.0) * snapshot_.duration;
    provider->seek(target);
    auto next = snapshot_;
    next.elapsed = target;
    next.sampledAt = env_.clock->now();
    replaceSnapshot(std::move(next));
    refreshSoon();
}

void NowPlayingController::sendVolume(double level)
{
    // Noted even when no provider takes the level, so the spacing counts attempts.
    lastVolumeCommandAt_ = env_.clock->now();
    if (auto provider = controllingProvider()) provider->setVolume(level);
}

void NowPlayingController::setVolume(double level)
{
    if (std::isnan(level)) return;
    level = std::clamp(level, 0.0, 1.0);
    auto next = snapshot_;
    next.volume = level;
    replaceSnapshot(std::move(next));

    // A new level replaces the waiting one. It goes out at once after a quiet spell, else 0.12 s after the
    // last level actually sent: replaced levels never push the final one further out.
    const auto generation = ++volumeGeneration_;
    // With 0.12 s spacing and a level sent at 0, one set at 0.05 waits for 0.12. Another at 0.10
    // is also due at 0.12, and the first then finds its generation outdated and is dropped.
    const auto now = env_.clock->now();
    const auto due = std::max(now, lastVolumeCommandAt_ + volumeInterval);
    if (due <= now) {
        sendVolume(level);
        return;
    }
    env_.main->asyncAfter(due - now, [weak = weak_from_this(), generation, level] {
        auto self = weak.lock();
        if (!self || self->volumeGeneration_ != generation) return;
        self->sendVolume(level);
    });
}

// The provider offers only a toggle, so it must be sent solely to a player that is playing, or it
// would start the music. The state is fetched afresh on the engine queue, as the snapshot may be
// stale; the command then returns to the main thread. No media key stands in here, because that
// would toggle blindly.
void NowPlayingController::pause()
{
    auto provider = controllingProvider();
    if (!provider) return;
    env_.queue->async([weak = weak_from_this(), provider] {
        auto self = weak.lock();
        if (!self) return;
        auto state = provider->fetchState();
        if (!state || !state->isPlaying) return;
        self->env_.main->async([weak, provider] {
            auto self = weak.lock();
            if (!self) return;
            const auto now = self->env_.clock->now();
            self->transportSettleUntil_ = now + transportSettleWindow;
            auto next = self->snapshot_;
            next.elapsed = next.projectedElapsed(now);
            next.isPlaying = false;
            next.sampledAt = now;
            self->replaceSnapshot(std::move(next));
            provider->playPause();
            self->refreshSoon();
        });
    });
}

void NowPlayingController::toggleShuffle()
{
    // No value means the player reported no shuffle state, so there is nothing to invert.
    if (!snapshot_.shuffle) return;
    auto provider = controllingProvider();
    if (!provider) return;
    modeSettleUntil_ = env_.clock->now() + transportSettleWindow;
    auto next = snapshot_;
    next.shuffle = !*snapshot_.shuffle;
    const bool value = *next.shuffle;
    replaceSnapshot(std::move(next));
    // The wanted value is sent, not a toggle, so the player ends up as shown even if its state had
    // changed meanwhile.
    provider->setShuffle(value);
    refreshSoon();
}

void NowPlayingController::cycleRepeat()
{
    if (!snapshot_.repeatMode) return;
    auto provider = controllingProvider();
    if (!provider) return;
    // Steps from the shown mode, which already includes earlier clicks, so two quick clicks from
    // off reach one where the player supports it.
    const auto mode = nextRepeatMode(*snapshot_.repeatMode, provider->supportsRepeatOne());
    modeSettleUntil_ = env_.clock->now() + transportSettleWindow;
    auto next = snapshot_;
    next.repeatMode = mode;
    replaceSnapshot(std::move(next));
    provider->setRepeat(mode);
    refreshSoon();
}

void NowPlayingController::openPlayerApp()
{
    if (!snapshot_.source) return;
    const auto identifier = snapshot_.source->bundleIdentifier();
    auto& workspace = *env_.workspace;
    if (workspace.knowsApplication(identifier)) {
        workspace.openApplication(identifier);
        return;
    }
    // An application the workspace does not know by identifier can still be brought forward
    // through its running process. If there is none, nothing happens.
    auto running = workspace.running(identifier);
    if (!running.empty()) workspace.activate(running.front().pid);
}

} // namespace corvalune::app
