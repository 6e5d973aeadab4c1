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

#include <algorithm>
#include <cmath>
#include <vector>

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

// How wide the island is drawn now: its outline's horizontal extent.
double drawnWidth(const NotchHostingView& view)
{
    double low = 1e9, high = -1e9;
    for (const NotchPathElement& e : view.currentOutline()) {
        if (e.kind == NotchPathElement::Kind::close) continue;
        low = std::min(low, e.to.x);
        high = std::max(high, e.to.x);
    }
    return high - low;
}

// Opening moves the island on a spring of 0.42 s response and 0.78 damping, closing on one of 0.36 s and
// 0.82; the open content fades in and out eased out over 0.16 s (three quarters of the way at half time).
TEST(IslandView, ClosingHasItsOwnSpringAndTheOpenContentFadesEasedOverASixthOfASecond)
{
    IslandHarness h;
    h.c().start();
    NotchHostingView view(h.model(), h.terminal.link());
    auto* body = Gtk::manage(new Gtk::Label("terminal"));
    view.setPaneParts(IslandPane::terminal, nullptr, std::make_shared<IslandWidgetPart>(body));
    auto rest = [&] {
        for (int i = 0; i < 400 && view.advance(1.0 / 60); ++i) {}
    };
    rest();
    const double closedWidth = drawnWidth(view);
    const double frame = 1.0 / 60;
    const int frames = 15;
    // The drawn widths over the first frames of a change.
    auto record = [&] {
        std::vector<double> widths;
        for (int i = 0; i < frames; ++i) {
            view.advance(frame);
            widths.push_back(drawnWidth(view));
        }
        return widths;
    };
    // The same from a spring of one kind.
    auto springFrames = [&](double from, double to, Spring spring) {
        std::vector<double> widths;
        spring.reset(from);
        spring.setTarget(to);
        for (int i = 0; i < frames; ++i) {
            spring.step(frame);
            widths.push_back(spring.value());
        }
        return widths;
    };
    auto expectFollows = [](const std::vector<double>& drawn, const std::vector<double>& wanted,
                            const std::vector<double>& other) {
        double apart = 0;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_NEAR(drawn[i], wanted[i], 1e-6) << "frame " << i;
            apart = std::max(apart, std::abs(wanted[i] - other[i]));
        }
        EXPECT_GT(apart, 1) << "the two springs part visibly";
    };

    // Opening (the open width is where it comes to rest); the content fades in.
    h.c().open(true);
    EXPECT_NEAR(body->get_opacity(), 0, 1e-9);
    const std::vector<double> opening = record();
    rest();
    const double openWidth = drawnWidth(view);
    ASSERT_GT(openWidth, closedWidth + 100);
    expectFollows(opening, springFrames(closedWidth, openWidth, Spring(0.42, 0.78)),
                  springFrames(closedWidth, openWidth, Spring(0.36, 0.82)));
    EXPECT_NEAR(body->get_opacity(), 1, 1e-9);

    // Closing; the content fades out.
    h.c().close();
    const std::vector<double> closing = record();
    rest();
    ASSERT_NEAR(drawnWidth(view), closedWidth, 1e-6);
    expectFollows(closing, springFrames(openWidth, closedWidth, Spring(0.36, 0.82)),
                  springFrames(openWidth, closedWidth, Spring(0.42, 0.78)));

    // The fades, frame by frame.
    struct Fade {
        bool open;
        std::vector<std::pair<double, double>> steps; // seconds on, opacity
    };
    const Fade fades[] = {{true, {{0.08, 0.75}, {0.08, 1}}}, {false, {{0.08, 0.25}, {0.08, 0}}}};
    for (const Fade& fade : fades) {
        SCOPED_TRACE(fade.open ? "fading in" : "fading out");
        if (fade.open) {
            h.c().open(true);
        } else {
            h.c().close();
        }
        for (const auto& [after, opacity] : fade.steps) {
            view.advance(after);
            EXPECT_NEAR(body->get_opacity(), opacity, 0.01) << after;
        }
        rest();
    }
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
        for (int i = 0; i < 400 && panel->hostingView().advance(0.05); ++i) {}
        EXPECT_TRUE(corvalune::test::spinUntil([&] {
            return panel->get_mapped() && panel->get_allocated_width() == std::lround(panel->shownRect().width) &&
                   panel->get_allocated_height() == std::lround(panel->shownRect().height) &&
                   !Gtk::Main::events_pending();
        }));
    };
    auto expectPane = [&](double width, double height) {
        const NotchLayout& layout = *h.model().layout();
        ASSERT_TRUE(layout.terminalRect);
        const Rect expected = NotchRootView::paneRect(Rect{layout.terminalRect->x,
                                                           layout.windowFrame.height - layout.terminalRect->maxY(),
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
