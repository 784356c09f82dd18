"""End-to-end helpers: the stand-in service, the program under test in a private
home, its window (xdotool, xwininfo, xprop), screenshots. Needs DISPLAY (run under
scripts/xsession.sh). Every run gets fresh HOME and XDG folders, so the machine's own
folders are never touched."""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# A script for pages under test: it reports the page's own script errors to its service,
# where wait_for_report finds them.
PAGE_ERRORS = r"""<script>
addEventListener("error", e => navigator.sendBeacon("/__e2e/report",
  JSON.stringify({page_error: e.message, line: e.lineno, at: location.href})));
addEventListener("unhandledrejection", e => navigator.sendBeacon("/__e2e/report",
  JSON.stringify({page_error: String(e.reason), at: location.href})));
</script>"""


def wait_for(predicate, timeout=30.0, step=0.05, what="condition"):
    """Polls until predicate() gives something true; returns it, or raises."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError("timed out waiting for " + what)
        time.sleep(step)


class StandInService:
    """The local stand-in service on 127.0.0.1:port, logging request paths. With `page`
    (HTML text) it serves that page for every path and keeps what pages report."""

    def __init__(self, port, workdir, page=None, name=None):
        self.port = port
        name = name or "%d" % port
        self.log_path = os.path.join(workdir, "requests-%s.log" % name)
        self.page_path = None
        if page is not None:
            self.page_path = os.path.join(workdir, "page-%s.html" % name)
            with open(self.page_path, "w", encoding="utf-8") as f:
                f.write(page)
        self.process = None

    def __enter__(self):
        page = [self.page_path] if self.page_path else []
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "stand_in_service.py"), str(self.port), self.log_path] + page,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if line.strip() != "ready":
            raise RuntimeError("stand-in service did not start: " + self.process.stderr.read())
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.communicate(timeout=10)

    @property
    def origin(self):
        return "http://127.0.0.1:%d" % self.port

    def requests(self):
        with open(self.log_path, encoding="utf-8") as f:
            return [line.rstrip("\n") for line in f]

    def wait_for_request(self, path_and_query, timeout=30.0):
        return wait_for(lambda: path_and_query in self.requests(), timeout, what="request " + path_and_query)

    def reports(self):
        """What the served pages posted to /__e2e/report, one JSON value each."""
        try:
            with open(self.log_path + ".reports", encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def raise_flag(self, name):
        """Answers the pages' /__e2e/flag?name=NAME with 200 from now on."""
        open(self.log_path + ".flag-" + name, "w").close()

    def wait_for_report(self, predicate, what, timeout=30.0):
        """The first report for which predicate() holds; fails at once on a report of a
        script error of a page ({"page_error": ...})."""
        def found():
            reports = self.reports()
            errors = [r for r in reports if "page_error" in r]
            if errors:
                raise AssertionError("script error in a page: %s" % errors)
            return next((r for r in reports if predicate(r)), None)
        return wait_for(found, timeout, step=0.02, what=what)


class Program:
    """The program under test with its own HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and
    XDG_CACHE_HOME in a temporary folder (kept in .home). A value None in `env`
    removes that variable; `cwd` is the folder it starts in. With `wrapper`, a command
    line that starts it: the program's path and arguments follow it."""

    def __init__(self, path, args=(), env=None, home=None, cwd=None, wrapper=()):
        self.path = path
        self.args = list(args)
        self.cwd = cwd
        self.wrapper = list(wrapper)
        self.own_home = home is None
        self.home = home or tempfile.mkdtemp(prefix="stashwell-e2e-")
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local", "state"),
            "XDG_RUNTIME_DIR": os.path.join(self.home, "run"),
        })
        self.env.update(env or {})
        self.env = {k: v for k, v in self.env.items() if v is not None}
        if "XDG_RUNTIME_DIR" in self.env:
            os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.process = None
        self.stdout = ""
        self.stderr = ""

    def start(self):
        self.process = subprocess.Popen(self.wrapper + [self.path] + self.args, env=self.env, cwd=self.cwd,
                                        stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, start_new_session=True)
        return self

    def run(self, timeout=60.0):
        """Runs to the end; gives the exit status."""
        self.start()
        self.stdout, self.stderr = self.process.communicate(timeout=timeout)
        return self.process.returncode

    def stop(self, sig=signal.SIGTERM, timeout=30.0):
        """Sends `sig` and gives the exit status (negative: ended by a signal). How long the
        program took to end is kept in .ended_after (seconds): its web process may hold
        the output pipes open a while longer."""
        started = time.monotonic()
        if self.process.poll() is None:
            self.process.send_signal(sig)
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                pass
        self.ended_after = time.monotonic() - started
        return self.wait(timeout)

    def wait(self, timeout=30.0):
        """Waits for the program to end (killing it after `timeout`); gives the exit status.
        Its web and network processes, which go by themselves once they notice, are ended
        with it: they hold its output pipes."""
        try:
            self.process.wait(timeout)
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.stdout, self.stderr = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.stdout, self.stderr = self.process.communicate()
            raise
        return self.process.returncode

    def cleanup(self):
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        if self.own_home:
            shutil.rmtree(self.home, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.cleanup()


def web_processes(pid):
    """The web processes (WebKitWebProcess) the program `pid` started."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry, encoding="utf-8") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        if parent == pid and name.startswith("WebKitWebProces"):
            found.append(int(entry))
    return found


def run_tool(*args):
    return subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout


def find_windows(name, pid=None):
    """X window ids whose title is exactly `name` (and belong to pid, when given)."""
    args = ["xdotool", "search", "--all", "--onlyvisible"]
    if pid is not None:
        args += ["--pid", str(pid)]
    args += ["--name", "^" + re.escape(name) + "$"]
    return [int(w) for w in run_tool(*args).split()]


def wait_for_window(name, pid=None, timeout=30.0):
    return wait_for(lambda: (find_windows(name, pid) or [None])[0], timeout, what="window " + name)


def client_geometry(window):
    """(x, y, width, height) of the window's client area on the screen."""
    info = run_tool("xwininfo", "-id", str(window))
    values = [re.search(key + r":\s+(-?\d+)", info) for key in
              ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
    if not all(values):
        raise RuntimeError("no such window: %s" % window)
    return tuple(int(v.group(1)) for v in values)


def frame_extents(window):
    """(left, right, top, bottom) of the window manager's frame, zeros without one."""
    out = run_tool("xprop", "-id", str(window), "_NET_FRAME_EXTENTS")
    numbers = re.findall(r"\d+", out.split("=", 1)[1]) if "=" in out else []
    return tuple(int(n) for n in numbers) if len(numbers) == 4 else (0, 0, 0, 0)


def screen_size():
    out = run_tool("xdpyinfo")
    m = re.search(r"dimensions:\s+(\d+)x(\d+)", out)
    return int(m.group(1)), int(m.group(2))


def click(window, x, y):
    """A real click of the first button at (x, y) of the window's client area."""
    run_tool("xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1")


def press(window, *keys):
    """Real key presses into the window, which is made the active one first."""
    run_tool("xdotool", "windowactivate", "--sync", str(window))
    run_tool("xdotool", "key", "--clearmodifiers", *keys)


def resize_window(window, width, height):
    run_tool("xdotool", "windowsize", str(window), str(width), str(height))


def screenshot(path, window=None):
    """Saves the screen (or only `window`) as a PNG."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["import", "-window", str(window) if window else "root", path],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return path


def distinct_colours(path):
    out = run_tool("identify", "-format", "%k", path)
    return int(out) if out.strip().isdigit() else 0


def screenshot_when_painted(path, window, min_colours=3, timeout=15.0):
    """Saves a screenshot of the screen once `window` shows more than a blank page
    (at least min_colours colours in it); gives the path."""
    probe = path + ".probe.png"
    def painted():
        screenshot(probe, window)
        return distinct_colours(probe) >= min_colours
    try:
        wait_for(painted, timeout, step=0.1, what="the page to paint")
    finally:
        if os.path.exists(probe):
            os.remove(probe)
    return screenshot(path)
