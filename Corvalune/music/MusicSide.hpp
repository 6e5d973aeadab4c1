#pragma once
// The door of the music wing (Corvalune/music/, built into the app, idle in this edition): the switch
// below, `enabledInThisEdition`, is the one place that decides whether it runs. Only app/ includes this
// wing, and only through this header.
//
// The music side, all in one place: the now-playing engine, the lyrics, the sleep timer, the battery
// monitor, the island's music panes, the settings pages, the onboarding steps and the tray's sleep-timer
// entry. One decision, `enabled`, says whether any of it runs. Off, the engine is built with no players
// and never started, the lyrics follow only its idle snapshots, and the panes are placed but never shown;
// no monitor, page, step or tray entry is made. Each place that would start something does so only when
// enabled. Main thread only.
//
// This edition is the terminal alone: the music side is built into the app but switched off by
// `enabledInThisEdition` below, the one switch. What that leaves off: anything the island shows of what
// plays (IslandMedia never gets a track, so the accent never comes from artwork or a player), the lyrics,
// the island's music panes and its music/terminal switch (NotchModeSwitch; hovering stays on the
// terminal), the battery monitor with the island's battery border and charging peek, the music settings
// pages (MusicPages) and onboarding steps (MusicSteps), and the tray's sleep timer. The settings sidebar
// and onboarding flow are those of Edition::terminal (MainView::edition). The rest of the code speaks
// only of the music side being on or off. Apart from the music side, the edition has no real tailnet node
// for access from anywhere (tailnet/core/TailnetNode.hpp).

#include "Corvalune/music/IslandMediaFeed.hpp"
#include "Corvalune/music/lyrics/LyricsController.hpp"
#include "Corvalune/music/lyrics/LyricsRepository.hpp"
#include "Corvalune/music/media/NowPlayingController.hpp"
#include "Corvalune/shell/IslandMedia.hpp"
#include "Corvalune/shell/IslandServices.hpp"

#include <giomm/dbusconnection.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvalune::app {

class NotchHostingView;
class NowPlayingPane;
class PowerMonitor;
class SleepTimer;
class StatusItemController;
struct IslandPowerMonitor;
struct WindowServices;

class MusicSide {
public:
    // The switch: off, the app is the terminal alone.
    static constexpr bool enabledInThisEdition = false;

    struct Options {
        bool enabled = enabledInThisEdition;
        // The players the engine polls when enabled; none: the default five. Off, it has none.
        std::optional<ProviderList> players;
        // What the engine runs on; empty parts get the production defaults.
        NowPlayingEnvironment engine;
        // The bus the battery monitor asks UPower on; none: the system bus.
        Glib::RefPtr<Gio::DBus::Connection> powerBus;
    };

    // With the switch as built.
    MusicSide();
    explicit MusicSide(Options options);
    ~MusicSide();
    MusicSide(const MusicSide&) = delete;
    MusicSide& operator=(const MusicSide&) = delete;

    bool enabled() const { return options_.enabled; }

    IslandMedia& media() { return media_; }
    NowPlayingController& engine() { return feed_->engine(); }
    LyricsController& lyrics() { return lyrics_; }
    SleepTimer& sleepTimer();
    // The battery monitor, made by start() when enabled; none otherwise.
    PowerMonitor* powerMonitor() { return power_.get(); }

    // The player, lyrics and sleep-timer panes under one header, and the closed island's row and banners.
    // Placed either way: they show only once something plays. Returns the player pane.
    NowPlayingPane* placePanes(NotchHostingView& view, const std::function<IslandSettings()>& settings);

    // When enabled: polls the players, lets the sleep timer follow them, and feeds the island's battery
    // hooks (its controller's, which must outlive the monitoring) from the monitor. Nothing otherwise.
    void start(IslandPowerMonitor& island);
    // Ends the battery monitoring; the engine, once started, keeps polling.
    void stop();
    bool hasStarted() const { return started_; }

    // When enabled: the settings window's music pages, its style picker and battery probe, and the
    // onboarding's music steps, put into the services' plugins. Nothing otherwise.
    void registerWindowParts(WindowServices& services);
    // When enabled: the tray's sleep-timer entry, fed by the shared timer. Nothing otherwise.
    void addTrayEntry(StatusItemController& item);

private:
    Options options_;
    IslandMedia media_;
    std::unique_ptr<IslandMediaFeed> feed_;
    // The repository makes its cache folder; the controller over it does nothing until a track arrives.
    std::shared_ptr<LyricsRepository> lyricsRepository_ = LyricsRepository::create();
    LyricsController lyrics_{lyricsRepository_, 0.6};
    sigc::connection lyricsConnection_;
    std::unique_ptr<PowerMonitor> power_;
    bool started_ = false;
};

} // namespace corvalune::app
