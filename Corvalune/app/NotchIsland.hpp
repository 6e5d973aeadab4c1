#pragma once
// The island as the app builds it: the GLib scheduler, the GDK screens, the GTK panel and the controller,
// wired to the shared settings stores and the terminal tabs. The music side stays idle: the now-playing
// engine has no players and is never started, so it only publishes idle, and no battery monitor starts.

#include "Corvalune/app/AppServices.hpp"
#include "Corvalune/app/IslandMediaFeed.hpp"
#include "Corvalune/lyrics/LyricsController.hpp"
#include "Corvalune/lyrics/LyricsRepository.hpp"
#include "Corvalune/shell/GdkNotchScreens.hpp"
#include "Corvalune/shell/NotchController.hpp"
#include "Corvalune/shell/NotchPanel.hpp"

#include <functional>
#include <memory>

namespace corvalune::app {

class TerminalPreferences;

class NowPlayingPane;

class NotchIsland : public IslandControl {
public:
    // Without a settings provider the shared Preferences and TerminalPreferences are read. Without
    // `hostsTerminal` the panel shows only the island itself (its own tests drive it that way, with no daemon).
    explicit NotchIsland(std::function<IslandSettings()> settings = {}, bool hostsTerminal = true);
    ~NotchIsland() override;

    // What the app delegate drives.
    void start() override { controller_->start(); }
    void stop() override { controller_->stop(); }
    void rebuildPanel() override { controller_->rebuildPanel(); }
    void refreshHitRegion() override { controller_->refreshHitRegion(); }
    bool isOpen() const override { return controller_->viewModel().state() == NotchState::open; }
    bool isClosed() const override { return controller_->viewModel().state() == NotchState::closed; }
    void open(bool pinned) override { controller_->open(pinned); }
    void close() override { controller_->close(); }
    bool standsAside() const override { return controller_->standsAside; }
    void setStandsAside(bool value) override { controller_->standsAside = value; }
    void cancelOpenWorkItem() override { controller_->cancelPendingHoverOpen(); }
    void endPeek() override { controller_->endPeek(); }
    void setStateClosed() override { controller_->viewModel().setState(NotchState::closed); }
    void updatePanelVisibility() override { controller_->updatePanelVisibility(); }

    NotchController& controller() { return *controller_; }
    // The panel once built (start() builds it when a screen exists).
    NotchPanel* panel();
    IslandMedia& media() { return media_; }
    NowPlayingController& nowPlaying() { return mediaFeed_->engine(); }
    LyricsController& lyrics() { return lyrics_; }

    // What the island reads of the shared settings stores, now.
    static IslandSettings sharedSettings();
    // What it reads of these stores: the numbers the settings pages offer held in their controls' ranges,
    // so that every label there tells the value in force.
    static IslandSettings settingsFrom(const Preferences& preferences, const TerminalPreferences& terminal);
    // TerminalFocus and TerminalStatus, as the island meets them.
    static IslandTerminalLink sharedTerminalLink();

private:
    // Returns the player pane, whose accent follows the settings.
    NowPlayingPane* placeMusicSide(NotchHostingView& view, const std::function<IslandSettings()>& settings);

    GlibNotchScheduler scheduler_;
    GdkNotchScreens screens_;
    IslandMedia media_;
    std::unique_ptr<IslandMediaFeed> mediaFeed_;
    // The idle lyrics side: the repository (which makes its cache folder) and the controller over it,
    // which no track ever reaches in this edition.
    std::shared_ptr<LyricsRepository> lyricsRepository_ = LyricsRepository::create();
    LyricsController lyrics_{lyricsRepository_, 0.6};
    sigc::connection lyricsConnection_;
    std::unique_ptr<NotchController> controller_;
};

} // namespace corvalune::app
