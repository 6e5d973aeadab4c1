// The power monitor: the battery reading as a table of source facts, and against a stand-in UPower on a
// private bus (it plays the system bus): a desktop without a battery, readings, the charger connecting
// once, one subscription however often start() runs, and the log line.
#include "Corvalune/music/extras/PowerMonitor.hpp"
#include "support/LoopThread.hpp"
#include "support/MainLoop.hpp"

#include <giomm/init.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace corvalune::app {
namespace {

using Reading = PowerMonitor::Reading;
using Facts = PowerMonitor::SourceFacts;

TEST(PowerMonitorReading, FactsToReadings)
{
    struct Row {
        const char* what;
        Facts facts;
        std::optional<Reading> expected;
    };
    const Row rows[] = {
        {"no battery", {false, "AC Power", 50.0, 100.0, true, true}, std::nullopt},
        {"53 of 80", {true, std::nullopt, 53.0, 80.0, {}, {}}, Reading{false, 66, false, false}},
        {"3 of 8 rounds half away from zero", {true, "AC Power", 3.0, 8.0, {}, true}, Reading{true, 38, false, true}},
        {"max 0: no division, clamped", {true, std::nullopt, 150.0, 0.0, {}, {}}, Reading{false, 100, false, false}},
        {"capacities missing",
         {true, std::nullopt, std::nullopt, std::nullopt, {}, {}},
         Reading{false, 0, false, false}},
        {"negative current clamps to 0", {true, std::nullopt, -5.0, 0.5, {}, {}}, Reading{false, 0, false, false}},
        {"full on mains", {true, "AC Power", 80.0, 80.0, true, false}, Reading{true, 100, true, false}},
        {"other providing type", {true, "Battery Power", 40.0, 100.0, false, false}, Reading{false, 40, false, false}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(PowerMonitor::readingFrom(row.facts), row.expected) << row.what;
    }
}

// The stand-in answers from a thread of its own; on a loaded machine it may take longer than UPower would.
constexpr int patient = 30000;

Glib::RefPtr<Gio::DBus::Connection> newConnection()
{
    return Gio::DBus::Connection::create_for_address_sync(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                                          Gio::DBus::CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                              Gio::DBus::CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
}

constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.UPower">
    <property name="OnBattery" type="b" access="read"/>
  </interface>
  <interface name="org.freedesktop.UPower.Device">
    <property name="Type" type="u" access="read"/>
    <property name="IsPresent" type="b" access="read"/>
    <property name="Percentage" type="d" access="read"/>
    <property name="Energy" type="d" access="read"/>
    <property name="EnergyFull" type="d" access="read"/>
    <property name="State" type="u" access="read"/>
  </interface>
</node>)";

// UPower as the monitor sees it: the daemon object and its display device, with properties the test sets.
// It answers on a thread and main context of its own, so the monitor's synchronous reads on the test's
// main thread get their replies.
class FakeUPower {
public:
    FakeUPower()
    {
        setBattery(50, 100, 2, true);
        thread_ = std::make_unique<test::LoopThread>([this] { serve(); }, [this] { end(); });
    }
    ~FakeUPower() { thread_.reset(); }

    // A laptop battery at energy of full, in a UPower state, with the charger in or not.
    void setBattery(double energy, double full, guint32 state, bool onBattery)
    {
        std::lock_guard guard(lock_);
        device_["Type"] = Glib::Variant<guint32>::create(2);
        device_["IsPresent"] = Glib::Variant<bool>::create(true);
        device_["Energy"] = Glib::Variant<double>::create(energy);
        device_["EnergyFull"] = Glib::Variant<double>::create(full);
        device_["Percentage"] = Glib::Variant<double>::create(full > 0 ? energy / full * 100 : 0);
        device_["State"] = Glib::Variant<guint32>::create(state);
        daemon_["OnBattery"] = Glib::Variant<bool>::create(onBattery);
    }

    // A desktop: the display device is no battery at all.
    void setNoBattery()
    {
        std::lock_guard guard(lock_);
        device_["Type"] = Glib::Variant<guint32>::create(0);
        device_["IsPresent"] = Glib::Variant<bool>::create(false);
        for (const char* name : {"Energy", "EnergyFull", "Percentage"})
            device_[name] = Glib::Variant<double>::create(0);
        device_["State"] = Glib::Variant<guint32>::create(0);
        daemon_["OnBattery"] = Glib::Variant<bool>::create(false);
    }

    // Holds every answer until release(), as a UPower that is slow to answer would.
    void hold()
    {
        std::lock_guard guard(lock_);
        held_ = true;
    }
    void release()
    {
        {
            std::lock_guard guard(lock_);
            held_ = false;
        }
        ready_.notify_all();
    }

    // Says that the display device changed, as UPower does.
    void announce()
    {
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        GVariant* parameters = g_variant_new("(sa{sv}as)", "org.freedesktop.UPower.Device", &changed, nullptr);
        g_dbus_connection_emit_signal(bus_->gobj(), nullptr, "/org/freedesktop/UPower/devices/DisplayDevice",
                                      "org.freedesktop.DBus.Properties", "PropertiesChanged", parameters, nullptr);
        bus_->flush_sync();
    }

private:
    void serve()
    {
        bus_ = newConnection();
        auto node = Gio::DBus::NodeInfo::create_for_xml(introspection);
        auto getter = [this](Glib::VariantBase& value, const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring&,
                             const Glib::ustring& path, const Glib::ustring&, const Glib::ustring& name) {
            std::unique_lock guard(lock_);
            ready_.wait(guard, [this] { return !held_; });
            auto& table = path == "/org/freedesktop/UPower" ? daemon_ : device_;
            auto found = table.find(name);
            if (found != table.end()) value = found->second;
        };
        // The bus keeps using the table while the loop runs.
        vtable_ =
            std::make_unique<Gio::DBus::InterfaceVTable>(Gio::DBus::InterfaceVTable::SlotInterfaceMethodCall(), getter);
        daemonObject_ = bus_->register_object("/org/freedesktop/UPower",
                                              node->lookup_interface("org.freedesktop.UPower"), *vtable_);
        deviceObject_ = bus_->register_object("/org/freedesktop/UPower/devices/DisplayDevice",
                                              node->lookup_interface("org.freedesktop.UPower.Device"), *vtable_);
        bus_->call_sync(
            "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            Glib::VariantContainerBase::create_tuple(
                {Glib::Variant<Glib::ustring>::create("org.freedesktop.UPower"), Glib::Variant<guint32>::create(0)}),
            {}, "org.freedesktop.DBus");
    }

    void end()
    {
        bus_->unregister_object(daemonObject_);
        bus_->unregister_object(deviceObject_);
        bus_->close_sync();
        bus_.reset();
    }

    std::mutex lock_;
    std::condition_variable ready_;
    bool held_ = false;
    std::map<Glib::ustring, Glib::VariantBase> daemon_, device_;
    Glib::RefPtr<Gio::DBus::Connection> bus_;
    std::unique_ptr<Gio::DBus::InterfaceVTable> vtable_;
    guint daemonObject_ = 0, deviceObject_ = 0;
    std::unique_ptr<test::LoopThread> thread_;
};

class PowerMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Gio::init();
        // The log's copy on standard error is where the test reads the monitor's line.
        setenv("CORVALUNE_VERBOSE", "1", 1);
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "runs under tests/support/gui-run";
        upower = std::make_unique<FakeUPower>();
        systemBus = newConnection();
    }

    // The bus handles this connection's messages in order: after a reply, the monitor's match rule is in.
    void roundTrip()
    {
        systemBus->call_sync("/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", {}, {}, "org.freedesktop.DBus");
    }

    std::unique_ptr<FakeUPower> upower;
    Glib::RefPtr<Gio::DBus::Connection> systemBus;
};

TEST_F(PowerMonitorTest, ReadsTheDisplayDeviceAndWhetherTheChargerIsIn)
{
    upower->setBattery(53, 80, 1, false);
    EXPECT_EQ(PowerMonitor::read(systemBus, patient), (Reading{true, 66, false, true}));
    upower->setBattery(80, 80, 4, false);
    EXPECT_EQ(PowerMonitor::read(systemBus, patient), (Reading{true, 100, true, false}));
    upower->setBattery(20, 100, 2, true);
    EXPECT_EQ(PowerMonitor::read(systemBus, patient), (Reading{false, 20, false, false}));
    upower->setNoBattery();
    EXPECT_EQ(PowerMonitor::read(systemBus, patient), std::nullopt);
}

TEST_F(PowerMonitorTest, SmallBatteriesReadTheirShareOfFullEnergy)
{
    // Watt-hours below 1: 0.4 of 0.5 is 80 %, not the 0.4 the rule for capacities below 1 would give.
    upower->setBattery(0.4, 0.5, 2, true);
    EXPECT_EQ(PowerMonitor::read(systemBus, patient), (Reading{false, 80, false, false}));
    upower->setBattery(0.25, 0.5, 1, false);
    EXPECT_EQ(PowerMonitor::read(systemBus, patient), (Reading{true, 50, false, true}));
}

TEST_F(PowerMonitorTest, AChangeDoesNotWaitForUPower)
{
    upower->setBattery(40, 100, 2, true);
    PowerMonitor monitor(systemBus, patient);
    std::vector<std::optional<Reading>> changes;
    monitor.onChange = [&](const std::optional<Reading>& r) { changes.push_back(r); };
    monitor.start();
    ASSERT_EQ(changes.size(), 1u);
    upower->setBattery(45, 100, 1, false);
    upower->hold();
    monitor.changed();
    monitor.changed();
    EXPECT_EQ(changes.size(), 1u) << "the main thread went on while UPower had not answered";
    upower->release();
    ASSERT_TRUE(test::spinUntil([&] { return changes.size() == 3; }));
    EXPECT_EQ(changes[1], (Reading{true, 45, false, true}));
    EXPECT_EQ(changes[2], (Reading{true, 45, false, true})) << "the second change read again after the first";

    // A reading on its way when the monitor stops reports nothing.
    upower->hold();
    monitor.changed();
    monitor.stop();
    upower->release();
    roundTrip();
    EXPECT_FALSE(test::spinUntil([&] { return changes.size() > 3; }, std::chrono::seconds(1)));
}

TEST_F(PowerMonitorTest, WithoutUPowerThereIsNoReading)
{
    upower.reset();
    auto bus = newConnection();
    EXPECT_EQ(PowerMonitor::read(bus), std::nullopt);
}

TEST_F(PowerMonitorTest, MonitoringReportsEachChangeAndTheChargerConnectingOnce)
{
    upower->setBattery(40, 100, 2, true);
    PowerMonitor monitor(systemBus, patient);
    std::vector<std::optional<Reading>> changes;
    std::vector<Reading> connected;
    monitor.onChange = [&](const std::optional<Reading>& r) { changes.push_back(r); };
    monitor.onChargerConnected = [&](const Reading& r) { connected.push_back(r); };
    testing::internal::CaptureStderr();
    monitor.start();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[INFO] Power: battery 40% on battery\n");
    roundTrip();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], (Reading{false, 40, false, false}));
    monitor.start();
    EXPECT_EQ(changes.size(), 1u) << "a second start takes no new reading";

    upower->setBattery(41, 100, 1, false);
    upower->announce();
    ASSERT_TRUE(test::spinUntil([&] { return changes.size() == 2; }));
    EXPECT_EQ(connected, (std::vector<Reading>{Reading{true, 41, false, true}}));

    // Still on the charger: no second connection; the one subscription gives one change per announcement.
    upower->setBattery(42, 100, 1, false);
    upower->announce();
    ASSERT_TRUE(test::spinUntil([&] { return changes.size() == 3; }));
    EXPECT_EQ(connected.size(), 1u);

    // Unplugged and plugged in again: a second connection.
    upower->setBattery(42, 100, 2, true);
    upower->announce();
    ASSERT_TRUE(test::spinUntil([&] { return changes.size() == 4; }));
    upower->setBattery(42, 100, 1, false);
    upower->announce();
    ASSERT_TRUE(test::spinUntil([&] { return changes.size() == 5; }));
    EXPECT_EQ(connected.size(), 2u);

    monitor.stop();
    upower->announce();
    upower->setBattery(10, 100, 2, true);
    // A reading after stop() comes only from an explicit read; the monitor heard nothing more.
    EXPECT_EQ(PowerMonitor::read(systemBus, patient), (Reading{false, 10, false, false}));
    EXPECT_EQ(changes.size(), 5u);
    EXPECT_EQ(monitor.last(), (Reading{true, 42, false, true}));
}

TEST_F(PowerMonitorTest, DesktopGivesNoReadingAndNoChargerConnection)
{
    upower->setNoBattery();
    PowerMonitor monitor(systemBus, patient);
    std::vector<std::optional<Reading>> changes;
    int connected = 0;
    monitor.onChange = [&](const std::optional<Reading>& r) { changes.push_back(r); };
    monitor.onChargerConnected = [&](const Reading&) { ++connected; };
    testing::internal::CaptureStderr();
    monitor.start();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no line without a battery";
    roundTrip();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], std::nullopt);
    // From no reading to a charging one is no connection.
    upower->setBattery(50, 100, 1, false);
    upower->announce();
    ASSERT_TRUE(test::spinUntil([&] { return changes.size() == 2; }));
    EXPECT_EQ(connected, 0);
}

} // namespace
} // namespace corvalune::app
