#pragma once
// Power-off as logind announces it on the system bus (PrepareForShutdown): true when the machine is
// about to power off, false when a shutdown was cancelled. Nothing happens without a system bus.

#include <giomm/dbusconnection.h>

#include <functional>

namespace corvalune::app {

class PowerOffObserver {
public:
    explicit PowerOffObserver(std::function<void(bool)> onPrepareForShutdown,
                              Glib::RefPtr<Gio::DBus::Connection> systemBus = {});
    ~PowerOffObserver();
    PowerOffObserver(const PowerOffObserver&) = delete;
    PowerOffObserver& operator=(const PowerOffObserver&) = delete;

private:
    std::function<void(bool)> handler_;
    Glib::RefPtr<Gio::DBus::Connection> bus_;
    guint subscription_ = 0;
};

} // namespace corvalune::app
