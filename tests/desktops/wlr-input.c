// Pointer and keyboard devices that stay on a wlroots compositor's seat for as long as this runs, through
// its virtual-pointer and virtual-keyboard protocols (a client binds the seat's pointer and keyboard only
// once they exist, so a device made for one event and gone at once reaches nobody), driven by the commands
// of input-commands.h.
// Usage: wlr-input WIDTH HEIGHT (the output's size; WAYLAND_DISPLAY names the compositor).
#define _GNU_SOURCE
#include "input-commands.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

// The protocols' wire descriptions, written out: Debian ships no XML for them.
static const struct wl_interface pointerInterface;
// Declared ahead of its contents because the table of creation types needs its address; the
// definition with the requests follows below.
static const struct wl_interface keyboardInterface;
// One entry for each argument of "?on": the seat, which may be null, then the interface of the
// object being created.
static const struct wl_interface* pointerCreateTypes[] = {&wl_seat_interface, &pointerInterface};
static const struct wl_interface* keyboardCreateTypes[] = {&wl_seat_interface, &keyboardInterface};
// A request's position in its table is its opcode on the wire, so the order here and in the tables
// below must stay as the protocol has it. main creates the pointer with opcode 0.
static const struct wl_message pointerManagerRequests[] = {
    {"create_virtual_pointer", "?on", pointerCreateTypes},
    {"destroy", "", NULL},
};
// After the name come the version, the number of requests and their table, then no events. The
// count must match the table.
static const struct wl_interface pointerManagerInterface = {
    "zwlr_virtual_pointer_manager_v1", 1, 2, pointerManagerRequests, 0, NULL};
// Null types for arguments that are not typed objects. libwayland looks up one entry per argument,
// so this must be at least as long as the longest signature using it, "uuuuu" with five.
static const struct wl_interface* noTypes[8];
// moveTo and button rely on these positions: motion_absolute is 1, button 2 and frame 4.
static const struct wl_message pointerRequests[] = {
    {"motion", "uff", noTypes},   {"motion_absolute", "uuuuu", noTypes},
    {"button", "uuu", noTypes},   {"axis", "uuf", noTypes},
    {"frame", "", noTypes},       {"axis_source", "u", noTypes},
    {"axis_stop", "uu", noTypes}, {"axis_discrete", "uufi", noTypes},
    {"destroy", "", noTypes},
};
static const struct wl_interface pointerInterface = {"zwlr_virtual_pointer_v1", 1, 9, pointerRequests, 0, NULL};
static const struct wl_message keyboardManagerRequests[] = {
    {"create_virtual_keyboard", "on", keyboardCreateTypes},
};
static const struct wl_interface keyboardManagerInterface = {"zwp_virtual_keyboard_manager_v1", 1, 1,
                                                             keyboardManagerRequests,           0, NULL};
// Here keymap is opcode 0 and key is 1. The "h" in "uhu" is a file descriptor, passed beside the
// message data.
static const struct wl_message keyboardRequests[] = {
    {"keymap", "uhu", noTypes},
    {"key", "uuu", noTypes},
    {"modifiers", "uuuu", noTypes},
    {"destroy", "", noTypes},
};
static const struct wl_interface keyboardInterface = {"zwp_virtual_keyboard_v1", 1, 4, keyboardRequests, 0, NULL};

static struct wl_seat* seat;
static struct wl_proxy* pointerManager;
static struct wl_proxy* keyboardManager;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    (void)data;
    (void)version;
    // Keeps the first seat announced; both devices are created on it.
    if (strcmp(interface, "wl_seat") == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, pointerManagerInterface.name) == 0)
        pointerManager = wl_registry_bind(registry, name, &pointerManagerInterface, 1);
    else if (strcmp(interface, keyboardManagerInterface.name) == 0)
        keyboardManager = wl_registry_bind(registry, name, &keyboardManagerInterface, 1);
}

static void globalRemove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registryListener = {global, globalRemove};

// Milliseconds on the monotonic clock: 12 s and 345678901 ns give 12345. The cast wraps after
// about 49.7 days, so only differences between times mean anything.
static uint32_t now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// The keyboard needs a keymap before the compositor counts it: the default one, in a memory file.
static int keymapFile(uint32_t* size)
{
    struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // With the names left null, libxkbcommon takes its defaults, which the XKB_DEFAULT_
    // environment variables can change. The key choices in keyFor expect a US layout.
    struct xkb_rule_names names = {0};
    struct xkb_keymap* keymap =
        context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : NULL;
    // Remains -1 if any step fails, which is how main learns of it. On success the caller owns the
    // descriptor and must close it.
    int fd = -1;
    if (text) {
        *size = (uint32_t)strlen(text) + 1;
        fd = memfd_create("keymap", MFD_CLOEXEC);
        // A short write counts as failure, since a truncated keymap would not parse.
        if (fd >= 0 && write(fd, text, *size) != (ssize_t)*size) {
            close(fd);
            fd = -1;
        }
    }
    free(text);
    if (keymap) xkb_keymap_unref(keymap);
    if (context) xkb_context_unref(context);
    return fd;
}

static struct wl_display* display;
static struct wl_proxy* pointer;
static struct wl_proxy* keyboard;
static uint32_t width;
static uint32_t height;

static void moveTo(double x, double y)
{
    // The position goes out as a fraction of the extents: x 960 with width 1920 is the middle of
    // the output. The casts drop fractions, so 10.9 becomes 10.
    wl_proxy_marshal(pointer, 1, now(), (uint32_t)x, (uint32_t)y, width, height);
    // The frame marks the end of a group of pointer events that belong together; button closes its
    // own the same way.
    wl_proxy_marshal(pointer, 4);
}

static void button(uint32_t code, int pressed)
{
    wl_proxy_marshal(pointer, 2, now(), code,
                     (uint32_t)(pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED));
    wl_proxy_marshal(pointer, 4);
}

static void key(uint32_t code, int pressed)
{
    wl_proxy_marshal(keyboard, 1, now(), code,
                     (uint32_t)(pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED));
}

static int roundtrip(void) { return wl_display_roundtrip(display) >= 0; }

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: wlr-input WIDTH HEIGHT\n");
        return 2;
    }
    width = (uint32_t)atoi(argv[1]);
    height = (uint32_t)atoi(argv[2]);
    display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "wlr-input: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, NULL);
    wl_display_roundtrip(display);
    // All three are needed below: each manager creates its device on the seat.
    if (!seat || !pointerManager || !keyboardManager) {
        fprintf(stderr, "wlr-input: the compositor offers no virtual pointer or keyboard\n");
        return 1;
    }
    // The arguments after the interface follow the signature "?on"; the NULL holds the place of
    // the new object's id, which libwayland fills in.
    pointer = wl_proxy_marshal_constructor(pointerManager, 0, &pointerInterface, seat, NULL);
    keyboard = wl_proxy_marshal_constructor(keyboardManager, 0, &keyboardInterface, seat, NULL);
    uint32_t size = 0;
    const int keymap = keymapFile(&size);
    if (keymap < 0) {
        fprintf(stderr, "wlr-input: no keymap\n");
        return 1;
    }
    // Must precede any key request, which the protocol treats as an error on a keyboard without a
    // keymap. The roundtrip gets the descriptor to the compositor before this process closes its
    // own.
    wl_proxy_marshal(keyboard, 0, (uint32_t)WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, keymap, size);
    wl_display_roundtrip(display);
    close(keymap);
    const struct InputSink sink = {moveTo, button, key, roundtrip};
    const int rc = runInputCommands(&sink);
    wl_display_disconnect(display);
    return rc;
}
