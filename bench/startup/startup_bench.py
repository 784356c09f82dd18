#!/usr/bin/env python3
"""Start-up time, process start to the page's load event at the stand-in service: the
program and a bare GTK + WebKit program on the same page, runs alternating. Needs
DISPLAY (see run_startup_bench.sh).

    startup_bench.py PROGRAM BARE PORT [RUNS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import harness  # noqa: E402


def one_run(argv, env):
    start = time.perf_counter()
    p = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                         start_new_session=True)
    line = p.stdout.readline()
    elapsed = time.perf_counter() - start
    p.wait(30)
    if line.strip() != "loaded":
        raise RuntimeError("%s did not report its page load" % argv[0])
    return elapsed


def main():
    program, bare, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 10
    work = tempfile.mkdtemp(prefix="stashwell-bench-")
    with harness.StandInService(port, work) as service:
        url = service.origin + "/dashboard"
        subjects = {"stashwell": ([program], harness.Program(program)),
                    "bare": ([bare, url], harness.Program(bare))}
        times = {name: [] for name in subjects}
        for name, (argv, p) in subjects.items():  # one warm-up each: caches, data folders
            one_run(argv, p.env)
        for _ in range(runs):
            for name, (argv, p) in subjects.items():
                times[name].append(one_run(argv, p.env))
        for _, p in subjects.values():
            p.cleanup()
    shutil.rmtree(work, ignore_errors=True)
    for name, t in times.items():
        print("%-10s median %.3f s  mean %.3f s  min %.3f s  max %.3f s  (%d runs)"
              % (name, statistics.median(t), statistics.mean(t), min(t), max(t), len(t)))
    print("ratio stashwell/bare (medians): %.3fx" % (statistics.median(times["stashwell"]) /
                                                    statistics.median(times["bare"])))


if __name__ == "__main__":
    main()
