#!/usr/bin/python3
# The island inside a real GNOME Shell session (run by gnome-session, as its unprivileged user): it hangs
# below the top bar, hover opens and leaving closes it, --toggle and the hot key open it while a native
# window has the keyboard, clicks beside it reach the window below whether it is open or closed, and the
# settings window comes up focused and on top. Usage: gnome_island_test.py x11|wayland
# Environment: CORVALUNE_STAGE (the staged app), SHOTS (a folder for the screenshots).
import os
import subprocess
import sys
import unittest

from desktop_support import (BOUND, Commands, IslandChecks, Lines, app_environment, black, end_app_processes,
                             rgb_pixels, settled_pixels, wait_for)

MODE = sys.argv.pop(1)
HERE = os.path.dirname(os.path.abspath(__file__))
STAGE = os.environ["CORVALUNE_STAGE"]
SHOTS = os.environ["SHOTS"]
BAR = 32  # GNOME's top bar
APP_ID = "com.velmor.corvalune.Terminal"
EXTENSION = "/usr/share/gnome-shell/extensions/ubuntu-appindicators@ubuntu.com"


class Input(Commands):
    def __init__(self):
        super().__init__(["/usr/bin/python3", os.path.join(HERE, "gnome-input.py")])


def screenshot(name):
    path = os.path.join(SHOTS, "%s-%s.png" % (MODE, name))
    if MODE == "x11":
        subprocess.run(["import", "-window", "root", path], check=True, timeout=BOUND)
    else:
        subprocess.run(["gnome-screenshot", "-f", path], check=True, timeout=BOUND, capture_output=True)
    return rgb_pixels(path, 1920)


def x_prop(*args):
    return subprocess.run(["xprop"] + list(args), capture_output=True, text=True, timeout=BOUND).stdout


class GnomeIslandTest(IslandChecks, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.helpers = []
        # The bar reserves the top of the work area once the Shell has laid itself out.
        wait_for(lambda: "0, %d, 1920" % BAR in x_prop("-root", "_NET_WORKAREA"), "the top bar's work area")
        cls.input = Input()
        cls.helpers.append(cls.input)
        cls.input("key ff1b")  # out of the overview
        # GNOME's daemon that runs custom keyboard shortcuts.
        cls.helpers.append(Lines(["/usr/libexec/gsd-media-keys"]))
        env = dict(os.environ, GDK_BACKEND="wayland" if MODE == "wayland" else "x11")
        cls.counter = Lines(["/usr/bin/python3", os.path.join(HERE, "click-counter.py")], env=env)
        cls.helpers.append(cls.counter)
        cls.counter.wait_count("mapped", 1)
        cls.app_env = app_environment(os.path.join(SHOTS, "app"))
        cls.program = os.path.join(STAGE, "bin", "corvalune-terminal")
        cls.app = Lines([cls.program], env=cls.app_env)
        cls.helpers.append(cls.app)
        cls.app.wait_count("using the notch", 1)
        cls.app.wait_count("Hotkey: Ctrl+Space shows the terminal", 1)

    @classmethod
    def tearDownClass(cls):
        for helper in reversed(cls.helpers):
            helper.end()
        end_app_processes(os.path.join(SHOTS, "app"))
        with open(os.path.join(SHOTS, MODE + "-app.log"), "w") as f:
            f.write(cls.app.text())

    def test_1_closed_island_hangs_below_the_bar_and_clicks_beside_it_reach_the_window_below(self):
        self.assertIn("bound as the GNOME keyboard shortcut" if MODE == "wayland" else "bound by a key grab",
                      self.app.text())
        self.input("goto 960 700")
        # The 274 × 34 activity strip at x 823…1097, from the bar's lower edge down, once it has settled.
        strip = ((833, BAR + 17), (960, BAR + 17), (1086, BAR + 17), (960, BAR + 30))
        pixel = settled_pixels(lambda: screenshot("closed"), strip, "the closed island below the bar")
        for x, y in strip:
            self.assertTrue(black(pixel(x, y)), (x, y, pixel(x, y)))
        self.assertFalse(black(pixel(960, BAR + 60)), pixel(960, BAR + 60))
        self.focus_counter()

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

    def test_3_toggle_and_the_hot_key_open_it_over_a_native_window_and_a_click_beside_it_gets_through(self):
        self.focus_counter()
        opened = self.app.count("Island: opened by toggle")
        self.toggle()
        self.app.wait_count("Island: opened by toggle", opened + 1)
        screenshot("open")
        clicks = self.counter.count("click ")
        self.input("goto 300 900")
        self.input("click")
        self.counter.wait_count("click ", clicks + 1)
        # Closed by the click elsewhere or not: leave it closed.
        if self.app.count("Island: opened by toggle") > self.app.count("Island: closed by toggle") and \
                "keyboard went to another window" not in self.app.text():
            self.toggle()
        self.focus_counter()
        before = self.app.count("by toggle")
        self.input("key ffe3 20")
        self.app.wait_count("by toggle", before + 1)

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
        screenshot("tray")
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
        screenshot(shot)


if __name__ == "__main__":
    unittest.main(verbosity=2)
