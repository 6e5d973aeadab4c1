// The island's view over a controller wired to fakes, its frames stepped by the test: how the closed
// island's content comes and goes.

#include "IslandFakes.hpp"

#include "Corvalune/shell/NotchHostingView.hpp"
#include "Corvalune/shell/NotchPanel.hpp"
#include "Corvalune/shell/NotchRootView.hpp"
#include "support/MainLoop.hpp"

#include <gtest/gtest.h>

#include <gtkmm/label.h>
#include <gtkmm/main.h>

#include <cmath>

namespace corvalune::app::test {
namespace {

struct GtkSetup : ::testing::Environment {
    void SetUp() override
    {
        static Gtk::Main* main = new Gtk::Main;
        (void)main;
    }
};
auto* const gtkSetup = ::testing::AddGlobalTestEnvironment(new GtkSetup);

// The view is never put on screen, so only the test's frames move it.
TEST(IslandView, TheClosedActivityFadesInAndOutEasedOverASixthOfASecond)
{
    IslandHarness h;
    h.c().start();
    NotchHostingView view(h.model(), h.terminal.link());
    auto* activity = Gtk::manage(new Gtk::Label("activity"));
    view.setClosedPart(NotchRootView::ClosedContent::terminalActivity, std::make_shared<IslandWidgetPart>(activity));
    struct Frame {
        double after;
        double opacity;
        bool visible;
    };
    auto play = [&](const std::vector<Frame>& frames) {
        for (const Frame& f : frames) {
            SCOPED_TRACE(f.after);
            view.advance(f.after);
            EXPECT_NEAR(activity->get_opacity(), f.opacity, 0.01);
            EXPECT_EQ(activity->get_visible(), f.visible);
        }
    };
    // Appearing: from nothing, eased out (three quarters at half time).
    EXPECT_TRUE(activity->get_visible());
    EXPECT_NEAR(activity->get_opacity(), 0, 0.01);
    play({{0.08, 0.75, true}, {0.08, 1, true}, {0.5, 1, true}});

    // Turned off: it fades where it stands, then goes.
    h.settings.showClosedActivity = false;
    h.c().rebuildPanel();
    EXPECT_TRUE(activity->get_visible());
    play({{0.08, 0.25, true}, {0.08, 0, false}});

    // Back on half-way through a fade out: it turns round from where it is.
    h.settings.showClosedActivity = true;
    h.c().rebuildPanel();
    play({{0.16, 1, true}});
    h.settings.showClosedActivity = false;
    h.c().rebuildPanel();
    view.advance(0.08);
    h.settings.showClosedActivity = true;
    h.c().rebuildPanel();
    EXPECT_NEAR(activity->get_opacity(), 0.25, 0.01);
    play({{0.16, 1, true}});
    bool moving = true;
    for (int i = 0; i < 200 && moving; ++i) moving = view.advance(0.05);
    EXPECT_FALSE(moving) << "comes to rest";
}

// A closed content the island draws, standing still.
struct DrawnPart : IslandPart {};

TEST(IslandView, DrawnClosedContentsFadeEasedTheRowOverASixthAndABannerOverAFifthOfASecond)
{
    using C = NotchRootView::ClosedContent;
    IslandHarness h;
    h.settings.hoverTargetIsTerminal = false;
    h.c().start();
    NotchHostingView view(h.model(), h.terminal.link());
    auto part = std::make_shared<DrawnPart>();
    view.setClosedPart(C::mediaActivity, part);
    view.setClosedPart(C::peek, part);
    struct Frame {
        double after;
        double row;
        double banner;
    };
    auto play = [&](const std::vector<Frame>& frames) {
        for (const Frame& f : frames) {
            SCOPED_TRACE(f.after);
            view.advance(f.after);
            EXPECT_NEAR(view.drawnClosedOpacity(C::mediaActivity), f.row, 0.01);
            EXPECT_NEAR(view.drawnClosedOpacity(C::peek), f.banner, 0.01);
        }
    };
    // Something plays: the row comes in, eased out (three quarters at half time).
    IslandMediaSnapshot playing;
    playing.hasSource = true;
    playing.title = "Song";
    playing.isPlaying = true;
    h.media.publish(playing);
    h.model().setPeek(std::nullopt); // the new track's banner, not wanted here
    EXPECT_NEAR(view.drawnClosedOpacity(C::mediaActivity), 0, 0.01);
    play({{0.08, 0.75, 0}, {0.08, 1, 0}});

    // A banner comes in over 0.2 s while the row goes over 0.16 s, and the other way round when it ends.
    h.model().setPeek(NotchPeek::song("Song", "Band"));
    play({{0.1, 0.14, 0.75}, {0.1, 0, 1}});
    h.model().setPeek(std::nullopt);
    play({{0.1, 0.86, 0.25}, {0.1, 1, 0}});

    // Nothing playing: the row goes, and everything comes to rest.
    h.media.publish({});
    play({{0.08, 0.25, 0}, {0.08, 0, 0}});
    bool moving = true;
    for (int i = 0; i < 200 && moving; ++i) moving = view.advance(0.05);
    EXPECT_FALSE(moving) << "comes to rest";
}

// A drawn part that keeps the time it has been moved on by.
struct RecordingPart : IslandPart {
    double moved = 0;
    bool animates(const Frame&) const override { return true; }
    bool isMoving() const override { return true; }
    void step(double dt) override { moved += dt; }
};

// The island's own springs follow every frame; what the parts show moves at most 30 times a second, stands
// still while the display is away and afterwards is where the time it was away has taken it.
TEST(IslandView, PartsMoveAtMostThirtyTimesASecondAndCatchUpWithTheTimeTheDisplayWasAway)
{
    IslandHarness h;
    h.c().start();
    NotchHostingView view(h.model(), h.terminal.link());
    double now = 100;
    view.setClock([&now] { return now; });
    auto part = std::make_shared<RecordingPart>();
    view.setClosedPart(NotchRootView::ClosedContent::terminalActivity, part);
    struct Frame {
        double after;
        double moved;
    };
    const Frame frames[] = {{0.02, 0}, {0.02, 0.04}, {0.03, 0.04}, {0.01, 0.08}, {0.005, 0.08}};
    for (const Frame& f : frames) {
        view.advance(f.after);
        EXPECT_NEAR(part->moved, f.moved, 1e-9) << "after " << f.after;
    }

    view.setDisplayActive(false);
    now += 5;
    view.advance(0.05);
    EXPECT_NEAR(part->moved, 0.08, 1e-9) << "still while the display is away";
    view.setDisplayActive(true);
    view.advance(0.02);
    EXPECT_NEAR(part->moved, 0.08 + 0.005 + 5 + 0.02, 1e-9) << "at the present, not where it stopped";
}

// The open terminal's size changed in the settings while the island is open or closed: the panel, the
// island's view and the pane's widget in it take the new size and stay centred on the notch, growing as
// well as shrinking.
TEST(IslandPanel, ThePaneFollowsALiveSizeChange)
{
    NotchPanel* panel = nullptr;
    IslandHarness h([&panel](const NotchLayout& layout, NotchViewModel& model) {
        auto made = std::make_unique<NotchPanel>(layout, model, IslandTerminalLink{});
        panel = made.get();
        return std::unique_ptr<NotchPanelPort>(std::move(made));
    });
    h.c().start();
    ASSERT_NE(panel, nullptr);
    auto* body = Gtk::manage(new Gtk::Label("terminal"));
    panel->hostingView().setPaneParts(IslandPane::terminal, nullptr, std::make_shared<IslandWidgetPart>(body));
    // The island comes to rest, then the window has the size of the part it shows and GTK has nothing
    // left to do (the layout of the widgets in it included).
    auto settle = [&] {
        for (int i = 0; i < 400 && panel->hostingView().advance(0.05); ++i) {
        }
        EXPECT_TRUE(corvalune::test::spinUntil([&] {
            return panel->get_mapped() && panel->get_allocated_width() == std::lround(panel->shownRect().width) &&
                   panel->get_allocated_height() == std::lround(panel->shownRect().height) &&
                   !Gtk::Main::events_pending();
        }));
    };
    auto expectPane = [&](double width, double height) {
        const NotchLayout& layout = *h.model().layout();
        ASSERT_TRUE(layout.terminalRect);
        const Rect expected = NotchRootView::paneRect(
            Rect{layout.terminalRect->x, layout.windowFrame.height - layout.terminalRect->maxY(),
                 layout.terminalRect->width, layout.terminalRect->height});
        ASSERT_EQ(layout.terminalRect->width, width);
        ASSERT_EQ(layout.terminalRect->height, height);
        // The pane's widget, in the panel's window (which shows the part of the frame around the island).
        int x = 0, y = 0;
        body->translate_coordinates(*panel, 0, 0, x, y);
        EXPECT_EQ(body->get_allocated_width(), int(std::lround(expected.width)));
        EXPECT_EQ(body->get_allocated_height(), int(std::lround(expected.height)));
        EXPECT_EQ(x + panel->shownRect().x, std::lround(expected.x));
        EXPECT_EQ(y + panel->shownRect().y, std::lround(expected.y));
        EXPECT_GE(panel->get_allocated_width(), x + body->get_allocated_width());
        EXPECT_GE(panel->get_allocated_height(), y + body->get_allocated_height());
    };

    h.c().open(true);
    settle();
    expectPane(760, 440);
    struct Change {
        const char* name;
        double width, height;
        bool open;
    };
    const Change changes[] = {
        {"wider and taller while open", 1000, 600, true},
        {"narrower while open", 700, 600, true},
        {"wider while closed", 1390, 600, false},
        {"back to the default while closed", 760, 440, false},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        if (!change.open) {
            h.c().close();
            settle();
        }
        h.settings.terminalSize = {change.width, change.height};
        h.c().rebuildPanel();
        if (!change.open) h.c().open(true);
        settle();
        expectPane(change.width, change.height);
    }
}

} // namespace
} // namespace corvalune::app::test
