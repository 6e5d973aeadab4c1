/*
 * Assembles the island's controller from ports: small functions and objects that give it settings,
 * screens, timers, the terminal and a panel. The constructor fills the ports and hands them over;
 * the controller then asks for a panel through makePanel, and panelCreated dresses it with the
 * music and terminal panes and ties it to the shared stores. Settings are read through a function,
 * so a later read sees the current values. Starting runs controller then music, and stopping goes
 * the other way round.
 */
#include "Corvalune/app/NotchIsland.hpp"

#include "Corvalune/base/Preferences.hpp"
#include "Corvalune/shell/DisplayActivity.hpp"
#include "Corvalune/shell/PointerMotion.hpp"
#include "Corvalune/terminal/ClosedTerminalActivityView.hpp"
#include "Corvalune/terminal/TerminalCurrentPath.hpp"
#include "Corvalune/terminal/TerminalFocus.hpp"
#include "Corvalune/terminal/TerminalPane.hpp"
#include "Corvalune/terminal/TerminalPreferences.hpp"
#include "Corvalune/terminal/TerminalStatus.hpp"
#include "Corvalune/window/AppearanceSettings.hpp"
#include "Corvalune/window/GeneralSettings.hpp"

#include <sigc++/adaptors/track_obj.h>

namespace corvalune::app {

IslandSettings NotchIsland::sharedSettings()
{
    return settingsFrom(Preferences::shared(), TerminalPreferences::shared());
}

// Takes a plain copy, so the result does not follow later changes. Delay and corner radius are
// clamped here because a stored number may lie outside what the settings pages offer; the stored
// value itself is left alone.
IslandSettings NotchIsland::settingsFrom(const Preferences& p, const TerminalPreferences& t)
{
    IslandSettings s;
    s.openOnHover = p.openOnHover;
    s.hoverOpenDelay = GeneralSettings::openDelayRule().clamp(p.hoverOpenDelay);
    s.hapticFeedback = p.hapticFeedback;
    // Any stored mode other than active counts as builtIn.
    s.screenMode = p.screenMode.get() == Preferences::ScreenMode::active ? ScreenMode::active : ScreenMode::builtIn;
    s.showClosedActivity = p.showClosedActivity;
    s.showSongChangePeek = p.showSongChangePeek;
    s.showChargingPeek = p.showChargingPeek;
    s.panelCornerRadius = AppearanceSettings::cornerRadiusRule().clamp(p.panelCornerRadius);
    s.simulatedNotchWidth = AppearanceSettings::simulatedWidthInForce(p.simulatedNotchWidth);
    s.simulatedNotchHeight = AppearanceSettings::simulatedHeightInForce(p.simulatedNotchHeight);
    s.batteryColorHex = p.batteryColorHex;
    s.autoShowLyrics = p.autoShowLyrics;
    s.enableLyrics = p.enableLyrics;
    s.visualizerStyle = p.visualizerStyle;
    TerminalPreferences::Size size = t.size();
    s.terminalSize = {size.width, size.height};
    s.focusOnOpen = t.focusOnOpen;
    s.hoverTargetIsTerminal = t.hoverTarget.get() == TerminalPreferences::HoverTarget::terminal;
    s.accentMode = p.accentMode;
    s.customAccentHex = p.customAccentHex;
    return s;
}

// The functions look up the shared objects when called and capture nothing of the island, so
// copies of the link can be held by the controller and by panels alike.
IslandTerminalLink NotchIsland::sharedTerminalLink()
{
    IslandTerminalLink link;
    link.isEngaged = [] { return TerminalFocus::shared().isEngaged; };
    link.setEngaged = [](bool engaged) { TerminalFocus::shared().isEngaged = engaged; };
    link.focusCurrentSession = [] { TerminalFocus::shared().focusCurrent(); };
    link.revealAgentTab = [] { TerminalFocus::shared().revealAgent(); };
    // Two agent states count as wanting the user: waiting for an answer and having finished.
    link.agentWantsUser = [] {
        const AgentState& agent = TerminalStatus::shared().agent.get();
        return agent.is(AgentState::Case::needsYou) || agent.is(AgentState::Case::done);
    };
    link.observeAgent = [](std::function<void()> fn) {
        // The new state is dropped; a listener that needs it asks agentWantsUser. The returned
        // connection lets the caller end the observation.
        return TerminalStatus::shared().agent.changed().connect([fn = std::move(fn)](const AgentState&) { fn(); });
    };
    return link;
}

NotchIsland::NotchIsland(MusicSide& music, std::function<IslandSettings()> settings, bool hostsTerminal) : music_(music)
{
    NotchControllerPorts ports;
    // Plain pointers to members. scheduler_ and screens_ are declared before controller_, so they
    // are destroyed after it and stay valid for its whole life.
    ports.scheduler = &scheduler_;
    ports.screens = &screens_;
    ports.settings = settings ? std::move(settings) : std::function<IslandSettings()>(&NotchIsland::sharedSettings);
    ports.terminal = sharedTerminalLink();
    // Captures a copy of the link, because ports is moved into the controller at the end of the
    // constructor. The settings are copied into panelCreated for the same reason.
    ports.makePanel = [terminal = ports.terminal](const NotchLayout& layout, NotchViewModel& model) {
        return std::unique_ptr<NotchPanelPort>(std::make_unique<NotchPanel>(layout, model, terminal));
    };
    ports.performHaptic = [] {}; // no haptic engine on this platform
    // Motion where the display reports it (X11, a layer surface's own events); polled elsewhere (Xwayland).
    ports.pointerMotion = PointerMotion::platform();
    ports.panelCreated = [this, settings = ports.settings, hostsTerminal](NotchPanelPort& panel) {
        // Another kind of panel port is left undressed.
        if (auto* window = dynamic_cast<NotchPanel*>(&panel)) {
            DisplayActivity::shared().watch(*window);
            // The visualizer stands still while nothing can be seen and follows its style setting.
            NotchHostingView& view = window->hostingView();
            // The current value is applied first, since the signal below reports changes alone.
            // Connecting through mem_fun ties the connection to the view, so it ends when the view
            // is destroyed.
            view.setDisplayActive(DisplayActivity::shared().isVisible);
            DisplayActivity::shared().isVisible.changed().connect(
                sigc::mem_fun(view, &NotchHostingView::setDisplayActive));
            Preferences::shared().visualizerStyle.changed().connect(
                sigc::hide(sigc::mem_fun(view, &NotchHostingView::queue_draw)));
            music_.placePanes(view, settings);
            // Stays null without a hosted terminal, or if the host returned some other widget;
            // accentChanged checks for that.
            TerminalPane* pane = nullptr;
            if (hostsTerminal) {
                // The open island shows the terminal pane and its folder; the closed one the terminal's activity.
                Gtk::Widget* body = TerminalPaneHost::make(NotchHostingView::islandAccent(settings()));
                pane = dynamic_cast<TerminalPane*>(body);
                view.setPaneParts(IslandPane::terminal, std::make_shared<IslandWidgetPart>(TerminalHeaderPath::make()),
                                  std::make_shared<IslandWidgetPart>(body));
                view.setClosedPart(NotchRootView::ClosedContent::terminalActivity,
                                   std::make_shared<IslandWidgetPart>(
                                       Gtk::manage(new ClosedTerminalActivityView(TerminalStatus::shared()))));
            }
            // The accent follows its settings in the island and in the tabs.
            // The player pane follows the music side's accent (see MusicSide::placePanes).
            auto accentChanged = [&view, pane, settings] {
                view.queue_draw();
                if (pane) pane->setAccent(NotchHostingView::islandAccent(settings()));
            };
            // The shared preferences outlive a panel, which rebuildPanel can replace. track_obj
            // drops these connections with the view; a bare lambda would go on using a dangling
            // reference.
            Preferences::shared().accentMode.changed().connect(
                sigc::track_obj([accentChanged](const AccentMode&) { accentChanged(); }, view));
            Preferences::shared().customAccentHex.changed().connect(
                sigc::track_obj([accentChanged](const std::string&) { accentChanged(); }, view));
        }
    };
    // Writes the store that settingsFrom reads, so the choice shows up in the next settings read.
    ports.setHoverTargetIsTerminal = [](bool terminal) {
        TerminalPreferences::shared().hoverTarget =
            terminal ? TerminalPreferences::HoverTarget::terminal : TerminalPreferences::HoverTarget::player;
    };
    controller_ = std::make_unique<NotchController>(music_.media(), std::move(ports));
}

void NotchIsland::start()
{
    // The controller goes first because the music side is started with the controller's power
    // object.
    controller_->start();
    music_.start(controller_->power());
}

void NotchIsland::stop()
{
    // Reverse of start(), so the music side stops while the controller it was given power from
    // still runs.
    music_.stop();
    controller_->stop();
}

// Covers an island destroyed without stop(). After an explicit stop() this is a second call, so
// both stops have to tolerate being repeated.
NotchIsland::~NotchIsland()
{
    music_.stop();
    controller_->stop();
}

// Null until a panel exists, and also when the port is not a NotchPanel.
NotchPanel* NotchIsland::panel() { return dynamic_cast<NotchPanel*>(controller_->panel()); }

} // namespace corvalune::app
