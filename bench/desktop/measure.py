"""The app beside tilda and xterm, as a person feels them: run by bench/desktop/run inside its own Xvfb and
session bus. Every terminal runs pinned to the same cores (taskset), rounds go app, tilda, xterm in turn, and
each terminal starts afresh for every figure. Pixels are read and keys sent by the probe (Probe.cpp).

Figures, per terminal:
  flood keys   key to pixel while another tab (xterm: another window) runs `yes`, p50/p90/p99 ms
  idle keys    key to pixel with nothing else running, p50/p99 ms
  cold start   from starting the program (app: then `--toggle`; tilda: then its F1) to the prompt's
               first pixel, ms
  idle         CPU ms/s and wakeups/s (voluntary context switches of all threads) over 5 s, closed and open
               (open: from 2 s after the prompt showed, once the opening has settled)
  rss 10 tabs  after `seq 1 200000` in each of ten tabs, MB (the app's daemon apart)
  cat 64 MiB   from Return to the last line's pixel, s
The key samples of all rounds are pooled; the other figures are medians of the rounds.
"""

import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1])
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
KEYS = int(os.environ.get("BENCH_KEYS", "80"))
CORES = os.environ.get("BENCH_CORES", "0,1")
BEFORE = os.environ.get("BENCH_BEFORE", "")
PROBE = os.path.join(BUILD, "bench", "desktop", "desktop-probe")
STAGE = os.path.join(BUILD, "stage")

# The prompt shows one magenta cell; the end of the big output one green cell (both in the 256-colour cube).
MAGENTA = "ff00ff"
GREEN = "00ff00"
APP_ID = "com.velmor.corvalune.Terminal"
PS1 = r"\[\e[48;5;201m\]  \[\e[0m\] $ "

work = tempfile.mkdtemp(prefix="corvalune-desktop-bench.")
started = []  # every process this bench started, ended by its id at the end


def log(text):
    print(text, file=sys.stderr, flush=True)


def run(args, env=None, timeout=None):
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout).stdout


def xdo(*args):
    subprocess.run(["xdotool", *args], capture_output=True, timeout=30)


def typeline(text):
    xdo("type", "--delay", "8", "--", text)
    xdo("key", "Return")


def end(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def waitpid_quiet(pid):
    try:
        os.waitpid(pid, 0)
    except ChildProcessError:
        pass


def pids_of_executable(path):
    """Processes running this very file (the app's daemon, started by the app this bench started)."""
    found = []
    real = os.path.realpath(path)
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.realpath(os.readlink(f"/proc/{entry}/exe")) == real:
                found.append(int(entry))
        except OSError:
            pass
    return found


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            children.setdefault(parent, []).append(int(entry))
        except (OSError, ValueError, IndexError):
            pass
    result, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            result.append(child)
            todo.append(child)
    return result


def cpu_and_switches(pid):
    """Nanoseconds on CPU and voluntary context switches, summed over all threads."""
    ns, switches = 0, 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                    ns += int(f.read().split()[0])
                with open(f"/proc/{pid}/task/{task}/status") as f:
                    for line in f:
                        if line.startswith("voluntary_ctxt_switches"):
                            switches += int(line.split()[1])
            except OSError:
                pass
    except OSError:
        pass
    return ns, switches


def idle_figures(pid, seconds=5.0):
    ns0, sw0 = cpu_and_switches(pid)
    time.sleep(seconds)
    ns1, sw1 = cpu_and_switches(pid)
    return (ns1 - ns0) / 1e6 / seconds, (sw1 - sw0) / seconds


def rss_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return float("nan")


def settle(pid, seconds=1.0, limit_ms=20.0, timeout=120):
    """Waits until the process uses less than limit_ms CPU over `seconds`."""
    end_at = time.time() + timeout
    while time.time() < end_at:
        cpu, _ = idle_figures(pid, seconds)
        if cpu < limit_ms:
            return
    log(f"  process {pid} did not settle")


def home_for(name):
    home = os.path.join(work, name, "home")
    if os.path.exists(os.path.join(work, name)):
        shutil.rmtree(os.path.join(work, name))
    for sub in ("home", "config", "data", "cache", "runtime"):
        os.makedirs(os.path.join(work, name, sub))
    os.chmod(os.path.join(work, name, "runtime"), 0o700)
    for rc in (".bashrc", ".bash_profile"):
        with open(os.path.join(home, rc), "w") as f:
            f.write(f"PS1='{PS1}'\nunset PROMPT_COMMAND\n")
    # A steady cursor everywhere: a blinking one would change pixels by itself.
    os.makedirs(os.path.join(work, name, "config", "gtk-3.0"))
    with open(os.path.join(work, name, "config", "gtk-3.0", "settings.ini"), "w") as f:
        f.write("[Settings]\ngtk-cursor-blink = false\n")
    env = dict(os.environ)
    env.update(
        HOME=home,
        XDG_CONFIG_HOME=os.path.join(work, name, "config"),
        XDG_DATA_HOME=os.path.join(work, name, "data"),
        XDG_CACHE_HOME=os.path.join(work, name, "cache"),
        XDG_RUNTIME_DIR=os.path.join(work, name, "runtime"),
        SHELL="/bin/bash",
        PATH="/usr/bin:/bin",
        NO_AT_BRIDGE="1",
    )
    return env


class Terminal:
    name = ""

    def start(self):
        """Starts afresh; returns ms to the prompt's first pixel."""
        raise NotImplementedError

    def stop(self):
        for pid in self.pids():
            end(pid)
        for pid in self.pids():
            waitpid_quiet(pid)
        self.pid = None

    def pids(self):
        return [p for p in [getattr(self, "pid", None)] if p] + (descendants(self.pid) if getattr(self, "pid", None) else [])

    def measured(self):
        return [self.pid]

    def new_tab(self):
        raise NotImplementedError

    def back_to_first(self):
        raise NotImplementedError

    def close_view(self):
        pass

    def open_view(self):
        pass

    def probe_start(self, env, command, toggle=None):
        env_line = env
        args = [PROBE, "color", MAGENTA, "60000", "--", "taskset", "-c", CORES, *command]
        if toggle is None:
            out = run(args, env=env_line, timeout=90).split()
            self.pid = int(out[1])
            return float(out[0])
        # Started, then shown by its own toggle: from the start to the prompt's pixel.
        t0 = time.monotonic()
        proc = subprocess.Popen(["taskset", "-c", CORES, *command], env=env, start_new_session=True,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pid = proc.pid
        self.proc = proc
        toggle()
        out = run([PROBE, "color", MAGENTA, "60000"], env=env, timeout=90).split()
        return (time.monotonic() - t0) * 1000 if float(out[0]) >= 0 else -1


class App(Terminal):
    def __init__(self, name, stage):
        self.name = name
        self.stage = stage
        self.binary = os.path.join(stage, "bin", "corvalune-terminal")
        self.helper = os.path.join(stage, "libexec", "corvalune-terminal", "corvalune-termd")

    def start(self):
        self.env = home_for(self.name)
        os.makedirs(os.path.join(self.env["XDG_CONFIG_HOME"], "corvalune-terminal"))
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "corvalune-terminal", "settings.json"), "w") as f:
            f.write('{"hasCompletedFirstRun": true, "onboarding.terminalStepsShown": true,'
                    ' "terminal.cursorBlink": false}')

        def toggle():
            # `--toggle` reaches the app once it owns its name on the bus; before that it would start a second app.
            deadline = time.time() + 30
            while time.time() < deadline:
                owner = run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/",
                             "--method", "org.freedesktop.DBus.NameHasOwner", APP_ID], env=self.env, timeout=30)
                if "true" in owner:
                    break
                time.sleep(0.005)
            subprocess.run([self.binary, "--toggle"], env=self.env, capture_output=True, timeout=30)

        return self.probe_start(self.env, [self.binary], toggle)

    def pids(self):
        own = super().pids()
        return own + [p for p in pids_of_executable(self.helper) if p not in own]

    def daemon(self):
        found = pids_of_executable(self.helper)
        return found[0] if found else None

    def new_tab(self):
        xdo("key", "ctrl+shift+t")

    def back_to_first(self):
        xdo("key", "ctrl+Tab")

    def close_view(self):
        subprocess.run([self.binary, "--toggle"], env=self.env, capture_output=True, timeout=30)

    open_view = close_view


class Tilda(Terminal):
    name = "tilda"

    def start(self):
        self.env = home_for(self.name)
        os.makedirs(os.path.join(self.env["XDG_CONFIG_HOME"], "tilda"))
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "tilda", "config_0"), "w") as f:
            f.write('key = "F1"\nblinks = false\nanimation = false\n')
        return self.probe_start(self.env, ["tilda"], lambda: self.show())

    def show(self):
        deadline = time.time() + 30
        while time.time() < deadline and not run(["xdotool", "search", "--pid", str(self.pid)]).strip():
            time.sleep(0.01)
        time.sleep(0.05)
        xdo("key", "F1")

    def new_tab(self):
        xdo("key", "ctrl+shift+t")

    def back_to_first(self):
        xdo("key", "ctrl+Page_Up")

    def close_view(self):
        xdo("key", "F1")

    open_view = close_view


class XTerm(Terminal):
    name = "xterm"

    def start(self):
        self.env = home_for(self.name)
        self.others = []
        return self.probe_start(self.env, ["xterm", "-geometry", "100x30+0+0"])

    def new_tab(self):
        # No tabs: a second window beside the first, below it on the screen.
        proc = subprocess.Popen(["taskset", "-c", CORES, "xterm", "-geometry", "80x20+700+420"], env=self.env,
                                start_new_session=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.others.append(proc.pid)
        deadline = time.time() + 30
        while time.time() < deadline and not run(["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid)]).strip():
            time.sleep(0.05)
        time.sleep(0.3)

    def back_to_first(self):
        window = run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid)]).split()
        if window:
            xdo("windowactivate", "--sync", window[0])

    def pids(self):
        own = super().pids()
        for other in getattr(self, "others", []):
            own += [other] + descendants(other)
        return own


def percentile(values, p):
    values = sorted(values)
    if not values:
        return float("nan")
    k = (len(values) - 1) * p / 100
    lo, hi = int(k), min(int(k) + 1, len(values) - 1)
    return values[lo] + (values[hi] - values[lo]) * (k - lo)


def key_samples(count):
    out = run([PROBE, "keys", str(count), "a", "BackSpace"], timeout=count * 4 + 60)
    values = [float(v) for v in out.split()]
    missed = sum(1 for v in values if v < 0)
    # A key that showed nothing in 3 s counts as 3 s.
    return [v if v >= 0 else 3000.0 for v in values], missed


def prompt_wait(terminal):
    time.sleep(0.5)


def measure_keys_and_idle(t, figures):
    figures.setdefault("cold", []).append(t.start())
    prompt_wait(t)
    # Idle, open: once the opening has settled (the island's spring, the shell's first prompt, the first
    # frames), as a person leaves it.
    time.sleep(1.5)
    for pid in t.measured():
        cpu, wake = idle_figures(pid)
        figures.setdefault("open cpu", []).append(cpu)
        figures.setdefault("open wakeups", []).append(wake)
    if isinstance(t, App) and t.daemon():
        cpu, wake = idle_figures(t.daemon())
        figures.setdefault("daemon open wakeups", []).append(wake)
    samples, missed = key_samples(KEYS)
    figures.setdefault("idle keys", []).extend(samples)
    figures["missed"] = figures.get("missed", 0) + missed
    # Another tab floods.
    t.new_tab()
    time.sleep(0.5)
    typeline("yes")
    time.sleep(0.5)
    t.back_to_first()
    time.sleep(1.0)
    samples, missed = key_samples(KEYS)
    figures.setdefault("flood keys", []).extend(samples)
    figures["missed"] = figures.get("missed", 0) + missed
    t.stop()
    # Idle, closed: afresh, without the flood.
    if not isinstance(t, XTerm):
        t.start()
        prompt_wait(t)
        t.close_view()
        time.sleep(1.0)
        for pid in t.measured():
            cpu, wake = idle_figures(pid)
            figures.setdefault("closed cpu", []).append(cpu)
            figures.setdefault("closed wakeups", []).append(wake)
        if isinstance(t, App) and t.daemon():
            cpu, wake = idle_figures(t.daemon())
            figures.setdefault("daemon closed wakeups", []).append(wake)
        t.stop()


def measure_rss(t, figures):
    if isinstance(t, XTerm):
        return
    t.start()
    prompt_wait(t)
    typeline("seq 1 200000")
    for _ in range(9):
        t.new_tab()
        time.sleep(0.8)
        typeline("seq 1 200000")
    time.sleep(1.0)
    settle(t.pid)
    figures.setdefault("rss", []).append(rss_mb(t.pid))
    if isinstance(t, App) and t.daemon():
        figures.setdefault("daemon rss", []).append(rss_mb(t.daemon()))
    t.stop()


def measure_cat(t, figures, big):
    t.start()
    prompt_wait(t)
    xdo("type", "--delay", "8", "--", f"clear; cat {big}; printf '\\033[48;5;46m  \\033[0m\\n'")
    time.sleep(0.3)
    out = run([PROBE, "key-color", "Return", GREEN, "180000"], timeout=240).split()
    figures.setdefault("cat", []).append(float(out[0]) / 1000 if out and float(out[0]) >= 0 else float("nan"))
    t.stop()


def main():
    if not os.path.exists(PROBE):
        log(f"desktop bench: {PROBE} is missing (build the bench target)")
        return 1
    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(wm.pid)
    deadline = time.time() + 30
    while time.time() < deadline and "window id" not in run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]):
        time.sleep(0.1)
    big = os.path.join(work, "64MiB.txt")
    with open(big, "w") as f:
        line = "the quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ\n"
        f.write(line * (64 * 1024 * 1024 // len(line)))
    terminals = [App("app", STAGE), Tilda(), XTerm()]
    if BEFORE:
        terminals.insert(1, App("app before", BEFORE))
    figures = {t.name: {} for t in terminals}
    # Each starts once unmeasured: the first GTK program on a fresh X server probes GL for its visuals (and
    # leaves the answer on the root window), which would cost whichever terminal came first some 100 MB of
    # mappings and its start; the libraries come into the page cache alike.
    for t in terminals:
        try:
            t.start()
            prompt_wait(t)
        except Exception as error:
            log(f"  {t.name} (warm-up): {error!r}")
        t.stop()
    for round_ in range(ROUNDS):
        log(f"round {round_ + 1} of {ROUNDS}")
        for phase in (measure_keys_and_idle, measure_rss, lambda t, f: measure_cat(t, f, big)):
            for t in terminals:
                try:
                    phase(t, figures[t.name])
                except Exception as error:  # one terminal's failure leaves the others measured
                    log(f"  {t.name}: {error!r}")
                    t.stop()
    end(wm.pid)
    waitpid_quiet(wm.pid)
    shutil.rmtree(work, ignore_errors=True)
    report(terminals, figures)
    return 0


def report(terminals, figures):
    def med(name, key):
        values = [v for v in figures[name].get(key, []) if v == v]
        return statistics.median(values) if values else float("nan")

    rows = []
    for t in terminals:
        f = figures[t.name]
        flood, idle = f.get("flood keys", []), f.get("idle keys", [])
        rows.append((t.name, {
            "flood p50": percentile(flood, 50), "flood p90": percentile(flood, 90), "flood p99": percentile(flood, 99),
            "idle p50": percentile(idle, 50), "idle p99": percentile(idle, 99),
            "cold ms": med(t.name, "cold"),
            "closed cpu ms/s": med(t.name, "closed cpu"), "closed wakeups/s": med(t.name, "closed wakeups"),
            "open cpu ms/s": med(t.name, "open cpu"), "open wakeups/s": med(t.name, "open wakeups"),
            "rss MB": med(t.name, "rss"), "cat 64 MiB s": med(t.name, "cat"),
            "daemon rss MB": med(t.name, "daemon rss"),
            "daemon closed wakeups/s": med(t.name, "daemon closed wakeups"),
            "daemon open wakeups/s": med(t.name, "daemon open wakeups"),
            "keys missed": f.get("missed", 0),
        }))
    print(f"== desktop: {ROUNDS} round(s), {KEYS} keys a phase, cores {CORES}; key samples pooled, others medians")
    keys = list(rows[0][1].keys())
    tilda = dict(rows)["tilda"]
    print(f"{'figure':26}" + "".join(f"{name:>16}" for name, _ in rows) + "".join(
        f"{name + '/tilda':>20}" for name, _ in rows if name.startswith("app")))
    for key in keys:
        line = f"{key:26}" + "".join(f"{values[key]:16.2f}" for _, values in rows)
        for name, values in rows:
            if name.startswith("app"):
                base = tilda[key]
                ratio = values[key] / base if base and base == base and base != 0 else float("nan")
                line += f"{ratio:20.2f}"
        print(line)


if __name__ == "__main__":
    try:
        sys.exit(main())
    finally:
        for pid in started:
            end(pid)
