// The command language of the desktop tests' input clients (kde-input, wlr-input), which differ only in how
// an event reaches the compositor. Commands come on standard input, one a line; each is answered with
// "done <line>" once the compositor has it, or "error <line>":
//   goto X Y        pointer to (X, Y) in the output's coordinates
//   click           left button press and release
//   keys CODE...    press the keys in order and release them in reverse (Linux input codes: 29 is Left
//                   Ctrl, 57 Space, 1 Escape); "key CODE" is the same for one key
//   type TEXT       types TEXT (lower-case letters, digits, space and . > / - _ ~) on a US layout
#pragma once

#include <linux/input-event-codes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct InputSink {
    void (*moveTo)(double x, double y);
    void (*button)(uint32_t button, int pressed);
    void (*key)(uint32_t code, int pressed);
    // Waits until the compositor has what was sent; false when the connection is gone.
    int (*sync)(void);
};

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

// One command; false for a line it cannot carry out.
static int runInputCommand(const struct InputSink* sink, const char* line)
{
    double x = 0, y = 0;
    if (sscanf(line, "goto %lf %lf", &x, &y) == 2) {
        sink->moveTo(x, y);
        return 1;
    }
    if (strcmp(line, "click") == 0) {
        sink->button(BTN_LEFT, 1);
        sink->button(BTN_LEFT, 0);
        return 1;
    }
    if (strncmp(line, "keys ", 5) == 0 || strncmp(line, "key ", 4) == 0) {
        uint32_t codes[8];
        int count = 0;
        const char* rest = strchr(line, ' ');
        char* end = NULL;
        for (long code = strtol(rest, &end, 10); end != rest && count < 8; code = strtol(rest, &end, 10)) {
            codes[count++] = (uint32_t)code;
            rest = end;
        }
        for (int i = 0; i < count; ++i) sink->key(codes[i], 1);
        for (int i = count - 1; i >= 0; --i) sink->key(codes[i], 0);
        return count > 0;
    }
    if (strncmp(line, "type ", 5) == 0) {
        for (const char* c = line + 5; *c; ++c) {
            int shift = 0;
            const uint32_t code = keyFor(*c, &shift);
            if (!code) return 0;
            if (shift) sink->key(KEY_LEFTSHIFT, 1);
            sink->key(code, 1);
            sink->key(code, 0);
            if (shift) sink->key(KEY_LEFTSHIFT, 0);
            // One key at a time reaches the client in order.
            if (!sink->sync()) return 0;
        }
        return 1;
    }
    return 0;
}

// Says "ready", then carries out the commands until standard input ends; 1 when the compositor went away.
static int runInputCommands(const struct InputSink* sink)
{
    printf("ready\n");
    fflush(stdout);
    char line[512];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\n")] = 0;
        if (!runInputCommand(sink, line)) {
            printf("error %s\n", line);
            fflush(stdout);
            continue;
        }
        if (!sink->sync()) return 1;
        printf("done %s\n", line);
        fflush(stdout);
    }
    return 0;
}
