#!/usr/bin/env python3
"""The user's files end to end, as odd as a careful user's machine has them.

A home with a saved window of 32768 x 32768 and the scheme's key twice in
mimeapps.list: the window fits the screen and shows the page; afterwards GLib
(g_app_info_get_default_for_uri_scheme) and xdg-mime both name this program, every
other line of mimeapps.list is as it was, and the web engine's data went to the
folders named by the application identifier, the page's cookie among it.

A home whose name is not UTF-8, with a FIFO as the window-state file and a link to a
device node (made here, never the machine's /dev) as mimeapps.list: the window shows
the page, SIGTERM ends the program with status 0, the FIFO and the link stay what they
were, and nothing is written to the folder the program was started from.

    user_files_test.py PROGRAM PORT IDENTIFIER DEFAULT_HANDLER_PROBE ARTIFACTS_DIR
"""
import json
import os
import shutil
import signal
import sqlite3
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

PROGRAM, PORT, IDENTIFIER, PROBE, ARTIFACTS = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
OURS = "stashwell-stashwell-handler.desktop"
KEY = "x-scheme-handler/stashwell"
# The service's page, signing the user in with a cookie that outlives the run.
PAGE = ("<!doctype html><html><head><meta charset=\"utf-8\"><title>Stand-in</title></head><body>"
        "<p>stand-in page {path}</p><script>document.cookie = 'session=kept; max-age=86400; path=/';</script>"
        "</body></html>")


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class UserFiles(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="stashwell-files-e2e-")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def run_until_painted(self, program, service, registered=lambda: True):
        """Waits for the window to show the page and for `registered()`, then ends the
        program with SIGTERM; gives the window's client size."""
        with program:
            window = harness.wait_for_window("Stashwell", program.process.pid)
            service.wait_for_request("/dashboard")
            harness.wait_for(lambda: harness.client_geometry(window)[2] > 0, 10, what="a mapped window")
            harness.screenshot_when_painted(os.path.join(ARTIFACTS, self.id().split(".")[-1] + ".png"), window)
            harness.wait_for(registered, 10, what="the registration")
            size = harness.client_geometry(window)[2:]
            status = program.stop(signal.SIGTERM)
            self.assertEqual(status, 0, program.stderr)
        return size

    def test_a_huge_saved_size_and_the_schemes_key_twice(self):
        home = os.path.join(self.work, "home")
        config, data, cache = (os.path.join(home, ".config"), os.path.join(home, ".local", "share"),
                               os.path.join(home, ".cache"))
        state = os.path.join(config, IDENTIFIER, ".window-state.json")
        write(state, json.dumps({"main": {"width": 32768, "height": 32768, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,
                                          "maximized": False, "visible": True, "decorated": True,
                                          "fullscreen": False}}, indent=2))
        # Another program that handles the scheme, named in both groups: GLib reads the
        # last line, xdg-mime the first.
        write(os.path.join(data, "applications", "other-handler.desktop"),
              "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %u\nMimeType=" + KEY + ";\n")
        before = ("# the user's own notes\n[Default Applications]\n" + KEY + "=other-handler.desktop;\n"
                  "text/html=other-handler.desktop;\n\n[Added Associations]\ntext/plain=other-handler.desktop;\n\n"
                  "[Default Applications]\n" + KEY + " = other-handler.desktop;\n")
        mimeapps = os.path.join(config, "mimeapps.list")
        write(mimeapps, before)

        # What GLib and xdg-mime read for a session without a desktop of its own.
        env = {k: v for k, v in harness.Program(PROGRAM, home=home).env.items() if k != "XDG_CURRENT_DESKTOP"}
        with harness.StandInService(PORT, self.work, page=PAGE) as service:
            program = harness.Program(PROGRAM, home=home)
            width, height = self.run_until_painted(program, service, lambda: OURS in read(mimeapps))
        screen_width, screen_height = harness.screen_size()
        self.assertLessEqual(width, screen_width)
        self.assertLessEqual(height, screen_height)
        self.assertGreaterEqual(width, 390)
        self.assertGreaterEqual(height, 700)

        probe = subprocess.run([PROBE, "stashwell"], env=env, stdout=subprocess.PIPE, text=True)
        self.assertEqual(probe.returncode, 0)
        self.assertEqual(probe.stdout.split("\n")[:2], [OURS, PROGRAM + " %u"])
        xdg = subprocess.run(["xdg-mime", "query", "default", KEY], env=env, stdout=subprocess.PIPE, text=True)
        self.assertEqual(xdg.stdout, OURS + "\n")
        self.assertEqual(read(mimeapps), before.replace(KEY + "=other-handler.desktop;", KEY + "=" + OURS + ";other-handler.desktop;")
                         .replace(KEY + " = other-handler.desktop;", KEY + "=" + OURS + ";other-handler.desktop;"))
        # The exit save wrote what the window had, which fits the screen too.
        main = json.loads(read(state))["main"]
        self.assertLessEqual(main["width"], screen_width)
        self.assertLessEqual(main["height"], screen_height)
        # The engine's data lives in the identifier's folders, not in ones named after
        # the program file that every build of it would share; the cookie is kept.
        self.assertTrue(os.path.isdir(os.path.join(data, IDENTIFIER)), os.listdir(data))
        with sqlite3.connect(os.path.join(data, IDENTIFIER, "cookies.sqlite")) as cookies:
            self.assertEqual(cookies.execute("SELECT name, value FROM moz_cookies").fetchall(), [("session", "kept")])
        self.assertTrue(os.path.isdir(os.path.join(cache, IDENTIFIER)), os.listdir(cache))
        name = os.path.basename(PROGRAM)
        self.assertFalse(os.path.exists(os.path.join(data, name)), os.listdir(data))
        self.assertFalse(os.path.exists(os.path.join(cache, name)), os.listdir(cache))

    def test_a_home_not_in_utf8_with_a_fifo_and_a_device_for_files(self):
        home = os.path.join(self.work, "caf\udce9")  # the byte E9 alone: not UTF-8
        config = os.path.join(home, ".config")
        state = os.path.join(config, IDENTIFIER, ".window-state.json")
        os.makedirs(os.path.dirname(state))
        os.mkfifo(state)
        mimeapps = os.path.join(config, "mimeapps.list")
        node = os.path.join(home, "null")
        try:
            os.mknod(node, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        except PermissionError:
            os.mkfifo(node)  # not root: a FIFO stands in for the device
        os.symlink(node, mimeapps)
        node_before = os.lstat(node)
        started_in = os.path.join(self.work, "started-in")
        os.mkdir(started_in)

        # Everything comes from HOME; the runtime folder must be UTF-8 for the session.
        env = {"XDG_CONFIG_HOME": None, "XDG_DATA_HOME": None, "XDG_CACHE_HOME": None, "XDG_STATE_HOME": None,
               "XDG_RUNTIME_DIR": os.path.join(self.work, "run")}
        with harness.StandInService(PORT, self.work, page=PAGE) as service:
            program = harness.Program(PROGRAM, home=home, env=env, cwd=started_in)
            self.run_until_painted(program, service)

        self.assertTrue(stat.S_ISFIFO(os.lstat(state).st_mode))
        self.assertEqual(os.readlink(mimeapps), node)
        node_after = os.lstat(node)
        self.assertEqual((node_after.st_ino, node_after.st_mode, node_after.st_rdev),
                         (node_before.st_ino, node_before.st_mode, node_before.st_rdev))
        self.assertFalse(os.path.exists(os.path.join(home, ".local", "share", "applications")),
                         "the desktop entry was written although mimeapps.list cannot be read")
        self.assertEqual(os.listdir(started_in), [])
        # Web data that has no folder it can be kept in stays in memory.
        for base in (os.path.join(home, ".local", "share"), os.path.join(home, ".cache")):
            self.assertFalse(os.path.exists(os.path.join(base, IDENTIFIER)), base)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
