#!/usr/bin/env python3
"""What a page's document has in the program, end to end in the real web view: events
reach only documents whose listening was admitted, and never a later document of the
same view; what a granted page makes is given back when it leaves; an address far past
2 MiB neither stalls the program nor keeps it from ending. The stand-in service is a
granted origin in this build; a second stand-in on the next port is granted nothing.

    documents_test.py PROGRAM PORT
"""
import json
import os
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

PROGRAM, PORT = sys.argv[1], int(sys.argv[2])
OTHER_PORT = PORT + 1
SERVICE = "http://127.0.0.1:%d" % PORT
OTHER = "http://127.0.0.1:%d" % OTHER_PORT
ROUNDS = 8

PRELUDE = r"""<!doctype html><html><head><meta charset="utf-8"><title>Stand-in</title></head><body><script>
addEventListener("error", e => navigator.sendBeacon("/__e2e/report",
  JSON.stringify({page_error: e.message, line: e.lineno, where: location.pathname})));
addEventListener("unhandledrejection", e => navigator.sendBeacon("/__e2e/report",
  JSON.stringify({page_error: String(e.reason), where: location.pathname})));
const D = window.stashwellDesktop, query = new URLSearchParams(location.search);
const round = Number(query.get("round") || 0);
async function call(command, args) {
  try { return {ok: await D.invoke(command, args)}; } catch (e) { return {error: String(e)}; }
}
// Without a referrer: the stand-in reads no header of megabytes.
function report(out) {
  return fetch("/__e2e/report", {method: "POST", body: JSON.stringify(out), referrerPolicy: "no-referrer"});
}
function later(ms) { return new Promise(r => setTimeout(r, ms)); }
"""

SERVICE_PAGE = PRELUDE + r"""
(async function () {
  const path = location.pathname;
  if (path === "/save") {
    location.href = query.get("idle") ? "/idle?round=-3" : "/race?round=0";
  } else if (path === "/race") {
    // The service's page holds the start-up link's secret and listens to its own event.
    const link = (await call("plugin:deep-link|get_current")).ok[0];
    await D.listen("e2e:secret", e => navigator.sendBeacon("/__e2e/report",
                                                         JSON.stringify({round, own: e.payload.link})));
    // Busy, as a page is before it emits; then it emits and leaves, without waiting.
    const t0 = performance.now();
    while (performance.now() - t0 < 150) {}
    const next = (round % 2 ? "SERVICE/next" : "OTHER/listen") + "?round=" + round;
    const emit = () => D.invoke("plugin:event|emit", {event: "e2e:secret", payload: {link}});
    const leave = () => { location.href = next; };
    // Emit and leave at once, or one a moment after the other, in either order.
    const [first, then, wait] = [[emit, leave, -1], [leave, emit, -1], [emit, leave, 3], [leave, emit, 1]][(round >> 1) % 4];
    first();
    if (wait < 0) then(); else setTimeout(then, wait);
  } else if (path === "/next") {
    // The next document of the same origin listens too: the event was not for it.
    const heard = [];
    const listened = await D.listen("e2e:secret", e => heard.push(e.payload)).then(() => "ok", e => String(e));
    await later(700);
    await report({round, at: "next", listened, heard});
    location.href = round + 1 < ROUNDS ? "/race?round=" + (round + 1) : "/done";
  } else if (path === "/done") {
    await report({done: true});
  } else if (path === "/idle") {
    // The first pages only warm the web view up: its first navigations grow it anyway.
    if (round <= 0) return setTimeout(() => { location.href = "/idle?round=" + (round + 1); }, 200);
    // What the page before made means nothing here.
    await report({idle: round, image: await call("plugin:image|size", {rid: 1}),
                  unlisten: await call("plugin:app|remove_listener", {event: "e".repeat(1000) + "0", handler: 0})});
    await later(1000);
    if (round === 1) location.href = "/resources?round=1";
  } else if (path === "/resources") {
    // 16 images of 1 MiB, and as many listeners and application listeners as a page may
    // have, with 1000-byte names.
    const side = 512, pixels = new Array(side * side * 4).fill(7);
    const made = {images: 0, listeners: 0, app_listeners: 0, errors: {}};
    const note = r => { if (r.error) made.errors[r.error] = (made.errors[r.error] || 0) + 1; return !r.error; };
    for (let i = 0; i < 16; i++) {
      if (note(await call("plugin:image|new", {width: side, height: side, rgba: pixels}))) made.images++;
    }
    for (let i = 0; i < 1024; i += 64) {
      const names = [];
      for (let k = i; k < i + 64; k++) names.push("e".repeat(1000) + k);
      await Promise.all(names.map(async n => {
        try { await D.listen(n, () => {}); made.listeners++; } catch (e) { note({error: String(e)}); }
        if (note(await call("plugin:app|register_listener", {event: n, handler: 0}))) made.app_listeners++;
      }));
    }
    await report({made: round, ...made});
    await later(1000);
    location.href = "/idle?round=" + (round + 1);
  }
})();
""".replace("ROUNDS", str(ROUNDS)) + "</script></body></html>"

OTHER_PAGE = PRELUDE + r"""
(async function () {
  if (location.pathname !== "/listen") return;
  // A page granted nothing listens first thing, while the service's event is on its way.
  const heard = [];
  let listened = "ok";
  try { await D.listen("e2e:secret", e => heard.push(e.payload)); } catch (e) { listened = String(e); }
  await later(700);
  await report({round, at: "other", listened, heard});
  location.href = "SERVICE/race?round=" + (round + 1);
})();
</script></body></html>"""

# A page that keeps 30 calls outstanding, from an address made longer and longer; its
# reports name the service by its whole address, which needs nothing of the page's own.
LONG_PAGE = PRELUDE + r"""
let settled = 0, answers = {}, phase = "short";
const short = location.pathname;
function tell(out) {
  return fetch("SERVICE/__e2e/report", {method: "POST", body: JSON.stringify(out), referrerPolicy: "no-referrer"});
}
// One of the calls kept outstanding: each answer sends the next.
function keep_going(command, args) {
  const done = r => { settled++; answers[r] = (answers[r] || 0) + 1; keep_going(command, args); };
  D.invoke(command, args).then(v => done("ok"), e => done(String(e).slice(0, 120)));
}
(async function () {
  if (query.get("arguments")) {
    // Granted calls, each with arguments that take the program a while to read.
    const payload = new Array(2000000).fill(1);
    for (let i = 0; i < 30; i++) keep_going("plugin:event|emit", {event: "e2e:big", payload});
    setInterval(() => tell({phase: "arguments", settled}), 100);
    return;
  }
  for (let i = 0; i < 30; i++) keep_going("plugin:app|version", null);
  setInterval(() => tell({phase, settled, answers, address: location.href.length}), 250);
  await later(2000);
  history.replaceState(null, "", short + "?" + "a/".repeat(8 * 1024 * 1024));
  answers = {};
  phase = "16MB";
})();
</script></body></html>"""


def main_thread_cpu_seconds(pid):
    """User and system time of the program's main thread (its id is the process's)."""
    with open("/proc/%d/task/%d/stat" % (pid, pid)) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise RuntimeError("no VmRSS")


class Service(harness.StandInService):
    def __init__(self, port, workdir, page):
        super().__init__(port, workdir, page.replace("OTHER", OTHER).replace("SERVICE", SERVICE))


class Documents(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="stashwell-e2e-documents-")

    def test_an_event_emitted_as_the_page_leaves_never_reaches_the_next_document(self):
        service = Service(PORT, self.work, SERVICE_PAGE)
        other = Service(OTHER_PORT, self.work, OTHER_PAGE)
        program = harness.Program(PROGRAM, ["stashwell://save?scenario=race&token=SECRET"])
        with service, other, program:
            service.wait_for_report(lambda r: r.get("done"), "the last round", 120)
            rounds = [r for r in other.reports() + service.reports() if "at" in r and "page_error" not in r]
            self.assertEqual(sorted(r["round"] for r in rounds), list(range(ROUNDS)))
            for r in rounds:
                # Nothing of the secret reached the next document, granted or not.
                self.assertEqual(r["heard"], [], r)
                self.assertNotIn("SECRET", json.dumps(r))
                if r["at"] == "other":
                    self.assertEqual(r["listened"], "Command plugin:event|listen not allowed by ACL", r)
                else:
                    self.assertEqual(r["listened"], "ok", r)
            # The emits were not all refused for the navigation: the service's own page
            # heard its event in some rounds before it left.
            own = [r for r in service.reports() if "own" in r]
            self.assertTrue(all(r["own"] == "stashwell://save?scenario=race&token=SECRET" for r in own), own)
            self.assertGreater(len(own), 0)
            print("rounds in which the leaving page heard its own event: %d of %d" % (len(own), ROUNDS))
            self.assertEqual(program.stop(signal.SIGTERM), 0, program.stderr)

    def test_what_a_page_made_is_given_back_when_it_leaves(self):
        service = Service(PORT, self.work, SERVICE_PAGE)
        program = harness.Program(PROGRAM, ["stashwell://save?idle=1"])
        with service, program:
            pid = program.process.pid
            sizes = {}
            for n in (1, 2):
                idle = service.wait_for_report(lambda r: r.get("idle") == n, "idle page %d" % n, 60)
                self.assertEqual(idle["image"], {"error": "resource id 1 is not an image"})
                self.assertEqual(idle["unlisten"], {"error": "no listener 0 for the event " + "e" * 1000 + "0"})
                if n == 1:
                    sizes["before"] = rss_mb(pid)
                    made = service.wait_for_report(lambda r: r.get("made") == 1, "the resources page")
                    self.assertEqual((made["images"], made["listeners"], made["app_listeners"], made["errors"]),
                                     (16, 1024, 1024, {}))
                    sizes["made"] = rss_mb(pid)
            # What the page made is let go off the main thread, a moment after it left.
            try:
                harness.wait_for(lambda: rss_mb(pid) <= sizes["before"] + 6, 10, step=0.1, what="memory")
            except TimeoutError:
                pass
            sizes["after"] = rss_mb(pid)
            print("program memory (MB): " + ", ".join("%s %.1f" % kv for kv in sizes.items()), flush=True)
            self.assertGreater(sizes["made"] - sizes["before"], 12, sizes)
            self.assertLess(sizes["after"] - sizes["before"], 6, sizes)
            self.assertEqual(program.stop(signal.SIGTERM), 0, program.stderr)

    def test_a_long_address_neither_stalls_the_program_nor_its_end(self):
        service = Service(PORT, self.work, LONG_PAGE)
        program = harness.Program(PROGRAM, ["stashwell://long"])
        with service, program:
            pid = program.process.pid
            per_call, busy = {}, {}
            for phase, calls_wanted in (("short", 300), ("16MB", 10)):
                first = service.wait_for_report(lambda r: r.get("phase") == phase, "phase " + phase, 60)
                cpu0, settled0, t0 = main_thread_cpu_seconds(pid), first["settled"], time.monotonic()
                # The page's own process slows down with its address (it copies it for every
                # call), so the phase lasts as long as its calls take.
                last = service.wait_for_report(
                    lambda r: r.get("phase") == phase and r["settled"] >= settled0 + calls_wanted,
                    "phase " + phase, 60)
                cpu = main_thread_cpu_seconds(pid) - cpu0
                calls = last["settled"] - settled0
                per_call[phase] = cpu * 1000 / calls
                busy[phase] = cpu / (time.monotonic() - t0)
                if phase != "short":
                    refused = "Command plugin:app|version refused: its page's address is longer than 2097152 bytes"
                    # Besides the 30 calls still under way from the address before.
                    self.assertLessEqual(set(last["answers"]), {refused, "ok"}, last)
                    self.assertLessEqual(last["answers"].get("ok", 0), 30, last)
                    self.assertGreater(last["address"], length_of(phase), last)
                print("(%.1f s) %s address: %d calls, %.2f ms of the main thread's time each, the main thread busy %.0f%%" %
                      (time.monotonic() - t0, phase, calls, per_call[phase], busy[phase] * 100), flush=True)
            # A call's cost does not grow with the address (reading a 16 MB one took the
            # main thread seconds), and the main thread is free for the rest.
            self.assertLess(per_call["16MB"], per_call["short"] + 3.0, per_call)
            self.assertLess(busy["16MB"], 0.25, busy)
            self.assert_ends_at_once(program, "30 calls outstanding from a 16 MB address")

    def test_sigterm_ends_the_program_at_once_while_long_arguments_are_read(self):
        service = Service(PORT, self.work, LONG_PAGE)
        program = harness.Program(PROGRAM, ["stashwell://save?arguments=1"])
        with service, program:
            # The first answers are in, the rest of the 30 calls are being read.
            service.wait_for_report(lambda r: r.get("phase") == "arguments" and r["settled"] >= 2, "long arguments")
            self.assert_ends_at_once(program, "30 calls outstanding with long arguments")

    def assert_ends_at_once(self, program, load):
        status = program.stop(signal.SIGTERM)
        print("SIGTERM with %s: ended in %.3f s" % (load, program.ended_after), flush=True)
        self.assertEqual(status, 0, program.stderr)
        self.assertLess(program.ended_after, 1.0)


def length_of(phase):
    return 16 * 1024 * 1024


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
