/*
 * Keeps the set of running siblings current by scanning the bus again after each ownership change,
 * and reports only what differs from the previous set. Callbacks should be set before start(),
 * which reports the music state from its first scan; an all-in-one edition already running then is
 * stored but not announced.
 */
#include "Corvalune/shell/NotchNeighbourWatcher.hpp"

#include <glibmm/main.h>

namespace corvalune::app {

NotchNeighbourWatcher::~NotchNeighbourWatcher()
{
    *alive_ = nullptr;
    if (bus_ && observation_) bus_->signal_unsubscribe(observation_);
}

void NotchNeighbourWatcher::start()
{
    if (!bus_) {
        try {
            bus_ = Gio::DBus::Connection::get_sync(Gio::DBus::BUS_TYPE_SESSION);
        } catch (const Glib::Error&) {
            bus_.reset();
        }
    }
    // Observe first: the bus answers the listing only after it has taken the subscription, so no
    // change between the two can be missed (one seen twice compares equal and reports nothing).
    if (bus_) {
        std::weak_ptr<NotchNeighbourWatcher*> weak = alive_;
        observation_ = bus_->signal_subscribe(
            [weak](const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring&, const Glib::ustring&,
                   const Glib::ustring&, const Glib::ustring&, const Glib::VariantContainerBase&) {
                // The scan makes blocking bus calls, so it waits for an idle turn. One still
                // queued when the watcher is destroyed finds the weak pointer expired or null and
                // does nothing.
                Glib::signal_idle().connect_once([weak] {
                    if (auto alive = weak.lock(); alive && *alive) (*alive)->handleChange();
                });
            },
            "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
            NotchNeighbours::busName);
    }
    // Without a bus the set is empty, so the first report is false.
    current = NotchNeighbours::running(bus_);
    if (onMusicChange) onMusicChange(current.count(NotchNeighbour::music) > 0);
}

void NotchNeighbourWatcher::handleChange()
{
    auto next = NotchNeighbours::running(bus_);
    auto previous = current;
    // Stored before the callbacks run, so one that reads current sees the new set.
    current = next;
    const bool musicNow = next.count(NotchNeighbour::music) > 0;
    if (musicNow != (previous.count(NotchNeighbour::music) > 0) && onMusicChange) onMusicChange(musicNow);
    if (next.count(NotchNeighbour::allInOne) && !previous.count(NotchNeighbour::allInOne) && onAllInOneLaunch)
        onAllInOneLaunch();
}

} // namespace corvalune::app
