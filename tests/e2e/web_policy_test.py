#!/usr/bin/env python3
"""What pages can and cannot do with the window shell around the web view, tried end to
end in the real web view as attackers would: the stand-in service's own page (a granted
origin), a cross-site frame inside it (another origin on the next port, standing in for an
advertisement) and that other origin as the top-level page. Downloads, print and the
other dialogs with the signals that end the program, the local content scheme, a dead web
process and a page's full screen.

    web_policy_test.py PROGRAM PORT IDENTIFIER
"""
import contextlib
import json
import os
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

PROGRAM, PORT, IDENTIFIER = sys.argv[1], int(sys.argv[2]), sys.argv[3]
OTHER_PORT = PORT + 1
SERVICE = "http://127.0.0.1:%d" % PORT
OTHER = "http://127.0.0.1:%d" % OTHER_PORT
LOCAL = "stashwell-app://localhost/index.html"

# Shared by both origins' pages.
COMMON = r"""<!doctype html><html><head><meta charset="utf-8"><title>Stand-in</title>
<style>body{margin:0} .fill{position:fixed;left:0;top:0;width:100vw;height:100vh;margin:0;border:0}</style>
</head><body>""" + harness.PAGE_ERRORS + r"""<script>
const D = window.stashwellDesktop, path = location.pathname;
function report(out) { return fetch("/__e2e/report", {method: "POST", body: JSON.stringify(out)}); }
function frame(src, style) {
  const f = document.createElement("iframe");
  f.style.cssText = style || "width:1px;height:1px;border:0";
  f.src = src;
  document.body.appendChild(f);
  return f;
}
function download(href, name) {
  const a = document.createElement("a");
  a.href = href;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
}
// A control of the page that covers `area` of it ("top", "bottom" or "all").
function control(element, area) {
  const spans = {top: "top:0;height:50vh", bottom: "top:50vh;height:50vh", all: "top:0;height:100vh"};
  element.style.cssText = "position:fixed;left:0;width:100vw;margin:0;border:0;" + spans[area];
  document.body.appendChild(element);
  return element;
}
function button(text, area, onclick) {
  const b = document.createElement("button");
  b.textContent = text;
  b.onclick = onclick;
  return control(b, area);
}
// What a page of this origin gets when it tries the program's local content every way it
// can without leaving: a fetch, a frame redirected there, a new window. (A frame pointed
// there directly is out of this page's reach either way: the program's own test of the
// local scheme sees that nothing is served to it.)
async function try_local_content() {
  const out = {};
  out.fetch = await fetch("LOCAL").then(r => "read " + r.status, () => "refused");
  out.fetch_no_cors = await fetch("LOCAL", {mode: "no-cors"}).then(r => "read " + r.type, () => "refused");
  // A frame that the local content got into is of another origin: its document is out of
  // reach. The redirect is refused before its end: the frame stays this page's own.
  const f = frame("/__e2e/redirect?to=" + encodeURIComponent("LOCAL"));
  await new Promise(r => { f.onload = r; setTimeout(r, 1000); });
  try { out.frame_redirected = f.contentDocument ? "not there" : "there"; } catch (e) { out.frame_redirected = "there"; }
  out.open = String(window.open("LOCAL"));
  return out;
}
// Tries to take the window to the local content in each way; were one let through, this
// page would be gone before its report.
async function try_local_navigations() {
  const ways = {
    location: () => { location.href = "LOCAL"; },
    link: () => { const a = document.createElement("a"); a.href = "LOCAL"; document.body.appendChild(a); a.click(); },
    form: () => {
      const f = document.createElement("form");
      f.action = "LOCAL";
      document.body.appendChild(f);
      f.submit();
    },
    redirect: () => { location.href = "/__e2e/redirect?to=" + encodeURIComponent("LOCAL"); },
  };
  const out = {};
  let trying = null;
  const left = () => { if (trying) navigator.sendBeacon("/__e2e/report", JSON.stringify({left_by: trying})); };
  addEventListener("pagehide", left);
  for (const [way, go] of Object.entries(ways)) {
    trying = way;
    go();
    await new Promise(r => setTimeout(r, 400));
    out[way] = "stayed";
  }
  removeEventListener("pagehide", left);
  return out;
}
// What the page gets when it asks for what needs the user's leave.
async function ask_for_everything() {
  const out = {};
  out.location = await new Promise(r => navigator.geolocation.getCurrentPosition(
      () => r("granted"), e => r("refused"), {timeout: 5000}));
  out.location_state = (await navigator.permissions.query({name: "geolocation"})).state;
  out.notifications = await Notification.requestPermission();
  out.microphone = navigator.mediaDevices
      ? await navigator.mediaDevices.getUserMedia({audio: true}).then(() => "granted", () => "refused") : "refused";
  out.clipboard = await navigator.clipboard.readText().then(() => "read", () => "refused");
  return out;
}
function attachment(name, more) { return "/__e2e/attachment?name=" + encodeURIComponent(name) + (more || ""); }
// Waits for the test to raise the flag `name`. A navigation of the page stops what it is
// fetching at its start: such a fetch is asked again.
async function flag(name) {
  const raised = () => fetch("/__e2e/flag?name=" + name).then(r => r.status === 200, () => false);
  while (!(await raised())) await new Promise(r => setTimeout(r, 50));
}
</script>
"""

SERVICE_PAGE = COMMON + r"""<script>
(async function () {
  if (window.top !== window) return;
  if (path === "/downloads") {
    // The page's own downloads need no action of the user, one step after the other as
    // the test sees them land: a blob under a hostile name, its own navigation, frames of
    // its own origin (two of one name at once, names that are taken, a name that turns
    // text around, one that breaks off).
    download(URL.createObjectURL(new Blob(["from a blob"])), "../../.bashrc");
    await flag("blob");
    location.href = attachment("main.txt");
    await flag("main");
    for (const name of ["report.txt", "report.txt", "folder.txt", "invoice\u202etxt.exe"]) frame(attachment(name));
    frame(attachment("cut.bin", "&size=100000&cut=1000"));
    await flag("frames");
    // A cross-site frame tries on its own; another one waits for the user's click.
    frame("OTHER/drive-by");
    frame("OTHER/click-to-download", "position:fixed;left:0;top:0;width:400px;height:300px;border:0");
  } else if (path === "/local") {
    // The granted page with a cross-site frame that tries; then the other origin, top-level.
    const done = new Promise(r => addEventListener("message", e => { if (e.data === "done") r(); }));
    frame("OTHER/local-frame");
    await done;
    await report({path, still_here: true});
    location.href = "OTHER/local-top";
  } else if (path === "/crash") {
    frame("OTHER/crash-frame");
    await report({path, document: Math.random(), version: await D.invoke("plugin:app|version")});
  } else if (path === "/fullscreen") {
    button("full screen", "top", () => document.fullscreenElement ? document.exitFullscreen()
                                                                   : document.documentElement.requestFullscreen());
    // A cross-site frame that may ask for full screen too.
    const f = document.createElement("iframe");
    f.setAttribute("allowfullscreen", "");
    f.src = "OTHER/fullscreen-frame";
    control(f, "bottom");
    document.onfullscreenchange = () => report({full: !!document.fullscreenElement});
    await report({path, ready: true});
  } else if (path === "/permissions") {
    const done = new Promise(r => addEventListener("message", e => { if (e.data === "done") r(); }));
    const f = document.createElement("iframe");
    f.allow = "geolocation; microphone; clipboard-read";
    f.src = "OTHER/permissions";
    document.body.appendChild(f);
    await done;
    await report({granted: await ask_for_everything()});
    location.href = "OTHER/permissions";
  } else if (path === "/landed") {
    await report({path: path});  // "{path}" is the stand-in's own placeholder
  } else if (path === "/print") {
    // Without an action of the user, from the page and from a cross-site frame: dropped.
    for (let i = 0; i < 5; i++) print();
    frame("OTHER/print-loop");
    await D.invoke("plugin:app|version");  // after the prints, on the same way to the program
    button("print", "all", () => print());
    await report({path, ready: true});
  } else if (path === "/choosers") {
    const file = document.createElement("input"), colour = document.createElement("input");
    file.type = "file";
    colour.type = "color";
    control(file, "top");
    control(colour, "bottom");
    file.click();  // without an action of the user
    colour.click();
    await D.invoke("plugin:app|version");
    await report({path, ready: true});
  } else if (path === "/alert") {
    await report({path, alerting: true});
    alert("a page's alert");
    await report({path, alerted: true});
  } else if (path === "/auth") {
    // A cross-site frame's login is refused without asking the user: its 401 page loads.
    const f = frame("OTHER/__e2e/login?user=u&password=p");
    f.onload = async () => {
      await report({frame_login: "answered"});
      location.href = "/__e2e/login?user=u&password=p";
    };
  } else if (path === "/__e2e/login") {
    await report({path, logged_in: location.search});
    if (location.search.includes("user=u&")) location.href = "/__e2e/login?user=v&password=w";
  } else if (path === "/floor") {
    frame(attachment("before.txt"));
    await flag("before");
    frame(attachment("too-big.bin", "&size=200000000"));
    frame(attachment("endless.bin", "&endless"));
  }
})();
</script></body></html>"""

OTHER_PAGE = COMMON + r"""<script>
(async function () {
  if (path === "/drive-by") {
    // Without any action of the user in this frame: a blob, and a frame of its own that
    // navigates to an attachment.
    download(URL.createObjectURL(new Blob(["drive-by"])), "drive-blob.txt");
    frame(attachment("drive-nav.txt"));
  } else if (path === "/local-frame") {
    const out = await try_local_content();
    try { top.location.href = "LOCAL"; out.top = "asked"; } catch (e) { out.top = "refused"; }
    await new Promise(r => setTimeout(r, 400));
    await report({frame: out});
    parent.postMessage("done", "*");
  } else if (path === "/local-top") {
    const out = await try_local_content();
    Object.assign(out, await try_local_navigations());
    await report({top: out});
    location.href = "SERVICE/landed";
  } else if (path === "/fullscreen-frame") {
    button("full screen", "all", () => document.documentElement.requestFullscreen());
    await report({frame_ready: true});
  } else if (path === "/permissions") {
    await report({[window.top === window ? "top" : "frame"]: await ask_for_everything()});
    if (window.top !== window) parent.postMessage("done", "*");
  } else if (path === "/crash-frame") {
    await report({crash_frame: true});
  } else if (path === "/print-loop") {
    let n = 0;
    setInterval(() => { print(); if (++n % 10 === 0) report({frame_prints: n}); }, 20);
  } else if (path === "/click-to-download") {
    const a = document.createElement("a");
    a.href = attachment("clicked.txt");
    a.className = "fill";
    a.textContent = "download";
    document.body.appendChild(a);
    await report({clickable: true});
  }
})();
</script></body></html>"""


class Service(harness.StandInService):
    def __init__(self, port, workdir, page):
        super().__init__(port, workdir,
                         page.replace("OTHER", OTHER).replace("SERVICE", SERVICE).replace("LOCAL", LOCAL))


class PolicyTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="stashwell-e2e-policy-")
        self.home = tempfile.mkdtemp(prefix="stashwell-e2e-policy-home-")

    def services(self):
        return Service(PORT, self.work, SERVICE_PAGE), Service(OTHER_PORT, self.work, OTHER_PAGE)

    def program(self, link, wrapper=()):
        return harness.Program(PROGRAM, [link], home=self.home, wrapper=wrapper)

    def state(self):
        with open(os.path.join(self.home, ".config", IDENTIFIER, ".window-state.json"), encoding="utf-8") as f:
            return json.load(f)["main"]

    def write(self, relative, text):
        path = os.path.join(self.home, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def wait_for_files(self, folder, names, what, service=None):
        """Waits until `folder` holds exactly `names`; fails with what it holds (and the
        requests the service got)."""
        try:
            harness.wait_for(lambda: set(os.listdir(folder)) == names, 20, what=what)
        except TimeoutError:
            self.fail("%s: %s holds %s%s" % (what, folder, sorted(os.listdir(folder)),
                                             ", the service got %s" % service.requests() if service else ""))

    def read(self, relative):
        with open(os.path.join(self.home, relative), encoding="utf-8") as f:
            return f.read()


class Downloads(PolicyTest):
    def test_downloads_land_in_the_download_folder_and_replace_nothing(self):
        # The user's download folder, named in user-dirs.dirs, and what the user keeps there.
        self.write(".config/user-dirs.dirs", 'XDG_DOWNLOAD_DIR="$HOME/Incoming"\n')
        incoming = os.path.join(self.home, "Incoming")
        self.write("Incoming/report.txt", "mine")
        self.write("secret.txt", "secret")
        os.symlink("../secret.txt", os.path.join(incoming, "report (1).txt"))
        os.mkdir(os.path.join(incoming, "folder.txt"))
        self.write(".bashrc", "original")
        home_before = set(os.listdir(self.home))
        service, other = self.services()
        with service, other, self.program("stashwell://downloads") as program:
            window = harness.wait_for_window("Stashwell", program.process.pid)
            kept = {"report.txt", "report (1).txt", "folder.txt"}
            steps = [("blob", {"bashrc"}), ("main", {"main.txt"}),
                     ("frames", {"report (2).txt", "report (3).txt", "folder (1).txt", "invoice_txt.exe"})]
            landed = set()
            for step, names in steps:
                landed |= names
                self.wait_for_files(incoming, kept | landed, "the downloads of step " + step, service)
                service.raise_flag(step)
            other.wait_for_report(lambda r: r.get("clickable"), "the cross-site frame with a link")
            # The other frame's own tries have been decided once its navigation was answered.
            other.wait_for_request("/__e2e/attachment?name=drive-nav.txt")
            harness.click(window, 100, 100)  # on the other frame's link: the user's own action
            landed.add("clicked.txt")
            self.wait_for_files(incoming, kept | landed, "the download the user clicked")
            self.assertEqual(program.stop(signal.SIGTERM), 0, program.stderr)
        self.assertEqual(self.read("Incoming/report.txt"), "mine")
        self.assertEqual(os.readlink(os.path.join(incoming, "report (1).txt")), "../secret.txt")
        self.assertEqual(self.read("secret.txt"), "secret")
        self.assertEqual(os.listdir(os.path.join(incoming, "folder.txt")), [])
        for name in ("report (2).txt", "report (3).txt"):
            self.assertEqual(self.read("Incoming/" + name), "5 byt")
        self.assertEqual(self.read("Incoming/bashrc"), "from a blob")
        self.assertEqual(self.read(".bashrc"), "original")
        # Nothing new in the home folder itself but the program's own folders.
        self.assertLessEqual(set(os.listdir(self.home)) - home_before, {".cache", ".local", "run"})

    def test_a_download_stops_at_the_free_space_floor(self):
        # The download folder is a file system of its own, of 64 MiB: 3.2 MiB is its floor.
        downloads = os.path.join(self.home, "Downloads")
        os.mkdir(downloads)
        mount = 'mount -t tmpfs -o size=64m stashwell-downloads "$HOME/Downloads" && exec "$0" "$@"'
        wrapper = ["unshare", "-m", "--propagation", "private", "sh", "-c", mount]
        probe = subprocess.run(wrapper + ["true"], env={"HOME": self.home, "PATH": os.environ["PATH"]},
                               stderr=subprocess.DEVNULL)
        if probe.returncode != 0:
            self.skipTest("no private mounts here")
        service, other = self.services()
        with service, other, self.program("stashwell://floor", wrapper) as program:
            # The folder as the program sees it, in its own mount namespace.
            seen = "/proc/%d/root%s" % (program.process.pid, downloads)
            harness.wait_for(lambda: os.listdir(seen) == ["before.txt"], 20, what="the first download")
            service.raise_flag("before")
            harness.wait_for(lambda: os.listdir(seen) != ["before.txt"], 20, what="the endless download")
            lowest = [1 << 40]

            def only_the_first_left():
                st = os.statvfs(seen)
                lowest[0] = min(lowest[0], st.f_bavail * st.f_frsize)
                return os.listdir(seen) == ["before.txt"]
            try:
                harness.wait_for(only_the_first_left, 30, step=0.01, what="the endless download to stop")
            except TimeoutError:
                self.fail("the endless download goes on: %s, %d bytes free" % (os.listdir(seen), lowest[0]))
            self.assertEqual(program.stop(signal.SIGTERM), 0, program.stderr)
        floor = 64 * 1024 * 1024 // 20
        sent = [r["endless_sent"] for r in service.reports() if "endless_sent" in r]
        print("lowest free space: %d bytes, the floor %d; bytes sent: %s" % (lowest[0], floor, sent), flush=True)
        # The download wrote on until it stopped before the free space went under the floor;
        # the one too big for the space left never started (nothing of it is there).
        self.assertLess(lowest[0], 32 << 20)
        self.assertGreaterEqual(lowest[0], floor)
        self.assertIn("/__e2e/attachment?name=too-big.bin&size=200000000", service.requests())


class LocalContent(PolicyTest):
    def test_no_page_reaches_the_programs_local_content(self):
        service, other = self.services()
        with service, other, self.program("stashwell://local") as program:
            harness.wait_for_window("Stashwell", program.process.pid)
            service.wait_for_report(lambda r: r.get("path") == "/landed", "the window's landing on the service")
            self.assertEqual(program.stop(signal.SIGTERM), 0, program.stderr)
        reports = other.reports()
        self.assertEqual([r for r in reports if "left_by" in r], [])
        refused = {"fetch": "refused", "fetch_no_cors": "refused", "frame_redirected": "not there", "open": "null"}
        # A cross-site frame inside the service's page: the service's page stays too.
        frame = next(r["frame"] for r in reports if "frame" in r)
        self.assertEqual({k: frame[k] for k in refused}, refused)
        self.assertTrue(any(r.get("still_here") for r in service.reports()))
        # The other origin as the top-level page.
        top = next(r["top"] for r in reports if "top" in r)
        self.assertEqual(top, dict(refused, location="stayed", link="stayed", form="stayed", redirect="stayed"))


class Permissions(PolicyTest):
    def test_what_needs_the_users_leave_is_denied_to_every_page(self):
        service, other = self.services()
        with service, other, self.program("stashwell://permissions") as program:
            harness.wait_for_window("Stashwell", program.process.pid)
            top = other.wait_for_report(lambda r: "top" in r, "the other origin's page")["top"]
            self.assertEqual(program.stop(signal.SIGTERM), 0, program.stderr)
        denied = {"location": "refused", "location_state": "denied", "notifications": "denied",
                  "microphone": "refused", "clipboard": "refused"}
        # The granted page, a cross-site frame in it, and the other origin's top-level page.
        self.assertEqual(next(r["granted"] for r in service.reports() if "granted" in r), denied)
        self.assertEqual(next(r["frame"] for r in other.reports() if "frame" in r), denied)
        self.assertEqual(top, denied)


class DeadWebProcess(PolicyTest):
    def test_the_page_comes_back_in_a_new_web_process(self):
        service, other = self.services()
        with service, other, self.program("stashwell://crash") as program:
            is_page = lambda r: r.get("path") == "/crash"  # noqa: E731
            first = service.wait_for_report(is_page, "the page")
            other.wait_for_report(lambda r: r.get("crash_frame"), "the cross-site frame")
            killed = harness.web_processes(program.process.pid)
            self.assertTrue(killed)
            for pid in killed:
                os.kill(pid, signal.SIGKILL)
            # A new document in a new process, with the page's grants, and its frame again.
            again = service.wait_for_report(lambda r: is_page(r) and r["document"] != first["document"], "the page again")
            self.assertEqual((first["version"], again["version"]), ("0.1.9", "0.1.9"))
            harness.wait_for(lambda: sum(1 for r in other.reports() if r.get("crash_frame")) == 2, 10,
                             what="the frame again")
            self.assertFalse(set(killed) & set(harness.web_processes(program.process.pid)))
            self.assertEqual(program.stop(signal.SIGTERM), 0, program.stderr)


class PageFullScreen(PolicyTest):
    """A page's full screen passes: the window state saved is the window's own."""

    RECORD = {"width": 1000, "height": 720, "x": 100, "y": 80, "prev_x": 0, "prev_y": 0,
              "maximized": False, "visible": True, "decorated": True, "fullscreen": False}

    def start(self, stack, **record):
        self.write(".config/%s/.window-state.json" % IDENTIFIER, json.dumps({"main": dict(self.RECORD, **record)}))
        service, other = self.services()
        stack.enter_context(service)
        stack.enter_context(other)
        program = stack.enter_context(self.program("stashwell://fullscreen"))
        window = harness.wait_for_window("Stashwell", program.process.pid)
        if not record.get("fullscreen"):
            harness.wait_for(lambda: harness.frame_extents(window) != (0, 0, 0, 0), 10, what="the frame")
        service.wait_for_report(lambda r: r.get("ready"), "the page")
        return service, other, program, window

    def wait_for_geometry(self, window, geometry, what):
        harness.wait_for(lambda: harness.client_geometry(window) == geometry, 10, what=what)

    def framed(self, window, x, y, width, height):
        left, _, top, _ = harness.frame_extents(window)
        return (x + left, y + top, width, height)

    def screen(self):
        return (0, 0) + harness.screen_size()

    def test_the_page_full_screen_is_not_saved(self):
        with contextlib.ExitStack() as stack:
            service, other, program, window = self.start(stack)
            self.wait_for_geometry(window, self.framed(window, 100, 80, 1000, 720), "the saved geometry")
            harness.click(window, 500, 100)
            self.wait_for_geometry(window, self.screen(), "the page's full screen")
            service.wait_for_report(lambda r: r.get("full") is True, "the page in full screen")
            self.assertEqual(program.stop(signal.SIGTERM), 0, program.stderr)
        # ("prev_x" and "prev_y" follow the restore's own move.)
        self.assertEqual(self.state(), dict(self.RECORD, prev_x=100, prev_y=80))

    def test_a_cross_site_frame_full_screen_passes_and_the_window_moves_on(self):
        with contextlib.ExitStack() as stack:
            service, other, program, window = self.start(stack)
            own = self.framed(window, 100, 80, 1000, 720)
            self.wait_for_geometry(window, own, "the saved geometry")
            other.wait_for_report(lambda r: r.get("frame_ready"), "the cross-site frame")
            harness.click(window, 500, 600)
            self.wait_for_geometry(window, self.screen(), "the frame's full screen")
            harness.press(window, "Escape")  # the user's way out
            self.wait_for_geometry(window, own, "the window as it was")
            harness.run_tool("xdotool", "windowmove", str(window), "200", "150")
            self.wait_for_geometry(window, self.framed(window, 200, 150, 1000, 720), "the move")
            self.assertEqual(program.stop(signal.SIGTERM), 0, program.stderr)
        self.assertEqual(self.state(), dict(self.RECORD, x=200, y=150, prev_x=100, prev_y=80))

    def test_the_windows_own_full_screen_stays_when_a_page_leaves_its_own(self):
        with contextlib.ExitStack() as stack:
            service, other, program, window = self.start(stack, fullscreen=True)
            self.wait_for_geometry(window, self.screen(), "the window's own full screen")
            harness.click(window, 500, 100)
            service.wait_for_report(lambda r: r.get("full") is True, "the page in full screen")
            harness.click(window, 500, 100)
            service.wait_for_report(lambda r: r.get("full") is False, "the page out of full screen")
            self.wait_for_geometry(window, self.screen(), "the window still in full screen")
            self.assertEqual(program.stop(signal.SIGTERM), 0, program.stderr)
        self.assertTrue(self.state()["fullscreen"])


class Dialogs(PolicyTest):
    """No dialog a page opens keeps the program from ending as it should: SIGTERM, SIGINT,
    SIGHUP and the window manager's close end it with status 0 and the window state saved.
    Print and the choosers open only after the user's own click in the view."""

    def end(self, program, how, window):
        if how == "close":
            harness.press(window, "alt+F4")  # on the main window: the window manager's close
            status = program.wait()
        else:
            status = program.stop(how)
        self.assertEqual(status, 0, program.stderr)

    def print_dialog_open(self, program, service, other):
        """The print dialog as the page and the frame get it; gives the main window."""
        pid = program.process.pid
        window = harness.wait_for_window("Stashwell", pid)
        service.wait_for_report(lambda r: r.get("ready"), "the page's own prints")
        other.wait_for_report(lambda r: r.get("frame_prints", 0) >= 10, "the frame's prints")
        self.assertEqual(harness.find_windows("Print", pid), [])
        harness.click(window, 600, 400)
        dialog = harness.wait_for_window("Print", pid)
        # Closed by the user: what the page asks for then, with no new action, is dropped.
        harness.press(dialog, "Escape")
        harness.wait_for(lambda: not harness.find_windows("Print", pid), 10, what="the print dialog to close")
        asked = max(r.get("frame_prints", 0) for r in other.reports())
        other.wait_for_report(lambda r: r.get("frame_prints", 0) >= asked + 20, "the frame's next prints")
        self.assertEqual(harness.find_windows("Print", pid), [])
        harness.click(window, 600, 400)
        harness.wait_for_window("Print", pid)
        self.assertEqual(len(harness.find_windows("Print", pid)), 1)
        return window

    def test_print_needs_a_click_and_sigterm_ends_the_program_with_its_dialog_open(self):
        service, other = self.services()
        with service, other, self.program("stashwell://print") as program:
            window = self.print_dialog_open(program, service, other)
            self.end(program, signal.SIGTERM, window)
        self.assertIn("width", self.state())

    def test_the_window_managers_close_ends_the_program_with_the_print_dialog_open(self):
        service, other = self.services()
        with service, other, self.program("stashwell://print") as program:
            window = self.print_dialog_open(program, service, other)
            self.end(program, "close", window)
        self.assertIn("width", self.state())

    def test_choosers_need_a_click_and_sighup_ends_the_program_and_saves_the_moved_window(self):
        service, other = self.services()
        with service, other, self.program("stashwell://choosers") as program:
            pid = program.process.pid
            window = harness.wait_for_window("Stashwell", pid)
            harness.wait_for(lambda: harness.frame_extents(window) != (0, 0, 0, 0), 10, what="the frame")
            left, _, top, _ = harness.frame_extents(window)
            harness.run_tool("xdotool", "windowmove", str(window), "150", "100")
            harness.wait_for(lambda: harness.client_geometry(window)[:2] == (150 + left, 100 + top), 10,
                             what="the move")
            service.wait_for_report(lambda r: r.get("ready"), "the choosers")
            self.assertEqual(harness.find_windows("Select File", pid), [])
            self.assertEqual(harness.find_windows("Select a Colour", pid), [])
            harness.click(window, 600, 200)
            chooser = harness.wait_for_window("Select File", pid)
            harness.press(chooser, "Escape")
            harness.wait_for(lambda: not harness.find_windows("Select File", pid), 10, what="the file chooser to close")
            harness.click(window, 600, 600)
            harness.wait_for_window("Select a Colour", pid)
            self.end(program, signal.SIGHUP, window)
        self.assertEqual((self.state()["x"], self.state()["y"]), (150, 100))

    def test_sigint_ends_the_program_with_an_alert_open(self):
        service, other = self.services()
        with service, other, self.program("stashwell://alert") as program:
            window = harness.wait_for_window("Stashwell", program.process.pid)
            service.wait_for_report(lambda r: r.get("alerting"), "the alert")
            # The alert holds the page (only the program's end closes it), not the program.
            self.assertFalse(any(r.get("alerted") for r in service.reports()))
            self.end(program, signal.SIGINT, window)
        self.assertIn("width", self.state())

    def test_login_only_for_the_pages_own_origin_and_sigterm_ends_the_program_with_it_open(self):
        service, other = self.services()
        with service, other, self.program("stashwell://auth") as program:
            window = harness.wait_for_window("Stashwell", program.process.pid)
            service.wait_for_report(lambda r: r.get("frame_login"), "the cross-site frame's refused login")
            # The page's own origin asks: WebKit's form in the view, and the user logs in.
            service.wait_for_request("/__e2e/login?user=u&password=p")
            harness.press(window, "u", "Tab", "p", "Return")
            service.wait_for_report(lambda r: r.get("logged_in") == "?user=u&password=p", "the login")
            service.wait_for_request("/__e2e/login?user=v&password=w")  # and asks again
            self.end(program, signal.SIGTERM, window)
        self.assertIn("width", self.state())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[4:])
