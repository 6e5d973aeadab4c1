#pragma once
// The island as the app builds it: the GLib scheduler, the GDK screens, the GTK panel and the controller,
// wired to the shared settings stores, the terminal tabs and the music side, whose panes it places and which
// starts and stops with it (see MusicSide for what of it runs).

#include "Corvalune/app/AppServices.hpp"
#include "Corvalune/music/MusicSide.hpp"
#include "Corvalune/shell/GdkNotchScreens.hpp"
#include "Corvalune/shell/NotchController.hpp"
#include "Corvalune/shell/NotchPanel.hpp"

#include <functional>
#include <memory>

namespace corvalune::app {

class TerminalPreferences;

class NotchIsland : public IslandControl {
public:
    // Without a settings provider the shared Preferences and TerminalPreferences are read. Without
    // `hostsTerminal` the panel shows only the island itself (its own tests drive it that way, with no daemon).
    // The music side must outlive the island.
    explicit NotchIsland(MusicSide& music, std::function<IslandSettings()> settings = {}, bool hostsTerminal = true);
    ~NotchIsland() override;

    // What the app delegate drives.
    void start() override;
    void stop() override;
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
    IslandMedia& media() { return music_.media(); }
    MusicSide& music() { return music_; }

    // What the island reads of the shared settings stores, now.
    static IslandSettings sharedSettings();
    // What it reads of these stores: the numbers the settings pages offer held in their controls' ranges,
    // so that every label there tells the value in force.
    static IslandSettings settingsFrom(const Preferences& preferences, const TerminalPreferences& terminal);
    // TerminalFocus and TerminalStatus, as the island meets them.
    static IslandTerminalLink sharedTerminalLink();

private:
    MusicSide& music_;
    GlibNotchScheduler scheduler_;
    GdkNotchScreens screens_;
    std::unique_ptr<NotchController> controller_;
};

} // namespace corvalune::app
