/*
 * Turns UPower's D-Bus answers into battery readings and reports their changes. The blocking
 * read() and the asynchronous readWithoutWaiting() both ask the display device first and the
 * daemon second, collect the answers in SourceFacts and let readingFrom() judge them. start()
 * takes a blocking first reading and then subscribes; later announcements pass through changed(),
 * a PendingRead, finishRead() and apply(), which calls the callbacks and updates last_. A set
 * cancellable_ marks a reading on its way and keeps a second one from starting beside it.
 */
#include "Corvalune/music/extras/PowerMonitor.hpp"

#include "platform/Log.hpp"

#include <glibmm/variant.h>

#include <algorithm>
#include <cmath>

namespace corvalune::app {
namespace {

constexpr const char* upowerName = "org.freedesktop.UPower";
constexpr const char* upowerPath = "/org/freedesktop/UPower";
constexpr const char* displayDevicePath = "/org/freedesktop/UPower/devices/DisplayDevice";
constexpr const char* deviceInterface = "org.freedesktop.UPower.Device";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
// UPower's device type and states that matter here.
constexpr guint32 typeBattery = 2;
constexpr guint32 stateCharging = 1;
constexpr guint32 stateFullyCharged = 4;

// A bus that cannot be reached becomes an empty pointer, which the callers test, so no Glib::Error
// leaves here.
Glib::RefPtr<Gio::DBus::Connection> systemBus()
{
    try {
        return Gio::DBus::Connection::get_sync(Gio::DBus::BUS_TYPE_SYSTEM);
    } catch (const Glib::Error&) {
        return {};
    }
}

// All properties of one UPower object as a dictionary (the caller unrefs it); none when UPower does not answer.
std::optional<GVariant*> properties(const Glib::RefPtr<Gio::DBus::Connection>& bus, const char* path,
                                    const char* interface, int timeoutMs)
{
    GError* error = nullptr;
    // The expected reply type makes GDBus turn an answer of another shape into an error, so child
    // 0 below is certain to be the dictionary.
    GVariant* reply = g_dbus_connection_call_sync(bus->gobj(), upowerName, path, propertiesInterface, "GetAll",
                                                  g_variant_new("(s)", interface), G_VARIANT_TYPE("(a{sv})"),
                                                  G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &error);
    if (!reply) {
        g_clear_error(&error);
        return std::nullopt;
    }
    // The child comes with its own reference and therefore outlives the reply tuple released next.
    GVariant* dictionary = g_variant_get_child_value(reply, 0);
    g_variant_unref(reply);
    return dictionary;
}

// A key that is absent or holds another type gives none, so an unknown fact is not mistaken for
// false. GVariant writes a gboolean, which is wider than a C++ bool, hence the separate variable.
std::optional<bool> lookupBool(GVariant* dictionary, const char* key)
{
    gboolean value = FALSE;
    if (!g_variant_lookup(dictionary, key, "b", &value)) return std::nullopt;
    return value != FALSE;
}

std::optional<guint32> lookupUint(GVariant* dictionary, const char* key)
{
    guint32 value = 0;
    if (!g_variant_lookup(dictionary, key, "u", &value)) return std::nullopt;
    return value;
}

std::optional<double> lookupDouble(GVariant* dictionary, const char* key)
{
    double value = 0;
    if (!g_variant_lookup(dictionary, key, "d", &value)) return std::nullopt;
    return value;
}

} // namespace

std::optional<PowerMonitor::Reading> PowerMonitor::readingFrom(const SourceFacts& facts)
{
    if (!facts.hasBattery) return std::nullopt;
    const double current = facts.current.value_or(0);
    const double max = facts.max.value_or(100);
    // Stays as it is when max is below 1, which also avoids dividing by zero. Otherwise 41 of 90
    // gives 45.56 and rounds to 46.
    double level = current;
    // Division first, then the multiplication; halves round away from zero.
    if (max >= 1) level = std::round(current / max * 100.0);
    Reading reading;
    // Clamping comes before the cast, so 104 becomes 100 and a negative value 0.
    reading.level = static_cast<int>(std::clamp(level, 0.0, 100.0));
    // A missing providing type compares unequal and so counts as running on battery.
    reading.isOnCharger = facts.providingType == "AC Power";
    reading.isFull = facts.isCharged.value_or(false);
    reading.isCharging = facts.isCharging.value_or(false);
    return reading;
}

namespace {

// The display device's facts. UPower gives energy in watt-hours, so a small battery's full energy can be
// below 1; the pair is therefore handed on as the percentage it stands for.
PowerMonitor::SourceFacts deviceFacts(GVariant* device)
{
    PowerMonitor::SourceFacts facts;
    // An absent type compares unequal and an absent presence counts as false, so a device that
    // does not say what it is yields no battery.
    facts.hasBattery = lookupUint(device, "Type") == typeBattery && lookupBool(device, "IsPresent").value_or(false);
    auto energy = lookupDouble(device, "Energy");
    auto energyFull = lookupDouble(device, "EnergyFull");
    // Passed on raw, 0.6 of 0.8 Wh would skip the division in readingFrom() and end as level 0; as
    // a percentage it is 75. Percentage serves when the energies are missing or the full energy is
    // 0.
    if (energy && energyFull && *energyFull > 0)
        facts.current = *energy / *energyFull * 100.0;
    else
        facts.current = lookupDouble(device, "Percentage");
    facts.max = 100.0;
    if (auto state = lookupUint(device, "State")) {
        facts.isCharged = *state == stateFullyCharged;
        facts.isCharging = *state == stateCharging;
    }
    return facts;
}

// Only an explicit "not on battery" sets the type; an absent answer leaves it empty, which later
// reads as not on the charger.
void addDaemonFacts(PowerMonitor::SourceFacts& facts, GVariant* daemon)
{
    if (auto onBattery = lookupBool(daemon, "OnBattery")) {
        if (!*onBattery) facts.providingType = "AC Power";
    }
}

// Takes over the caller's reference to the reply and hands back one to the dictionary, which the
// caller must release.
GVariant* dictionaryOf(GVariant* reply)
{
    GVariant* dictionary = g_variant_get_child_value(reply, 0);
    g_variant_unref(reply);
    return dictionary;
}

} // namespace

std::optional<PowerMonitor::Reading> PowerMonitor::read(const Glib::RefPtr<Gio::DBus::Connection>& given, int timeoutMs)
{
    auto bus = given ? given : systemBus();
    if (!bus) return std::nullopt;
    auto device = properties(bus, displayDevicePath, deviceInterface, timeoutMs);
    if (!device) return std::nullopt;
    auto facts = deviceFacts(*device);
    g_variant_unref(*device);
    // A daemon that does not answer costs only the charger fact; the level still counts. Each of
    // the two calls has its own timeout, so together they can block for twice timeoutMs.
    if (auto daemon = properties(bus, upowerPath, upowerName, timeoutMs)) {
        addDaemonFacts(facts, *daemon);
        g_variant_unref(*daemon);
    }
    return readingFrom(facts);
}

// The same two questions as read(), asked without waiting: the answers arrive on the calling thread's main
// context. A cancelled reading calls back with nothing and touches no monitor.
struct PowerMonitor::PendingRead {
    // May be used only while the cancellable is not cancelled: the monitor's destructor runs
    // stop(), which cancels it.
    PowerMonitor* monitor;
    Glib::RefPtr<Gio::DBus::Connection> bus;
    int timeoutMs;
    // A reference of its own, so the cancelled state can still be read after the monitor has
    // dropped its reference.
    GCancellable* cancellable;
    SourceFacts facts;
};

// Needs bus_, which changed() checks. However many requests come during a reading, they set the
// same flag and lead to one more reading.
void PowerMonitor::readWithoutWaiting()
{
    if (cancellable_) {
        readAgain_ = true;
        return;
    }
    cancellable_ = g_cancellable_new();
    // Owned by the callbacks from here on; every path through them ends in one finishRead(), which
    // deletes it.
    auto* pending = new PendingRead{this, bus_, timeoutMs_, G_CANCELLABLE(g_object_ref(cancellable_)), {}};
    g_dbus_connection_call(
        bus_->gobj(), upowerName, displayDevicePath, propertiesInterface, "GetAll",
        g_variant_new("(s)", deviceInterface), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, timeoutMs_,
        pending->cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* pending = static_cast<PendingRead*>(data);
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            // stop() can come after the answer has arrived but before this callback runs, so a
            // cancelled reading may still hold a reply to release.
            if (g_cancellable_is_cancelled(pending->cancellable)) {
                if (reply) g_variant_unref(reply);
                return finishRead(pending, std::nullopt);
            }
            if (!reply) return finishRead(pending, std::nullopt);
            GVariant* device = dictionaryOf(reply);
            pending->facts = deviceFacts(device);
            g_variant_unref(device);
            // The same pending object travels on with the device's facts already in it, and the
            // second callback completes them.
            g_dbus_connection_call(
                pending->bus->gobj(), upowerName, upowerPath, propertiesInterface, "GetAll",
                g_variant_new("(s)", upowerName), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, pending->timeoutMs,
                pending->cancellable,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    auto* pending = static_cast<PendingRead*>(data);
                    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                    if (reply) {
                        GVariant* daemon = dictionaryOf(reply);
                        addDaemonFacts(pending->facts, daemon);
                        g_variant_unref(daemon);
                    }
                    finishRead(pending, readingFrom(pending->facts));
                },
                pending);
        },
        pending);
}

// What is needed from `pending` is read before it is released, and after a cancellation the
// monitor is not touched, as it may be gone.
void PowerMonitor::finishRead(PendingRead* pending, std::optional<Reading> reading)
{
    const bool cancelled = g_cancellable_is_cancelled(pending->cancellable);
    auto* monitor = pending->monitor;
    g_object_unref(pending->cancellable);
    delete pending;
    if (cancelled) return;
    // Cleared before anything else, or the next readWithoutWaiting() would take this finished
    // reading for a running one. A callback that calls stop() also resets readAgain_, and then no
    // further reading follows.
    g_clear_object(&monitor->cancellable_);
    monitor->apply(reading);
    if (monitor->readAgain_) {
        monitor->readAgain_ = false;
        monitor->readWithoutWaiting();
    }
}

// The charger is announced only on the step from a known battery reading to one on the charger.
// last_ is therefore replaced last; during both callbacks it still holds the previous reading.
// After an empty reading there is nothing to compare with, so no charger is announced.
void PowerMonitor::apply(const std::optional<Reading>& reading)
{
    if (onChange) onChange(reading);
    if (reading && reading->isOnCharger && last_ && !last_->isOnCharger && onChargerConnected) {
        onChargerConnected(*reading);
    }
    last_ = reading;
}

PowerMonitor::PowerMonitor(Glib::RefPtr<Gio::DBus::Connection> bus, int timeoutMs)
    : bus_(std::move(bus)), timeoutMs_(timeoutMs)
{}

PowerMonitor::~PowerMonitor() { stop(); }

void PowerMonitor::start()
{
    if (subscription_ != 0) return;
    if (!bus_) bus_ = systemBus();
    // Stored directly instead of through apply(), so a charger that is already connected at the
    // start is not announced as new.
    last_ = read(bus_, timeoutMs_);
    if (onChange) onChange(last_);
    // subscription_ stays 0 here, so a later start() tries the bus again.
    if (!bus_) return;
    // Any property change under UPower's objects is a change of the power source. The sender is not
    // matched by name: that match depends on GDBus having learnt the name's owner, which can miss the first
    // change; an announcement from anyone else only leads to one more reading from UPower itself.
    subscription_ = bus_->signal_subscribe(
        [this](const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring&, const Glib::ustring& path,
               const Glib::ustring&, const Glib::ustring&, const Glib::VariantContainerBase&) {
            // The added slash keeps out paths that merely begin with the same letters.
            if (path == upowerPath || path.raw().starts_with(std::string(upowerPath) + "/")) changed();
        },
        "", propertiesInterface, "PropertiesChanged");
    if (subscription_ == 0) return;
    if (last_) {
        Log::infof("Power: battery %d%% %s", last_->level, last_->isOnCharger ? "on charger" : "on battery");
    }
}

// The reading is cancelled even without a subscription, since changed() can be called without
// start().
void PowerMonitor::stop()
{
    if (cancellable_) {
        g_cancellable_cancel(cancellable_);
        g_clear_object(&cancellable_);
    }
    readAgain_ = false;
    if (subscription_ == 0) return;
    if (bus_) bus_->signal_unsubscribe(subscription_);
    subscription_ = 0;
}

void PowerMonitor::changed()
{
    // With no bus to ask, an empty reading is applied at once and last_ is emptied.
    if (!bus_) return apply(std::nullopt);
    readWithoutWaiting();
}

} // namespace corvalune::app
