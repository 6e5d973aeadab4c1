// The island header's music/terminal switch: its segments' looks for each pane, where a click lands,
// what choosing a side changes, and what a real click on the widget sends to the island's model.
#include "Corvalune/music/extras/NotchModeSwitch.hpp"
#include "terminal/Fakes.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <chrono>
#include <functional>
#include <vector>

namespace corvalune::app {
namespace {

using HoverTarget = TerminalPreferences::HoverTarget;

// The channels are compared exactly. Alpha counts too, since the dim label differs from plain
// white only there.
bool sameColour(const Rgb& a, const Rgb& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// The switch knows just two sides. Player, lyrics and timer all light the music segment, and only
// the terminal pane lights the other, so exactly one is on in each row.
TEST(NotchModeSwitchLooks, Table)
{
    const Rgb black{0, 0, 0, 1};
    const Rgb dimWhite{1, 1, 1, 0.55};
    struct Row {
        IslandPane pane;
        bool musicOn;
    };
    const Row rows[] = {
        {IslandPane::terminal, false},
        {IslandPane::player, true},
        {IslandPane::lyrics, true},
        {IslandPane::timer, true},
    };
    for (const auto& row : rows) {
        auto s = NotchModeSwitch::segments(row.pane);
        const std::string name(rawValue(row.pane));
        EXPECT_EQ(s[0].symbol, "music.note") << name;
        EXPECT_EQ(s[0].tooltip, "Music") << name;
        EXPECT_EQ(s[0].chooses, IslandPane::player) << name;
        EXPECT_EQ(s[1].symbol, "terminal") << name;
        EXPECT_EQ(s[1].tooltip, "Terminal") << name;
        EXPECT_EQ(s[1].chooses, IslandPane::terminal) << name;
        EXPECT_EQ(s[0].on, row.musicOn) << name;
        EXPECT_EQ(s[1].on, !row.musicOn) << name;
        EXPECT_TRUE(sameColour(s[0].label, row.musicOn ? black : dimWhite)) << name;
        EXPECT_TRUE(sameColour(s[1].label, row.musicOn ? dimWhite : black)) << name;
        // The segments start 26 points apart. With 1.5 points of padding at either end that makes
        // 1.5 + 26 + 26 + 1.5 = 55, the width checked below.
        EXPECT_DOUBLE_EQ(s[0].x, 1.5) << name;
        EXPECT_DOUBLE_EQ(s[1].x, 27.5) << name;
    }
    EXPECT_DOUBLE_EQ(NotchModeSwitch::width(), 55);
    EXPECT_DOUBLE_EQ(NotchModeSwitch::height(), 17);
}

// Clicks count only inside a segment's rounded shape. Each segment spans 26 points, so the centres
// are at 1.5 + 13 = 14.5 and 27.5 + 13 = 40.5, and x = 27.5 already belongs to the second.
TEST(NotchModeSwitchLooks, Hits)
{
    struct Row {
        double x, y;
        // Empty when the point falls on no segment.
        std::optional<std::size_t> segment;
    };
    const Row rows[] = {
        {14.5, 8.5, 0}, // the music segment's centre
        {40.5, 8.5, 1}, // the terminal segment's centre
        {27, 8.5, 0}, // the last column of the first frame
        {27.5, 8.5, 1}, // the first column of the second
        {2, 2, {}}, // the first capsule's rounded corner
        {8.5, 2, 0}, // its flat top edge
        {0.5, 8.5, {}}, // the padding
        {54, 8.5, {}}, // the padding at the end
        {40.5, 16, {}}, // below the segments
    };
    for (const auto& row : rows) EXPECT_EQ(NotchModeSwitch::hit(row.x, row.y), row.segment) << row.x << "," << row.y;
}

// Choice holds two optional changes, first the hover target and then the pane; an empty one means
// leave it alone. They are decided separately: with the timer open and the terminal as target,
// choosing music changes the target but keeps the pane.
TEST(NotchModeSwitchChoice, Table)
{
    using Choice = NotchModeSwitch::Choice;
    struct Row {
        IslandPane current;
        HoverTarget target;
        IslandPane chosen;
        Choice expected;
    };
    const Row rows[] = {
        {IslandPane::terminal, HoverTarget::terminal, IslandPane::player, {HoverTarget::player, IslandPane::player}},
        {IslandPane::terminal, HoverTarget::terminal, IslandPane::terminal, {std::nullopt, std::nullopt}},
        {IslandPane::player, HoverTarget::player, IslandPane::terminal, {HoverTarget::terminal, IslandPane::terminal}},
        {IslandPane::player, HoverTarget::player, IslandPane::player, {std::nullopt, std::nullopt}},
        // Music chosen while the lyrics or the timer show: they stay.
        {IslandPane::lyrics, HoverTarget::player, IslandPane::player, {std::nullopt, std::nullopt}},
        {IslandPane::timer, HoverTarget::terminal, IslandPane::player, {HoverTarget::player, std::nullopt}},
        {IslandPane::lyrics, HoverTarget::player, IslandPane::terminal, {HoverTarget::terminal, IslandPane::terminal}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(NotchModeSwitch::choice(row.current, row.target, row.chosen), row.expected)
            << rawValue(row.current) << " -> " << rawValue(row.chosen);
    }
}

class NotchModeSwitchGui : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // GTK cannot make windows without a display, so the failure is reported here, before the
        // tests build any.
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
        // No Gtk::Main object is created here, so gtkmm's type wrappers have to be registered by
        // hand before its widgets are used.
        Gtk::Main::init_gtkmm_internals();
    }

    void click(Gtk::Widget& widget, double x, double y)
    {
        for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) send(widget, type, x, y);
    }

    // Builds a left-button event and hands it straight to the widget, so its handlers have run by
    // the time this returns. The widget must be realized, as the event needs its GDK window.
    void send(Gtk::Widget& widget, GdkEventType type, double x, double y)
    {
        GdkEvent* event = gdk_event_new(type);
        // Freeing the event also releases its window, so the event must be given a reference of
        // its own.
        event->button.window = GDK_WINDOW(g_object_ref(widget.get_window()->gobj()));
        event->button.button = 1;
        event->button.x = x;
        event->button.y = y;
        event->button.time = GDK_CURRENT_TIME;
        // Real button events name the pointer that caused them; the seat's pointer fills that in.
        gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_widget_event(widget.gobj(), event);
        gdk_event_free(event);
    }

    // Puts the switch on screen; true once it is there.
    bool showIn(Gtk::Window& window, Gtk::Widget& widget)
    {
        window.add(widget);
        window.show_all();
        spinUntil([&] { return widget.get_realized() && widget.get_mapped(); });
        return widget.get_realized();
    }

    void spinUntil(const std::function<bool()>& done)
    {
        // After ten seconds the wait ends quietly, so callers check the condition again
        // themselves.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < end) {
            // Does not block, so the condition and the deadline are tested again about every
            // millisecond, while timers and redraws still get their turn.
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(1000);
        }
    }

    // Members are built in this order: the settings file needs the directory, and the preferences
    // need both the defaults and the center. Each test gets a new fixture, so no setting carries
    // over.
    test::TempDir dir;
    UserDefaults defaults{dir.path() / "settings.json"};
    NotificationCenter center;
    TerminalPreferences preferences{defaults, center};
    IslandPane pane = IslandPane::terminal;
    std::vector<IslandPane> sent;
};

TEST_F(NotchModeSwitchGui, ClicksSendThePaneAndThePillSlides)
{
    NotchModeSwitch::Model model;
    model.pane = [this] { return pane; };
    // Recording the pane and also storing it lets the next click see the result of the last one.
    model.setPane = [this](IslandPane p) {
        sent.push_back(p);
        pane = p;
    };
    Gtk::Window window;
    NotchModeSwitch modeSwitch(model, Rgb{1, 0.2, 0.4, 1}, preferences);
    ASSERT_TRUE(showIn(window, modeSwitch));
    EXPECT_DOUBLE_EQ(modeSwitch.pillX(), 27.5) << "on the terminal segment";

    click(modeSwitch, 40.5, 8.5); // the terminal segment while the terminal shows
    EXPECT_TRUE(sent.empty());

    click(modeSwitch, 14.5, 8.5); // music
    EXPECT_EQ(sent, std::vector<IslandPane>{IslandPane::player});
    // Hovering stays on the terminal whatever is chosen.
    EXPECT_EQ(preferences.hoverTarget.get(), HoverTarget::terminal);
    // The pill moves over several frames, so the loop has to run until it arrives at exactly 1.5.
    spinUntil([&] { return modeSwitch.pillX() == 1.5; });
    EXPECT_DOUBLE_EQ(modeSwitch.pillX(), 1.5) << "the pill slid to the music segment";

    // Set directly and not through setPane, so the list of sent panes does not grow.
    pane = IslandPane::lyrics;
    click(modeSwitch, 14.5, 8.5); // music again while the lyrics show: nothing changes
    EXPECT_EQ(sent.size(), 1u);
    // This point is inside the widget but cut off by the first segment's rounded corner.
    click(modeSwitch, 2, 2); // outside the capsules
    EXPECT_EQ(sent.size(), 1u);

    click(modeSwitch, 40.5, 8.5);
    EXPECT_EQ(sent, (std::vector<IslandPane>{IslandPane::player, IslandPane::terminal}));
    spinUntil([&] { return modeSwitch.pillX() == 27.5; });
    EXPECT_DOUBLE_EQ(modeSwitch.pillX(), 27.5);
}

TEST_F(NotchModeSwitchGui, APressedSegmentShrinksAndDimsOnThePressSpring)
{
    NotchModeSwitch::Model model;
    model.pane = [this] { return pane; };
    model.setPane = [this](IslandPane p) { pane = p; };
    Gtk::Window window;
    NotchModeSwitch modeSwitch(model, Rgb{1, 0.2, 0.4, 1}, preferences);
    ASSERT_TRUE(showIn(window, modeSwitch));

    // A press without a release keeps the segment held, so its pressed look can settle and be
    // measured.
    send(modeSwitch, GDK_BUTTON_PRESS, 14.5, 8.5);
    EXPECT_TRUE(modeSwitch.pressLook(0).isPressed());
    EXPECT_FALSE(modeSwitch.pressLook(1).isPressed());
    // The spring counts as settled when it is close enough to its target, hence the small
    // tolerance in the checks that follow.
    spinUntil([&] { return modeSwitch.pressLook(0).isSettled(); });
    EXPECT_NEAR(modeSwitch.pressLook(0).scale(), 0.86, 1e-3);
    EXPECT_NEAR(modeSwitch.pressLook(0).opacity(), 0.65, 1e-3);
    // The other segment was never pressed, so its scale is exactly 1.
    EXPECT_DOUBLE_EQ(modeSwitch.pressLook(1).scale(), 1);

    // The pressed state ends at once, but the look still has to spring back before it is measured.
    send(modeSwitch, GDK_BUTTON_RELEASE, 14.5, 8.5);
    EXPECT_FALSE(modeSwitch.pressLook(0).isPressed());
    spinUntil([&] { return modeSwitch.pressLook(0).isSettled(); });
    EXPECT_NEAR(modeSwitch.pressLook(0).scale(), 1, 1e-3);
    EXPECT_NEAR(modeSwitch.pressLook(0).opacity(), 1, 1e-3);
}

} // namespace
} // namespace corvalune::app
