// Pointer and keyboard input into a KWin session through its fake-input protocol (org_kde_kwin_fake_input,
// offered to any client where KWin runs without its permission checks). Reads commands from standard
// input, one a line, and answers "done <line>" for each:
//   goto X Y        pointer to (X, Y) in the session's coordinates
//   click           left button press and release
//   keys CODE...    press the keys in order and release them in reverse (Linux input codes: 29 is Left
//                   Ctrl, 57 Space, 1 Escape)
//   type TEXT       types TEXT (lower-case letters, digits, space and . > / - _ ~) on a US layout
// Usage: kde-input (WAYLAND_DISPLAY names the compositor).
#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static struct org_kde_kwin_fake_input* input;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    (void)data;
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

static void key(uint32_t code, int pressed) { org_kde_kwin_fake_input_keyboard_key(input, code, pressed ? 1 : 0); }

// The key (and whether Shift goes with it) that types c on a US layout; 0 for a character it cannot type.
static uint32_t keyFor(char c, int* shift)
{
    static const uint32_t letters[26] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                         KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                         KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
    static const uint32_t digits[10] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
    *shift = 0;
    if (c >= 'a' && c <= 'z') return letters[c - 'a'];
    if (c >= '0' && c <= '9') return digits[c - '0'];
    switch (c) {
    case ' ': return KEY_SPACE;
    case '.': return KEY_DOT;
    case '/': return KEY_SLASH;
    case '-': return KEY_MINUS;
    case '>': *shift = 1; return KEY_DOT;
    case '_': *shift = 1; return KEY_MINUS;
    case '~': *shift = 1; return KEY_GRAVE;
    default: return 0;
    }
}

int main(void)
{
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "kde-input: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, NULL);
    wl_display_roundtrip(display);
    if (!input) {
        fprintf(stderr, "kde-input: the compositor offers no fake input to this client\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(input, "corvalune tests", "drives the session under test");
    wl_display_roundtrip(display);
    printf("ready\n");
    fflush(stdout);

    char line[512];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\n")] = 0;
        double x = 0, y = 0;
        int ok = 1;
        if (sscanf(line, "goto %lf %lf", &x, &y) == 2) {
            org_kde_kwin_fake_input_pointer_motion_absolute(input, wl_fixed_from_double(x), wl_fixed_from_double(y));
        } else if (strcmp(line, "click") == 0) {
            org_kde_kwin_fake_input_button(input, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
            org_kde_kwin_fake_input_button(input, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
        } else if (strncmp(line, "keys ", 5) == 0) {
            uint32_t codes[8];
            int count = 0;
            char* rest = line + 5;
            char* end = NULL;
            for (long code = strtol(rest, &end, 10); end != rest && count < 8; code = strtol(rest, &end, 10)) {
                codes[count++] = (uint32_t)code;
                rest = end;
            }
            for (int i = 0; i < count; ++i) key(codes[i], 1);
            for (int i = count - 1; i >= 0; --i) key(codes[i], 0);
            ok = count > 0;
        } else if (strncmp(line, "type ", 5) == 0) {
            for (const char* c = line + 5; *c && ok; ++c) {
                int shift = 0;
                const uint32_t code = keyFor(*c, &shift);
                if (!code) {
                    ok = 0;
                    break;
                }
                if (shift) key(KEY_LEFTSHIFT, 1);
                key(code, 1);
                key(code, 0);
                if (shift) key(KEY_LEFTSHIFT, 0);
                // One key at a time reaches the client in order.
                if (wl_display_roundtrip(display) < 0) return 1;
            }
        } else {
            ok = 0;
        }
        if (!ok) {
            printf("error %s\n", line);
            fflush(stdout);
            continue;
        }
        if (wl_display_roundtrip(display) < 0) return 1;
        printf("done %s\n", line);
        fflush(stdout);
    }
    wl_display_disconnect(display);
    return 0;
}
