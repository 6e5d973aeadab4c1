// logind's signals as the app reads them, with a stand-in logind on a private bus: a power-off and its
// cancellation, and the session's lock and active state turning display activity off and on.
#include "Corvalune/shell/DisplayActivity.hpp"
#include "Corvalune/shell/PowerOffObserver.hpp"
#include "support/MainLoop.hpp"

#include <giomm/init.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace corvalune::app {
namespace {

using test::spinUntil;

// Opens a separate connection on each call, where the usual session bus getter would hand out a
// shared one. The message bus flag makes it register with the bus and get its own unique name. The
// address must be set, which SetUp asserts first.
Glib::RefPtr<Gio::DBus::Connection> newConnection()
{
    return Gio::DBus::Connection::create_for_address_sync(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                                          Gio::DBus::CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                              Gio::DBus::CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
}

// The bus handles one connection's messages in order, so once GetId is answered, the subscriptions
// sent before it on that connection are in force. Without this wait, a signal from the other
// connection could pass the bus before the subscription and be lost.
void roundTrip(const Glib::RefPtr<Gio::DBus::Connection>& bus)
{
    bus->call_sync("/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", {}, {}, "org.freedesktop.DBus");
}

class LogindSignalsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Gio::init();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with empty
        // connections.
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "GUI tests run under tests/support/gui-run";
        // The private session bus plays the system bus; another connection plays logind.
        systemBus = newConnection();
        logind = newConnection();
        // Owning the name makes signals from this connection match a subscription that filters on
        // org.freedesktop.login1 as sender.
        logind->call_sync(
            "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            Glib::VariantContainerBase::create_tuple(
                {Glib::Variant<Glib::ustring>::create("org.freedesktop.login1"), Glib::Variant<guint32>::create(0)}),
            {}, "org.freedesktop.DBus");
    }

    void prepareForShutdown(bool value)
    {
        logind->emit_signal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForShutdown", "",
                            Glib::VariantContainerBase::create_tuple(Glib::Variant<bool>::create(value)));
        // Emitting only queues the message; the flush blocks until it has been written out.
        logind->flush_sync();
    }

    void sessionChanged(const char* property, bool value)
    {
        // The arguments are the interface, the changed properties and the invalidated names, here
        // an empty array given as null. g_variant_new uses up the builder and the emit call takes
        // the floating tuple, so nothing is left to free.
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&changed, "{sv}", property, g_variant_new_boolean(value));
        GVariant* parameters = g_variant_new("(sa{sv}as)", "org.freedesktop.login1.Session", &changed, nullptr);
        g_dbus_connection_emit_signal(logind->gobj(), nullptr, "/org/freedesktop/login1/session/auto",
                                      "org.freedesktop.DBus.Properties", "PropertiesChanged", parameters, nullptr);
        logind->flush_sync();
    }

    Glib::RefPtr<Gio::DBus::Connection> systemBus, logind;
};

TEST_F(LogindSignalsTest, PowerOffAndItsCancellation)
{
    // Declared before the observer, whose callback holds a reference to it, so it is destroyed
    // after the observer.
    std::vector<bool> seen;
    PowerOffObserver observer([&](bool value) { seen.push_back(value); }, systemBus);
    roundTrip(systemBus);
    prepareForShutdown(true);
    // Signals arrive through the main loop, so it has to be run until the value is there.
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 1; }));
    prepareForShutdown(false);
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

// Locked and inactive each turn activity off on their own, and their periods overlap here: lock,
// switch away, unlock, switch back. Only the first and last step change isVisible, hence exactly
// two transitions.
TEST_F(LogindSignalsTest, SessionLockAndSwitchTurnActivityOff)
{
    ::unsetenv("XDG_SESSION_ID");
    DisplayActivity activity({}, systemBus, false);
    std::vector<bool> transitions;
    activity.isVisible.changed().connect([&](bool value) { transitions.push_back(value); });
    roundTrip(systemBus);

    sessionChanged("LockedHint", true);
    ASSERT_TRUE(spinUntil([&] { return activity.locked(); }));
    sessionChanged("Active", false);
    ASSERT_TRUE(spinUntil([&] { return activity.sessionInactive(); }));
    sessionChanged("LockedHint", false);
    ASSERT_TRUE(spinUntil([&] { return !activity.locked(); }));
    // The unlock alone must not bring activity back while the session is still inactive.
    EXPECT_FALSE(activity.isVisible.get());
    sessionChanged("Active", true);
    ASSERT_TRUE(spinUntil([&] { return activity.isVisible.get(); }));
    EXPECT_EQ(transitions, (std::vector<bool>{false, true}));
}

} // namespace
} // namespace corvalune::app
