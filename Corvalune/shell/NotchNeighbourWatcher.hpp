#pragma once
// Reports when sibling editions start or quit: the music edition's arrival and departure, and the
// all-in-one edition's arrival. Changes of the sibling name's owner are handled on the main loop.

#include "Corvalune/shell/NotchNeighbour.hpp"

#include <functional>
#include <memory>
#include <set>

namespace corvalune::app {

class NotchNeighbourWatcher {
public:
    NotchNeighbourWatcher() = default;
    explicit NotchNeighbourWatcher(Glib::RefPtr<Gio::DBus::Connection> bus) : bus_(std::move(bus)) {}
    ~NotchNeighbourWatcher();
    NotchNeighbourWatcher(const NotchNeighbourWatcher&) = delete;
    NotchNeighbourWatcher& operator=(const NotchNeighbourWatcher&) = delete;

    std::function<void(bool)> onMusicChange;
    std::function<void()> onAllInOneLaunch;
    std::set<NotchNeighbour> current;

    // Takes the siblings running now, reports once whether the music edition runs, then observes.
    void start();
    // The change handling, as run on the main loop after the bus reports a change.
    void handleChange();

private:
    Glib::RefPtr<Gio::DBus::Connection> bus_;
    guint observation_ = 0;
    std::shared_ptr<NotchNeighbourWatcher*> alive_ = std::make_shared<NotchNeighbourWatcher*>(this);
};

} // namespace corvalune::app
