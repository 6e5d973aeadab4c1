#!/usr/bin/python3
# The island inside a headless sway session (run by sway-session, as its unprivileged user): a layer
# surface hung from the top centre, hover opens and leaving closes it, clicks beside it reach the native
# window below, and --toggle (and Ctrl+Space bound in sway as the app advises) opens it ready to type over
# a focused native window, which gets the keyboard back when it closes; the settings window, the quit
# prompt and the tray item (StatusNotifier) work on this backend. With "focus on open" a hover opening takes
# the keyboard (also at output scale 2, five times over) and every close gives the keys back to the native
# window; with "Display with cursor" (the app runs so from the start) the island follows the pointer to a
# second output and back. The key bound in sway's own config logs no error.
# Environment: CORVALUNE_STAGE (the staged app), SHOTS (a folder for the screenshots), WLR_INPUT (wlr-input),
# TRAY_HOST (the app tests' tray stand-in).
import json
import os
import subprocess
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
from desktop_support import (BOUND, Commands, IslandChecks, Lines, app_environment, black, end_app_processes,
                             last_focus, rgb_pixels, settled_pixels, wait_for)

STAGE = os.environ["CORVALUNE_STAGE"]
SHOTS = os.environ["SHOTS"]
WIDTH, HEIGHT = 1920, 1080
APP_ID = "com.velmor.corvalune.Terminal"


def screenshot(name):
    path = os.path.join(SHOTS, "sway-%s.png" % name)
    subprocess.run(["grim", path], check=True, timeout=BOUND)
    return rgb_pixels(path, WIDTH)


class Input(Commands):
    """The seat's pointer and keyboard (wlr-input)."""

    def __init__(self):
        super().__init__([os.environ["WLR_INPUT"], str(WIDTH), str(HEIGHT)],
                         env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))


def windows():
    """Every node of sway's tree, depth first."""
    def walk(node):
        yield node
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            yield from walk(child)
    tree = json.loads(subprocess.run(["swaymsg", "-t", "get_tree"], check=True, capture_output=True, text=True,
                                     timeout=BOUND).stdout)
    return list(walk(tree))


def focused_window():
    return next((node for node in windows() if node.get("focused")), {})


class SwayIslandTest(IslandChecks, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.helpers = []
        cls.app = None
        # Also when starting fails: the helpers end and the app's log is kept.
        cls.addClassCleanup(cls.end_helpers)
        cls.input = Input()
        cls.helpers.append(cls.input)
        env = dict(os.environ, GDK_BACKEND="wayland")
        cls.counter = Lines(["/usr/bin/python3", os.path.join(HERE, "click-counter.py")], env=env)
        cls.helpers.append(cls.counter)
        cls.counter.wait_count("mapped", 1)
        # A panel's tray (StatusNotifier), as swaybar or waybar host it.
        cls.tray = Lines([os.environ["TRAY_HOST"]], stdin=subprocess.PIPE)
        cls.helpers.append(cls.tray)
        cls.tray.wait_count("watching", 1)
        # Criticals end the app: no X11-only call may run on this backend.
        cls.app_env = app_environment(os.path.join(SHOTS, "app"))
        settings = os.path.join(SHOTS, "app/config/corvalune-terminal/settings.json")
        with open(settings) as f:
            values = json.load(f)
        # "Display with cursor": on one output the same as the built-in choice; the last test adds a second one.
        values["screenMode"] = "active"
        with open(settings, "w") as f:
            json.dump(values, f)
        cls.app_env["G_DEBUG"] = "fatal-criticals"
        cls.app_env.pop("GDK_BACKEND", None)
        # The compositor's socket lies in the session's runtime folder, not in the app's own.
        cls.app_env["WAYLAND_DISPLAY"] = os.path.join(os.environ["XDG_RUNTIME_DIR"], os.environ["WAYLAND_DISPLAY"])
        cls.program = os.path.join(STAGE, "bin", "corvalune-terminal")
        # The key bound in the compositor's config, as the app advises, before the app starts.
        subprocess.run(["swaymsg", "bindsym ctrl+space exec '%s' --toggle" % cls.program], check=True,
                       timeout=BOUND, capture_output=True)
        cls.app = Lines([cls.program], env=cls.app_env)
        cls.helpers.append(cls.app)
        cls.app.wait_count("Hotkey:", 1)
        cls.app.wait_count("Display:", 1)

    @classmethod
    def end_helpers(cls):
        for helper in reversed(cls.helpers):
            helper.end()
        end_app_processes(os.path.join(SHOTS, "app"))
        if cls.app:
            with open(os.path.join(SHOTS, "sway-app.log"), "w") as f:
                f.write(cls.app.text())

    def test_1_a_layer_surface_at_the_top_centre_and_clicks_beside_it_reach_the_window_below(self):
        self.assertIn("Display: Wayland (the compositor offers the layer shell", self.app.text())
        # Said once the portal is found missing, which is logged first.
        self.app.wait_count("bindsym ctrl+space exec corvalune-terminal --toggle", 1)
        self.input("goto 960 700")
        # The 274 × 34 activity strip at x 823…1097 from the top edge, once it has settled.
        strip = ((833, 17), (960, 17), (1086, 17), (960, 30))
        pixel = settled_pixels(lambda: screenshot("closed"), strip, "the closed island at the top centre")
        for x, y in strip:
            self.assertTrue(black(pixel(x, y)), (x, y, pixel(x, y)))
        for x, y in ((960, 60), (800, 17), (1120, 17)):
            self.assertFalse(black(pixel(x, y)), (x, y, pixel(x, y)))
        # Not one of sway's windows: only the native test window is in its tree.
        names = [node.get("name") or "" for node in windows()]
        self.assertIn("click counter", names)
        self.assertFalse([n for n in names if "Corvalune" in n], names)
        self.focus_counter()

    def test_1b_a_key_bound_in_sways_config_logs_no_error(self):
        self.assertFalse([line for line in self.app.lines if "[ERROR]" in line and "Hotkey" in line],
                         self.app.text())

    def test_2_hover_opens_and_leaving_closes(self):
        opened = self.app.count("Island: opened by hovering")
        self.input("goto 960 10")
        self.app.wait_count("Island: opened by hovering", opened + 1)
        closes = self.app.count("; closing")
        self.input("goto 960 900")
        self.app.wait_count("; closing", closes + 1)

    def test_3_toggle_opens_it_ready_to_type_and_a_click_beside_it_reaches_the_window_below(self):
        self.focus_counter()
        opened = self.app.count("Island: opened by toggle")
        self.toggle()
        self.app.wait_count("Island: opened by toggle", opened + 1)
        wait_for(lambda: last_focus(self.counter.lines) == ["focus 0"], "the island to take the keyboard")
        # The open terminal hangs from the top centre (760 × 440 at x 580…1340), once it has settled.
        inside = ((600, 20), (960, 220), (1320, 420))
        shots = []

        def settled():
            shots.append(screenshot("open"))
            return all(max(shots[-1](x, y)) < 90 for x, y in inside)
        wait_for(settled, "the open island at the top centre")
        for x, y in ((560, 20), (960, 470)):
            self.assertGreater(max(shots[-1](x, y)), 90, (x, y, shots[-1](x, y)))
        # A click beside the open island reaches the window below, which takes the keyboard: the island closes.
        clicks = self.counter.count("click ")
        gone = self.app.count("keyboard went to another window")
        self.input("goto 300 900")
        self.input("click")
        self.counter.wait_count("click ", clicks + 1)
        self.app.wait_count("keyboard went to another window", gone + 1)
        wait_for(lambda: last_focus(self.counter.lines) == ["focus 1"], "the native window's focus")

    def test_4_ctrl_space_bound_in_sway_opens_it_ready_to_type_and_gives_the_keyboard_back(self):
        self.focus_counter()
        subprocess.run(["swaymsg", "bindsym ctrl+space exec '%s' --toggle" % self.program], check=True,
                       timeout=BOUND, capture_output=True)

        def ctrl_space():
            subprocess.run(["wtype", "-M", "ctrl", "-k", "space", "-m", "ctrl"], check=True, timeout=BOUND)
        opened = self.app.count("Island: opened by toggle")
        ctrl_space()
        self.app.wait_count("Island: opened by toggle", opened + 1)
        wait_for(lambda: last_focus(self.counter.lines) == ["focus 0"], "the island to take the keyboard")
        closed = self.app.count("Island: closed by toggle")
        ctrl_space()
        self.app.wait_count("Island: closed by toggle", closed + 1)
        wait_for(lambda: last_focus(self.counter.lines) == ["focus 1"], "the native window to have the keyboard back")

    def activate(self, action):
        subprocess.run(["gdbus", "call", "--session", "--dest", APP_ID, "--object-path",
                        "/" + APP_ID.replace(".", "/"), "--method", "org.gtk.Actions.Activate", action, "[]", "{}"],
                       check=True, timeout=BOUND, capture_output=True)

    def test_5_settings_and_the_quit_prompt_come_up_focused(self):
        self.focus_counter()
        self.activate("settings")
        wait_for(lambda: focused_window().get("name") == "Corvalune Terminal", "the settings window to have the focus")
        screenshot("settings")
        # The terminal tab from the tests before is running: quitting asks first; Escape keeps the app.
        self.focus_counter()
        self.activate("quit")
        wait_for(lambda: focused_window().get("name") == "Corvalune Terminal" and
                 focused_window().get("type") == "floating_con", "the quit prompt to have the focus")
        screenshot("quit-prompt")
        ended = self.app.count("Alert: ended with")
        self.input("key 1")  # Escape
        self.app.wait_count("Alert: ended with", ended + 1)
        self.assertIsNone(self.app.process.poll())
        self.assertNotIn("CRITICAL", self.app.text())


    def test_6_the_tray_item_registers_and_its_menu_works(self):
        pid = str(self.app.process.pid)
        self.tray.wait_count("item %s " % pid, 1)
        # Closed first: Wayland lets an app raise a window it already shows only with a token from the panel,
        # which the indicator protocol does not pass on; a window it maps anew gets the focus.
        subprocess.run(["swaymsg", '[app_id="corvalune-terminal"] kill'], check=True, timeout=BOUND,
                       capture_output=True)
        wait_for(lambda: not [n for n in windows() if n.get("name") == "Corvalune Terminal"],
                 "the settings window to close")
        self.focus_counter()
        clicked = self.tray.count("clicked %s " % pid)
        self.tray.process.stdin.write("click %s Settings\u2026\n" % pid)
        self.tray.process.stdin.flush()
        self.tray.wait_count("clicked %s " % pid, clicked + 1)
        wait_for(lambda: focused_window().get("name") == "Corvalune Terminal", "the settings window to have the focus")

    def type_into_the_tab(self, name):
        """Types a command that makes a file into the island's tab; returns once the shell has run it."""
        marker = os.path.join(SHOTS, name)
        subprocess.run(["wtype", "touch %s" % marker, "-k", "Return"], check=True, timeout=BOUND)
        wait_for(lambda: os.path.exists(marker), "the typed command to run in the tab (%s)" % name)

    def keys_reach_the_native_window(self, letter):
        keys = self.counter.count("key " + letter)
        subprocess.run(["wtype", letter], check=True, timeout=BOUND)
        self.counter.wait_count("key " + letter, keys + 1)

    def hover_cycle(self, name, x=960):
        """Hovering (at x, y 10 of the pointer's 1920 × 1080) opens the island, which takes the keyboard and
        stays open while the pointer rests (the typed command runs in its tab); closed by toggle, it gives the
        keys back to the native window."""
        opened = self.app.count("Island: opened by hovering")
        closes = self.app.count("; closing")
        moves = []

        def hovered():
            # A hand on the island moves a little: sway tells a surface of a pointer that rested there while
            # the surface came back or changed size only when the pointer moves.
            moves.append(1)
            self.input("goto %d %d" % (x + len(moves) % 2 * 3, 10 + len(moves) % 2 * 2))
            return self.app.count("Island: opened by hovering") > opened
        wait_for(hovered, "the island to open under the pointer at x %d" % x)
        wait_for(lambda: last_focus(self.counter.lines) == ["focus 0"], "the island to take the keyboard")
        self.type_into_the_tab(name)
        # Typed into, it stays open with the keyboard when the pointer moves away, until closed by toggle.
        self.input("goto %d 900" % x)
        closed = self.app.count("Island: closed by toggle")
        self.toggle()
        self.app.wait_count("Island: closed by toggle", closed + 1)
        self.assertEqual(self.app.count("; closing"), closes, self.app.text())
        wait_for(lambda: last_focus(self.counter.lines) == ["focus 1"], "the native window to have the keyboard back")
        self.keys_reach_the_native_window("q")

    def test_7_a_hover_opening_takes_the_keyboard_and_leaving_gives_it_back(self):
        # Focused through sway: the settings window the tests before left open may lie where focus_counter clicks.
        subprocess.run(["swaymsg", '[title="click counter"] focus'], check=True, timeout=BOUND, capture_output=True)
        wait_for(lambda: last_focus(self.counter.lines) == ["focus 1"], "the native window's focus")
        opened = self.app.count("Island: opened by hovering")
        closes = self.app.count("; closing")
        left = self.app.count("Island: the pointer left; closing")
        self.input("goto 960 10")
        self.app.wait_count("Island: opened by hovering", opened + 1)
        wait_for(lambda: last_focus(self.counter.lines) == ["focus 0"], "the island to take the keyboard")
        self.input("goto 960 900")
        self.app.wait_count("Island: the pointer left; closing", left + 1)
        self.assertEqual(self.app.count("; closing"), closes + 1, self.app.text())
        wait_for(lambda: last_focus(self.counter.lines) == ["focus 1"], "the native window to have the keyboard back")
        self.keys_reach_the_native_window("q")
        self.hover_cycle("hover-typed")

    def test_7b_closing_by_toggle_gives_the_keys_back_to_the_native_window(self):
        self.focus_counter()
        opened = self.app.count("Island: opened by toggle")
        self.toggle()
        self.app.wait_count("Island: opened by toggle", opened + 1)
        wait_for(lambda: last_focus(self.counter.lines) == ["focus 0"], "the island to take the keyboard")
        self.type_into_the_tab("toggle-typed")
        closed = self.app.count("Island: closed by toggle")
        self.toggle()
        self.app.wait_count("Island: closed by toggle", closed + 1)
        wait_for(lambda: last_focus(self.counter.lines) == ["focus 1"], "the native window to have the keyboard back")
        self.keys_reach_the_native_window("w")

    def test_8_at_output_scale_2_five_hover_openings_each_stay_open_while_the_pointer_rests(self):
        output = json.loads(subprocess.run(["swaymsg", "-t", "get_outputs"], check=True, capture_output=True,
                                           text=True, timeout=BOUND).stdout)[0]["name"]
        subprocess.run(["swaymsg", "output %s scale 2" % output], check=True, timeout=BOUND, capture_output=True)
        self.addCleanup(subprocess.run, ["swaymsg", "output %s scale 1" % output], check=True, timeout=BOUND,
                        capture_output=True)
        # The island moves to the new top centre (the screenshot has 1920 × 1080 pixels for 960 × 540 points);
        # the pointer's place stays given in 1920 × 1080 over the whole layout.
        shots = []

        def placed():
            path = os.path.join(SHOTS, "sway-scale2.png")
            subprocess.run(["grim", path], check=True, timeout=BOUND)
            shots.append(rgb_pixels(path, WIDTH))
            return all(max(shots[-1](x, 34)) < 90 for x in (840, 1080)) and max(shots[-1](1800, 34)) > 90
        wait_for(placed, "the closed island at the top centre at scale 2")
        self.focus_counter()
        resigned = self.app.count("keyboard went to another window")
        for cycle in range(5):
            self.hover_cycle("scale2-cycle-%d" % cycle)
        self.assertEqual(self.app.count("keyboard went to another window"), resigned, self.app.text())

    def test_9_with_two_outputs_the_island_follows_the_pointer(self):
        # A second output right of the first: the layout is 3840 × 1080 points, over which the pointer's place
        # is given in 1920 × 1080 (x counts double).
        def outputs():
            return [o["name"] for o in json.loads(subprocess.run(["swaymsg", "-t", "get_outputs"], check=True,
                                                                 capture_output=True, text=True,
                                                                 timeout=BOUND).stdout)]
        names = outputs()
        subprocess.run(["swaymsg", "create_output"], check=True, timeout=BOUND, capture_output=True)
        second = wait_for(lambda: [n for n in outputs() if n not in names], "the second output")[0]
        subprocess.run(["swaymsg", "output %s mode 1920x1080 position 1920 0 bg #336699 solid_color" % second],
                       check=True, timeout=BOUND, capture_output=True)

        def closed_island_at(centre, other, name):
            """The closed island drawn at the top centre of one output (its dark strip beside the pointer's
            path), once it has settled, and none at the other output's."""
            shots = []

            def settled():
                path = os.path.join(SHOTS, "sway-%s.png" % name)
                subprocess.run(["grim", path], check=True, timeout=BOUND)
                shots.append(rgb_pixels(path, 2 * WIDTH))
                return all(max(shots[-1](centre + dx, 17)) < 90 for dx in (-60, 60))
            wait_for(settled, "the closed island at x %d" % centre)
            for dx in (-60, 60):
                self.assertGreater(max(shots[-1](other + dx, 17)), 90, (other + dx, shots[-1](other + dx, 17)))

        # The pointer at the top centre of the other output (seen there only over the app's own surfaces)
        # brings the island there, where it opens under the pointer as it moves on (the island is told of a
        # pointer that came before it only when it moves); leaving closes it. Then back.
        for x, centre, other, name in ((1440, WIDTH + WIDTH // 2, WIDTH // 2, "second"),
                                       (480, WIDTH // 2, WIDTH + WIDTH // 2, "first")):
            opened = self.app.count("Island: opened by hovering")
            closes = self.app.count("Island: the pointer left; closing")
            moves = []

            def hovered():
                moves.append(1)
                self.input("goto %d 10" % (x + len(moves) % 2))
                return self.app.count("Island: opened by hovering") > opened
            wait_for(hovered, "the island to open on the output at x %d" % centre)
            self.input("goto %d 900" % x)
            self.app.wait_count("Island: the pointer left; closing", closes + 1)
            closed_island_at(centre, other, "two-outputs-" + name)


if __name__ == "__main__":
    unittest.main(verbosity=2)
