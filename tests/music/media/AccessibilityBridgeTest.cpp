// Finding, reading and pressing another application's controls over a scripted element tree.

#include "Corvalune/music/media/AccessibilityPlayerBridge.hpp"

#include "FakeAX.hpp"
#include "LogCapture.hpp"
#include "ManualScheduler.hpp"

#include <gtest/gtest.h>

namespace corvalune::app {
namespace {

using Control = AccessibilityPlayerBridge::Control;

// Drives the accessibility bridge over a fake element tree instead of a real application. A
// request to press, seek or read the timeline walks the tree under a process id, picks controls by
// role, label and range, and keeps them as an entry for later requests. The tests watch the
// result, the fake's record of presses and writes, the logged node count and walks(), which shows
// whether an entry was reused or searched for again. Time moves only through the manual clock, and
// Trust is a switch that lets a test withdraw the permission midway.
class Trust final : public AccessibilityTrust {
public:
    bool trusted = true;
    bool isTrusted() const override { return trusted; }
};

// The members are built in the order written, so the tree, trust and clock must stay above the
// bridge that takes them. Tests that need an untouched cache replace ax and build their own
// bridge; the member bridge keeps using the tree it was given.
class AXBridge : public ::testing::Test {
protected:
    std::shared_ptr<test::FakeAX> ax = std::make_shared<test::FakeAX>();
    std::shared_ptr<Trust> trust = std::make_shared<Trust>();
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    AccessibilityPlayerBridge bridge{ax, trust, clock};
    AXElement app = ax->app(42);
    test::LogCapture log;
};

TEST_F(AXBridge, ButtonLabels)
{
    struct Case {
        std::vector<std::string> labels; // buttons in walking order
        int pressedIndex; // which one play/pause presses, -1: none
        int nextIndex;
    };
    // The rows fix the matching rules: letter case is ignored, and a label has to match as whole
    // words, so "Nexted" is not next and "Playback speed" is not play. "play/pause" counts
    // anywhere in the label.
    const Case cases[] = {
        {{"PLAY", "Next"}, 0, 1},
        {{"Play next track", "Next"}, 0, 1}, // begins with "play ", so not tried as next
        {{"Nexted", "Pause"}, 1, -1},
        {{"Playback speed"}, -1, -1},
        {{"Play/Pause toggle"}, 0, -1},
        {{"toggle play/pause"}, 0, -1},
        {{"Go Back", "prev", "Previous song"}, -1, -1},
    };
    for (const auto& c : cases) {
        // A new tree and bridge for each row, so that controls remembered from the row before
        // cannot answer.
        ax = std::make_shared<test::FakeAX>();
        AccessibilityPlayerBridge fresh(ax, trust, clock);
        auto root = ax->app(7);
        std::vector<AXElement> buttons;
        // Handles are kept in the order they are added, so the row's indexes can be compared with
        // the element pressed.
        for (const auto& label : c.labels) buttons.push_back(ax->add(root, "AXButton", label));
        const bool pressed = fresh.press(Control::playPause, 7);
        EXPECT_EQ(pressed, c.pressedIndex >= 0) << c.labels[0];
        if (c.pressedIndex >= 0) {
            EXPECT_EQ(ax->pressed.back(), buttons[c.pressedIndex]) << c.labels[0];
        }
        // Cleared so that the last entry below can only come from the press of next.
        ax->pressed.clear();
        EXPECT_EQ(fresh.press(Control::next, 7), c.nextIndex >= 0) << c.labels[0];
        if (c.nextIndex >= 0) {
            EXPECT_EQ(ax->pressed.back(), buttons[c.nextIndex]) << c.labels[0];
        }
    }
    // Previous: "go back" first in walking order wins; a label in AXDescription counts when there is no title.
    AccessibilityPlayerBridge fresh(ax, trust, clock);
    // A different process id, so the buttons left under 7 play no part.
    auto root = ax->app(8);
    // A checkbox with no title: its role is accepted like a button's, and only the description
    // added below names it.
    auto back = ax->add(root, "AXCheckBox");
    ax->nodes[back].attributes["AXDescription"] = std::string("Go back 10 s");
    ax->add(root, "AXButton", "Previous");
    EXPECT_TRUE(fresh.press(Control::previous, 8));
    EXPECT_EQ(ax->pressed.back(), back);
}

TEST_F(AXBridge, SliderChoice)
{
    struct Case {
        const char* label;
        std::optional<double> maximum;
        bool isProgress;
    };
    // A label decides first: "Volume" is refused despite its large maximum, "Seek" is taken with a
    // maximum of only 5, and "Brightness time" is refused although 200 would do. Without a label
    // the maximum decides: 10 is too small, 240 and 43199 pass, and 43200 is already too large. No
    // maximum means no match.
    const Case cases[] = {
        {"Volume", 5000, false},
        {"", 240, true},
        {"", 10, false},
        {"", 43200, false},
        {"", 43199, true},
        {"Seek", 5, true},
        {"Brightness time", 200, false},
        {"", std::nullopt, false},
    };
    for (const auto& c : cases) {
        ax = std::make_shared<test::FakeAX>();
        AccessibilityPlayerBridge fresh(ax, trust, clock);
        auto root = ax->app(7);
        auto slider = ax->add(root, "AXSlider", c.label, c.maximum);
        // Seeking succeeds only if this slider was chosen as the progress control, so the result
        // of seek shows the choice.
        ax->nodes[slider].attributes["AXValue"] = 3.0;
        EXPECT_EQ(fresh.seek(1, 7), c.isProgress) << c.label << " " << c.maximum.value_or(-1);
    }
}

TEST_F(AXBridge, TimelineTolerance)
{
    auto slider = ax->add(app, "AXSlider", "", 240);
    struct Case {
        double value, maximum;
        bool timeline;
    };
    // The value may pass the maximum by 1 but not by 2, and is then reported unclamped, as 241 of
    // 240. A negative value or a maximum of 1 gives no timeline.
    const Case cases[] = {{120, 240, true}, {241, 240, true}, {242, 240, false}, {0.5, 1, false}, {-1, 240, false}};
    for (const auto& c : cases) {
        ax->nodes[slider].attributes["AXValue"] = c.value;
        ax->nodes[slider].attributes["AXMaxValue"] = c.maximum;
        auto timeline = bridge.timeline(42);
        EXPECT_EQ(timeline.has_value(), c.timeline) << c.value << "/" << c.maximum;
        if (timeline) {
            EXPECT_EQ(timeline->elapsed, c.value);
            EXPECT_EQ(timeline->duration, c.maximum);
        }
    }
    // Rows with unusable numbers returned nothing, yet did not cost a new walk.
    EXPECT_EQ(bridge.walks(), 1) << "a usable entry is reused";
    ax->nodes[slider].attributes["AXValue"] = std::string("61.5");
    ax->nodes[slider].attributes["AXMaxValue"] = 240.0;
    EXPECT_EQ(bridge.timeline(42)->elapsed, 61.5) << "a number written as text";
    // Unlike a number out of range, a value that cannot be read drops the entry, so the next
    // request walks again and finds the slider.
    ax->nodes[slider].attributes.erase("AXValue");
    EXPECT_FALSE(bridge.timeline(42));
    ax->nodes[slider].attributes["AXValue"] = 5.0;
    EXPECT_TRUE(bridge.timeline(42));
    EXPECT_EQ(bridge.walks(), 2) << "a missing value drops the entry";
}

TEST_F(AXBridge, UnusableEntriesAreRetriedAfterFifteenSeconds)
{
    ax->add(app, "AXButton", "Next");
    // The walk finds next but not play/pause, and that incomplete result is remembered as well.
    EXPECT_FALSE(bridge.press(Control::playPause, 42));
    clock->advance(14.9);
    // 14.9 s after the walk the missing slider is reported from memory; without this wait each
    // request would walk a whole tree in vain.
    EXPECT_FALSE(bridge.timeline(42));
    EXPECT_EQ(bridge.walks(), 1);
    clock->advance(0.2);
    // Now 15.1 s have passed, so the same request walks again.
    EXPECT_FALSE(bridge.press(Control::playPause, 42));
    EXPECT_EQ(bridge.walks(), 2);
    ASSERT_FALSE(log.lines().empty());
    // Two nodes are the application element and its one button.
    EXPECT_EQ(
        log.lines().back(),
        "[DEBUG] AX discovery for pid 42: visited 2 nodes \u2014 playPause=false next=true prev=false slider=false");
}

TEST_F(AXBridge, WalkLimits)
{
    // A chain of groups: a control at depth 14 is found, one at depth 15 is not.
    for (int controlDepth : {14, 15}) {
        ax = std::make_shared<test::FakeAX>();
        AccessibilityPlayerBridge fresh(ax, trust, clock);
        AXElement parent = ax->app(7);
        // The application is depth 0. For 14 the loop adds 13 groups, which puts the button at
        // depth 14.
        for (int depth = 1; depth < controlDepth; ++depth) parent = ax->add(parent, "AXGroup");
        ax->add(parent, "AXButton", "Play");
        EXPECT_EQ(fresh.press(Control::playPause, 7), controlDepth == 14) << controlDepth;
    }
    // 3000 plain elements before the button: the walk stops at 2500.
    {
        ax = std::make_shared<test::FakeAX>();
        AccessibilityPlayerBridge fresh(ax, trust, clock);
        auto root = ax->app(7);
        for (int i = 0; i < 3000; ++i) ax->add(root, "AXStaticText");
        ax->add(root, "AXButton", "Play");
        EXPECT_FALSE(fresh.press(Control::playPause, 7));
        // The application counts too, so the walk ends after 2499 of the texts and never reaches
        // the button.
        EXPECT_NE(log.lines().back().find("visited 2500 nodes"), std::string::npos) << log.lines().back();
    }
    // All four found: the walk stops.
    {
        ax = std::make_shared<test::FakeAX>();
        AccessibilityPlayerBridge fresh(ax, trust, clock);
        auto root = ax->app(7);
        ax->add(root, "AXButton", "Play");
        ax->add(root, "AXButton", "Next");
        ax->add(root, "AXButton", "Previous");
        ax->add(root, "AXSlider", "Seek");
        for (int i = 0; i < 10; ++i) ax->add(root, "AXStaticText");
        fresh.press(Control::playPause, 7);
        // The application and its four controls make 5; the ten texts behind them are not visited.
        EXPECT_NE(log.lines().back().find("visited 5 nodes"), std::string::npos) << log.lines().back();
    }
}

TEST_F(AXBridge, FailuresDropTheEntryAndUntrustedDoesNothing)
{
    auto play = ax->add(app, "AXButton", "Play");
    auto slider = ax->add(app, "AXSlider", "Seek", 100);
    // The first walk finds the button, but the failed press drops the entry, so the retry makes
    // walk 2. The failed seek below does the same and leads to walk 3.
    ax->nodes[play].pressFails = true;
    EXPECT_FALSE(bridge.press(Control::playPause, 42));
    ax->nodes[play].pressFails = false;
    EXPECT_TRUE(bridge.press(Control::playPause, 42));
    EXPECT_EQ(bridge.walks(), 2);
    ax->nodes[slider].setFails = true;
    EXPECT_FALSE(bridge.seek(30, 42));
    ax->nodes[slider].setFails = false;
    EXPECT_TRUE(bridge.seek(30, 42));
    EXPECT_EQ(bridge.walks(), 3);
    EXPECT_EQ(ax->written.back(), (std::pair<AXElement, double>{slider, 30}));

    // Without trust each request returns false before any walk, and the entry from walk 3 stays
    // for when trust returns.
    trust->trusted = false;
    EXPECT_FALSE(bridge.timeline(42));
    EXPECT_FALSE(bridge.press(Control::playPause, 42));
    EXPECT_FALSE(bridge.seek(1, 42));
    EXPECT_EQ(bridge.walks(), 3);
    trust->trusted = true;
    EXPECT_TRUE(bridge.press(Control::playPause, 42));
    EXPECT_EQ(bridge.walks(), 3) << "the cache was left alone";
}

} // namespace
} // namespace corvalune::app
