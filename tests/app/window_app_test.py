"""The settings window of the real app, from the staged tree, read and driven through the accessibility
interface, xdotool and the app's actions on the session bus.

Each test starts the app with its own HOME and XDG folders and a prepared settings file, and ends it by its
process id. Waits poll for a state the app reports, with generous bounds; nothing waits a fixed time for
something to happen, except the checks that something does not happen for a while.
"""

import ctypes
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

APP_ID = "com.velmor.corvalune.Terminal"
OBJECT_PATH = "/com/velmor/corvalune/Terminal"
STAGE = os.environ.get("CORVALUNE_STAGE", "")
SUPPORT = os.environ.get("CORVALUNE_LINK_SUPPORT", "")
PRIVACY = os.environ.get("CORVALUNE_LINK_PRIVACY", "")
SHOTS = os.environ.get("CORVALUNE_SCREENSHOTS", os.path.join(os.getcwd(), "screenshots"))
BOUND = 30  # seconds; a loaded two-core machine under sanitizers is slow

pyatspi = None
launcher = None


def descendants(pid):
    """Every process below pid, found through /proc, deepest last."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    found, queue = [], [pid]
    while queue:
        for child in children.get(queue.pop(0), []):
            found.append(child)
            queue.append(child)
    return found


def end_process_tree(process):
    """Ends a process this test started and the processes below it, each by its id."""
    for pid in reversed(descendants(process.pid)):
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def wait_for(predicate, bound=BOUND, what="condition"):
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def bus_has(name):
    result = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                             "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name],
                            capture_output=True, text=True, timeout=10)
    return "true" in result.stdout


def setUpModule():
    global pyatspi, launcher
    # Started here with its output detached, so nothing it leaves behind holds the test's output open.
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher"], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: bus_has("org.a11y.Bus"), what="the accessibility bus")
    import pyatspi as module
    pyatspi = module


def tearDownModule():
    if launcher:
        end_process_tree(launcher)


class XClose:
    """Sends the window manager's close request (WM_DELETE_WINDOW) to a window, as a close button does."""

    class Event(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    @classmethod
    def send(cls, window):
        x = ctypes.cdll.LoadLibrary("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x.XOpenDisplay(None)
        assert display, "no X display"
        event = cls.Event()
        event.type = 33  # ClientMessage
        event.window = window
        event.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        x.XFlush(display)
        x.XCloseDisplay(display)


class App:
    """The staged app in a private world of folders under `root`."""

    def __init__(self, root, settings=None):
        self.root = root
        for sub in ("home", "config", "data", "cache", "runtime"):
            os.makedirs(os.path.join(root, sub), exist_ok=True)
        os.chmod(os.path.join(root, "runtime"), 0o700)
        self.settings_file = os.path.join(root, "config", "corvalune-terminal", "settings.json")
        if settings is not None:
            os.makedirs(os.path.dirname(self.settings_file), exist_ok=True)
            with open(self.settings_file, "w") as f:
                json.dump(settings, f)
        # No animations, so a screenshot shows a settled window.
        gtk = os.path.join(root, "config", "gtk-3.0")
        os.makedirs(gtk, exist_ok=True)
        with open(os.path.join(gtk, "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-enable-animations=false\n")
        self.browser_log = os.path.join(root, "browser.log")
        self.install_fake_browser()
        self.program = os.path.join(STAGE, "bin", "corvalune-terminal")
        self.log = open(os.path.join(root, "app.log"), "w")
        self.process = None

    def install_fake_browser(self):
        script = os.path.join(self.root, "fake-browser.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % self.browser_log)
        os.chmod(script, 0o755)
        apps = os.path.join(self.root, "data", "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "fake-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=%s %%u\n"
                    "MimeType=x-scheme-handler/https;\n" % script)
        with open(os.path.join(self.root, "config", "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n")

    def environment(self):
        env = {
            "HOME": os.path.join(self.root, "home"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "runtime"),
            "DISPLAY": os.environ["DISPLAY"],
            "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"],
            "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + os.path.join(self.root, "no-system-bus"),
            "PATH": "/usr/bin:/bin",
            "CORVALUNE_VERBOSE": "1",
            "WINDOW_APP_TEST_RUN": self.root,
        }
        for name in ("XAUTHORITY", "ASAN_OPTIONS", "UBSAN_OPTIONS", "G_DEBUG"):
            if os.environ.get(name):
                env[name] = os.environ[name]
        return env

    def start(self):
        self.process = subprocess.Popen([self.program], env=self.environment(), stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        wait_for(lambda: self.output_has("Corvalune Music is not running"), what="the app's launch")
        return self

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        # The daemon is started only by a terminal tab; none is opened here, but leave nothing behind.
        for pid in descendants(self.process.pid) if self.process else []:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.log.close()

    def output(self):
        with open(os.path.join(self.root, "app.log")) as f:
            return f.read()

    def output_has(self, text):
        return text in self.output()

    def stored(self):
        try:
            with open(self.settings_file) as f:
                return json.load(f)
        except FileNotFoundError:
            return None

    def action(self, name):
        subprocess.run(["gdbus", "call", "--session", "--dest", APP_ID, "--object-path", OBJECT_PATH,
                        "--method", "org.gtk.Actions.Activate", name, "[]", "{}"],
                       check=True, capture_output=True, timeout=BOUND)

    # Windows (X11)

    def app_windows(self):
        """The visible ordinary windows titled "Corvalune Terminal" (the island's panel is a dock)."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid), "--name",
                                "^Corvalune Terminal$"], capture_output=True, text=True, timeout=10).stdout.split()
        normal = []
        for window in found:
            kind = subprocess.run(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"], capture_output=True, text=True,
                                  timeout=10).stdout
            if "DOCK" not in kind and "DIALOG" not in kind:
                normal.append(int(window))
        return normal

    def window(self):
        windows = wait_for(self.app_windows, what="the app window")
        assert len(windows) == 1, windows
        return windows[0]

    @staticmethod
    def geometry(window):
        info = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True, timeout=10).stdout
        values = {}
        for line in info.splitlines():
            line = line.strip()
            for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height", "Map State"):
                if line.startswith(key + ":"):
                    values[key] = line.split(":", 1)[1].strip()
        return values

    @staticmethod
    def is_mapped(window):
        return App.geometry(window).get("Map State") == "IsViewable"

    @staticmethod
    def screenshot(window, name):
        os.makedirs(SHOTS, exist_ok=True)
        subprocess.run(["import", "-window", str(window), os.path.join(SHOTS, name + ".png")], check=True,
                       timeout=BOUND)

    # Accessibility

    def accessible_app(self):
        def find():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                child = desktop.getChildAtIndex(i)
                try:
                    if child is not None and child.get_process_id() == self.process.pid:
                        return child
                except Exception:
                    continue
            return None
        return wait_for(find, what="the app on the accessibility bus")

    def find_all(self, role=None, name=None, showing=True):
        """Accessible objects of the app window with this role and name, in tree order."""
        found = []

        def visit(node, depth):
            if node is None or depth > 60:
                return
            try:
                states = node.getState()
                if showing and not states.contains(pyatspi.STATE_SHOWING) and node.getRole() != pyatspi.ROLE_APPLICATION:
                    return
                if (role is None or node.getRole() == role) and (name is None or node.name == name):
                    found.append(node)
                for i in range(node.childCount):
                    visit(node.getChildAtIndex(i), depth + 1)
            except Exception:
                return
        visit(self.accessible_app(), 0)
        return found

    def find(self, role, name):
        return wait_for(lambda: (self.find_all(role, name) or [None])[0], what="%s %r" % (role, name))

    @staticmethod
    def do(node, action):
        actions = node.queryAction()
        for i in range(actions.nActions):
            if actions.getName(i) == action:
                return actions.doAction(i)
        raise AssertionError("%s has no action %s" % (node.name, action))

    def selected_page(self):
        lists = self.find_all(pyatspi.ROLE_LIST_BOX, "Sidebar")
        if not lists:
            return None
        selection = lists[0].querySelection()
        if selection.nSelectedChildren != 1:
            return None
        return selection.getSelectedChild(0).name

    def select_page(self, title):
        sidebar = self.find(pyatspi.ROLE_LIST_BOX, "Sidebar")
        for i in range(sidebar.childCount):
            if sidebar.getChildAtIndex(i).name == title:
                sidebar.querySelection().selectChild(i)
                return
        raise AssertionError("no sidebar row " + title)


def focus_and_press(window, key):
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=True, timeout=BOUND)
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True, timeout=BOUND)


class WindowAppTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(STAGE, "run from ctest: CORVALUNE_STAGE names the staged tree")
        self.root = tempfile.mkdtemp(prefix="cv-window-app-")
        self.apps = []

    def tearDown(self):
        result = getattr(self._outcome, "result", None)
        failed = result is None or any(test is self for test, _ in result.failures + result.errors)
        for app in self.apps:
            app.stop()
            if failed or os.environ.get("WINDOW_APP_TEST_VERBOSE"):
                sys.stderr.write("---- app output\n" + app.output())
        shutil.rmtree(self.root, ignore_errors=True)

    def launch(self, settings=None, name="app"):
        app = App(os.path.join(self.root, name), settings)
        self.apps.append(app)
        return app.start()

    # The launch decides between first-run onboarding, what's-new and nothing.

    def test_first_launch_shows_the_welcome_step_centred_with_the_focus(self):
        app = self.launch()
        window = app.window()
        app.find(pyatspi.ROLE_LABEL, "Welcome to Corvalune Terminal")
        app.find(pyatspi.ROLE_PUSH_BUTTON, "Skip setup")
        app.find(pyatspi.ROLE_PUSH_BUTTON, "Continue")
        self.assertEqual(app.find_all(pyatspi.ROLE_LIST_BOX, "Sidebar"), [])
        geometry = App.geometry(window)
        self.assertEqual((geometry["Width"], geometry["Height"]), ("840", "660"))
        self.assertEqual((geometry["Absolute upper-left X"], geometry["Absolute upper-left Y"]), ("336", "161"))
        focus = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True, timeout=10).stdout
        self.assertEqual(int(focus.strip()), window)
        App.screenshot(window, "app-step-welcome")

    def test_launch_table(self):
        rows = [
            ({"hasCompletedFirstRun": True}, "Not now"),
            ({"hasCompletedFirstRun": True, "onboarding.terminalStepsShown": False}, "Not now"),
            ({"hasCompletedFirstRun": False, "onboarding.terminalStepsShown": True}, "Skip setup"),
        ]
        for index, (settings, left) in enumerate(rows):
            with self.subTest(settings=settings):
                app = self.launch(settings, "row%d" % index)
                window = app.window()
                app.find(pyatspi.ROLE_PUSH_BUTTON, left)
                app.find(pyatspi.ROLE_PUSH_BUTTON, "Continue")
                if left == "Not now":
                    App.screenshot(window, "app-step-whats-new")
                self.assertEqual(app.stored(), settings)
                app.stop()
                self.apps.remove(app)

    def test_both_flags_show_no_window(self):
        settings = {"hasCompletedFirstRun": True, "onboarding.terminalStepsShown": True}
        app = self.launch(settings)
        app.accessible_app()
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            self.assertEqual(app.app_windows(), [])
            time.sleep(0.2)
        self.assertIsNone(app.process.poll())
        self.assertEqual(app.stored(), settings)

    # The first-run flow.

    def test_return_walks_the_first_run_flow_and_stores_only_the_flags(self):
        app = self.launch({"openOnHover": False})
        window = app.window()
        app.find(pyatspi.ROLE_PUSH_BUTTON, "Skip setup")
        focus_and_press(window, "Return")
        app.find(pyatspi.ROLE_PUSH_BUTTON, "Back")
        App.screenshot(window, "app-step-terminal")
        focus_and_press(window, "Return")
        app.find(pyatspi.ROLE_PUSH_BUTTON, "Start using Corvalune Terminal")
        App.screenshot(window, "app-step-phone")
        # Return with the focus on "Back" still finishes.
        back = app.find(pyatspi.ROLE_PUSH_BUTTON, "Back")
        back.queryComponent().grabFocus()
        wait_for(lambda: back.getState().contains(pyatspi.STATE_FOCUSED), what="the focus on Back")
        focus_and_press(window, "Return")
        wait_for(lambda: (app.stored() or {}).get("onboarding.terminalStepsShown"), what="the flags")
        self.assertEqual(app.stored(), {"openOnHover": False, "hasCompletedFirstRun": True,
                                        "onboarding.terminalStepsShown": True})
        wait_for(lambda: app.selected_page() == "Home", what="Home selected")
        self.assertEqual(app.app_windows(), [window])
        App.screenshot(window, "app-page-home")

    def test_settings_during_onboarding_shows_general_and_leaves_the_flags(self):
        app = self.launch()
        window = app.window()
        app.find(pyatspi.ROLE_PUSH_BUTTON, "Skip setup")
        app.action("settings")
        app.find(pyatspi.ROLE_LABEL, "Startup, how the notch opens, and which display it lives on.")
        wait_for(lambda: app.selected_page() == "General", what="General selected")
        self.assertEqual(app.app_windows(), [window])
        self.assertIsNone(app.stored())
        App.screenshot(window, "app-page-general")

    def test_run_setup_again_keeps_every_setting(self):
        settings = {"hasCompletedFirstRun": True, "onboarding.terminalStepsShown": True, "panelCornerRadius": 20}
        app = self.launch(settings)
        app.action("about")
        app.find(pyatspi.ROLE_LABEL, "Your terminal and Claude Code, right in your notch.")
        App.screenshot(app.window(), "app-page-about")
        # The version can be selected for copying.
        version = [label for label in app.find_all(pyatspi.ROLE_LABEL) if label.name.startswith("Version ")]
        self.assertEqual(len(version), 1)
        self.assertTrue(version[0].queryText().setSelection(0, 0, len(version[0].name)) or
                        version[0].queryText().addSelection(0, len(version[0].name)))
        App.do(app.find(pyatspi.ROLE_PUSH_BUTTON, "Run Setup Again"), "click")
        skip = app.find(pyatspi.ROLE_PUSH_BUTTON, "Skip setup")
        self.assertEqual(app.find_all(pyatspi.ROLE_LIST_BOX, "Sidebar"), [])
        App.do(skip, "click")
        wait_for(lambda: app.selected_page() == "Home", what="Home selected")
        self.assertEqual(app.stored(), settings)

    # The window: close hides it, the tray's Open brings the same window back on Home; a second start
    # presents it as it was.

    def test_close_hides_and_open_shows_the_same_window_on_home(self):
        app = self.launch({"hasCompletedFirstRun": True, "onboarding.terminalStepsShown": True})
        app.action("settings")
        window = app.window()
        wait_for(lambda: app.selected_page() == "General", what="General selected")
        XClose.send(window)
        wait_for(lambda: not App.is_mapped(window), what="the window hidden")
        self.assertIsNone(app.process.poll())
        app.action("open-app")
        wait_for(lambda: App.is_mapped(window), what="the window shown again")
        self.assertEqual(app.app_windows(), [window])
        wait_for(lambda: app.selected_page() == "Home", what="Home selected")

        app.select_page("Appearance")
        wait_for(lambda: app.selected_page() == "Appearance", what="Appearance selected")
        second = subprocess.run([app.program], env=app.environment(), capture_output=True, timeout=BOUND)
        self.assertEqual(second.returncode, 0)
        self.assertEqual(app.app_windows(), [window])
        self.assertEqual(app.selected_page(), "Appearance")

    def test_escape_and_ctrl_w_close_the_window_and_ctrl_q_quits(self):
        app = self.launch({"hasCompletedFirstRun": True, "onboarding.terminalStepsShown": True})
        app.action("settings")
        window = app.window()
        for key in ("Escape", "ctrl+w"):
            with self.subTest(key=key):
                wait_for(lambda: App.is_mapped(window), what="the window shown")
                app.find(pyatspi.ROLE_LABEL, "0.22s")
                focus_and_press(window, key)
                wait_for(lambda: not App.is_mapped(window), what="the window hidden by " + key)
                self.assertIsNone(app.process.poll())
                app.action("settings")
        wait_for(lambda: App.is_mapped(window), what="the window shown")
        app.find(pyatspi.ROLE_LABEL, "0.22s")
        focus_and_press(window, "ctrl+q")
        self.assertEqual(app.process.wait(BOUND), 0)

    def test_about_links_open_in_the_default_browser(self):
        app = self.launch({"hasCompletedFirstRun": True, "onboarding.terminalStepsShown": True})
        app.action("about")
        for title, url in (("Help & Support", SUPPORT), ("Privacy Policy", PRIVACY)):
            App.do(app.find(pyatspi.ROLE_PUSH_BUTTON, title), "click")

            def opened():
                try:
                    with open(app.browser_log) as f:
                        return url in f.read().split()
                except FileNotFoundError:
                    return False
            wait_for(opened, what="the browser opening " + url)

    # The pages' controls, driven through the accessibility interface.

    def test_general_controls_write_exactly_their_keys(self):
        flags = {"hasCompletedFirstRun": True, "onboarding.terminalStepsShown": True}
        app = self.launch(flags)
        app.action("settings")
        app.find(pyatspi.ROLE_LABEL, "0.22s")
        steps = [
            (lambda: App.do(app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Expand when the pointer reaches the notch"),
                            "toggle"), {"openOnHover": False}),
            (lambda: setattr(app.find(pyatspi.ROLE_SLIDER, "Open delay").queryValue(), "currentValue", 0.5),
             {"hoverOpenDelay": 0.5}),
            (lambda: App.do(app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Haptic feedback"), "toggle"),
             {"hapticFeedback": False}),
            (lambda: App.do(app.find(pyatspi.ROLE_RADIO_BUTTON, "Display with cursor"), "click"),
             {"screenMode": "active"}),
        ]
        expected = dict(flags)
        for act, change in steps:
            with self.subTest(change=change):
                act()
                expected.update(change)
                wait_for(lambda: app.stored() == expected, what="the file to hold %s" % change)
        app.find(pyatspi.ROLE_LABEL, "0.50s")

    def test_slider_shows_stored_values_clamped_and_leaves_them(self):
        settings = {"hasCompletedFirstRun": True, "onboarding.terminalStepsShown": True,
                    "panelCornerRadius": 1e300, "simulatedNotchWidth": 123.0, "simulatedNotchHeight": 18.7}
        app = self.launch(settings)
        app.action("settings")
        app.select_page("Appearance")
        app.find(pyatspi.ROLE_LABEL, "28 pt")
        app.find(pyatspi.ROLE_LABEL, "123 pt")
        # Below the slider's range the notch is drawn down to 20 points high, and the label says so.
        app.find(pyatspi.ROLE_LABEL, "20 pt")
        App.screenshot(app.window(), "app-page-appearance")
        self.assertEqual(app.stored(), settings)

    def installed(self, name, settings):
        """The staged app copied into an installed tree: the program, the helper and the desktop entry that
        `make install` writes beside them."""
        app = App(os.path.join(self.root, name), settings)
        prefix = os.path.join(self.root, name, "prefix")
        for folder in ("bin", "libexec/corvalune-terminal", "share/applications"):
            os.makedirs(os.path.join(prefix, folder))
        # The programs are copied, not linked: the app finds its prefix from its own resolved path. The front
        # in bin/ becomes the app beside the helper; the autostart entry names the front.
        shutil.copy2(app.program, os.path.join(prefix, "bin"))
        shutil.copy2(os.path.join(STAGE, "libexec", "corvalune-terminal", "corvalune-terminal"),
                     os.path.join(prefix, "libexec", "corvalune-terminal"))
        helper = os.path.join("libexec", "corvalune-terminal", "corvalune-termd")
        os.symlink(os.path.join(STAGE, helper), os.path.join(prefix, helper))
        for folder in ("corvalune-terminal", "icons"):
            os.symlink(os.path.join(STAGE, "share", folder), os.path.join(prefix, "share", folder))
        with open(os.path.join(prefix, "share", "applications", APP_ID + ".desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Corvalune Terminal\nExec=\"%s\"\n"
                    % os.path.join(prefix, "bin", "corvalune-terminal"))
        app.program = os.path.join(prefix, "bin", "corvalune-terminal")
        self.apps.append(app)
        return app.start()

    def test_launch_at_login_writes_and_removes_the_autostart_entry(self):
        app = self.installed("installed", {"hasCompletedFirstRun": True, "onboarding.terminalStepsShown": True})
        entry = os.path.join(app.root, "config", "autostart", APP_ID + ".desktop")
        app.action("settings")
        switch = app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Launch Corvalune Terminal at login")
        self.assertTrue(switch.getState().contains(pyatspi.STATE_SENSITIVE))
        self.assertFalse(app.find_all(pyatspi.ROLE_LABEL,
                                      "Available once Corvalune Terminal is installed to /usr/local."))
        App.do(switch, "toggle")
        wait_for(lambda: os.path.exists(entry), what="the autostart entry")
        with open(entry) as f:
            self.assertIn('Exec="%s"' % os.path.realpath(app.program), f.read())
        App.do(switch, "toggle")
        wait_for(lambda: not os.path.exists(entry), what="the autostart entry removed")
        self.assertEqual(set(app.stored()), {"hasCompletedFirstRun", "onboarding.terminalStepsShown"})

        # Removed behind the app's back: the page shows the real state when it is shown again.
        App.do(switch, "toggle")
        wait_for(lambda: os.path.exists(entry), what="the autostart entry again")
        os.remove(entry)
        app.select_page("Appearance")
        wait_for(lambda: app.selected_page() == "Appearance", what="Appearance selected")
        app.select_page("General")
        switch = app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Launch Corvalune Terminal at login")
        self.assertFalse(switch.getState().contains(pyatspi.STATE_CHECKED))

    def test_failed_registration_turns_the_switch_back_off(self):
        app = self.installed("installed", {"hasCompletedFirstRun": True, "onboarding.terminalStepsShown": True})
        # A file where the autostart folder belongs: registering cannot write the entry (root too).
        with open(os.path.join(app.root, "config", "autostart"), "w") as f:
            f.write("not a folder\n")
        app.action("settings")
        switch = app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Launch Corvalune Terminal at login")
        App.do(switch, "toggle")
        wait_for(lambda: app.output_has("[ERROR] Launch at login register failed: "), what="the failure logged")
        wait_for(lambda: not switch.getState().contains(pyatspi.STATE_CHECKED), what="the switch back off")
        self.assertEqual(set(app.stored()), {"hasCompletedFirstRun", "onboarding.terminalStepsShown"})

    def test_outside_an_installed_tree_launch_at_login_is_unavailable(self):
        settings = {"hasCompletedFirstRun": True, "onboarding.terminalStepsShown": True}
        # The build's staged tree has the daemon helper but no desktop entry: it is not installed either.
        staged = self.launch(settings, name="staged")
        # The app itself in a bin/ folder without the daemon helper beside it.
        loose = App(os.path.join(self.root, "loose"), settings)
        folder = os.path.join(self.root, "loose", "bin")
        os.makedirs(folder)
        shutil.copy2(os.path.join(STAGE, "libexec", "corvalune-terminal", "corvalune-terminal"), folder)
        loose.program = os.path.join(folder, "corvalune-terminal")
        self.apps.append(loose)
        for app, start in ((staged, False), (loose, True)):
            with self.subTest(app.root):
                if start:
                    app.start()
                app.action("settings")
                app.find(pyatspi.ROLE_LABEL, "Available once Corvalune Terminal is installed to /usr/local.")
                switch = app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Launch Corvalune Terminal at login")
                self.assertFalse(switch.getState().contains(pyatspi.STATE_SENSITIVE))
                self.assertFalse(switch.getState().contains(pyatspi.STATE_CHECKED))
                self.assertFalse(os.path.exists(os.path.join(app.root, "config", "autostart")))
                app.stop()

    # The window's frame is kept across runs; a saved frame is used only when it is sound and on screen.

    def test_moved_and_resized_frame_comes_back(self):
        app = self.launch(name="first")
        window = app.window()
        app.find(pyatspi.ROLE_PUSH_BUTTON, "Skip setup")
        subprocess.run(["xdotool", "windowmove", "--sync", str(window), "100", "80"], check=True, timeout=BOUND)
        subprocess.run(["xdotool", "windowsize", "--sync", str(window), "900", "700"], check=True, timeout=BOUND)
        key = "appWindowFrame"
        wait_for(lambda: (app.stored() or {}).get(key) == "100 80 900 700", what="the saved frame")
        stored = app.stored()
        app.stop()
        self.apps.remove(app)

        again = self.launch(stored, "second")
        geometry = App.geometry(again.window())
        self.assertEqual((geometry["Absolute upper-left X"], geometry["Absolute upper-left Y"],
                          geometry["Width"], geometry["Height"]), ("100", "80", "900", "700"))

    def test_saved_frames_are_checked(self):
        rows = [("appWindowFrame", "0 0 300 200", ("0", "0", "760", "540")),
                ("appWindowFrame", "5000 5000 900 700", ("336", "161", "840", "660")),
                ("appWindowFrame", "nan 1 2 3", ("336", "161", "840", "660")),
                # Where earlier versions kept it: used, and moved to the plain key.
                ("NSWindow Frame CorvaluneAppWindow", "100 80 900 700", ("100", "80", "900", "700"))]
        for index, (key, saved, expected) in enumerate(rows):
            with self.subTest(key=key, saved=saved):
                app = self.launch({key: saved}, "frame%d" % index)
                window = app.window()
                app.find(pyatspi.ROLE_PUSH_BUTTON, "Skip setup")
                geometry = App.geometry(window)
                self.assertEqual((geometry["Absolute upper-left X"], geometry["Absolute upper-left Y"],
                                  geometry["Width"], geometry["Height"]), expected)
                self.assertEqual(app.stored(), {"appWindowFrame": saved})
                app.stop()
                self.apps.remove(app)

    # Under a window manager (openbox): present gives the window the focus, and a close request from the
    # manager hides it; "Settings…" brings it back with the focus.

    def test_focus_and_close_under_a_window_manager(self):
        manager = subprocess.Popen(["openbox", "--sm-disable"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            def managed():
                root = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True,
                                      timeout=10).stdout
                return "window id" in root
            wait_for(managed, what="the window manager")
            app = self.launch()
            window = app.window()
            app.find(pyatspi.ROLE_PUSH_BUTTON, "Skip setup")

            def focused():
                focus = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True, timeout=10)
                return focus.stdout.strip() == str(window)
            wait_for(focused, what="the focus on the app window")
            XClose.send(window)
            wait_for(lambda: not App.is_mapped(window), what="the window hidden")
            app.action("settings")
            wait_for(lambda: App.is_mapped(window), what="the window shown again")
            wait_for(focused, what="the focus back on the app window")
            wait_for(lambda: app.selected_page() == "General", what="General selected")
            self.assertIsNone(app.stored())
        finally:
            end_process_tree(manager)


if __name__ == "__main__":
    unittest.main()
