// Display activity from its real sources: a ScreenSaver service on the private session bus (a lock), the
// X screen-saver extension of the Xvfb server, and the panel's visibility. Each transition is counted,
// because observers must see exactly one change per real transition.
#include "Corvalune/shell/DisplayActivity.hpp"
#include "support/MainLoop.hpp"

#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <X11/extensions/scrnsaver.h>
#include <gdk/gdkx.h>

#include <chrono>

namespace corvalune::app {
namespace {

using test::spinUntil;

// Runs the main loop for at least 100 ms, 50 rounds with a 2 ms pause, without blocking when there
// are no events. It serves the checks that nothing happens, where spinUntil has no condition to
// wait for.
void spinBriefly()
{
    for (int i = 0; i < 50; ++i) {
        Glib::MainContext::get_default()->iteration(false);
        g_usleep(2000);
    }
}

class DisplayActivityTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // GTK is initialised once for the process. The object is deliberately left alive, so no
        // destructor runs while windows or signal handlers may still exist.
        static Gtk::Main* main = new Gtk::Main;
        (void)main;
    }

    // The order matters: the activity subscribes first, a round trip confirms it, and then the
    // fake screen saver takes its name. A signal sent earlier could be missed.
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "GUI tests run under tests/support/gui-run";
        session = Gio::DBus::Connection::get_sync(Gio::DBus::BUS_TYPE_SESSION);
        activity = std::make_unique<DisplayActivity>(session, Glib::RefPtr<Gio::DBus::Connection>(), true);
        // Connected after construction, so the list holds changes and not the starting value. A
        // lock followed by an unlock therefore reads {false, true}.
        activity->isVisible.changed().connect([this](bool value) { transitions.push_back(value); });
        // A round trip: the bus has taken the subscriptions before anyone emits.
        session->call_sync("/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", {}, {}, "org.freedesktop.DBus");

        // The fake screen saver: another connection owning org.freedesktop.ScreenSaver.
        saver = Gio::DBus::Connection::create_for_address_sync(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                                               Gio::DBus::CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                   Gio::DBus::CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        // The name has to be owned before the first signal goes out, because a lock signal from a
        // connection that does not own it is ignored.
        saver->call_sync("/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                         Glib::VariantContainerBase::create_tuple(
                             {Glib::Variant<Glib::ustring>::create("org.freedesktop.ScreenSaver"),
                              Glib::Variant<guint32>::create(0)}),
                         {}, "org.freedesktop.DBus");
    }

    // The X server outlives the test, so a screen saver left on would make the next test start
    // with sleeping screens.
    void TearDown() override
    {
        setSaverActive(false);
        forceXScreenSaver(false);
    }

    void setSaverActive(bool active)
    {
        // TearDown also runs when SetUp stopped at a failed assertion, and then there is no
        // connection to emit on.
        if (!saver) return;
        saver->emit_signal("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", "",
                           Glib::VariantContainerBase::create_tuple(Glib::Variant<bool>::create(active)));
        // Emitting only queues the signal. The flush returns once it has been written to the bus,
        // so the caller can start waiting for its effect.
        saver->flush_sync();
    }

    static void forceXScreenSaver(bool on)
    {
        Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        // Forces the server's own screen saver on or off, without waiting for an idle timeout.
        XForceScreenSaver(display, on ? ScreenSaverActive : ScreenSaverReset);
        // Xlib buffers requests; the sync sends this one and waits until the server has handled
        // it.
        XSync(display, False);
    }

    // Two separate connections: the activity listens on session, and signals from saver reach it
    // through the bus as they would from another process.
    Glib::RefPtr<Gio::DBus::Connection> session, saver;
    std::unique_ptr<DisplayActivity> activity;
    std::vector<bool> transitions;
};

TEST_F(DisplayActivityTest, LockedScreenTurnsActivityOff)
{
    EXPECT_TRUE(activity->isVisible.get());
    setSaverActive(true);
    ASSERT_TRUE(spinUntil([&] { return !activity->isVisible.get(); }));
    EXPECT_TRUE(activity->locked());
    setSaverActive(false);
    ASSERT_TRUE(spinUntil([&] { return activity->isVisible.get(); }));
    EXPECT_EQ(transitions, (std::vector<bool>{false, true}));
}

TEST_F(DisplayActivityTest, ScreenSaverOfTheXServerTurnsActivityOff)
{
    forceXScreenSaver(true);
    ASSERT_TRUE(spinUntil([&] { return activity->screensAsleep(); }));
    EXPECT_FALSE(activity->isVisible.get());
    forceXScreenSaver(false);
    ASSERT_TRUE(spinUntil([&] { return !activity->screensAsleep(); }));
    EXPECT_TRUE(activity->isVisible.get());
    EXPECT_EQ(transitions, (std::vector<bool>{false, true}));
}

// Two reasons to be hidden overlap, and the end of one must not cancel the other. Waking the
// screens during the lock leaves isVisible false; it turns true only when the lock ends too.
TEST_F(DisplayActivityTest, SleepingScreensWhileLockedStayOffUntilUnlocked)
{
    setSaverActive(true);
    ASSERT_TRUE(spinUntil([&] { return activity->locked(); }));
    forceXScreenSaver(true);
    ASSERT_TRUE(spinUntil([&] { return activity->screensAsleep(); }));
    forceXScreenSaver(false);
    ASSERT_TRUE(spinUntil([&] { return !activity->screensAsleep(); }));
    EXPECT_FALSE(activity->isVisible.get());
    setSaverActive(false);
    ASSERT_TRUE(spinUntil([&] { return activity->isVisible.get(); }));
    // One change to false at the lock, one back at the unlock.
    EXPECT_EQ(transitions, (std::vector<bool>{false, true}));
}

// Waiting for locked() can end at the first of the two signals. The extra spin gives the second
// one time to arrive before the transitions are compared.
TEST_F(DisplayActivityTest, RepeatedSignalsGiveNoExtraTransition)
{
    setSaverActive(true);
    setSaverActive(true);
    ASSERT_TRUE(spinUntil([&] { return activity->locked(); }));
    spinBriefly();
    EXPECT_EQ(transitions, (std::vector<bool>{false}));
    // A signal from someone who does not own the ScreenSaver name is not a lock state.
    auto stranger = Gio::DBus::Connection::create_for_address_sync(
        std::getenv("DBUS_SESSION_BUS_ADDRESS"),
        Gio::DBus::CONNECTION_FLAGS_AUTHENTICATION_CLIENT | Gio::DBus::CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    // Path, interface and member match the real signal; only the sender differs. The value is
    // false, an unlock, so accepting it would turn isVisible back on and show up below.
    stranger->emit_signal("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", "",
                          Glib::VariantContainerBase::create_tuple(Glib::Variant<bool>::create(false)));
    stranger->flush_sync();
    spinBriefly();
    EXPECT_FALSE(activity->isVisible.get());
}

// The windows are placed apart, the first at x 0 with a width of 200 and the second from x 400, so
// neither covers the other and visibility changes only through show and hide.
TEST_F(DisplayActivityTest, FollowsTheWatchedPanelOnly)
{
    Gtk::Window first, second;
    first.move(0, 0);
    first.set_default_size(200, 100);
    second.move(400, 0);
    second.set_default_size(200, 100);
    activity->watch(first);
    first.show();
    // Gives the window time to be mapped and reported before it is hidden again.
    spinBriefly();
    first.hide(); // unmapped: hidden
    ASSERT_TRUE(spinUntil([&] { return activity->panelHidden(); }));
    EXPECT_FALSE(activity->isVisible.get());

    // Watching a new panel keeps the last value until that panel reports.
    activity->watch(second);
    EXPECT_TRUE(activity->panelHidden());
    second.show();
    ASSERT_TRUE(spinUntil([&] { return !activity->panelHidden(); }));
    EXPECT_TRUE(activity->isVisible.get());
    // The first panel no longer counts.
    const auto before = transitions;
    // Showing and hiding the first window again would add a false to the list if its handlers were
    // still connected. Comparing with the copy catches even a change that was undone at once.
    first.show();
    spinBriefly();
    first.hide();
    spinBriefly();
    EXPECT_EQ(transitions, before);
    EXPECT_TRUE(activity->isVisible.get());
}

} // namespace
} // namespace corvalune::app
