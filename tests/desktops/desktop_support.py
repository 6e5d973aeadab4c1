# What the desktop tests share: waiting on a condition and collecting a helper process's output lines.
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


def black(p):
    return max(p) < 40
