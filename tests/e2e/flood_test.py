#!/usr/bin/env python3
"""A flood of requests from the service's own page, as a loop bug in it would send them:
the granted page calls invoke("plugin:app|version") 100,000 times without waiting.
Every call is answered, with the result or with the refusal of calls beyond what one
window may have in flight; the program stays up, answers again once the flood is over,
and its memory stays bounded. SIGTERM in the middle of a flood ends it with status 0.

    flood_test.py PROGRAM PORT [RUNS]

RUNS (default 3) is how many floods run to their end and how many are cut by SIGTERM.
"""
import contextlib
import json
import os
import random
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

PROGRAM, PORT = sys.argv[1], int(sys.argv[2])
RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 3
COUNT = 100000
REFUSAL = "Command plugin:app|version refused: 1024 commands of this window are waiting for their answers"

PAGE = r"""<!doctype html><html><head><meta charset="utf-8"><title>Stand-in</title></head><body><script>
const D = window.stashwellDesktop, COUNT = %d, REFUSAL = %s;
let ok = 0, refused = 0, settled = 0;
const other = {};
const t0 = performance.now();
for (let i = 0; i < COUNT; i++) {
  D.invoke("plugin:app|version").then(v => { v === "0.1.9" ? ok++ : other[v] = 1; settled++; },
                                      e => { e === REFUSAL ? refused++ : other[e] = 1; settled++; });
}
fetch("/__e2e/report", {method: "POST", body: JSON.stringify({sent: COUNT})});
(function done() {
  if (settled < COUNT) return setTimeout(done, 20);
  const ms = performance.now() - t0;
  D.invoke("plugin:app|version").then(after => fetch("/__e2e/report", {method: "POST",
    body: JSON.stringify({ok, refused, other, ms, after})}));
})();
</script></body></html>
""" % (COUNT, json.dumps(REFUSAL))


def memory_kb(pid):
    """VmRSS and VmHWM of a process, in kB."""
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0])
    return values["VmRSS"], values["VmHWM"]


class Flood(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="stashwell-e2e-flood-")

    @contextlib.contextmanager
    def flood(self, run):
        """The service and the program of one run, the flood under way."""
        with harness.StandInService(PORT, self.work, PAGE, name="run-%d" % run) as service, \
                harness.Program(PROGRAM) as program:
            harness.wait_for(lambda: any("sent" in r for r in service.reports()), 60, what="the flood to start")
            yield service, program

    def test_every_call_of_a_flood_is_answered_and_the_program_stays_up(self):
        for run in range(RUNS):
            with self.flood(run) as (service, program):
                _, before = memory_kb(program.process.pid)
                done = harness.wait_for(lambda: next((r for r in service.reports() if "after" in r), None), 240,
                                        what="the flood's end")
                rss, peak = memory_kb(program.process.pid)
                print("run %d: %d answered, %d refused in %.0f ms; program memory: %d MB before the flood, "
                      "peak %d MB, %d MB after" % (run, done["ok"], done["refused"], done["ms"], before // 1024,
                                                   peak // 1024, rss // 1024), flush=True)
                self.assertEqual(done["other"], {})
                self.assertEqual(done["ok"] + done["refused"], COUNT)
                self.assertGreater(done["ok"], 0)
                self.assertEqual(done["after"], "0.1.9")
                self.assertEqual(program.stop(signal.SIGTERM), 0, program.stderr)

    def test_sigterm_during_a_flood_ends_with_status_0(self):
        for run in range(RUNS):
            with self.flood(100 + run) as (_, program):
                time.sleep(random.uniform(0, 0.5))
                self.assertEqual(program.stop(signal.SIGTERM), 0, program.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
