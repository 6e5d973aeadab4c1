#!/usr/bin/python3
# A maximised GTK window that counts the clicks it gets, says when it has the keyboard and names the keys it
# gets, one line each on standard output ("mapped", "click N", "focus 1|0", "key NAME"). Run with
# GDK_BACKEND=wayland it is a native Wayland window, which an X11 client's input shape does not reach.
import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

clicks = 0
window = Gtk.Window(title="click counter")
window.maximize()


def say(text):
    print(text, flush=True)


def clicked(widget, event):
    global clicks
    clicks += 1
    say("click %d" % clicks)
    return False


window.add_events(4)  # BUTTON_PRESS_MASK
window.connect("button-press-event", clicked)
window.connect("key-press-event", lambda w, event: say("key " + Gdk.keyval_name(event.keyval)) or False)
window.connect("map-event", lambda *a: say("mapped") or False)
window.connect("focus-in-event", lambda *a: say("focus 1") or False)
window.connect("focus-out-event", lambda *a: say("focus 0") or False)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
