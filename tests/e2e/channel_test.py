#!/usr/bin/env python3
"""The command channel end to end: page script of the stand-in service (a granted origin
in this build: its pattern is SERVICE_ORIGIN + "/*") calls commands through
window.stashwellDesktop in the real web view and posts what it got back to the service.
A second stand-in on the next port is another origin, granted nothing: it serves the
iframe and the page that tries to pass for the service while navigating to it.

    channel_test.py PROGRAM PORT
"""
import json
import os
import signal
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

PROGRAM, PORT = sys.argv[1], int(sys.argv[2])
OTHER_PORT = PORT + 1

# Shared by both pages: call a command and keep the outcome; wait a while for an answer
# that should never come; post the results to the page's own service.
COMMON = r"""
const D = window.stashwellDesktop;
async function call(command, args) {
  try { return {ok: await D.invoke(command, args)}; } catch (e) { return {error: String(e)}; }
}
function within(promise, ms) {
  return Promise.race([promise.then(v => ({resolved: v}), e => ({rejected: String(e)})),
                       new Promise(r => setTimeout(() => r("no answer"), ms))]);
}
function post(text) {
  const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.stashwell;
  if (!h) return Promise.resolve("no handler");
  try { return within(h.postMessage(text), 1500); } catch (e) { return Promise.resolve({threw: String(e)}); }
}
const VERSION = JSON.stringify({command: "plugin:app|version", args: null, key: ""});
function report(out) {
  return fetch("/__e2e/report", {method: "POST", body: JSON.stringify(out)});
}
"""

SERVICE_PAGE = r"""<!doctype html><html><head><meta charset="utf-8"><title>Stand-in</title></head><body>
<iframe src="http://127.0.0.1:OTHER_PORT/frame"></iframe>
<script>
""" + COMMON + r"""
(async function () {
  const path = location.pathname;
  if (path.startsWith("/save")) {
    await report({path, deep_link: await call("plugin:deep-link|get_current")});
  } else if (path === "/after-race") {
    // Images made so far: one per call that the other origin got through.
    await report({path, rid: await call("plugin:image|new", {width: 1, height: 1, rgba: [0, 0, 0, 0]})});
  } else if (path === "/dashboard") {
    const out = {path, api: typeof D};
    out.title = await call("plugin:window|title");
    out.set_title = await call("plugin:window|set_title", {value: "x"});
    out.save_state = await call("plugin:window-state|save_window_state", {flags: 0});
    out.tray = await call("plugin:tray|new", {});
    out.version = await call("plugin:app|version");
    out.app_command = await call("greet");
    const heard = new Promise(r => D.listen("e2e:ping", e => r(e.payload)));
    out.emit = await call("plugin:event|emit", {event: "e2e:ping", payload: {n: 1}});
    out.heard = await within(heard, 5000);
    out.no_key = await post(VERSION);
    out.wrong_key = await post(JSON.stringify({command: "plugin:app|version", args: null, key: "0".repeat(64)}));
    out.not_json = await post("plugin:app|version");
    out.key_missing = await post(JSON.stringify({command: "plugin:app|version", args: null}));
    await report(out);
    location.href = "http://127.0.0.1:OTHER_PORT/race";
  }
})();
</script></body></html>
"""

OTHER_PAGE = r"""<!doctype html><html><head><meta charset="utf-8"><title>Other</title></head><body><script>
""" + COMMON + r"""
(async function () {
  if (window.top !== window) {
    let parent_api;
    try { parent_api = typeof parent.stashwellDesktop; } catch (e) { parent_api = "blocked"; }
    await report({frame: true, api: typeof D, parent_api, post: await post(VERSION)});
    return;
  }
  await report({path: location.pathname, own: await call("plugin:image|new", {width: 1, height: 1, rgba: [0, 0, 0, 0]})});
  // Leave for the service and keep calling until this document is gone: a call must be
  // judged by the document that sent it, never by the address the web view is loading.
  location.href = "http://127.0.0.1:PORT/after-race?__e2e_slow";
  let sent = 0, refused = 0;
  const spam = () => {
    sent++;
    D.invoke("plugin:image|new", {width: 1, height: 1, rgba: [0, 0, 0, 0]}).catch(() => { refused++; });
  };
  addEventListener("pagehide", () => navigator.sendBeacon("/__e2e/report", JSON.stringify({spam: sent, refused})));
  for (let i = 0; i < 50; i++) spam();
  setInterval(() => { for (let i = 0; i < 20; i++) spam(); }, 1);
})();
</script></body></html>
"""


class Service(harness.StandInService):
    """The stand-in service serving one page for every path, with reports."""

    def __init__(self, port, workdir, page):
        super().__init__(port, workdir)
        self.page = os.path.join(workdir, "page-%d.html" % port)
        with open(self.page, "w", encoding="utf-8") as f:
            f.write(page.replace("OTHER_PORT", str(OTHER_PORT)).replace("PORT", str(PORT)))

    def __enter__(self):
        import subprocess
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(harness.HERE, "stand_in_service.py"), str(self.port), self.log_path,
             self.page], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise RuntimeError("stand-in service did not start: " + self.process.stderr.read())
        return self

    def reports(self):
        try:
            with open(self.log_path + ".reports", encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def wait_for_report(self, predicate, what, timeout=30.0):
        return harness.wait_for(lambda: next((r for r in self.reports() if predicate(r)), None), timeout, what=what)


class Channel(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="stashwell-e2e-channel-")

    def test_service_page_calls_exactly_the_granted_commands(self):
        with Service(PORT, self.work, SERVICE_PAGE) as service, \
                Service(OTHER_PORT, self.work, OTHER_PAGE) as other, harness.Program(PROGRAM) as program:
            r = service.wait_for_report(lambda r: r.get("path") == "/dashboard", "the dashboard's report")
            self.assertEqual(r["api"], "object")
            self.assertEqual(r["title"], {"ok": "Stashwell"})
            self.assertEqual(r["set_title"], {"error": "Command plugin:window|set_title not allowed by ACL"})
            self.assertEqual(r["save_state"],
                             {"error": "Command plugin:window-state|save_window_state not allowed by ACL"})
            self.assertEqual(r["tray"], {"error": "plugin tray not found"})
            self.assertEqual(r["version"], {"ok": "0.1.9"})
            self.assertEqual(r["app_command"], {"error": "Command greet not allowed by ACL"})
            # An event the page emits comes back to the page's own listener.
            self.assertEqual(r["emit"], {"ok": None})
            self.assertEqual(r["heard"], {"resolved": {"n": 1}})
            # Without the key or with a wrong one: no answer.
            self.assertEqual(r["no_key"], "no answer")
            self.assertEqual(r["wrong_key"], "no answer")
            # A message not in the channel's form never reaches the shell; the web view
            # itself may settle it, but never with an answer of the channel (a text).
            self.assertIn(r["not_json"], ("no answer", {}))
            self.assertIn(r["key_missing"], ("no answer", {}))

            # The iframe of the other origin has no API, cannot reach its parent's, and
            # what it posts itself is not answered.
            f = other.wait_for_report(lambda r: r.get("frame"), "the frame's report")
            self.assertEqual(f["api"], "undefined")
            self.assertEqual(f["parent_api"], "blocked")
            self.assertIn(f["post"], ("no answer", "no handler"))

            # The other origin, top-level, is refused; its calls sent while the window
            # loads the service are refused too, so the service's own call makes the
            # first image of this run.
            own = other.wait_for_report(lambda r: r.get("path") == "/race", "the other origin's report")
            self.assertEqual(own["own"], {"error": "Command plugin:image|new not allowed by ACL"})
            after = service.wait_for_report(lambda r: r.get("path") == "/after-race", "the report after the race")
            self.assertEqual(after["rid"], {"ok": 1})
            spam = other.wait_for_report(lambda r: "spam" in r, "the count of calls sent while leaving")
            # Calls went on while the service's page was loading (it takes a second).
            self.assertGreater(spam["spam"], 1000, spam)

            self.assertEqual(program.stop(signal.SIGTERM), 0, program.stderr)

    def test_start_up_link_is_the_current_link(self):
        with Service(PORT, self.work, SERVICE_PAGE) as service, \
                Service(OTHER_PORT, self.work, OTHER_PAGE), \
                harness.Program(PROGRAM, ["stashwell://save?item=7"]) as program:
            r = service.wait_for_report(lambda r: r.get("path", "").startswith("/save"), "the save page's report")
            self.assertEqual(r["deep_link"], {"ok": ["stashwell://save?item=7"]})
            self.assertEqual(program.stop(signal.SIGTERM), 0, program.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
