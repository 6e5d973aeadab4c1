#pragma once
// What the app delegate uses of the island, the terminal tabs, phone access and the app window, as small
// interfaces. The app wires them to the real objects; tests wire them to fakes.

#include "Corvalune/shell/GlobalHotKey.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace corvalune::app {

// The island's controller as the delegate drives it.
class IslandControl {
public:
    virtual ~IslandControl() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void rebuildPanel() = 0;
    virtual void refreshHitRegion() = 0;
    virtual bool isOpen() const = 0;
    virtual bool isClosed() const = 0;
    virtual void open(bool pinned) = 0;
    virtual void close() = 0;
    virtual bool standsAside() const = 0;
    virtual void setStandsAside(bool value) = 0;
    // Cancels and clears a pending hover-open.
    virtual void cancelOpenWorkItem() = 0;
    virtual void endPeek() = 0;
    virtual void setStateClosed() = 0;
    virtual void updatePanelVisibility() = 0;
};

class AppServices {
public:
    enum class Page { home, general, about };

    virtual ~AppServices() = default;

    // Builds the music side (see MusicSide) and the island's controller over it; none when there is no island.
    virtual std::shared_ptr<IslandControl> makeNotchController() = 0;

    // Tabs and the daemon connection.
    virtual int runningTabCount() = 0;
    virtual bool isConnected() = 0;
    virtual void sendCloseAll() = 0;
    // Waits until every frame queued so far is written and the daemon has taken the connection, at most
    // limit; false when it did not finish.
    virtual bool flush(std::chrono::milliseconds limit) = 0;
    virtual void disconnect() = 0;
    virtual void startRemoteAccess() = 0;
    virtual void restoreSessions() = 0;
    virtual void setTerminalEngaged(bool engaged) = 0;
    virtual GlobalHotKey::Preset modeHotKey() = 0;

    // The app window: leave onboarding and show a page; start the onboarding (whole flow, or only the
    // terminal and phone steps); present the window as it is.
    virtual void showPage(Page page) = 0;
    virtual void startOnboarding(bool whatsNewOnly) = 0;
    virtual void present() = 0;
};

// Modal alerts.
class AlertPresenter {
public:
    struct Alert {
        std::string message;
        std::string informativeText;
        std::vector<std::string> buttons; // the first is the default
    };

    virtual ~AlertPresenter() = default;
    // The index of the button that ended the alert, or -1 when it ended another way (Escape, closed).
    virtual int run(const Alert& alert) = 0;
};

} // namespace corvalune::app
