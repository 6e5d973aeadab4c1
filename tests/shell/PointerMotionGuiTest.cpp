// The platform's pointer-motion source against a real X server (Xvfb, XTest moving the pointer): motion is
// reported wherever the pointer goes and nothing once stopped; under Xwayland (a Wayland display beside
// the X one) it declines, and the island polls.
#include "Corvalune/shell/PointerMotion.hpp"
#include "support/MainLoop.hpp"

#include <gtest/gtest.h>
#include <gtkmm/main.h>

// Xlib's macros clash with other headers; they come last.
#include <gdk/gdkx.h>

#include <X11/extensions/XTest.h>

namespace corvalune::app {
namespace {

using test::spinUntil;

class PointerMotionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_unsetenv("WAYLAND_DISPLAY");
        static Gtk::Main* main = new Gtk::Main;
        (void)main;
    }

    // Moves the pointer as a device would (XTest), to a place it is not at yet.
    void movePointer()
    {
        Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        place_ = (place_ + 37) % 500;
        XTestFakeMotionEvent(x, -1, 100 + place_, 200 + place_, CurrentTime);
        XFlush(x);
    }

    // Turns the main loop until the server has answered a round trip and every event it sent is handled.
    static void drain()
    {
        XSync(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), False);
        while (Glib::MainContext::get_default()->iteration(false)) {}
    }

    int place_ = 0;
};

TEST_F(PointerMotionTest, OnX11MotionAnywhereIsReportedAndNothingOnceStopped)
{
    auto source = PointerMotion::platform();
    int moves = 0;
    ASSERT_TRUE(source->start([&] { ++moves; })) << "Xvfb has XInput 2";
    movePointer();
    ASSERT_TRUE(spinUntil([&] { return moves > 0; })) << "the server's raw motion reached the source";
    drain();
    const int seen = moves;
    EXPECT_LE(seen, 2) << "one move, one report (one per device at most)";
    drain();
    EXPECT_EQ(moves, seen) << "a resting pointer reports nothing";
    source->stop();
    movePointer();
    drain();
    EXPECT_EQ(moves, seen) << "stopped, it reports nothing";
    // Started again, it reports again.
    ASSERT_TRUE(source->start([&] { ++moves; }));
    movePointer();
    EXPECT_TRUE(spinUntil([&] { return moves > seen; }));
    source->stop();
}

TEST_F(PointerMotionTest, UnderXwaylandItDeclinesSoThePointerIsPolled)
{
    g_setenv("WAYLAND_DISPLAY", "wayland-0", true);
    auto source = PointerMotion::platform();
    int moves = 0;
    EXPECT_FALSE(source->start([&] { ++moves; }));
    g_unsetenv("WAYLAND_DISPLAY");
    movePointer();
    drain();
    EXPECT_EQ(moves, 0);
}

} // namespace
} // namespace corvalune::app
