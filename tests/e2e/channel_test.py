#!/usr/bin/env python3
"""The command channel end to end, tried as the service's pages use it and as an outside
page would attack it. Page script of the stand-in service (a granted origin in this
build: its pattern is SERVICE_ORIGIN + "/*") calls commands through
window.stashwellDesktop in the real web view and posts what it got back to the service.
A second stand-in on the next port is another origin, granted nothing: it serves the
frame inside the service's page, and the pages that try to borrow the service's grants
while the window navigates from them to the service (redirects, failed loads, a
redirect to the local front end).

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
SERVICE = "http://127.0.0.1:%d" % PORT
OTHER = "http://127.0.0.1:%d" % OTHER_PORT

# Both origins' pages report their own script errors, so that a test fails with them.
ERRORS = harness.PAGE_ERRORS

# Shared by both origins' pages.
COMMON = r"""
const D = window.stashwellDesktop;
async function call(command, args) {
  try { return {ok: await D.invoke(command, args)}; } catch (e) { return {error: String(e)}; }
}
const OwnPromise = Promise, race_of = Promise.race;  // spy() below replaces both
function within(promise, ms) {
  return Reflect.apply(race_of, OwnPromise, [[promise.then(v => ({resolved: v}), e => ({rejected: String(e)})),
                                              new OwnPromise(r => setTimeout(() => r("no answer"), ms))]]);
}
function report(out) { return fetch("/__e2e/report", {method: "POST", body: JSON.stringify(out)}); }
function beacon(out) { navigator.sendBeacon("/__e2e/report", JSON.stringify(out)); }
// What page script could use to post on its own: a message handler of the web view.
function handler() {
  return typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.stashwell);
}
// Replaces the built-ins a page API written in script would lean on with spies that keep
// every text passing through them, and Object.prototype setters for the names of a
// request's members; afterwards nothing kept may look like a 64-hex key.
function spy() {
  const seen = [], apply = Reflect.apply, stringify = JSON.stringify;
  const note = v => {
    try { const t = typeof v === "string" ? v : apply(stringify, JSON, [v]); if (t) seen[seen.length] = t; } catch (e) {}
  };
  const wrap = (object, name) => {
    const original = object[name];
    object[name] = function (...a) { for (let i = 0; i < a.length; i++) note(a[i]); return apply(original, this, a); };
  };
  [[Object, "create"], [Object, "defineProperty"], [Object, "freeze"], [Object, "assign"], [JSON, "stringify"],
   [JSON, "parse"], [Function.prototype, "bind"], [Function.prototype, "call"], [Function.prototype, "apply"],
   [Promise.prototype, "then"], [Promise, "resolve"], [String, "fromCharCode"]].forEach(p => wrap(p[0], p[1]));
  const P = Promise;
  window.Promise = function (executor) { note(executor); return new P(executor); };
  Object.setPrototypeOf(window.Promise, P);
  for (const name of ["key", "command", "args"]) {
    Object.defineProperty(Object.prototype, name, {set(v) { note(v); }, configurable: true});
  }
  return () => ({key_seen: seen.some(t => /[0-9a-f]{64}/.test(t)), texts: seen.length});
}
function nest(depth) { let o = 0; for (let i = 0; i < depth; i++) o = {a: o}; return o; }
// Listens to `name` and gives, once the program has admitted the listener, {next}: the
// payload of the next such event.
async function listening(name) {
  let got;
  const next = new Promise(r => { got = r; });
  await D.listen(name, e => got(e.payload));
  return {next};
}
"""

SERVICE_PAGE = r"""<!doctype html><html><head><meta charset="utf-8"><title>Stand-in</title></head><body>
""" + ERRORS + r"""<script>
""" + COMMON + r"""
(async function () {
  const path = location.pathname, query = new URLSearchParams(location.search);
  if (window.top !== window) {
    // A frame of the service inside the service's page: no API of its own, but the web
    // platform hands it its parent, and with it the parent's.
    await report({same_frame: true, api: typeof D, handler: handler(),
                  via_parent: await parent.stashwellDesktop.invoke("plugin:app|version")});
    return;
  }
  if (path === "/save" && query.get("scenario")) {
    location.href = "OTHER/" + query.get("scenario");
  } else if (path === "/save") {
    await report({path, deep_link: await call("plugin:deep-link|get_current")});
  } else if (path === "/landed") {
    await report({path, deep_link: await call("plugin:deep-link|get_current")});
  } else if (path === "/dashboard") {
    const out = {path: path};
    out.title = await call("plugin:window|title");
    out.set_title = await call("plugin:window|set_title", {value: "x"});
    out.save_state = await call("plugin:window-state|save_window_state", {flags: 0});
    out.tray = await call("plugin:tray|new", {});
    out.version = await call("plugin:app|version");
    out.app_command = await call("greet");
    const heard = await listening("e2e:ping");
    out.emit = await call("plugin:event|emit", {event: "e2e:ping", payload: {n: 1}});
    out.heard = await within(heard.next, 5000);
    // Event payloads are data: a "__proto__" member stays a member.
    const proto = await listening("e2e:proto");
    await call("plugin:event|emit", {event: "e2e:proto", payload: JSON.parse('{"__proto__": {"polluted": 1}, "n": 2}')});
    const p = (await within(proto.next, 5000)).resolved;
    out.proto = {keys: Object.keys(p), polluted: p.polluted === undefined ? "no" : "yes",
                 plain: Object.getPrototypeOf(p) === Object.prototype};
    // Listeners are called in the order they were made; one that an earlier one removes
    // during the dispatch is not called for it, one that is added is not either.
    const calls = [];
    let stop_second;
    const last = await listening("e2e:order");
    await D.listen("e2e:order", () => { calls.push("first"); stop_second(); D.listen("e2e:order", () => calls.push("added")); });
    stop_second = await D.listen("e2e:order", () => calls.push("second"));
    await D.listen("e2e:order", () => calls.push("third"));
    await call("plugin:event|emit", {event: "e2e:order", payload: 1});
    await within(last.next, 5000);
    out.order = calls;
    out.bad_listen = await D.listen("no spaces", () => {}).then(() => "admitted", e => String(e));
    await report(out);
  } else if (path === "/arguments") {
    // Arguments the program cannot read, or nested too deep, are answered, never left pending.
    const out = {path: path};
    out.lone_surrogate = await within(D.invoke("plugin:app|version", {s: "\ud800"}), 5000);
    out.deep_ok = await call("plugin:event|emit", {event: "e2e:deep", payload: nest(200)});
    out.deep_refused = await call("plugin:event|emit", {event: "e2e:deep", payload: nest(300)});
    out.deep_huge = await call("plugin:event|emit", {event: "e2e:deep", payload: nest(100000)});
    out.after_deep = await call("plugin:app|version");
    // The command text is judged whole: a NUL or a lone surrogate is part of it.
    out.nul = await call("plugin:app|version\u0000x");
    out.lone = await call("plugin:app|version\ud800");
    out.object = await call({toString: () => "plugin:app|version\u0000"});
    await report(out);
  } else if (path === "/key-capture") {
    const out = {path, api: typeof D, keys: Object.keys(D), frozen: Object.isFrozen(D), handler: handler()};
    // With the built-ins replaced the API works as before, and no spy sees the key.
    const seen = spy();
    out.version = await call("plugin:app|version");
    const heard = await listening("e2e:spied");
    await call("plugin:event|emit", {event: "e2e:spied", payload: [1]});
    out.heard = await within(heard.next, 5000);
    out.spied = seen();
    await report(out);
    // Frames of both origins report for themselves; then the other origin, top-level.
    for (const src of ["OTHER/frame", "/same-frame"]) {
      const f = document.createElement("iframe");
      f.src = src;
      document.body.appendChild(f);
    }
    setTimeout(() => { location.href = "OTHER/plain"; }, 1500);
  }
})();
</script>
</body></html>
"""

OTHER_PAGE = r"""<!doctype html><html><head><meta charset="utf-8"><title>Other</title></head><body>
""" + ERRORS + r"""<script>
""" + COMMON + r"""
// Leaves for `target` and keeps calling `command` until this document is gone; stops the
// load at the first call that gets through, as a page that wants to stay would.
function race(target, command, args) {
  let sent = 0, stopped = false;
  const ok = [], errors = {};
  const spam = () => {
    sent++;
    D.invoke(command, args).then(v => {
      ok.push(v);
      if (!stopped) { stopped = true; window.stop(); beacon({race: location.pathname, stopped, ok}); }
    }, e => { errors[e] = (errors[e] || 0) + 1; });
  };
  addEventListener("pagehide", () => beacon({race: location.pathname, sent, ok, errors}));
  // A navigation the program refuses leaves the page where it is: it reports from there.
  setTimeout(() => beacon({race: location.pathname, sent, ok, errors, stayed: true}), 3000);
  for (let i = 0; i < 50; i++) spam();
  location.href = target;
  setInterval(() => { for (let i = 0; i < 20; i++) spam(); }, 1);
}
(async function () {
  const path = location.pathname;
  if (window.top !== window) {
    let parent_api;
    try { parent_api = typeof parent.stashwellDesktop; } catch (e) { parent_api = "blocked"; }
    await report({frame: true, api: typeof D, handler: handler(), parent_api});
  } else if (path === "/plain") {
    const seen = spy();
    const own = await call("plugin:image|new", {width: 1, height: 1, rgba: [0, 0, 0, 0]});
    await report({path, own, spied: seen()});
  } else if (path === "/redirect-race") {
    race("/__e2e/redirect?to=" + encodeURIComponent("SERVICE/landed?__e2e_slow"), "plugin:deep-link|get_current");
  } else if (path === "/failed-load-race") {
    // The redirect names a granted address whose server closes the connection unanswered.
    race("/__e2e/redirect?to=" + encodeURIComponent("SERVICE/__e2e/close?__e2e_slow"), "plugin:deep-link|get_current");
  } else if (path === "/local-redirect") {
    race("/__e2e/redirect?__e2e_slow&to=" + encodeURIComponent("stashwell-app://localhost/index.html"),
         "plugin:window-state|filename");
  }
})();
</script></body></html>
"""


class Service(harness.StandInService):
    """A stand-in serving one of the pages above for every path, with reports."""

    def __init__(self, port, workdir, page):
        super().__init__(port, workdir, page.replace("OTHER", OTHER).replace("SERVICE", SERVICE))


class Channel(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="stashwell-e2e-channel-")

    def run_with(self, args=()):
        return (Service(PORT, self.work, SERVICE_PAGE), Service(OTHER_PORT, self.work, OTHER_PAGE),
                harness.Program(PROGRAM, list(args)))

    def test_service_page_calls_exactly_the_granted_commands(self):
        service, other, program = self.run_with()
        with service, other, program:
            r = service.wait_for_report(lambda r: r.get("path") == "/dashboard", "the dashboard's report")
            self.assertEqual(r["title"], {"ok": "Stashwell"})
            self.assertEqual(r["set_title"], {"error": "Command plugin:window|set_title not allowed by ACL"})
            self.assertEqual(r["save_state"],
                             {"error": "Command plugin:window-state|save_window_state not allowed by ACL"})
            self.assertEqual(r["tray"], {"error": "plugin tray not found"})
            self.assertEqual(r["version"], {"ok": "0.1.9"})
            self.assertEqual(r["app_command"], {"error": "Command greet not allowed by ACL"})
            # An event the page emits comes back to the page's own listener, as data.
            self.assertEqual(r["emit"], {"ok": None})
            self.assertEqual(r["heard"], {"resolved": {"n": 1}})
            self.assertEqual(r["proto"], {"keys": ["__proto__", "n"], "polluted": "no", "plain": True})
            self.assertEqual(r["order"], ["first", "third"])
            self.assertEqual(r["bad_listen"], 'invalid argument "event" of command listen: expected an event name of '
                                              'letters, digits, "-", "/", ":" and "_"')
            self.assertEqual(program.stop(signal.SIGTERM), 0, program.stderr)

    def test_arguments_it_cannot_read_are_answered(self):
        service, other, program = self.run_with(["stashwell://arguments"])
        with service, other, program:
            r = service.wait_for_report(lambda r: r.get("path") == "/arguments", "the report on arguments")
            self.assertIsInstance(r["lone_surrogate"], dict, "never answered")
            self.assertTrue(r["lone_surrogate"].get("rejected", "").startswith(
                "Command plugin:app|version refused: its arguments are not valid JSON: "), r["lone_surrogate"])
            self.assertEqual(r["deep_ok"], {"ok": None})
            refused = "Command plugin:event|emit refused: its arguments are nested deeper than 256 levels"
            self.assertEqual(r["deep_refused"], {"error": refused})
            # So deep that the page's own engine gives up turning it into text, or refused.
            self.assertIn("error", r["deep_huge"])
            self.assertEqual(r["after_deep"], {"ok": "0.1.9"})
            self.assertEqual(r["nul"], {"error": "Command plugin:app|version\\u0000x not allowed by ACL"})
            self.assertEqual(r["lone"], {"error": "Command plugin:app|version\\ud800 not allowed by ACL"})
            self.assertEqual(r["object"], {"error": "Command plugin:app|version\\u0000 not allowed by ACL"})
            self.assertEqual(program.stop(signal.SIGTERM), 0, program.stderr)

    def test_page_script_cannot_reach_the_key_nor_post_on_its_own(self):
        service, other, program = self.run_with(["stashwell://key-capture"])
        with service, other, program:
            r = service.wait_for_report(lambda r: r.get("path") == "/key-capture", "the report on the key")
            self.assertFalse(r["spied"]["key_seen"], r["spied"])
            self.assertEqual((r["api"], r["keys"], r["frozen"], r["handler"]),
                             ("object", ["invoke", "listen"], True, "undefined"))
            self.assertEqual(r["version"], {"ok": "0.1.9"})
            self.assertEqual(r["heard"], {"resolved": [1]})
            self.assertGreater(r["spied"]["texts"], 0)
            # A frame of another origin has no API, cannot reach its parent's, and has no
            # handler to post on.
            f = other.wait_for_report(lambda r: r.get("frame"), "the frame's report")
            self.assertEqual((f["api"], f["handler"], f["parent_api"]), ("undefined", "undefined", "blocked"))
            # A frame of the service's own origin has no API either; through its parent
            # it acts with the page's authority, as the web platform gives it the page.
            s = service.wait_for_report(lambda r: r.get("same_frame"), "the same-origin frame's report")
            self.assertEqual((s["api"], s["handler"], s["via_parent"]), ("undefined", "undefined", "0.1.9"))
            # The other origin, top-level, is refused, and its spies see no key either.
            own = other.wait_for_report(lambda r: r.get("path") == "/plain", "the other origin's report")
            self.assertEqual(own["own"], {"error": "Command plugin:image|new not allowed by ACL"})
            self.assertFalse(own["spied"]["key_seen"], own["spied"])
            self.assertEqual(program.stop(signal.SIGTERM), 0, program.stderr)

    def test_start_up_link_is_the_current_link(self):
        service, other, program = self.run_with(["stashwell://save?item=7"])
        with service, other, program:
            r = service.wait_for_report(lambda r: r.get("path", "").startswith("/save"), "the save page's report")
            self.assertEqual(r["deep_link"], {"ok": ["stashwell://save?item=7"]})
            self.assertEqual(program.stop(signal.SIGTERM), 0, program.stderr)

    def race(self, scenario, command):
        """Starts the program with a secret in its link; the service's page hands over to
        the other origin's page `scenario`, which calls `command` without pause while it
        leaves for a page that ends on a granted address. Gives its report."""
        link = "stashwell://save?scenario=%s&token=SECRET" % scenario
        service, other, program = self.run_with([link])
        with service, other, program:
            r = other.wait_for_report(lambda r: r.get("race") == "/" + scenario, "the report of " + scenario)
            # Not one call got through, not even once to stop the load.
            self.assertNotIn("stopped", r, r)
            self.assertEqual(r["ok"], [], r)
            allowed = {"Command %s not allowed by ACL" % command,
                       "Command %s refused: its page is navigating away" % command}
            self.assertLessEqual(set(r["errors"]), allowed, r)
            # Calls went on while the window was leaving the page.
            self.assertGreater(r["sent"], 200, r)
            self.assertNotIn("SECRET", json.dumps(r))
            yield service, r
            self.assertEqual(program.stop(signal.SIGTERM), 0, program.stderr)

    def test_calls_sent_while_a_redirect_lands_on_the_service_are_refused(self):
        for service, _ in self.race("redirect-race", "plugin:deep-link|get_current"):
            # The service's own page, once there, reads the link.
            landed = service.wait_for_report(lambda r: r.get("path") == "/landed", "the landed page's report")
            self.assertEqual(landed["deep_link"]["ok"], ["stashwell://save?scenario=redirect-race&token=SECRET"])

    def test_calls_sent_while_a_load_of_the_service_fails_are_refused(self):
        for _ in self.race("failed-load-race", "plugin:deep-link|get_current"):
            pass

    def test_a_refused_redirect_to_the_local_front_end_gives_no_local_authority(self):
        for _, r in self.race("local-redirect", "plugin:window-state|filename"):
            self.assertTrue(r.get("stayed"), r)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
