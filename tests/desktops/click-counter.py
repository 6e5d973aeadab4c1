#!/usr/bin/python3
# A maximised, undecorated GTK window that counts the clicks it gets and says when it has the keyboard, one line each
# on standard output ("mapped", "click N", "focus 1|0", "key <name>" for each key it gets). Run with
# GDK_BACKEND=wayland it is a native Wayland window, which an X11 client's input shape does not reach. Its
# title is "click counter", or the first argument; a second one, an x, puts it on the monitor there.
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

clicks = 0
window = Gtk.Window(title=sys.argv[1] if len(sys.argv) > 1 else "click counter")
# No title bar: a window manager's frame would take the clicks meant for the window.
window.set_decorated(False)
if len(sys.argv) > 2:
    window.move(int(sys.argv[2]), 100)
window.maximize()


def say(text):
    print(text, flush=True)


def clicked(widget, event):
    global clicks
    clicks += 1
    say("click %d" % clicks)
    return False


def key(widget, event):
    say("key %s" % Gdk.keyval_name(event.keyval))
    return False


window.add_events(4)  # BUTTON_PRESS_MASK
window.connect("button-press-event", clicked)
window.connect("key-press-event", key)
window.connect("map-event", lambda *a: say("mapped") or False)
window.connect("focus-in-event", lambda *a: say("focus 1") or False)
window.connect("focus-out-event", lambda *a: say("focus 0") or False)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
