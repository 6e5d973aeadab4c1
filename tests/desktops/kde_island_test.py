#!/usr/bin/python3
# The island inside a headless KWin (KDE Plasma 5.27) session with the real xdg-desktop-portal and its KDE
# backend (run by kde-session, as its unprivileged user). A fresh start binds Ctrl+Space through the portal
# (kglobalaccel holds it) though the app is non-dumpable; Ctrl+Space opens the island ready to type over a
# focused native window, which gets the keys back when it closes; hovering opens it and takes the keyboard;
# clicks beside the open and the closed island reach the window below, and the open one closes; `--settings`
# brings the settings window to the front, focused, with the launcher's activation token; the tray item
# registers.
# Environment: CORVALUNE_STAGE (the staged app), SHOTS (a folder for logs), KDE_INPUT (kde-input), KEY_WINDOW
# (key-window), TRAY_HOST (the app tests' tray stand-in).
import os
import subprocess
import threading
import unittest

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from desktop_support import (BOUND, Commands, IslandChecks, Lines, app_environment, black,  # noqa: E402
                             end_app_processes, last_focus, settled_pixels, wait_for)

STAGE = os.environ["CORVALUNE_STAGE"]
SHOTS = os.environ["SHOTS"]
APP_ID = "com.velmor.corvalune.Terminal"
SETTINGS_TITLE = "Corvalune Terminal"
# The portal session's token names the app's component in kglobalaccel.
COMPONENT = "/component/corvalune_terminal"
# Qt's code for Ctrl+Space, as kglobalaccel lists keys.
CTRL_SPACE = str(0x04000000 | 0x20)
CTRL, SPACE, ENTER = 29, 57, 28


def gdbus(*arguments):
    return subprocess.run(["gdbus", "call", "--session"] + list(arguments), check=True, capture_output=True,
                          text=True, timeout=BOUND).stdout


class KWin:
    """What KWin says about its windows, through a script of its own that prints into KWin's log."""

    def __init__(self):
        self.log = os.path.join(os.environ["XDG_RUNTIME_DIR"], "kwin.log")
        self.queries = 0

    def active_caption(self):
        self.queries += 1
        marker = "corvalune-query-%d" % self.queries
        script = os.path.join(SHOTS, marker + ".js")
        with open(script, "w") as f:
            f.write('print("%s active=" + (workspace.activeClient ? workspace.activeClient.caption : ""));\n' % marker)
        scripting = ["--dest", "org.kde.KWin", "--object-path", "/Scripting", "--method"]
        gdbus(*scripting, "org.kde.kwin.Scripting.loadScript", script, marker)
        gdbus(*scripting, "org.kde.kwin.Scripting.start")

        def answer():
            with open(self.log, errors="replace") as f:
                return [line.split(" active=", 1)[1].rstrip("\n") for line in f if marker + " active=" in line]
        try:
            return wait_for(answer, "KWin's script to answer")[-1]
        finally:
            gdbus(*scripting, "org.kde.kwin.Scripting.unloadScript", marker)


def screenshot(x, y, width, height):
    """The area as KWin's ScreenShot2 gives it, as a pixel(x, y) -> (r, g, b) function in the area's
    coordinates."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    read_end, write_end = os.pipe()
    fds = Gio.UnixFDList.new()
    index = fds.append(write_end)
    os.close(write_end)
    chunks = []

    def read():
        with os.fdopen(read_end, "rb") as f:
            chunks.append(f.read())
    reader = threading.Thread(target=read)
    reader.start()
    reply, _ = bus.call_with_unix_fd_list_sync(
        "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureArea",
        GLib.Variant("(iiuua{sv}h)", (x, y, width, height, {}, index)), GLib.VariantType("(a{sv})"),
        Gio.DBusCallFlags.NONE, BOUND * 1000, fds, None)
    del fds
    reader.join(BOUND)
    info = reply.unpack()[0]
    data, stride = b"".join(chunks), info["stride"]

    def pixel(px, py):
        # 32-bit pixels, blue first in memory.
        i = py * stride + px * 4
        return (data[i + 2], data[i + 1], data[i])
    return pixel


class KdeIslandTest(IslandChecks, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.helpers = []
        cls.app = None
        # Also when starting fails: the helpers end and the app's log is kept.
        cls.addClassCleanup(cls.end_helpers)
        cls.kwin = KWin()
        cls.input = Commands([os.environ["KDE_INPUT"]], env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
        cls.helpers.append(cls.input)
        # The native window under the island: records its keys, clicks and focus ("counter" for IslandChecks).
        cls.counter = Lines([os.environ["KEY_WINDOW"]], env=dict(os.environ, GDK_BACKEND="wayland"),
                            stdin=subprocess.PIPE)
        cls.helpers.append(cls.counter)
        cls.counter.wait_count("mapped", 1)
        # A panel's tray (StatusNotifier), as Plasma's would host it.
        cls.tray = Lines([os.environ["TRAY_HOST"]], stdin=subprocess.PIPE)
        cls.helpers.append(cls.tray)
        cls.tray.wait_count("watching", 1)
        cls.root = os.path.join(SHOTS, "app")
        cls.app_env = app_environment(cls.root)
        cls.app_env["G_DEBUG"] = "fatal-criticals"
        cls.app_env.pop("GDK_BACKEND", None)
        # The compositor's socket lies in the session's runtime folder, not in the app's own.
        cls.app_env["WAYLAND_DISPLAY"] = os.path.join(os.environ["XDG_RUNTIME_DIR"], os.environ["WAYLAND_DISPLAY"])
        cls.program = os.path.join(STAGE, "bin", "corvalune-terminal")
        cls.app = Lines([cls.program], env=cls.app_env)
        cls.helpers.append(cls.app)
        cls.app.wait_count("Display:", 1)

    @classmethod
    def end_helpers(cls):
        for helper in reversed(cls.helpers):
            helper.end()
        end_app_processes(cls.root)
        if cls.app:
            with open(os.path.join(SHOTS, "kde-app.log"), "w") as f:
                f.write(cls.app.text())

    def keys_typed(self, key):
        return self.counter.count("key " + key)

    def type_into_the_tab(self, name):
        """Types a command that leaves a file in the home folder, and waits for the file."""
        path = os.path.join(self.root, "home", name)
        self.input("type echo hi >~/" + name)
        self.input("keys %d" % ENTER)
        def written():
            with open(path) as f:
                return f.read() == "hi\n"
        wait_for(lambda: os.path.exists(path) and written(), "the typed command to run in the tab")

    def keys_come_back(self):
        wait_for(lambda: last_focus(self.counter.lines) == ["focus 1"], "the native window to have the keyboard back")
        typed = self.keys_typed("x")
        self.input("type x")
        self.counter.wait_count("key x", typed + 1)

    def test_1_a_fresh_start_binds_ctrl_space_through_the_portal(self):
        self.app.wait_count("Hotkey: bound through the desktop's global shortcuts portal (Ctrl+Space)", 1)
        log = self.app.text()
        self.assertNotIn("Unable to open /proc", log)
        self.assertNotIn("[ERROR] Hotkey", log)
        self.assertIn("Display: Wayland (the compositor offers the layer shell", log)
        self.assertIn(COMPONENT, gdbus("--dest", "org.kde.kglobalaccel", "--object-path", "/kglobalaccel",
                                       "--method", "org.kde.KGlobalAccel.allComponents"))
        shortcuts = gdbus("--dest", "org.kde.kglobalaccel", "--object-path", COMPONENT,
                          "--method", "org.kde.kglobalaccel.Component.allShortcutInfos")
        self.assertIn("'toggle'", shortcuts)
        self.assertIn(CTRL_SPACE, shortcuts)
        # The closed island hangs from the top centre: the 274 × 34 activity strip at x 823…1097, over the
        # native window.
        strip = ((833, 17), (960, 17), (1086, 17), (960, 30))
        pixel = settled_pixels(lambda: screenshot(0, 0, 1920, 80), strip, "the closed island at the top centre")
        for x, y in strip:
            self.assertTrue(black(pixel(x, y)), (x, y, pixel(x, y)))
        for x, y in ((960, 60), (800, 17), (1120, 17)):
            self.assertFalse(black(pixel(x, y)), (x, y, pixel(x, y)))
        # The app itself stays non-dumpable: the kernel gives its /proc entries to root.
        self.assertEqual(os.stat("/proc/%d/root" % self.app.process.pid, follow_symlinks=False).st_uid, 0)

    def test_3_ctrl_space_opens_the_island_ready_to_type_and_closing_hands_the_keys_back(self):
        self.focus_counter()
        opened = self.app.count("Island: opened by toggle")
        self.input("keys %d %d" % (CTRL, SPACE))
        self.app.wait_count("Island: opened by toggle", opened + 1)
        wait_for(lambda: last_focus(self.counter.lines) == ["focus 0"], "the island to take the keyboard")
        self.type_into_the_tab("hot-key.txt")
        closed = self.app.count("Island: closed by toggle")
        self.input("keys %d %d" % (CTRL, SPACE))
        self.app.wait_count("Island: closed by toggle", closed + 1)
        self.keys_come_back()

    def test_4_clicks_beside_the_closed_and_the_open_island_reach_the_window_below(self):
        self.focus_counter()
        # Beside the closed island's strip (x 823…1097 at the top edge).
        clicks = self.counter.count("click ")
        self.input("goto 700 10")
        self.input("click")
        self.counter.wait_count("click ", clicks + 1)
        # Beside the open island (760 × 440 at x 580…1340), which has the keyboard: the click reaches the
        # window, which takes the keyboard, and the island closes.
        opened = self.app.count("Island: opened by toggle")
        self.toggle()
        self.app.wait_count("Island: opened by toggle", opened + 1)
        wait_for(lambda: last_focus(self.counter.lines) == ["focus 0"], "the island to take the keyboard")
        clicks = self.counter.count("click ")
        gone = self.app.count("Island: the keyboard went to another window; closing")
        self.input("goto 400 300")
        self.input("click")
        self.counter.wait_count("click ", clicks + 1)
        self.app.wait_count("Island: the keyboard went to another window; closing", gone + 1)
        self.keys_come_back()

    def test_2_hover_opens_the_island_which_takes_the_keyboard_and_leaving_closes_it(self):
        self.focus_counter()
        opened = self.app.count("Island: opened by hovering")
        closes = self.app.count("; closing")
        self.input("goto 960 10")
        self.app.wait_count("Island: opened by hovering", opened + 1)
        self.input("goto 960 900")
        self.app.wait_count("; closing", closes + 1)
        # With "focus on open" (the default) a hover opening takes the keyboard.
        self.input("goto 960 10")
        self.app.wait_count("Island: opened by hovering", opened + 2)
        wait_for(lambda: last_focus(self.counter.lines) == ["focus 0"], "the hovered island to take the keyboard")
        self.type_into_the_tab("hover.txt")
        self.focus_counter()
        self.keys_come_back()

    def launch_with_token(self, *arguments):
        """Runs the program as a launcher would: with an activation token the focused window asked for."""
        tokens = self.counter.count("token ")
        self.counter.process.stdin.write("token\n")
        self.counter.process.stdin.flush()
        self.counter.wait_count("token ", tokens + 1)
        token = [line for line in self.counter.lines if line.startswith("token ")][-1].split(" ", 1)[1]
        subprocess.run([self.program] + list(arguments), env=dict(self.app_env, XDG_ACTIVATION_TOKEN=token),
                       check=True, timeout=BOUND, capture_output=True)

    def test_5_settings_comes_to_the_front_focused_each_time(self):
        self.focus_counter()
        self.launch_with_token("--settings")
        wait_for(lambda: self.kwin.active_caption() == SETTINGS_TITLE, "the settings window to be active")
        # Behind the native window, which takes the focus.
        self.focus_counter()
        wait_for(lambda: self.kwin.active_caption() == "key window", "the native window to be active")
        self.launch_with_token("--settings")
        wait_for(lambda: self.kwin.active_caption() == SETTINGS_TITLE, "the settings window to be active again")

    def test_6_the_tray_item_registers_and_its_menu_answers(self):
        pid = str(self.app.process.pid)
        self.tray.wait_count("item %s " % pid, 1)
        clicked = self.tray.count("clicked %s " % pid)
        self.tray.process.stdin.write("click %s Settings\u2026\n" % pid)
        self.tray.process.stdin.flush()
        self.tray.wait_count("clicked %s " % pid, clicked + 1)
        self.assertIsNone(self.app.process.poll())
        self.assertNotIn("CRITICAL", self.app.text())


if __name__ == "__main__":
    unittest.main(verbosity=2)
