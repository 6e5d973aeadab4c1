#pragma once
// The island's observable state: closed, hovering or open, the open pane, the screen's layout, the peek
// of the closed island and the last battery reading. Main thread only.

#include "Corvalune/base/IslandPane.hpp"
#include "Corvalune/base/NotchScheduler.hpp"
#include "Corvalune/base/NotchState.hpp"
#include "Corvalune/shell/IslandServices.hpp"
#include "Corvalune/shell/NotchLayout.hpp"

#include <sigc++/sigc++.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvalune::app {

class NotchViewModel {
public:
    NotchViewModel(IslandMedia& media, std::function<IslandSettings()> preferences, IslandTerminalLink terminal,
                   NotchScheduler& scheduler);
    ~NotchViewModel();
    NotchViewModel(const NotchViewModel&) = delete;
    NotchViewModel& operator=(const NotchViewModel&) = delete;

    // Published properties.
    NotchState state() const { return state_; }
    IslandPane pane() const { return pane_; }
    const std::optional<NotchLayout>& layout() const { return layout_; }
    const std::optional<NotchPeek>& peek() const { return peek_; }
    const std::optional<IslandBatteryReading>& battery() const { return battery_; }

    sigc::signal<void()> stateChanged;
    sigc::signal<void(IslandPane)> paneChanged; // with the previous pane
    sigc::signal<void()> layoutChanged;
    sigc::signal<void()> peekChanged;
    sigc::signal<void()> batteryChanged;
    // The settings may have changed: whatever reads them reads them again.
    sigc::signal<void()> preferencesChanged;

    // The only way to change the state.
    void setState(NotchState next);
    void setPane(IslandPane next);
    void setLayout(std::optional<NotchLayout> next);
    void setPeek(std::optional<NotchPeek> next);
    void setBattery(std::optional<IslandBatteryReading> next);

    IslandPane paneForOpening() const;
    bool showsAgentAlert() const;
    bool hasActivity() const;
    void scheduleAutoLyrics(double after);
    bool canAutoShowLyrics() const;
    void turnToLyrics();

    bool turnedToLyrics() const { return turnedToLyrics_; }
    bool hasAutoLyricsWork() const { return autoLyricsWork_ != nullptr; }

    IslandMedia& media;
    std::function<IslandSettings()> preferences;
    IslandTerminalLink terminal;
    // Set by the controller: open the island pinned, close it.
    std::function<void()> requestOpen;
    std::function<void()> requestClose;

private:
    void cancelAutoLyrics();

    NotchScheduler& scheduler_;
    NotchState state_ = NotchState::closed;
    IslandPane pane_ = IslandPane::terminal;
    std::optional<NotchLayout> layout_;
    std::optional<NotchPeek> peek_;
    std::optional<IslandBatteryReading> battery_;
    std::shared_ptr<NotchWorkItem> autoLyricsWork_;
    bool turnedToLyrics_ = false;
    bool turningToLyrics_ = false;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

} // namespace corvalune::app
