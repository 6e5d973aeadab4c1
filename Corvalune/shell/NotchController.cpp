#include "Corvalune/shell/NotchController.hpp"

#include <algorithm>
#include <cmath>

namespace corvalune::app {

namespace {

Point pointerOf(NotchScreenSource* screens) { return screens ? screens->pointerLocation() : Point{}; }

} // namespace

NotchController::NotchController(IslandMedia& media, NotchControllerPorts ports)
    : ports_(std::move(ports)), media_(media),
      mouseTracker_(
          *ports_.scheduler, [screens = ports_.screens] { return pointerOf(screens); }, ports_.pointerMotion)
{
    viewModel_ = std::make_unique<NotchViewModel>(media, ports_.settings, ports_.terminal, *ports_.scheduler);
    std::weak_ptr<int> alive = lifetime_;
    viewModel_->requestOpen = [this, alive] {
        if (!alive.expired()) {
            open(true);
        }
    };
    viewModel_->requestClose = [this, alive] {
        if (!alive.expired()) {
            close();
        }
    };
}

NotchController::~NotchController()
{
    stop();
    lifetime_.reset();
}

std::function<void()> NotchController::weakly(std::function<void()> fn)
{
    std::weak_ptr<int> alive = lifetime_;
    return [alive, fn = std::move(fn)] {
        if (!alive.expired()) {
            fn();
        }
    };
}

void NotchController::log(LogLevel level, const std::string& message)
{
    if (ports_.log) {
        ports_.log(level, message);
    } else {
        Log::write(level, message);
    }
}

void NotchController::start()
{
    rebuildPanel();

    std::weak_ptr<int> alive = lifetime_;
    mouseTracker_.onMove = [this, alive](Point p) {
        if (!alive.expired()) {
            handleMouse(p);
        }
    };
    mouseTracker_.start();

    if (ports_.screens) {
        screenObserver_ = ports_.screens->screensChanged.connect(weakly([this] { scheduleRebuild(); }));
        // Where the pointer is seen only over the app's own surfaces, the watching ones report like the panel.
        watchedPointerObserver_ = ports_.screens->watchedPointerMoved.connect(weakly([this] {
            staleLocation_.reset();
            mouseTracker_.localEvent();
        }));
    }
    cancellables_.push_back(media_.snapshotChanged.connect(weakly([this] { handleSnapshot(); })));

    power_.onChange = [this, alive](std::optional<IslandBatteryReading> reading) {
        if (!alive.expired()) {
            viewModel_->setBattery(reading); // writes only when it differs
        }
    };
    power_.onChargerConnected = [this, alive](IslandBatteryReading reading) {
        if (!alive.expired() && ports_.settings().showChargingPeek) {
            showPeek(NotchPeek::charging(reading.level, reading.isFull), chargingPeekDuration);
        }
    };

    if (ports_.terminal.observeAgent) {
        cancellables_.push_back(ports_.terminal.observeAgent(weakly([this] {
            if (layout_ && panel_) {
                IslandSettings settings = ports_.settings();
                panel_->setInteractiveRect(layout_->interactiveRect(viewModel_->state(), viewModel_->hasActivity(),
                                                                    viewModel_->pane(), settings.showClosedActivity));
                updateMousePassThrough(pointerOf(ports_.screens));
            }
        })));
    }

    cancellables_.push_back(viewModel_->paneChanged.connect([this, alive](IslandPane) {
        if (alive.expired()) {
            return;
        }
        paneChangedAt_ = ports_.scheduler->now();
        refreshHitRegion();
        updateTerminalFocus();
        // A keyboard hold on the terminal may have ended.
        if (viewModel_->state() == NotchState::open) mouseTracker_.readAgainAfter(0);
    }));
}

void NotchController::stop()
{
    screenObserver_.disconnect();
    watchedPointerObserver_.disconnect();
    if (rebuildWorkItem_) {
        rebuildWorkItem_->cancel();
        rebuildWorkItem_.reset();
    }
    for (auto& connection : cancellables_) {
        connection.disconnect();
    }
    cancellables_.clear();
    resignKeyObserver_.disconnect();
    keyFocusObserver_.disconnect();
    localPointerObserver_.disconnect();
    leftUnseenObserver_.disconnect();
    staleLocation_.reset();
    mouseTracker_.stop();
    if (ports_.screens) ports_.screens->watchPointerAt({});
    power_.hasSource = false;
    power_.onChange = nullptr;
    power_.onChargerConnected = nullptr;
    endPeek();
    if (openWorkItem_) {
        openWorkItem_->cancel();
    }
    if (hideWorkItem_) {
        hideWorkItem_->cancel();
    }
    if (panel_) {
        panel_->orderOut();
        panel_.reset();
    }
    layout_.reset();
}

void NotchController::scheduleRebuild()
{
    if (rebuildWorkItem_) {
        rebuildWorkItem_->cancel();
    }
    rebuildWorkItem_ = ports_.scheduler->after(screenChangeDebounce, weakly([this] {
                                                   rebuildWorkItem_.reset();
                                                   rebuildPanel();
                                               }));
}

void NotchController::rebuildPanel()
{
    IslandSettings settings = ports_.settings();
    NotchScreenList list = ports_.screens ? ports_.screens->screens() : NotchScreenList{};
    auto screen = NotchDetector::targetScreen(list, settings.screenMode, pointerOf(ports_.screens));
    if (!screen) {
        log(LogLevel::error, "No screen available for the notch panel");
        return;
    }
    watchOtherScreens(list, *screen, settings);
    NotchScreenMetrics metrics =
        NotchDetector::metrics(*screen, settings.simulatedNotchWidth, settings.simulatedNotchHeight);
    Size size = settings.terminalSize;

    if (layout_ && layout_->metrics == metrics && layout_->terminalSize && *layout_->terminalSize == size && panel_) {
        // Same geometry; what the island shows may still follow a setting that changed.
        viewModel_->preferencesChanged.emit();
        return;
    }

    NotchLayout layout(metrics, size);
    layout_ = layout;
    log(LogLevel::info, NotchDetector::attachLogLine(*screen, metrics));

    if (panel_) {
        panel_->setFrame(layout.windowFrame);
    } else if (ports_.makePanel) {
        panel_ = ports_.makePanel(layout, *viewModel_);
        if (panel_) {
            panel_->orderFrontRegardless();
            if (ports_.panelCreated) {
                ports_.panelCreated(*panel_);
            }
            resignKeyObserver_ = panel_->didResignKey.connect(weakly([this] { onResignKey(); }));
            keyFocusObserver_ = panel_->keyFocusChanged.connect(weakly([this] {
                if (viewModel_->state() == NotchState::open) mouseTracker_.readAgainAfter(0);
            }));
            localPointerObserver_ = panel_->localPointerEvent.connect(weakly([this] {
                staleLocation_.reset();
                mouseTracker_.localEvent();
            }));
            std::weak_ptr<int> alive = lifetime_;
            leftUnseenObserver_ = panel_->pointerLeftUnseen.connect([this, alive](Point) {
                if (alive.expired()) return;
                // Stale from now on is what the display server reads right away, which need not be where the
                // leave was: under Xwayland at a scale it may have followed part of the way out (a window
                // moving under the pointer while the island opens); only a reading that differs is fresh.
                staleLocation_ = pointerOf(ports_.screens);
                mouseTracker_.localEvent();
            });
        }
    }

    viewModel_->setLayout(layout);
    updatePanelVisibility();
    refreshHitRegion();
}

// Following the pointer needs to see it on every screen; where the display server shows a client the
// pointer only over its own surfaces, the screen source watches, on each other screen, the place where the
// closed island would be (the zone the user reaches for).
void NotchController::watchOtherScreens(const NotchScreenList& list, const NotchScreen& current,
                                        const IslandSettings& settings)
{
    if (!ports_.screens) return;
    std::vector<Rect> places;
    if (settings.screenMode == ScreenMode::active) {
        for (const NotchScreen& other : list.screens) {
            if (other == current) continue;
            NotchLayout layout(
                NotchDetector::metrics(other, settings.simulatedNotchWidth, settings.simulatedNotchHeight),
                settings.terminalSize);
            Rect zone = layout
                            .hitRect(NotchState::closed, viewModel_->hasActivity(), IslandPane::player,
                                     settings.showClosedActivity)
                            .offset(layout.windowFrame.x, layout.windowFrame.y)
                            .grown(2);
            zone.height += layout.metrics.reservedTop;
            places.push_back(zone);
        }
    }
    ports_.screens->watchPointerAt(places);
}

void NotchController::onResignKey()
{
    if (viewModel_->state() == NotchState::open && viewModel_->pane() == IslandPane::terminal) {
        log(LogLevel::debug, "Island: the keyboard went to another window; closing");
        close();
    }
}

void NotchController::cancelOpenWorkItem(bool clear)
{
    if (openWorkItem_) {
        openWorkItem_->cancel();
        if (clear) {
            openWorkItem_.reset();
        }
    }
}

void NotchController::open(bool pinned)
{
    cancelOpenWorkItem(false);
    endPeek();
    isPinnedOpen_ = pinned;
    suppressHoverOpenUntilLeave_ = true;
    if (viewModel_->state() == NotchState::open) {
        return;
    }
    IslandPane p = viewModel_->paneForOpening();
    if (viewModel_->pane() != p) {
        viewModel_->setPane(p);
    }
    if (p == IslandPane::terminal && ports_.terminal.revealAgentTab) {
        ports_.terminal.revealAgentTab();
    }
    if (ports_.terminal.setEngaged) {
        ports_.terminal.setEngaged(false);
    }
    viewModel_->setState(NotchState::open);
    updatePanelVisibility();
    mouseTracker_.setPrecise(true);
    refreshHitRegion();
    updateTerminalFocus();
    if (ports_.settings().hapticFeedback && ports_.performHaptic) {
        ports_.performHaptic();
    }
}

void NotchController::close()
{
    cancelOpenWorkItem(false);
    isPinnedOpen_ = false;
    suppressHoverOpenUntilLeave_ = true;
    if (viewModel_->state() == NotchState::closed) {
        return;
    }
    viewModel_->setState(NotchState::closed);
    mouseTracker_.setPrecise(false);
    refreshHitRegion();
    updateTerminalFocus();
    updatePanelVisibility();
}

void NotchController::toggleMode()
{
    bool wasTerminal = ports_.settings().hoverTargetIsTerminal;
    if (ports_.setHoverTargetIsTerminal) {
        ports_.setHoverTargetIsTerminal(!wasTerminal);
    }
    if (viewModel_->state() != NotchState::open) {
        return;
    }
    IslandPane target = wasTerminal ? IslandPane::player : IslandPane::terminal;
    if (viewModel_->pane() != target) {
        viewModel_->setPane(target);
        if (!wasTerminal && ports_.terminal.setEngaged) {
            ports_.terminal.setEngaged(true);
        }
    }
}

void NotchController::showPeek(const NotchPeek& peek, double seconds)
{
    if (viewModel_->state() != NotchState::closed || !layout_ || standsAside) {
        return;
    }
    if (peekWorkItem_) {
        peekWorkItem_->cancel();
    }
    viewModel_->setPeek(peek);
    peekWorkItem_ = ports_.scheduler->after(seconds, weakly([this] { endPeek(); }));
}

void NotchController::endPeek()
{
    if (peekWorkItem_) {
        peekWorkItem_->cancel();
        peekWorkItem_.reset();
    }
    if (viewModel_->peek()) {
        viewModel_->setPeek(std::nullopt);
    }
}

// A new song key while playing raises the song peek. The key is remembered even while paused, so a
// paused song that plays again does not peek.
void NotchController::handleSnapshot()
{
    refreshHitRegion();
    const IslandMediaSnapshot& snapshot = media_.snapshot;
    if (!snapshot.hasSourceAndTitle()) {
        return;
    }
    std::string key = snapshot.storageKey + "|" + snapshot.trackID;
    if (lastSongKey_ && *lastSongKey_ == key) {
        return;
    }
    lastSongKey_ = key;
    if (snapshot.isPlaying && ports_.settings().showSongChangePeek) {
        showPeek(NotchPeek::song(snapshot.title, snapshot.artist), songPeekDuration);
    }
}

void NotchController::updateTerminalFocus()
{
    if (!panel_) {
        return;
    }
    if (viewModel_->state() == NotchState::open && viewModel_->pane() == IslandPane::terminal) {
        // A new tab asks for the keyboard by itself; a hover-opened island that may not take it waits for a click.
        panel_->setKeyboardWaitsForClick(!panel_->keyboardOnHoverOpen() && !isPinnedOpen_);
        panel_->setAllowsKeyFocus(true);
        if ((ports_.settings().focusOnOpen && panel_->keyboardOnHoverOpen()) || isPinnedOpen_) {
            // Asked for at once: a request sent only with the terminal's, later, would take the keyboard back
            // from a window clicked meanwhile, and leave the island open.
            panel_->claimKeyboard();
            // Not cancellable: the check when it runs is what guards it.
            ports_.scheduler->after(focusDelay, weakly([this] {
                                        if (viewModel_->state() == NotchState::open &&
                                            viewModel_->pane() == IslandPane::terminal &&
                                            ports_.terminal.focusCurrentSession) {
                                            ports_.terminal.focusCurrentSession();
                                        }
                                    }));
        }
        return;
    }
    if (ports_.terminal.setEngaged) {
        ports_.terminal.setEngaged(false);
    }
    panel_->setAllowsKeyFocus(false);
    if (panel_->isKeyWindow()) {
        panel_->orderOut();
        panel_->orderFrontRegardless();
    }
}

void NotchController::updatePanelVisibility()
{
    if (!panel_) {
        return;
    }
    if (hideWorkItem_) {
        hideWorkItem_->cancel();
        hideWorkItem_.reset();
    }
    if (standsAside && viewModel_->state() != NotchState::open) {
        hideWorkItem_ =
            ports_.scheduler->after(standAsideHideDelay, weakly([this] {
                                        if (panel_ && standsAside && viewModel_->state() != NotchState::open) {
                                            panel_->setAlpha(0);
                                        }
                                    }));
        return;
    }
    panel_->setAlpha(1);
}

void NotchController::refreshHitRegion()
{
    if (!layout_) {
        return;
    }
    if (panel_) {
        IslandSettings settings = ports_.settings();
        panel_->setInteractiveRect(layout_->interactiveRect(viewModel_->state(), viewModel_->hasActivity(),
                                                            viewModel_->pane(), settings.showClosedActivity));
        updateMousePassThrough(pointerOf(ports_.screens));
    }
}

void NotchController::updateMousePassThrough(Point cursor)
{
    if (!panel_ || !layout_) {
        return;
    }
    bool ignores = false;
    if (standsAside && viewModel_->state() != NotchState::open) {
        ignores = true;
    } else {
        IslandSettings settings = ports_.settings();
        Rect r = layout_
                     ->interactiveRect(viewModel_->state(), viewModel_->hasActivity(), viewModel_->pane(),
                                       settings.showClosedActivity)
                     .offset(layout_->windowFrame.x, layout_->windowFrame.y);
        ignores = !r.contains(cursor);
    }
    if (panel_->ignoresMouseEvents() != ignores) {
        panel_->setIgnoresMouseEvents(ignores);
    }
}

// The pointer at the very top of the screen, on a desktop panel above the island, still counts as on the
// island: the top edge is where a user aims for it.
Rect NotchController::zoneFor(const NotchLayout& layout) const
{
    const Rect& frame = layout.windowFrame;
    Rect zone;
    if (viewModel_->state() == NotchState::open) {
        Rect island =
            viewModel_->pane() == IslandPane::terminal && layout.terminalRect ? *layout.terminalRect : layout.openRect;
        zone = island.offset(frame.x, frame.y).grown(6);
    } else {
        Rect closed = layout.hitRect(NotchState::closed, viewModel_->hasActivity(), IslandPane::player,
                                     ports_.settings().showClosedActivity);
        zone = closed.offset(frame.x, frame.y).grown(2);
    }
    zone.height += layout.metrics.reservedTop;
    return zone;
}

void NotchController::handleMouse(Point p)
{
    if (!layout_) {
        return;
    }
    updateMousePassThrough(p);

    IslandSettings settings = ports_.settings();
    // The whole monitor counts, its top bar too: the pointer there is on this screen, not on another one.
    Rect monitor = layout_->metrics.screenFrame;
    monitor.height += layout_->metrics.reservedTop;
    if (settings.screenMode == ScreenMode::active && !monitor.contains(p) && ports_.screens) {
        for (const NotchScreen& screen : ports_.screens->screens().screens) {
            if (screen.frame.contains(p)) {
                rebuildPanel();
                // The pointer may rest where the island now hangs: read once more, as no motion may come.
                mouseTracker_.readAgainAfter(MouseTracker::preciseInterval);
                return;
            }
        }
    }
    if (standsAside && viewModel_->state() != NotchState::open) {
        return;
    }

    // Within a pixel: on a scaled screen the event's place and the polled one round the same device pixel
    // differently.
    if (staleLocation_ && (std::abs(staleLocation_->x - p.x) > 1 || std::abs(staleLocation_->y - p.y) > 1))
        staleLocation_.reset();
    if (!staleLocation_ && zoneFor(*layout_).contains(p)) {
        if (viewModel_->state() != NotchState::open) {
            endPeek();
            viewModel_->setState(NotchState::hovering);
            refreshHitRegion();
        }
        if (settings.openOnHover && !openWorkItem_ && !suppressHoverOpenUntilLeave_) {
            openWorkItem_ = ports_.scheduler->after(settings.hoverOpenDelay, weakly([this] {
                                                        openWorkItem_.reset();
                                                        if (viewModel_->state() != NotchState::open) {
                                                            log(LogLevel::debug, "Island: opened by hovering");
                                                            open(false);
                                                        }
                                                    }));
        }
        return;
    }

    cancelOpenWorkItem(true);
    suppressHoverOpenUntilLeave_ = false;
    switch (viewModel_->state()) {
    case NotchState::open: {
        bool onTerminal = viewModel_->pane() == IslandPane::terminal;
        bool engaged = ports_.terminal.isEngaged && ports_.terminal.isEngaged();
        // Each hold below may end while the pointer rests away, where no motion brings another reading. What
        // ends the keyboard holds is heard of (the panel's focus changes, the pane changes, the island opens
        // or closes) and the pointer is read again then; a slow re-read covers a keyboard lost unreported.
        if (onTerminal && engaged && panel_ && panel_->isKeyWindow()) {
            mouseTracker_.readAgainAfter(MouseTracker::holdRecheckInterval);
            return;
        }
        // The hot key opens and engages the terminal: that island stays while the panel takes the
        // keyboard, since the first poll may come before the panel has it at all. An island opened from
        // the menu or by a click stays only as above.
        if (onTerminal && isPinnedOpen_ && engaged) {
            mouseTracker_.readAgainAfter(MouseTracker::holdRecheckInterval);
            return;
        }
        const double sinceChange = ports_.scheduler->now() - paneChangedAt_;
        if (sinceChange < paneChangeGrace) {
            // Not sooner than the open island's interval, so a timer firing a little early cannot spin.
            mouseTracker_.readAgainAfter(std::max(paneChangeGrace - sinceChange, MouseTracker::preciseInterval));
            return;
        }
        log(LogLevel::debug, "Island: the pointer left; closing");
        close();
        suppressHoverOpenUntilLeave_ = false;
        return;
    }
    case NotchState::hovering:
        viewModel_->setState(NotchState::closed);
        refreshHitRegion();
        return;
    case NotchState::closed: return;
    }
}

} // namespace corvalune::app
