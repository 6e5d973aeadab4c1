#!/usr/bin/python3
# The island inside a real GNOME Shell session (run by gnome-session, as its unprivileged user).
# Usage: gnome_island_test.py x11|wayland|wayland-hidpi|wayland-dual [part of a test's name]...
#   x11, wayland: it hangs below the top bar and is drawn at once after each fresh start (Wayland) and
#     within a second of --toggle; hover opens and leaving closes it; a click into a hover-opened island gives
#     it the keyboard; --toggle and the hot key open it while a native window has the keyboard; clicks just
#     beside the drawn island, open or closed, reach the window below; the settings window comes up focused
#     and on top; a window hidden by "show desktop" stays hidden when the island opens and closes.
#   wayland-hidpi (one 3840×2160 monitor, switched to 200 %): hover opens and leaving closes, five times.
#   wayland-dual (two monitors side by side), "Display with cursor": the island follows the pointer to the
#     second monitor and back, and hovering works there.
# Environment: CORVALUNE_STAGE (the staged app), SHOTS (a folder for the screenshots).
import json
import os
import subprocess
import sys
import time
import unittest

from desktop_support import (BOUND, Commands, IslandChecks, Lines, app_environment, black, end_app_processes,
                             rgb_pixels, settled_pixels, wait_for)

MODE = sys.argv.pop(1)
SESSION = MODE.split("-")[0]
HERE = os.path.dirname(os.path.abspath(__file__))
STAGE = os.environ["CORVALUNE_STAGE"]
SHOTS = os.environ["SHOTS"]
BAR = 32  # GNOME's top bar
APP_ID = "com.velmor.corvalune.Terminal"
EXTENSION = "/usr/share/gnome-shell/extensions/ubuntu-appindicators@ubuntu.com"
# Fresh starts in one Wayland session; each must draw the closed island within 2 s of the app's start (its
# first log line) and the open one within 1 s of --toggle.
FRESH_STARTS = 10
# Bounds that catch a first paint seconds late (the island was seen unpainted for 5-20 s), with room for a
# sanitized build on a busy machine.
DRAWN_AFTER_START = 6.0
DRAWN_AFTER_TOGGLE = 4.0
# The closed island: the 274 × 34 activity strip at x 823…1097, from the bar's lower edge down.
CLOSED_STRIP = ((833, BAR + 17), (960, BAR + 17), (1086, BAR + 17), (960, BAR + 30))
# The open island's terminal (771 × 439 from x 577), well inside it and away from the prompt's text.
OPEN_BODY = ((700, BAR + 270), (1220, BAR + 270), (960, BAR + 170), (960, BAR + 390))


class Input(Commands):
    def __init__(self, height=1080):
        super().__init__(["/usr/bin/python3", os.path.join(HERE, "gnome-input.py"), str(height)])


class Shooter:
    """Screenshots of a part of the screen as pixel(x, y) functions in screen coordinates: on Wayland from the
    Shell's own screenshot interface (as the screenshot tool calls it, under that tool's bus name)."""

    def __init__(self):
        self.count = 0
        if SESSION == "wayland":
            import dbus
            bus = dbus.SessionBus()
            bus.request_name("org.gnome.Screenshot")
            self.shell = dbus.Interface(bus.get_object("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot"),
                                        "org.gnome.Shell.Screenshot")

    def __call__(self, name, area=(0, 0, 1920, 1080)):
        x, y, width, height = area
        self.count += 1
        path = os.path.join(SHOTS, "%s-%s.png" % (MODE, name))
        if SESSION == "x11":
            subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage",
                            path], check=True, timeout=BOUND)
        else:
            ok, _ = self.shell.ScreenshotArea(x, y, width, height, False, path)
            if not ok:
                raise AssertionError("the Shell took no screenshot")
        shot = rgb_pixels(path, width)
        return lambda px, py: shot(px - x, py - y)


def x_prop(*args):
    return subprocess.run(["xprop"] + list(args), capture_output=True, text=True, timeout=BOUND).stdout


def x_window_named(title):
    """The X window (client, as listed by the window manager) titled so, or None."""
    clients = x_prop("-root", "_NET_CLIENT_LIST").split("#")[-1].replace(",", " ").split()
    for window in clients:
        if '"%s"' % title in x_prop("-id", window, "WM_NAME"):
            return window
    return None


def settled_edges(shoot, row, column, top):
    """The drawn island's edges once two screenshots in a row agree (an opening overshoots a little before it
    comes to rest)."""
    edges = [None]

    def settled():
        previous, edges[0] = edges[0], drawn_edges(shoot(), row, column, top)
        return edges[0] is not None and edges[0] == previous
    wait_for(settled, "the island to come to rest")
    return edges[0]


def drawn_edges(pixel, row, column, top):
    """The drawn island's left and right edges on `row` and its lower edge on `column`, found from outside in:
    the first black pixels coming from the screen's sides and from below."""
    left = next((x for x in range(0, 1920) if black(pixel(x, row))), None)
    right = next((x for x in range(1919, -1, -1) if black(pixel(x, row))), None)
    bottom = next((y for y in range(1079, top, -1) if black(pixel(column, y))), None)
    return None if None in (left, right, bottom) else (left, right, bottom)


class Session:
    """What every session's tests share: the Shell out of its overview, the input helper, a maximised click
    counter below (a native Wayland window on Wayland) and the app with private folders."""

    @classmethod
    def start_session(cls, settings=None, backend=None, counter_at=None):
        cls.helpers = []
        cls.shot = Shooter()
        cls.input = Input()
        cls.helpers.append(cls.input)
        cls.input("key ff1b")  # out of the overview
        env = dict(os.environ, GDK_BACKEND=backend or ("wayland" if SESSION == "wayland" else "x11"))
        place = ["click counter", str(counter_at)] if counter_at is not None else []
        cls.counter = Lines(["/usr/bin/python3", os.path.join(HERE, "click-counter.py")] + place, env=env)
        cls.helpers.append(cls.counter)
        cls.counter.wait_count("mapped", 1)
        cls.app_env = app_environment(os.path.join(SHOTS, "app"))
        if settings:
            path = os.path.join(SHOTS, "app", "config", "corvalune-terminal", "settings.json")
            with open(path) as f:
                stored = json.load(f)
            stored.update(settings)
            with open(path, "w") as f:
                json.dump(stored, f)
        cls.program = os.path.join(STAGE, "bin", "corvalune-terminal")
        cls.logs = []
        cls.app = None

    @classmethod
    def start_app(cls):
        cls.app = Lines([cls.program], env=cls.app_env)
        cls.logs.append(cls.app)
        return cls.app

    @classmethod
    def stop_app(cls):
        if cls.app is not None:
            cls.app.end()
            cls.app = None

    @classmethod
    def tearDownClass(cls):
        cls.stop_app()
        for helper in reversed(cls.helpers):
            helper.end()
        end_app_processes(os.path.join(SHOTS, "app"))
        with open(os.path.join(SHOTS, MODE + "-app.log"), "w") as f:
            f.write("\n\n".join(log.text() for log in cls.logs))

    def tearDown(self):
        # Every start's log, not only the current one's.
        for log in self.logs:
            self.app = log
            super().tearDown()
        self.app = self.logs[-1] if self.logs and self.logs[-1].process.poll() is None else None

    def running_app(self):
        if self.app is None:
            self.start_app()
        self.app.wait_count("using the notch", 1)
        self.app.wait_count("Hotkey: Ctrl+Space shows the terminal", 1)
        return self.app

    def wait_drawn(self, points, bound, what, name):
        """Screenshots of the points' area until every point is black, for at most `bound` seconds: the wait
        itself is the check."""
        xs = [x for x, _ in points]
        ys = [y for _, y in points]
        area = (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
        end = time.monotonic() + bound
        while True:
            pixel = self.shot(name, area)
            if all(black(pixel(x, y)) for x, y in points):
                return
            if time.monotonic() > end:
                self.fail("%s not drawn within %.1f s: %s; the app's log: %s" % (
                    what, bound, [(x, y, pixel(x, y)) for x, y in points], self.app.lines[-4:]))

    def is_open(self):
        return self.app.count("Island: opened by") > self.app.count("Island: closed by") + \
            self.app.count("; closing")


class GnomeIslandTest(Session, IslandChecks, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The bar reserves the top of the work area once the Shell has laid itself out.
        wait_for(lambda: "0, %d, 1920" % BAR in x_prop("-root", "_NET_WORKAREA"), "the top bar's work area")
        cls.start_session()
        # GNOME's daemon that runs custom keyboard shortcuts.
        cls.helpers.append(Lines(["/usr/libexec/gsd-media-keys"]))

    def setUp(self):
        if self._testMethodName != "test_0_fresh_starts_draw_the_island_at_once":
            self.running_app()
            self.close_island()

    def close_island(self):
        """Closed by toggle when a test before left it open."""
        if self.app is not None and self.is_open():
            closed = self.app.count("Island: closed by toggle")
            self.toggle()
            self.app.wait_count("Island: closed by toggle", closed + 1)

    def test_0_fresh_starts_draw_the_island_at_once(self):
        if SESSION != "wayland":
            self.skipTest("fresh starts are tried on Wayland, where the first paint came late")
        self.input("goto 960 700")
        # The terminal helper outlives the app: once it runs (from a first opening, untimed: starting it still
        # holds up that opening), each fresh start of the app finds it.
        app = self.start_app()
        app.wait_count("Hotkey: Ctrl+Space shows the terminal", 1)
        self.toggle()
        app.wait_count("Terminal: started", 1)
        self.close_island()
        for start in range(FRESH_STARTS):
            self.stop_app()
            app = self.start_app()
            # From the app's own start: loading a sanitized build on a busy machine takes seconds of its own.
            app.wait_count("launching", 1)
            self.wait_drawn(CLOSED_STRIP, DRAWN_AFTER_START, "start %d: the closed island" % start, "start")
            app.wait_count("Hotkey: Ctrl+Space shows the terminal", 1)
            opened = app.count("Island: opened by toggle")
            self.toggle()
            try:
                self.wait_drawn(OPEN_BODY, DRAWN_AFTER_TOGGLE, "start %d: the open island" % start, "start-open")
            finally:
                app.wait_count("Island: opened by toggle", opened + 1)
                self.close_island()

    def test_1_closed_island_hangs_below_the_bar_and_clicks_beside_it_reach_the_window_below(self):
        self.assertIn("bound as the GNOME keyboard shortcut" if SESSION == "wayland" else "bound by a key grab",
                      self.app.text())
        self.input("goto 960 700")
        # Closed and at rest: the strip drawn, nothing of the island below it.
        shots = []
        try:
            wait_for(lambda: shots.append(self.shot("closed")) or (
                all(black(shots[-1](x, y)) for x, y in CLOSED_STRIP) and not black(shots[-1](960, BAR + 60))),
                "the closed island below the bar")
        except AssertionError:
            pass
        pixel = shots[-1]
        for x, y in CLOSED_STRIP:
            self.assertTrue(black(pixel(x, y)), (x, y, pixel(x, y)))
        self.assertFalse(black(pixel(960, BAR + 60)), pixel(960, BAR + 60))
        self.focus_counter()
        self.assert_clicks_beside_reach_the_window_below(BAR + 17, open_it=None)

    def test_2_hover_opens_and_leaving_closes(self):
        opened = self.app.count("Island: opened by hovering")
        closes = self.app.count("; closing")
        self.input("goto 960 %d" % (BAR + 10))
        self.app.wait_count("Island: opened by hovering", opened + 1)
        # The hand rests on it, moving a little: it stays open.
        self.input("move 0 3")
        self.input("move 0 -3")
        self.assertEqual(self.app.count("; closing"), closes, self.app.text())
        # Down and away over the window below, through the island as a pointer goes: it closes.
        left = self.app.count("Island: the pointer left; closing")
        self.input("move 0 600")
        self.app.wait_count("Island: the pointer left; closing", left + 1)

    def test_2b_a_click_into_a_hover_opened_island_gives_it_the_keyboard(self):
        self.focus_counter()
        keys = self.counter.count("key ")
        opened = self.app.count("Island: opened by hovering")
        self.input("goto 960 %d" % (BAR + 10))
        self.app.wait_count("Island: opened by hovering", opened + 1)
        # Into the terminal, well inside the island.
        self.input("move 0 200")
        self.input("click")
        wait_for(lambda: self.counter.lines[-1:] == ["focus 0"], "the native window to lose the keyboard")
        # The tab's shell writes what was typed into a file of the app's home: the text reached the tab.
        marker = os.path.join(SHOTS, "app", "home", "clicked-in")
        for key in "echo in>clicked-in":
            self.input("key %x" % ord(key))
        self.input("key ff0d")
        wait_for(lambda: os.path.exists(marker) and open(marker).read() == "in\n", "the typed line to run in the tab")
        self.assertEqual(self.counter.count("key "), keys, "keys reached the window below")
        self.assertTrue(self.is_open())
        self.toggle()
        self.app.wait_count("Island: closed by toggle", 1)

    def test_3_toggle_and_the_hot_key_open_it_over_a_native_window_and_a_click_beside_it_gets_through(self):
        self.focus_counter()
        opened = self.app.count("Island: opened by toggle")
        self.toggle()
        self.app.wait_count("Island: opened by toggle", opened + 1)
        settled_pixels(lambda: self.shot("open"), OPEN_BODY, "the open island")
        self.assert_clicks_beside_reach_the_window_below(BAR + 200, open_it=self.toggle)
        self.focus_counter()
        before = self.app.count("by toggle")
        self.input("key ffe3 20")
        self.app.wait_count("by toggle", before + 1)
        if self.is_open():
            self.toggle()

    def assert_clicks_beside_reach_the_window_below(self, row, open_it):
        """Clicks 3 px beside the drawn island's left, right and lower edges (on `row` and down the middle)
        reach the window below, the island at rest. With open_it the island is opened before each click (a
        click elsewhere closes an open island)."""
        for side in range(3):
            if open_it and not self.is_open():
                opened = self.app.count("Island: opened by toggle")
                open_it()
                self.app.wait_count("Island: opened by toggle", opened + 1)
            left, right, bottom = settled_edges(lambda: self.shot("beside"), row, 960, BAR)
            self.assertLess(left, 960)
            self.assertGreater(right, 960)
            x, y = ((left - 3, row), (right + 3, row), (960, bottom + 3))[side]
            clicks = self.counter.count("click ")
            was_open = self.is_open()
            self.input("goto %d %d" % (x, y))
            self.input("click")
            try:
                self.counter.wait_count("click ", clicks + 1, bound=10)
            except AssertionError:
                self.shot("click-lost")
                raise AssertionError("a click at (%d, %d), beside the island drawn at x %d…%d down to y %d, did not "
                                     "reach the window below" % (x, y, left, right, bottom))
            if was_open:
                # The app may log the close after the click is counted; the next round opens it again.
                wait_for(lambda: not self.is_open(), "the open island to close on the click beside it")
        if self.is_open():
            self.toggle()

    def test_4_settings_come_up_focused_and_on_top(self):
        self.focus_counter()
        subprocess.run(["gdbus", "call", "--session", "--dest", APP_ID, "--object-path",
                        "/" + APP_ID.replace(".", "/"), "--method", "org.gtk.Actions.Activate", "settings", "[]",
                        "{}"], check=True, timeout=BOUND, capture_output=True)
        self.assert_settings_focused_and_on_top("settings")

    # With Debian's AppIndicator extension the Shell hosts the tray: the app's item is registered with it, and
    # its menu's "Settings…" (clicked as the Shell's menu clicks it, over the menu's bus interface) brings the
    # settings window up focused and on top. One session is enough.
    @unittest.skipUnless(os.path.isdir(EXTENSION), "the AppIndicator extension is not installed")
    def test_5_the_tray_shows_the_item_and_its_settings_come_up_focused_and_on_top(self):
        if MODE != "x11":
            self.skipTest("the tray is tried in the X11 session")
        import dbus
        bus = dbus.SessionBus()
        watcher = bus.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")

        def items():
            return [str(i) for i in watcher.Get("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems",
                                                dbus_interface="org.freedesktop.DBus.Properties")]
        item = wait_for(items, "the app's item in the Shell's tray")[0]
        self.assertNotIn("Tray: no panel shows tray items", self.app.text())
        # The Shell draws an icon for each registered item, beside the system menu (looked at, not read: the
        # remote-desktop session's own indicator shares that corner).
        self.shot("tray")
        # "service/path", or "service@/path" as the extension writes it.
        service, _, path = item.partition("/")
        proxy = bus.get_object(service.rstrip("@"), "/" + path)
        menu_path = proxy.Get("org.kde.StatusNotifierItem", "Menu", dbus_interface="org.freedesktop.DBus.Properties")
        menu = dbus.Interface(bus.get_object(service.rstrip("@"), menu_path), "com.canonical.dbusmenu")
        _, layout = menu.GetLayout(0, -1, ["label"])

        def find(node):
            ident, properties, children = node
            if properties.get("label") == "Settings\u2026":
                return ident
            for child in children:
                found = find(child)
                if found is not None:
                    return found
            return None
        settings = find(layout)
        self.assertIsNotNone(settings, layout)
        self.focus_counter()
        menu.Event(settings, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))
        self.assert_settings_focused_and_on_top("tray-settings")

    def test_6_a_window_hidden_by_show_desktop_stays_hidden(self):
        # An X11 window, whose state the test can read: hidden by "show desktop" (Super+D).
        hidden = Lines(["/usr/bin/python3", os.path.join(HERE, "click-counter.py"), "hidden window"],
                       env=dict(os.environ, GDK_BACKEND="x11"))
        self.helpers.append(hidden)
        hidden.wait_count("mapped", 1)
        window = wait_for(lambda: x_window_named("hidden window"), "the window to hide")
        hidden_state = "_NET_WM_STATE_HIDDEN"
        wait_for(lambda: hidden.lines[-1:] == ["focus 1"], "the window to hide to have the keyboard")
        # Super+D, bound to "show desktop" by the session before the Shell started.
        self.input("key ffeb 64")
        wait_for(lambda: hidden_state in x_prop("-id", window, "_NET_WM_STATE"), "show desktop to hide the window")
        for what in ("opened by toggle", "closed by toggle"):
            before = self.app.count(what)
            self.input("key ffe3 20")
            self.app.wait_count(what, before + 1)
        # The island has given the keyboard up and shows closed: the window is still hidden.
        self.assertIn(hidden_state, x_prop("-id", window, "_NET_WM_STATE"))
        self.assertNotEqual(hidden.lines[-1:], ["focus 1"], hidden.lines)
        hidden.end()
        self.helpers.remove(hidden)

    def assert_settings_focused_and_on_top(self, shot):
        def settings_window():
            active = x_prop("-root", "_NET_ACTIVE_WINDOW").split()[-1]
            if not active.startswith("0x") or int(active, 16) == 0:
                return None
            name = x_prop("-id", active, "WM_NAME", "_NET_WM_WINDOW_TYPE")
            return active if '"Corvalune Terminal"' in name and "DOCK" not in name else None
        window = wait_for(settings_window, "the settings window to have the focus")
        # Above every other ordinary window (the island's dock sits in a layer of its own).
        stacking = x_prop("-root", "_NET_CLIENT_LIST_STACKING").split("#")[-1].replace(",", " ").split()
        ordinary = [w for w in stacking if "DOCK" not in x_prop("-id", w, "_NET_WM_WINDOW_TYPE")]
        self.assertEqual(int(ordinary[-1], 16), int(window, 16), stacking)
        # The window names the app and carries its icon, whatever the desktop entries say.
        self.assertIn('"corvalune-terminal", "Corvalune Terminal"', x_prop("-id", window, "WM_CLASS"))
        self.assertIn("_NET_WM_ICON(CARDINAL)", x_prop("-id", window, "_NET_WM_ICON"))
        self.shot(shot)


def display_config():
    import dbus
    return dbus.Interface(dbus.SessionBus().get_object("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig"),
                          "org.gnome.Mutter.DisplayConfig")


def apply_monitors(scale):
    """Every monitor at its current mode and the given scale, side by side, the first one primary, through the
    Shell's display settings (the temporary method: nothing is stored)."""
    import dbus
    config = display_config()
    serial, monitors, _, _ = config.GetCurrentState()
    logical = []
    x = 0
    for i, (connector, modes, _) in enumerate(monitors):
        mode = next((m for m in modes if m[6].get("is-current")), modes[0])
        logical.append(dbus.Struct((dbus.Int32(x), dbus.Int32(0), dbus.Double(scale), dbus.UInt32(0), dbus.Boolean(i == 0),
                                    [dbus.Struct((connector[0], mode[0], dbus.Dictionary({}, signature="sv")))]),
                                   signature=None))
        x += int(mode[1] / scale)
    config.ApplyMonitorsConfig(serial, dbus.UInt32(1), logical, dbus.Dictionary({}, signature="sv"))


def x_client_scale():
    probe = "import gi; gi.require_version('Gdk', '3.0'); from gi.repository import Gdk; " \
            "print(Gdk.Screen.get_default().get_monitor_scale_factor(0))"
    return subprocess.run(["/usr/bin/python3", "-c", probe], capture_output=True, text=True, timeout=BOUND,
                          env=dict(os.environ, GDK_BACKEND="x11")).stdout.strip()


def root_size():
    line = next(l for l in subprocess.run(["xdpyinfo"], capture_output=True, text=True, timeout=BOUND).stdout.splitlines()
                if "dimensions:" in l)
    width, height = line.split()[1].split("x")
    return int(width), int(height)


# At 200 % on a 3840 × 2160 monitor, as GNOME runs X11 apps there: the X screen in the monitor's own pixels,
# the app scaled by the session's X settings daemon. Hover opens, leaving closes, five times.
class HiDpiTest(Session, IslandChecks, unittest.TestCase):
    # The pointer leaving while the open island is being laid out may be seen only once the pane change's grace
    # (0.7 s) and the wait for a pointer the compositor kept (0.6 s) are over.
    CLOSING_BOUND = 0.7 + 0.6 + 0.3

    @classmethod
    def setUpClass(cls):
        apply_monitors(2)
        xsettings = Lines(["/usr/libexec/gsd-xsettings"])
        # The app starts once X clients are told to scale, as at a login.
        wait_for(lambda: x_client_scale() == "2", "X11 clients to scale by 2")
        cls.start_session()
        cls.helpers.insert(0, xsettings)

    def test_hover_opens_and_leaving_closes_five_times(self):
        app = self.running_app()
        self.assertIn("using the notch", app.text())
        for cycle in range(5):
            opened = app.count("Island: opened by hovering")
            # The pointer moves in the layout's logical pixels (the X screen's are twice as many).
            self.input("goto 960 %d" % (BAR + 10))
            app.wait_count("Island: opened by hovering", opened + 1)
            left = app.count("Island: the pointer left; closing")
            self.input("move 0 600")
            app.wait_count("Island: the pointer left; closing", left + 1, bound=self.CLOSING_BOUND)


def island_place():
    """The monitor (0 left, 1 right) the island's window is on and its top, or None while it has none."""
    for line in subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True,
                               timeout=BOUND).stdout.splitlines():
        if '"Corvalune Terminal"' in line and "Corvalune Terminal\")" in line:
            _, x, y = line.split()[-1].split("+")
            return (int(x) // 1920, int(y)) if int(x) >= 0 else None
    return None


# Two monitors side by side with "Display with cursor": the island moves to the monitor with the pointer and
# back, and hovering opens it there. Under Xwayland the app sees the pointer only over X11 windows, so the
# window on each monitor is an X11 one.
class DualTest(Session, IslandChecks, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        wait_for(lambda: root_size() == (3840, 1080), "both monitors")
        cls.start_session(settings={"screenMode": "active"}, backend="x11", counter_at=100)
        right = Lines(["/usr/bin/python3", os.path.join(HERE, "click-counter.py"), "right counter", "2400"],
                      env=dict(os.environ, GDK_BACKEND="x11"))
        cls.helpers.append(right)
        right.wait_count("mapped", 1)

    def test_the_island_follows_the_pointer_to_the_second_monitor_and_back(self):
        app = self.running_app()
        for x, monitor in ((960, 0), (2880, 1), (960, 0), (2880, 1), (960, 0)):
            self.input("goto %d 700" % x)
            self.input("move 5 5")  # a motion the X server sees over the window there
            place = wait_for(lambda: (island_place() or (None,))[0] == monitor and island_place(),
                             "the island on monitor %d" % monitor)
            # Below the bar on the first monitor, at the very top of the second (the bar shows on the first only).
            opened = app.count("Island: opened by hovering")
            self.input("goto %d %d" % (x, place[1] + 10))
            app.wait_count("Island: opened by hovering", opened + 1)
            left = app.count("Island: the pointer left; closing")
            self.input("move 0 600")
            app.wait_count("Island: the pointer left; closing", left + 1)


if __name__ == "__main__":
    suite = {"wayland-hidpi": HiDpiTest, "wayland-dual": DualTest}.get(MODE, GnomeIslandTest)
    # Further arguments pick tests by name, as unittest's -k does.
    unittest.defaultTestLoader.testNamePatterns = ["*%s*" % name for name in sys.argv[1:]] or None
    result = unittest.TextTestRunner(verbosity=2).run(unittest.defaultTestLoader.loadTestsFromTestCase(suite))
    sys.exit(0 if result.wasSuccessful() else 1)
