#!/usr/bin/env python3
"""Start-up links end to end, in a private X session against the stand-in service:
a start with one link navigates the window to the routed page after the dashboard; two
arguments or a link of another scheme leave it on the dashboard; every start leaves a
desktop entry that is the default handler of the scheme, and xdg-open then starts the
program with exactly the one link.

    links_e2e_test.py PROGRAM PORT E2E_HARNESS_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM, PORT, HARNESS = os.path.realpath(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
sys.path.insert(0, HARNESS)
import harness  # noqa: E402

ENTRY = "stashwell-stashwell-handler.desktop"
SAVE = "/save?item=7&source=desktop"


def no_desktop_env(program):
    """The program's environment with no desktop environment named, so the xdg tools
    take their generic way through mimeapps.list."""
    env = dict(program.env)
    for key in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                "BROWSER"):
        env.pop(key, None)
    return env


def processes_in_session(sid):
    """(pid, argv) of the processes of session `sid` that run PROGRAM."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[3]) != sid or os.path.realpath("/proc/%s/exe" % name) != PROGRAM:
                continue
            with open("/proc/%s/cmdline" % name, "rb") as f:
                argv = [a.decode() for a in f.read().split(b"\0")[:-1]]
            found.append((int(name), argv))
        except (OSError, IndexError, ValueError):
            continue
    return found


class Links(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="stashwell-e2e-links-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def start(self, service, args):
        program = harness.Program(PROGRAM, args, env={"XDG_CURRENT_DESKTOP": ""})
        program.start()
        self.addCleanup(program.cleanup)
        harness.wait_for_window("Stashwell", program.process.pid)
        return program

    def test_one_link_navigates_after_the_dashboard(self):
        with harness.StandInService(PORT, self.work) as service:
            program = self.start(service, ["stashwell://save?item=7"])
            service.wait_for_request(SAVE)
            # The navigation replaces the start page's load; when that load got as far
            # as the service, it came first.
            requests = service.requests()
            if "/dashboard" in requests:
                self.assertLess(requests.index("/dashboard"), requests.index(SAVE), requests)
            self.assertEqual(requests.count(SAVE), 1, requests)
            program.stop()

    def test_no_link_is_taken_from_other_starts(self):
        for args in (["stashwell://save?item=7", "--flag"], ["other://save?item=7"]):
            work = tempfile.mkdtemp(dir=self.work)
            with self.subTest(args=args), harness.StandInService(PORT, work) as service:
                program = self.start(service, args)
                service.wait_for_request("/dashboard")
                # The hook runs right after the window appears; give it time to act.
                time.sleep(1.5)
                self.assertEqual([r for r in service.requests() if r != "/favicon.ico"], ["/dashboard"])
                program.stop()

    def test_start_registers_the_scheme_and_xdg_open_starts_us(self):
        with harness.StandInService(PORT, self.work) as service:
            program = self.start(service, [])
            entry = os.path.join(program.env["XDG_DATA_HOME"], "applications", ENTRY)
            harness.wait_for(lambda: os.path.exists(entry), 10, what="the desktop entry")
            with open(entry, encoding="utf-8") as f:
                self.assertIn("Exec=%s %%u\n" % PROGRAM, f.read())
            env = no_desktop_env(program)
            default = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/stashwell"], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
            self.assertEqual(default.strip(), ENTRY)
            program.stop()

            opener = subprocess.Popen(["xdg-open", "stashwell://save?item=7"], env=env, start_new_session=True,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                service.wait_for_request(SAVE)
                started = harness.wait_for(lambda: processes_in_session(opener.pid), 10,
                                           what="the program started by xdg-open")
                self.assertEqual([argv for _, argv in started], [[PROGRAM, "stashwell://save?item=7"]])
            finally:
                for pid, _ in processes_in_session(opener.pid):
                    os.kill(pid, 15)
                opener.wait(timeout=30)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
