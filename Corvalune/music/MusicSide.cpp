/*
 * Wires the music features together: the engine, the feed to the island, the lyrics, the panes,
 * the power readings and the tray entry. Construction builds the engine and connects the lyrics
 * but starts nothing; start() sets the engine and power monitor going, and stop() quiets the power
 * side. When the side is disabled the same objects exist with an empty player list, and start(),
 * registerWindowParts() and addTrayEntry() return at once. Panes read settings through functions,
 * so they see the values of the moment rather than those at build time.
 */
#include "Corvalune/music/MusicSide.hpp"

#include "Corvalune/music/MusicPages.hpp"
#include "Corvalune/music/MusicSteps.hpp"
#include "Corvalune/music/extras/MusicActivityPart.hpp"
#include "Corvalune/music/extras/MusicHeaderPart.hpp"
#include "Corvalune/music/extras/NowPlayingPane.hpp"
#include "Corvalune/music/extras/PowerMonitor.hpp"
#include "Corvalune/music/extras/SleepTimer.hpp"
#include "Corvalune/music/extras/SleepTimerPart.hpp"
#include "Corvalune/music/lyrics/ArtworkCache.hpp"
#include "Corvalune/music/lyrics/LyricsPart.hpp"
#include "Corvalune/shell/DisplayActivity.hpp"
#include "Corvalune/shell/NotchController.hpp"
#include "Corvalune/shell/NotchHostingView.hpp"
#include "Corvalune/shell/StatusItemController.hpp"
#include "Corvalune/window/WindowServices.hpp"

#include <sigc++/adaptors/track_obj.h>

namespace corvalune::app {
namespace {

IslandBatteryReading islandReading(const PowerMonitor::Reading& reading)
{
    return {reading.level, reading.isFull, reading.isCharging};
}

} // namespace

MusicSide::MusicSide() : MusicSide(Options{}) {}

MusicSide::MusicSide(Options options) : options_(std::move(options))
{
    // Players' artwork comes through the one artwork cache, made when a picture is first asked for.
    if (!options_.engine.artwork)
        options_.engine.artwork = [](const std::string& url, std::function<void(ImageRef)> completion) {
            ArtworkCache::shared()->image(url, std::move(completion));
        };
    // Off, the engine has no players: built, never started, it only publishes idle.
    auto players = options_.enabled ? options_.players : std::optional<ProviderList>(ProviderList{});
    feed_ = std::make_unique<IslandMediaFeed>(media_, NowPlayingController::create(players, options_.engine));
    // The lyrics follow the engine's snapshots; with no players they only ever see idle ones.
    lyrics_.observe(feed_->engine());
    // The island turns to the lyrics by itself only when some are loaded.
    lyricsConnection_ = lyrics_.state.changed().connect([this](const LyricsController::State& state) {
        // A state without lyrics resets the lines, so those of an earlier track do not stay
        // behind.
        if (const Lyrics* lyrics = state.lyrics()) {
            media_.loadedLyrics = lyrics->lines();
        } else {
            media_.loadedLyrics.reset();
        }
    });
}

MusicSide::~MusicSide()
{
    stop();
    // The slot writes to media_, so it is cut before the members are destroyed.
    lyricsConnection_.disconnect();
}

SleepTimer& MusicSide::sleepTimer() { return SleepTimer::shared(); }

NowPlayingPane* MusicSide::placePanes(NotchHostingView& view, const std::function<IslandSettings()>& settings)
{
    // One header part is shared by the player, lyrics and timer panes.
    auto header =
        std::make_shared<MusicHeaderPart>(media_, sleepTimer(), [settings] { return settings().enableLyrics; });
    NowPlayingPane::Environment environment;
    environment.visualizerStyle = [settings] { return settings().visualizerStyle; };
    environment.displayVisible = &DisplayActivity::shared().isVisible;
    // Gtk::manage leaves deletion to the container the pane is put in, so the pointer returned at
    // the end is for use, not for ownership.
    auto* player = Gtk::manage(new NowPlayingPane(engine().shared_from_this(), media_.accent, environment));
    view.setPaneParts(IslandPane::player, header, std::make_shared<IslandWidgetPart>(player));
    player->setAccent(media_.accent);
    // The pane follows the accent of what plays for as long as it lives.
    media_.snapshotChanged.connect(sigc::track_obj([this, player] { player->setAccent(media_.accent); }, *player));
    // Timed lyrics follow the engine's position.
    view.setPaneParts(IslandPane::lyrics, header,
                      std::make_shared<LyricsPart>(
                          lyrics_, [this] { return feed_->lyricsPlayback(); }, [this] { return media_.accent; }));
    view.setPaneParts(IslandPane::timer, header,
                      std::make_shared<SleepTimerPart>(sleepTimer(), [this] { return media_.accent; }));
    auto activity = std::make_shared<MusicActivityPart>(
        media_, [settings] { return settings().visualizerStyle; }, [settings] { return settings().batteryColorHex; });
    // The same part serves both closed contents, so they share one object.
    view.setClosedPart(NotchRootView::ClosedContent::mediaActivity, activity);
    view.setClosedPart(NotchRootView::ClosedContent::peek, activity);
    return player;
}

void MusicSide::start(IslandPowerMonitor& island)
{
    // started_ is not reset by stop(), so one object starts at most once.
    if (!options_.enabled || started_) return;
    started_ = true;
    engine().start();
    sleepTimer().attach(engine().shared_from_this());
    // The island's hooks are its controller's; they are empty while it is stopped.
    power_ = std::make_unique<PowerMonitor>(options_.powerBus);
    // Both callbacks are set before power_->start() below, so a reading reported during the start
    // is not missed. They hold the island's monitor by reference, which must stay alive until
    // stop() clears them.
    power_->onChange = [&island](const std::optional<PowerMonitor::Reading>& reading) {
        if (!island.onChange) return;
        // A missing reading is passed on as nullopt, so the island learns that there is none
        // instead of keeping the last level.
        island.onChange(reading ? std::optional<IslandBatteryReading>(islandReading(*reading)) : std::nullopt);
    };
    power_->onChargerConnected = [&island](const PowerMonitor::Reading& reading) {
        if (island.onChargerConnected) island.onChargerConnected(islandReading(reading));
    };
    island.hasSource = true;
    power_->start();
}

void MusicSide::stop()
{
    // The monitor exists only after a successful start(), so stopping a disabled or never started
    // side does nothing. The destructor relies on this.
    if (!power_) return;
    power_->stop();
    power_->onChange = nullptr;
    power_->onChargerConnected = nullptr;
}

void MusicSide::registerWindowParts(WindowServices& services)
{
    if (!options_.enabled) return;
    registerMusicPages(services.plugins);
    registerMusicSteps(services);
}

void MusicSide::addTrayEntry(StatusItemController& item)
{
    if (!options_.enabled) return;
    // Both hooks fetch the shared timer when called and capture nothing, so the tray item may
    // outlive this object.
    item.sleepTimerState = [] { return sleepTimerStateOf(SleepTimer::shared()); };
    item.onSleepTimer = [](int tag) { chooseSleepTimer(SleepTimer::shared(), tag); };
}

} // namespace corvalune::app
