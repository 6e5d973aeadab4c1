#pragma once
// The computer's battery as UPower's display device reports it, and its changes. The music side reads it
// for the battery page and starts it for the island's battery border and charging peek, neither of which
// happens while that side is off.

#include <giomm/dbusconnection.h>

#include <functional>
#include <optional>
#include <string>

namespace corvalune::app {

class PowerMonitor {
public:
    struct Reading {
        bool isOnCharger = false;
        int level = 0; // 0...100
        bool isFull = false;
        bool isCharging = false;
        bool operator==(const Reading&) const = default;
    };

    // What the power source says, each fact absent when the source did not give it.
    struct SourceFacts {
        bool hasBattery = false;
        std::optional<std::string> providingType; // "AC Power" while on mains
        std::optional<double> current;
        std::optional<double> max;
        std::optional<bool> isCharged;
        std::optional<bool> isCharging;
    };

    // The battery's reading from the facts: none without a battery, defaults for what is missing.
    static std::optional<Reading> readingFrom(const SourceFacts& facts);

    // One synchronous reading from UPower on the system bus (or the given bus); none when there is no
    // battery or no UPower.
    // A reading runs on the main thread: a UPower that does not answer must not hold the app for long.
    static constexpr int defaultTimeoutMs = 1000;
    static std::optional<Reading> read(const Glib::RefPtr<Gio::DBus::Connection>& bus = {},
                                       int timeoutMs = defaultTimeoutMs);

    explicit PowerMonitor(Glib::RefPtr<Gio::DBus::Connection> bus = {}, int timeoutMs = defaultTimeoutMs);
    ~PowerMonitor();
    PowerMonitor(const PowerMonitor&) = delete;
    PowerMonitor& operator=(const PowerMonitor&) = delete;

    std::function<void(const Reading&)> onChargerConnected;
    std::function<void(const std::optional<Reading>&)> onChange;

    // Begins monitoring: a first reading, then one per change UPower announces. A second call does nothing.
    void start();
    // Stops monitoring; the last reading stays.
    void stop();
    bool isMonitoring() const { return subscription_ != 0; }
    const std::optional<Reading>& last() const { return last_; }

    // The change steps, run for each announcement. UPower is asked without waiting for it: the steps finish
    // when it answers, and announcements meanwhile lead to one more reading after that.
    void changed();

private:
    struct PendingRead;
    void readWithoutWaiting();
    static void finishRead(PendingRead* pending, std::optional<Reading> reading);
    void apply(const std::optional<Reading>& reading);

    Glib::RefPtr<Gio::DBus::Connection> bus_;
    int timeoutMs_;
    guint subscription_ = 0;
    std::optional<Reading> last_;
    GCancellable* cancellable_ = nullptr; // while a reading is on its way
    bool readAgain_ = false;
};

} // namespace corvalune::app
