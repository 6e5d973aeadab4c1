#!/usr/bin/python3
# Keys and pointer in a GNOME session (X11 or Wayland) through mutter's remote-desktop interface, which
# reaches native Wayland windows and the Shell as well as X11 windows. Run inside the session; reads
# commands from standard input, one a line, and answers "done <line>" (or "error <line> <why>") for each
# (the optional argument is the screen's height in the layout's logical pixels, 1080 by default):
#   key <keysym-hex>...   press the keysyms in order, release in reverse ("key ffe3 20" = Ctrl+Space)
#   goto <x> <y>          pointer to (x, y) of the screen: to the bottom-left corner by large
#                         relative moves (away from the hot corner at the top left), then relative moves
#   move <dx> <dy>        the pointer by (dx, dy), in steps of at most 10 pixels, as a hand moves it
#   click [button]        press and release (evdev code, default 272 = left)
import sys
import time

import dbus

HEIGHT = int(sys.argv[1]) if len(sys.argv) > 1 else 1080
bus = dbus.SessionBus()
desktop = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop"),
                         "org.gnome.Mutter.RemoteDesktop")
session = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", desktop.CreateSession()),
                         "org.gnome.Mutter.RemoteDesktop.Session")
session.Start()
print("ready", flush=True)


def step():
    time.sleep(0.03)


def run(line):
    command, _, argument = line.partition(" ")
    if command == "key":
        syms = [int(x, 16) for x in argument.split()]
        for down, order in ((True, syms), (False, list(reversed(syms)))):
            for k in order:
                session.NotifyKeyboardKeysym(dbus.UInt32(k), down)
                step()
    elif command == "goto":
        x, y = (float(v) for v in argument.split())
        # Leftward in steps that each end on a monitor: the compositor stops a motion that would end beside
        # every monitor at the edge of the one it started on.
        for dx, dy in [(0.0, 3000.0), (0.0, 3000.0)] + [(-1000.0, 0.0)] * 8 + [(x, 0.0), (0.0, y - (HEIGHT - 1))]:
            session.NotifyPointerMotionRelative(dx, dy)
            step()
    elif command == "move":
        dx, dy = (float(v) for v in argument.split())
        steps = max(1, int(max(abs(dx), abs(dy)) // 10))
        for _ in range(steps):
            session.NotifyPointerMotionRelative(dx / steps, dy / steps)
            step()
    elif command == "click":
        button = int(argument) if argument else 272
        for down in (True, False):
            session.NotifyPointerButton(button, down)
            step()
    else:
        raise ValueError("unknown command")


for line in sys.stdin:
    line = line.strip()
    if not line:
        continue
    try:
        run(line)
        print("done", line, flush=True)
    except Exception as error:  # the test reads the reason
        print("error", line, error, flush=True)
