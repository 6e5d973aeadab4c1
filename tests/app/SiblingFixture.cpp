// Stands in for a sibling edition: owns the session-bus name "com.velmor.corvalune", prints "owned" once
// it holds it, and exits when its standard input closes. The test copies it into a fake install, with or
// without the daemon helper beside it.
#include <gio/gio.h>

#include <cstdio>
#include <unistd.h>

namespace {

GMainLoop* loop = nullptr;

gboolean onInput(GIOChannel*, GIOCondition, gpointer)
{
    char buffer[64];
    if (::read(0, buffer, sizeof buffer) <= 0) {
        g_main_loop_quit(loop);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

int main()
{
    loop = g_main_loop_new(nullptr, FALSE);
    g_bus_own_name(
        G_BUS_TYPE_SESSION, "com.velmor.corvalune", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
        [](GDBusConnection*, const gchar*, gpointer) {
            std::printf("owned\n");
            std::fflush(stdout);
        },
        [](GDBusConnection*, const gchar*, gpointer) {
            std::printf("lost\n");
            std::fflush(stdout);
        },
        nullptr, nullptr);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, nullptr);
    g_main_loop_run(loop);
    return 0;
}
