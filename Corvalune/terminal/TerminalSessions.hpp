#pragma once
// The app's terminal tabs: creates them in the daemon, brings the daemon's shells back at launch, keeps
// their order and the current one, follows what the daemon reports, drops everything when the daemon
// goes away, applies the terminal settings to every view, publishes the summary the island shows, and
// handles the terminal's shortcuts and the once-a-second look at each tab's foreground process.
// Main thread only, except each tab's output sink (the client's read thread).
// The code is cut by job into TerminalSessions*.cpp; TerminalSessions.cpp says which file holds what.

#include "Corvalune/base/MainQueue.hpp"
#include "Corvalune/base/NotificationCenter.hpp"
#include "Corvalune/base/Published.hpp"
#include "Corvalune/terminal/DaemonLink.hpp"
#include "Corvalune/terminal/KeyChord.hpp"
#include "Corvalune/terminal/ProcessReader.hpp"
#include "Corvalune/terminal/TerminalEnvironment.hpp"
#include "Corvalune/terminal/TerminalFocus.hpp"
#include "Corvalune/terminal/TerminalPreferences.hpp"
#include "Corvalune/terminal/TerminalSession.hpp"
#include "Corvalune/terminal/TerminalStatus.hpp"
#include "Corvalune/terminal/TerminalView.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvalune::app {

class TerminalSessions : public std::enable_shared_from_this<TerminalSessions> {
public:
    using Frame = TermProtocol::Frame;
    using SessionList = std::vector<std::shared_ptr<TerminalSession>>;
    using Clock = std::chrono::steady_clock;

    // Everything the model talks to. shared() fills these with the app's own.
    struct Collaborators {
        std::shared_ptr<DaemonLink> client;
        TerminalViewFactory makeView;
        std::shared_ptr<ProcessReader> processes;
        std::shared_ptr<MainQueue> main;
        TerminalPreferences* preferences = nullptr;
        TerminalStatus* status = nullptr;
        TerminalFocus* focus = nullptr;
        NotificationCenter* center = nullptr;
        // The environment new shells start from, and the version they see.
        std::function<TerminalEnvironment::Environment()> baseEnvironment;
        std::string version;
        std::string home;
        std::function<Clock::time_point()> now;
        // How much output one main-loop turn feeds into one view.
        std::size_t outputSlice = 256 * 1024;
        // The daemon hears what the views took in steps of about this much: while someone types in another tab
        // it holds a flood's shell to what its view has taken, give or take one step.
        std::size_t takenStep = 4 * 1024;
    };

    // The app's model. The view factory is installed by the app before use.
    static TerminalSessions& shared();
    static TerminalViewFactory& sharedViewFactory();

    static std::shared_ptr<TerminalSessions> make(Collaborators collaborators);
    ~TerminalSessions();

    Published<SessionList> sessions;
    Published<std::optional<Uuid>> currentID;
    // The daemon went away and took the tabs with it; cleared by the next tab.
    Published<bool> connectionLost{false};
    TerminalPreferences& preferences;

    // The tab named by currentID, else the first tab; none without tabs.
    std::shared_ptr<TerminalSession> current() const;
    std::shared_ptr<TerminalSession> session(const Uuid& id) const;

    void restore();
    // restore() asked the daemon for its shells and its answer has not come yet.
    bool isRestoring() const { return restoring_; }
    // For a pane shown without a tab: opens one and gives it the keyboard. While restore's answer is on
    // its way, the answer decides instead: the tabs it brings back, or a new one when it brings none.
    void openFirstTab();
    // The pane shows without a tab and openFirstTab() follows soon: a daemon it will need starts now.
    void prepareFirstTab();
    std::shared_ptr<TerminalSession> newSession(const Uuid& id, bool select);
    void close(const Uuid& id);
    void select(const Uuid& id);
    void select(std::size_t index);
    void move(const Uuid& id, const Uuid& before);
    void claimSize(std::optional<Uuid> id = std::nullopt);

    // Status and agents.
    std::shared_ptr<TerminalSession> mostUrgentAgent() const;
    bool isShowing(const TerminalSession& session) const;
    void markSeen(TerminalSession& session);
    void noteOutput(const Uuid& id);
    void publishStatus();

    // Keys: the key-down monitor of the terminal's window. `inCurrentKeyWindow` tells whether the event
    // belongs to the current view's window and that window is the active one; without a tab it is asked
    // with none, about the pane's own window, and only the new-tab keys act. True swallows the key.
    bool handleKeyDown(const KeyChord& chord, const std::function<bool(TerminalView*)>& inCurrentKeyWindow);
    bool handleShortcut(const KeyChord& chord, TerminalView& view);
    void step(int delta);

    // Process polling.
    void startProcessTimer();
    bool processTimerRunning() const { return processTimer_ != nullptr; }
    void processTick();

    // The handler of the tabs' and agents' frames and of the lost connection, subscribed to the client.
    void handle(const Frame& frame);
    void helperGone();

    // What the settings make of the views, and its signature.
    TerminalViewSettings viewSettings() const;
    std::string signature() const;
    CursorStyle cursorStyle() const;
    const std::string& appliedSignature() const { return appliedSignature_; }

    // A shell that ends within this time after its tab was made counts as exiting at once.
    static constexpr std::chrono::seconds quickExit{2};
    // After this many tabs in a row whose shells exited at once, no replacement is opened.
    static constexpr int quickExitLimit = 3;

private:
    explicit TerminalSessions(Collaborators collaborators);
    void install();

    std::shared_ptr<TerminalSession> makeSession(const Uuid& id);
    TermProtocol::CreateRequest createRequest(TermProtocol::Size size) const;
    std::shared_ptr<TerminalSession> startSession(const Uuid& id, bool select, bool automatic);
    void daemonAnswered(const Uuid& id, bool connected);
    void createShell(TerminalSession& tab, bool freshConnection);
    void showHelperFailure(TerminalSession& tab);
    void showStopped(const std::shared_ptr<TerminalSession>& session, const std::string& text, bool select);
    void reattach(const Frame& frame);
    void restoreAnswered();
    void restoreConnected(bool connected);
    void processInfo(const Frame& frame);
    void replayDone(const Uuid& id);
    void agentState(const Frame& frame);
    void openTab(const Frame& frame);
    void sessionEnded(const Uuid& id, std::optional<std::int32_t> code);
    void apply(TerminalView& view);
    void settingsChanged();
    void drainOutput(const Uuid& id);
    void postDrain(const Uuid& id);
    // `bytes` of the tab's output went to its view; the daemon hears once a step's worth has.
    void tookOutput(TerminalSession& tab, std::size_t bytes);
    // A key was typed into the tab: every other tab's buffer lets in what the socket holds ahead of its echo.
    void keyTyped(const Uuid& id);
    void focusSoon();
    std::optional<std::size_t> indexOf(const Uuid& id) const;
    void append(std::shared_ptr<TerminalSession> session);
    void remove(const Uuid& id);

    Collaborators c_;
    std::string appliedSignature_;
    std::unique_ptr<MainTimer> processTimer_;
    sigc::connection preferencesObserver_;
    sigc::connection tabFrames_;
    sigc::connection agentFrames_;
    sigc::connection disconnects_;
    int quickExits_ = 0;
    bool restoring_ = false;
    bool firstTabWanted_ = false;
};

} // namespace corvalune::app
