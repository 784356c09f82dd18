#!/usr/bin/env python3
"""Start-up end to end: the program against the stand-in service in a private X
session. The window "Stashwell" opens centred with a 1280x840 client area, cannot be
made smaller than 390x700, its web view asks the service for /dashboard, and SIGTERM
ends the program through the exit event (the window state is written). The system
knows the process by its program file's name.

    startup_test.py PROGRAM PORT ARTIFACTS_DIR
"""
import glob
import os
import signal
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

PROGRAM, PORT, ARTIFACTS = sys.argv[1], int(sys.argv[2]), sys.argv[3]


def read_comm(proc_dir):
    """The system's name of a process or thread; "" when it has ended meanwhile."""
    try:
        with open(os.path.join(proc_dir, "comm"), encoding="utf-8") as f:
            return f.read().rstrip("\n")
    except FileNotFoundError:
        return ""


class Startup(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="stashwell-e2e-work-")

    def test_window_page_and_exit(self):
        with harness.StandInService(PORT, self.work) as service, harness.Program(PROGRAM) as program:
            window = harness.wait_for_window("Stashwell", program.process.pid)
            service.wait_for_request("/dashboard")
            # The first geometry settles once the window manager has framed the window.
            harness.wait_for(lambda: harness.client_geometry(window)[2:] == (1280, 840), 10,
                             what="a 1280x840 client area")
            x, y, w, h = harness.client_geometry(window)
            sw, sh = harness.screen_size()
            left, right, top, bottom = harness.frame_extents(window)
            # Centred: the client area's centre lies within the frame's share of the screen centre.
            self.assertLessEqual(abs(x + w / 2 - sw / 2), left + right + 1, (x, y, w, h))
            self.assertLessEqual(abs(y + h / 2 - sh / 2), top + bottom + 1, (x, y, w, h))
            harness.screenshot_when_painted(os.path.join(ARTIFACTS, "startup.png"), window)

            harness.resize_window(window, 200, 200)
            harness.wait_for(lambda: harness.client_geometry(window)[2:] != (1280, 840), 10, what="the resize")
            _, _, w, h = harness.client_geometry(window)
            self.assertEqual((w, h), (390, 700))

            status = program.stop(signal.SIGTERM)
            self.assertEqual(status, 0, program.stderr)
            self.assertEqual(program.stderr, "")
            states = [os.path.join(d, f) for d, _, files in os.walk(program.home) for f in files
                      if f == ".window-state.json"]
            self.assertEqual(len(states), 1, "the exit event writes the window state")

    def test_the_system_knows_it_by_its_file_name(self):
        with harness.StandInService(PORT, self.work) as service, harness.Program(PROGRAM) as program:
            harness.wait_for_window("Stashwell", program.process.pid)
            service.wait_for_request("/dashboard")  # the web view's threads are up by now
            pid = program.process.pid
            # What pgrep -x and killall match: the program file's name, cut to 15 bytes.
            self.assertEqual(read_comm("/proc/%d" % pid), os.path.basename(PROGRAM)[:15])
            threads = [read_comm(task) for task in glob.glob("/proc/%d/task/*" % pid)]
            self.assertGreater(len(threads), 1)
            self.assertNotIn("main", threads)
            program.stop(signal.SIGTERM)

    def test_no_display_is_a_build_failure(self):
        env = {"DISPLAY": "", "WAYLAND_DISPLAY": ""}
        program = harness.Program(PROGRAM, env=env)
        try:
            status = program.run()
        finally:
            program.cleanup()
        self.assertEqual(status, 101)
        self.assertTrue(program.stderr.startswith("error while running the application: "), program.stderr)
        self.assertEqual(program.stderr.count("\n"), 1, program.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
