/*
 * Lets a test run a real NotchController against in-memory ports and a scheduler it advances by
 * hand. IslandHarness owns the scheduler, screens, terminal and settings, gives the controller
 * pointers and callbacks into them, and leaves what the controller did in plain fields. Input goes
 * the other way: a test changes a field, then calls moveTo or advance, or emits a signal, so that
 * the controller notices.
 */
#pragma once
// Fakes for the island's ports: a panel that records what it was told, a screen list with a pointer, and a
// terminal link with counters.

#include "Corvalune/shell/IslandServices.hpp"
#include "Corvalune/shell/NotchController.hpp"
#include "Corvalune/shell/NotchPanelPort.hpp"

#include "support/FakeScheduler.hpp"
#include <functional>

#include <string>
#include <vector>

namespace corvalune::app::test {

class FakePanel : public NotchPanelPort {
public:
    void setFrame(const Rect& f) override
    {
        frame = f;
        // Counts repeats of the same frame too, so a test can spot a redundant write.
        ++setFrameCount;
    }
    void setAlpha(double a) override { alpha_ = a; }
    double alpha() const override { return alpha_; }
    void setIgnoresMouseEvents(bool i) override
    {
        ignores = i;
        ++ignoreWrites;
    }
    bool ignoresMouseEvents() const override { return ignores; }
    void setInteractiveRect(const Rect& r) override { interactive = r; }
    Rect interactiveRect() const override { return interactive; }
    void setAllowsKeyFocus(bool a) override
    {
        allowsKey = a;
        if (!a && isKey) {
            // The panel keeps key status until it is ordered out.
        }
    }
    bool allowsKeyFocus() const override { return allowsKey; }
    bool isKeyWindow() const override { return isKey; }
    bool keyboardOnHoverOpen() const override { return hoverKeyboard; }
    void setKeyboardWaitsForClick(bool waits) override { waitsForClick = waits; }
    // Only counts the claim. The panel becomes key when the test calls becomeKey, and then only if
    // key focus is allowed.
    void claimKeyboard() override { ++keyboardClaims; }
    void orderFrontRegardless() override
    {
        visible = true;
        calls.push_back("orderFront");
    }
    // Both flags are cleared before the signal goes out, so a handler sees a hidden panel without
    // key status, and ordering out again from there emits nothing more.
    void orderOut() override
    {
        visible = false;
        calls.push_back("orderOut");
        if (isKey) {
            isKey = false;
            didResignKey.emit();
        }
    }

    // Test helpers.
    void becomeKey() { isKey = allowsKey; }
    // Emits even when the panel was not key, unlike orderOut, and leaves it visible.
    void resignKey()
    {
        isKey = false;
        didResignKey.emit();
    }

    Rect frame;
    int setFrameCount = 0;
    double alpha_ = 1;
    bool ignores = false;
    int ignoreWrites = 0;
    Rect interactive;
    bool allowsKey = false;
    bool isKey = false;
    bool hoverKeyboard = true;
    bool waitsForClick = false;
    int keyboardClaims = 0;
    bool visible = false;
    // Order-front and order-out calls in sequence, repeats included; the other setters leave only
    // their last value or a count.
    std::vector<std::string> calls;
};

class FakeScreens : public NotchScreenSource {
public:
    FakeScreens()
    {
        list.screens = {NotchScreen{1, {0, 0, 1512, 982}, "screen", 0, std::nullopt, std::nullopt}};
        list.mainIndex = 0;
    }
    NotchScreenList screens() override { return list; }
    Point pointerLocation() override
    {
        ++reads;
        return pointer;
    }
    void watchPointerAt(const std::vector<Rect>& places) override { watched = places; }

    NotchScreenList list;
    // Starts away from the notch, which sits at the top centre near (756, 970).
    Point pointer{1300, 300};
    std::vector<Rect> watched;
    int reads = 0; // of the pointer's location
};

struct FakeTerminal {
    bool engaged = false;
    bool agentWantsUser = false;
    int focusCount = 0;
    int revealCount = 0;
    sigc::signal<void()> agentChanged;

    // The callbacks hold this object's address, so it must stay in place and outlive the link.
    // Changing agentWantsUser notifies nobody; emit agentChanged afterwards.
    IslandTerminalLink link()
    {
        IslandTerminalLink l;
        l.isEngaged = [this] { return engaged; };
        l.setEngaged = [this](bool e) { engaged = e; };
        l.focusCurrentSession = [this] { ++focusCount; };
        l.revealAgentTab = [this] { ++revealCount; };
        l.agentWantsUser = [this] { return agentWantsUser; };
        l.observeAgent = [this](std::function<void()> fn) { return agentChanged.connect(std::move(fn)); };
        return l;
    }
};

// A controller wired to fakes, with a 1512 × 982 screen and the default settings.
struct IslandHarness {
    FakeScheduler scheduler;
    FakeScreens screens;
    FakeTerminal terminal;
    IslandMedia media;
    IslandSettings settings;
    // Borrowed from the controller, which owns the panel. Null until a fake is made, and it stays
    // null when makeRealPanel supplies the panels.
    FakePanel* panel = nullptr;
    int panelsMade = 0;
    int haptics = 0;
    std::vector<std::string> logLines;
    // Declared last so that it is destroyed first, while the fakes it points to still exist.
    std::unique_ptr<NotchController> controller;

    // The controller's panel: a fake, or what `makeRealPanel` makes (a real panel on screen).
    using PanelMaker = std::function<std::unique_ptr<NotchPanelPort>(const NotchLayout&, NotchViewModel&)>;
    // `motion`: where the platform reports the pointer's motion (else the tracker polls).
    explicit IslandHarness(PanelMaker makeRealPanel = {}, std::shared_ptr<PointerMotionSource> motion = nullptr)
    {
        NotchControllerPorts ports;
        ports.scheduler = &scheduler;
        ports.pointerMotion = std::move(motion);
        ports.screens = &screens;
        ports.settings = [this] { return settings; };
        ports.terminal = terminal.link();
        ports.makePanel = [this, makeRealPanel](const NotchLayout& layout,
                                                NotchViewModel& model) -> std::unique_ptr<NotchPanelPort> {
            ++panelsMade;
            if (makeRealPanel) return makeRealPanel(layout, model);
            auto p = std::make_unique<FakePanel>();
            // Set directly, not through setFrame, so setFrameCount starts at 0 for a new panel.
            p->frame = layout.windowFrame;
            panel = p.get();
            return p;
        };
        ports.performHaptic = [this] { ++haptics; };
        ports.log = [this](LogLevel level, const std::string& line) {
            logLines.push_back(std::string(Log::levelName(level)) + " " + line);
        };
        // Writes to the same settings the controller reads back through ports.settings.
        ports.setHoverTargetIsTerminal = [this](bool t) { settings.hoverTargetIsTerminal = t; };
        // Built but not started here; a test that needs it running calls start itself.
        controller = std::make_unique<NotchController>(media, std::move(ports));
    }

    NotchController& c() { return *controller; }
    NotchViewModel& model() { return controller->viewModel(); }
    NotchState state() { return controller->viewModel().state(); }

    // Moves the pointer (global, y up) and lets the panel's local monitor see it.
    void moveTo(Point p)
    {
        // Moved before the signal, so a handler asking for the pointer's location gets the new
        // point.
        screens.pointer = p;
        if (panel) panel->localPointerEvent.emit();
    }
    void advance(double seconds) { scheduler.advance(seconds); }
};

// Points on the default 1512 × 982 screen, in global y-up coordinates.
inline constexpr Point onNotch{756, 970};
inline constexpr Point farAway{1300, 282};
// Same x as the notch but 982 − 682 = 300 below the top edge.
inline constexpr Point belowClosedZone{756, 682};

} // namespace corvalune::app::test
