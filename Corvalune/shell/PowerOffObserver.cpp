/*
 * Passes logind's shutdown announcements to one handler, from construction until destruction.
 */
#include "Corvalune/shell/PowerOffObserver.hpp"

namespace corvalune::app {

PowerOffObserver::PowerOffObserver(std::function<void(bool)> onPrepareForShutdown,
                                   Glib::RefPtr<Gio::DBus::Connection> systemBus)
    : handler_(std::move(onPrepareForShutdown)), bus_(std::move(systemBus))
{
    if (!bus_) {
        try {
            bus_ = Gio::DBus::Connection::get_sync(Gio::DBus::BUS_TYPE_SYSTEM);
        } catch (const Glib::Error&) {
            // subscription_ stays 0 here, so the handler never runs and the destructor has nothing
            // to undo.
            return;
        }
    }
    subscription_ = bus_->signal_subscribe(
        [this](const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring&, const Glib::ustring&,
               const Glib::ustring&, const Glib::ustring&, const Glib::VariantContainerBase& parameters) {
            if (parameters.get_n_children() < 1) return;
            Glib::VariantBase child;
            parameters.get_child(child, 0);
            // A value of another type is dropped, since g_variant_get_boolean accepts only a
            // boolean.
            if (child.is_of_type(Glib::VARIANT_TYPE_BOOL) && handler_) handler_(g_variant_get_boolean(child.gobj()));
        },
        "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForShutdown", "/org/freedesktop/login1");
}

PowerOffObserver::~PowerOffObserver()
{
    // The slot holds this, so the subscription must not outlive the object; 0 means that none was
    // made.
    if (bus_ && subscription_) bus_->signal_unsubscribe(subscription_);
}

} // namespace corvalune::app
