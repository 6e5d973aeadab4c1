// Pointer and keyboard input into a KWin session through its fake-input protocol (org_kde_kwin_fake_input,
// offered to any client where KWin runs without its permission checks), driven by the commands of
// input-commands.h (coordinates are the session's).
// Usage: kde-input (WAYLAND_DISPLAY names the compositor).
#include "fake-input-client-protocol.h"

#include "input-commands.h"

#include <wayland-client.h>

// Null until global() binds it during the first roundtrip in main. moveTo, button and key pass it
// on unchecked, so main must leave before building the sink when nothing was bound.
static struct org_kde_kwin_fake_input* input;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    (void)data;
    // The first announcement wins. The version is capped at 4, since a client may not bind above
    // what was advertised: an offer of 5 binds 4, an offer of 3 binds 3.
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && !input)
        input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, version < 4 ? version : 4);
}

static void globalRemove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registryListener = {global, globalRemove};

static struct wl_display* display;

static void moveTo(double x, double y)
{
    // Wayland's fixed-point numbers carry 8 fractional bits, so 10.5 travels as 2688 and steps
    // below 1/256 are lost.
    org_kde_kwin_fake_input_pointer_motion_absolute(input, wl_fixed_from_double(x), wl_fixed_from_double(y));
}

static void button(uint32_t code, int pressed)
{
    org_kde_kwin_fake_input_button(input, code,
                                   pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
}

static void key(uint32_t code, int pressed) { org_kde_kwin_fake_input_keyboard_key(input, code, pressed ? 1 : 0); }

// libwayland returns the number of events dispatched, or -1 on failure, so 0 events still counts
// as success.
static int roundtrip(void) { return wl_display_roundtrip(display) >= 0; }

int main(void)
{
    display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "kde-input: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, NULL);
    // The registry's announcements have been dispatched when this returns, which makes a null
    // input below conclusive.
    wl_display_roundtrip(display);
    if (!input) {
        fprintf(stderr, "kde-input: the compositor offers no fake input to this client\n");
        return 1;
    }
    // Sent ahead of any input; the roundtrip after it has the compositor process the request
    // before runInputCommands says "ready".
    org_kde_kwin_fake_input_authenticate(input, "corvalune tests", "drives the session under test");
    wl_display_roundtrip(display);
    const struct InputSink sink = {moveTo, button, key, roundtrip};
    const int rc = runInputCommands(&sink);
    wl_display_disconnect(display);
    return rc;
}
