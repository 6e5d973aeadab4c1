/*
 * Fills the hand-over's call table with the GIO functions linked into this program, so the app
 * needs no lookup by name.
 */
#include "Corvalune/app/RunningApp.hpp"

namespace corvalune::app::RunningApp {

const GioCalls& GioCalls::linked()
{
    // Filled by position: the order must match GioCalls' fields.
    static const GioCalls calls{
        g_bus_get_sync,        g_dbus_connection_call_sync,
        g_variant_new,         g_variant_get,
        g_variant_unref,       g_variant_new_string,
        g_variant_new_array,   g_variant_builder_init,
        g_variant_builder_add, g_object_unref,
    };
    return calls;
}

} // namespace corvalune::app::RunningApp
