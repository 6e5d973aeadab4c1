// Stands in for a desktop panel's tray: owns "org.kde.StatusNotifierWatcher" on the session bus and prints
// "watching" once it does, prints "item <pid> <sender> <path>" for each item that registers (pid: the
// process behind it), and clicks a menu entry of the item of a process when told on standard input
// ("click <pid> <label>"), the way a panel does over the menu's bus interface. Prints "clicked <pid> <id>"
// or "no entry <pid> <label>". Exits when its input closes.
#include <gio/gio.h>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// Where a registered item is reached: the bus name of the connection that registered it and the
// object path on that connection.
struct Item {
    std::string sender;
    std::string path;
};

GMainLoop* loop = nullptr;
// Set in main before anything is registered; the callbacks and click make their own calls over it.
GDBusConnection* bus = nullptr;
// Keyed by process id, so a second registration from the same process replaces the first and
// clicks go to the newest item.
std::map<guint32, Item> items;
// Input received but not yet ended by a newline; a command may arrive split over several reads.
std::string pending;

// GDBus checks incoming calls against this description, so onMethod and onProperty are reached
// only for members declared here, with arguments of the declared types.
const char* watcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    // Standard output to a pipe is buffered in blocks, so without the flush a reader waiting for a
    // line would not see it.
    std::fflush(stdout);
}

// A host registration needs no work and falls through to the same empty reply as an item's.
void onMethod(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
              GVariant* parameters, GDBusMethodInvocation* invocation, gpointer)
{
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const gchar* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        // The caller's bus name says nothing about its process, so the bus daemon is asked. The
        // call blocks the main loop for at most five seconds.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
            g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        // Stays 0 if the bus cannot answer, for instance because the sender has already left.
        guint32 pid = 0;
        if (reply) {
            g_variant_get(reply, "(u)", &pid);
            g_variant_unref(reply);
        }
        // Items register either their object path (on their own connection) or a bus name.
        Item item{sender, service && service[0] == '/' ? service : "/StatusNotifierItem"};
        items[pid] = item;
        say("item " + std::to_string(pid) + " " + item.sender + " " + item.path);
    }
    // Every call must be answered exactly once; a null value stands for an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                     gpointer)
{
    if (g_strcmp0(property, "RegisteredStatusNotifierItems") == 0) {
        GVariantBuilder registered;
        // Giving the array type up front keeps the result valid with no items, when the element
        // type could not be inferred.
        g_variant_builder_init(&registered, G_VARIANT_TYPE("as"));
        for (const auto& [pid, item] : items)
            g_variant_builder_add(&registered, "s", (item.sender + item.path).c_str());
        return g_variant_builder_end(&registered);
    }
    // What is left after this line is ProtocolVersion, answered with 0.
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    return g_variant_new_int32(0);
}

// The id of the first entry labelled `label` under `node` (a menu layout "(ia{sv}av)"), or -1.
int findEntry(GVariant* node, const std::string& label)
{
    gint32 id = 0;
    GVariant* properties = nullptr;
    GVariant* children = nullptr;
    // The "@" forms hand out new references to both containers, which are released at the end.
    g_variant_get(node, "(i@a{sv}@av)", &id, &properties, &children);
    int found = -1;
    const gchar* text = nullptr;
    // The text is borrowed from the properties, so it is compared before they are released. An
    // entry without a string label does not match.
    if (g_variant_lookup(properties, "label", "&s", &text) && label == text) found = id;
    // Depth first: an entry is tested before its children, and a hit anywhere below ends the loops
    // on the way up. Ids from 0 upwards count as found.
    for (gsize i = 0; found < 0 && i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        // Each child is wrapped in a variant of its own, which has to be opened before it can be
        // read as a node.
        GVariant* child = g_variant_get_variant(boxed);
        found = findEntry(child, label);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(properties);
    g_variant_unref(children);
    return found;
}

// Asks the item for its menu's path, fetches the menu's layout, looks the label up in it and sends
// the click to the id found. Each failure prints a line and stops there.
void click(guint32 pid, const std::string& label)
{
    const std::string who = std::to_string(pid);
    auto found = items.find(pid);
    if (found == items.end()) return say("no entry " + who + " " + label);
    const std::string itemSender = found->second.sender;
    const std::string itemPath = found->second.path;
    GError* error = nullptr;
    GVariant* menu =
        g_dbus_connection_call_sync(bus, itemSender.c_str(), itemPath.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"),
                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!menu) {
        say(std::string("error ") + error->message);
        g_error_free(error);
        return;
    }
    GVariant* boxed = nullptr;
    g_variant_get(menu, "(v)", &boxed);
    // Copied into a string because the text belongs to the variant released next.
    std::string menuPath = g_variant_get_string(boxed, nullptr);
    g_variant_unref(boxed);
    g_variant_unref(menu);

    // The list must end in a null pointer; it limits the reply to the one property findEntry
    // reads.
    const gchar* wanted[] = {"label", nullptr};
    // Parent 0 is the menu's root and depth -1 asks for the whole tree, so entries in submenus can
    // be found too.
    GVariant* layout =
        g_dbus_connection_call_sync(bus, itemSender.c_str(), menuPath.c_str(), "com.canonical.dbusmenu", "GetLayout",
                                    g_variant_new("(ii^as)", 0, -1, wanted), G_VARIANT_TYPE("(u(ia{sv}av))"),
                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!layout) {
        say(std::string("error ") + error->message);
        g_error_free(error);
        return;
    }
    // Child 0 of the reply is the layout's revision number; the root node is child 1.
    GVariant* root = g_variant_get_child_value(layout, 1);
    const int id = findEntry(root, label);
    g_variant_unref(root);
    g_variant_unref(layout);
    if (id < 0) return say("no entry " + who + " " + label);
    // Asynchronous: what the entry does (a modal prompt, say) may run before the app answers.
    g_dbus_connection_call(bus, itemSender.c_str(), menuPath.c_str(), "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    // Says that the click was sent, not that the app has handled it.
    say("clicked " + who + " " + std::to_string(id));
}

gboolean onInput(GIOChannel*, GIOCondition, gpointer)
{
    char buffer[256];
    ssize_t n = ::read(0, buffer, sizeof buffer);
    // Zero means the input was closed, a negative value that the read failed; either one ends the
    // program.
    if (n <= 0) {
        g_main_loop_quit(loop);
        return G_SOURCE_REMOVE;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    // Handles each complete line and keeps the rest: "click 42 Quit\ncli" runs one click and
    // leaves "cli" for the next read.
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        // click <pid> <label>
        if (line.rfind("click ", 0) != 0) continue;
        // The search starts just past "click ". In "click 42 Open Settings" the space is at 8,
        // giving pid "42" and the label "Open Settings", so labels may contain spaces.
        auto space = line.find(' ', 6);
        if (space == std::string::npos) continue;
        click(static_cast<guint32>(std::stoul(line.substr(6, space - 6))), line.substr(space + 1));
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

int main()
{
    loop = g_main_loop_new(nullptr, FALSE);
    GError* error = nullptr;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        say(std::string("error ") + error->message);
        return 1;
    }
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(watcherXml, nullptr);
    static const GDBusInterfaceVTable table = {onMethod, onProperty, nullptr, {}};
    // The object is exported before the name is requested, so whoever sees the name appear can
    // call it at once.
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &table, nullptr, nullptr,
                                      nullptr);
    g_bus_own_name_on_connection(
        bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer) { say("watching"); },
        [](GDBusConnection*, const gchar*, gpointer) { say("lost"); }, nullptr, nullptr);
    GIOChannel* input = g_io_channel_unix_new(0);
    // Hang-up and error are watched as well as data, so closing the input wakes onInput, whose
    // read then ends the loop.
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, nullptr);
    g_main_loop_run(loop);
    return 0;
}
