# What the desktop tests share: waiting on a condition and collecting a helper process's output lines.
import json
import os
import re
import subprocess
import threading
import time

BOUND = 60  # seconds; only ever waited out when something is wrong


def wait_for(predicate, what, bound=BOUND):
    end = time.monotonic() + bound
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


class Lines:
    """A child process whose standard output is collected line by line."""

    def __init__(self, argv, env=None, stdin=None):
        self.lines = []
        self.process = subprocess.Popen(argv, env=env, stdin=stdin, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def count(self, text):
        return sum(1 for line in list(self.lines) if text in line)

    def wait_count(self, text, n, bound=BOUND):
        return wait_for(lambda: self.count(text) >= n, "%d× %r" % (n, text), bound)

    def end(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def text(self):
        return "\n".join(self.lines)


class Commands(Lines):
    """A helper that reads commands on standard input, one a line, says "ready" first and "done <line>" for each."""

    def __init__(self, argv, env=None):
        super().__init__(argv, env=env, stdin=subprocess.PIPE)
        self.wait_count("ready", 1)

    def __call__(self, command):
        before = self.count("done " + command)
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        self.wait_count("done " + command, before + 1)


def black(p):
    return max(p) < 40


def settled_pixels(take, points, what):
    """Screenshots taken with take() until every point is black (or the bound passes): the last one's pixels,
    for the caller's own assertions to say which point differs."""
    shots = []

    def settled():
        shots.append(take())
        return all(black(shots[-1](x, y)) for x, y in points)
    try:
        wait_for(settled, what)
    except AssertionError:
        pass
    return shots[-1]


def rgb_pixels(path, width):
    """The screenshot at path as a pixel(x, y) -> (r, g, b) function."""
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, capture_output=True,
                          timeout=BOUND).stdout

    def pixel(x, y):
        i = (y * width + x) * 3
        return tuple(data[i:i + 3])
    return pixel


# What GLib prints for a warning or a critical of the toolkit or of GLib itself ("GLib-GObject-WARNING **",
# "Gtk-CRITICAL **", "Gdk-WARNING **"): each is a fault of the app.
TOOLKIT_WARNING = re.compile(r"\b(GLib|GLib-GObject|GLib-GIO|Gtk|Gdk|GdkPixbuf|Pango|Vte)-(WARNING|CRITICAL) \*\*")


def toolkit_warnings(text):
    return [line for line in text.splitlines() if TOOLKIT_WARNING.search(line)]


def last_focus(lines):
    """The click counter's last focus line, as a list of at most one."""
    return [line for line in lines if line.startswith("focus")][-1:]


def app_environment(root):
    """Private folders under root for the app (home, settings, data, cache, runtime) and the environment naming
    them. Hovering targets the terminal, so the closed island shows the terminal's activity strip; nobody's
    login shell is nologin, so tabs run bash."""
    for sub in ("home", "config/corvalune-terminal", "data", "cache", "runtime"):
        os.makedirs(os.path.join(root, sub), exist_ok=True)
    os.chmod(os.path.join(root, "runtime"), 0o700)
    # GNOME's settings (dconf) stay the session's: the app reads them from its own config and runtime folders,
    # while the session's settings service writes them into the session's, so those places are shared.
    session = {"config": os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.environ.get("HOME", "/"), ".config"),
               "runtime": os.environ.get("XDG_RUNTIME_DIR")}
    for sub, base in session.items():
        if base and not os.path.lexists(os.path.join(root, sub, "dconf")):
            os.makedirs(os.path.join(base, "dconf"), mode=0o700, exist_ok=True)
            os.symlink(os.path.join(base, "dconf"), os.path.join(root, sub, "dconf"))
    with open(os.path.join(root, "config/corvalune-terminal/settings.json"), "w") as f:
        json.dump({"hasCompletedFirstRun": True, "onboarding.terminalStepsShown": True,
                   "terminal.hoverTarget": "terminal", "terminal.shellOverride": "/bin/bash"}, f)
    return dict(os.environ, HOME=root + "/home", XDG_CONFIG_HOME=root + "/config", XDG_DATA_HOME=root + "/data",
                XDG_CACHE_HOME=root + "/cache", XDG_RUNTIME_DIR=root + "/runtime", CORVALUNE_VERBOSE="1",
                ASAN_OPTIONS="detect_leaks=0", NO_AT_BRIDGE="1")


def end_app_processes(root):
    """Ends, by pid, the processes whose command line names root: the terminal daemon outlives the app by
    design."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if root.encode() in f.read():
                    os.kill(int(pid), 15)
        except OSError:
            pass


class IslandChecks:
    """What the desktop tests do alike, given self.program, self.app_env, self.input (goto, click) and
    self.counter (click-counter.py)."""

    def tearDown(self):
        # Every test fails on a warning or a critical of GLib or the toolkit in the app's log.
        app = getattr(self, "app", None)
        if app is not None:
            self.assertEqual(toolkit_warnings(app.text()), [])

    def toggle(self):
        subprocess.run([self.program, "--toggle"], env=self.app_env, check=True, timeout=BOUND,
                       capture_output=True)

    def focus_counter(self):
        before = self.counter.count("click ")
        self.input("goto 300 900")
        self.input("click")
        self.counter.wait_count("click ", before + 1)
        wait_for(lambda: last_focus(self.counter.lines) == ["focus 1"], "the native window's focus")
