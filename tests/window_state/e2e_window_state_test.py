#!/usr/bin/env python3
"""The window state end to end, in a private X session with a window manager: the
first start opens centred at 1280x840 and writes the file at exit; a moved and resized
window is written so and comes back there; closed through the window manager, as most
users end the program, it ends with status 0 and writes its last geometry; every kind
of broken file gives the first start's geometry and is rewritten whole.

    e2e_window_state_test.py PROGRAM PORT IDENTIFIER
"""
import json
import os
import shutil
import signal
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

PROGRAM, PORT, IDENTIFIER = sys.argv[1], int(sys.argv[2]), sys.argv[3]

RECORD = ('{"width": 1000, "height": 720, "x": 100, "y": 80, "prev_x": 0, "prev_y": 0, '
          '"maximized": false, "visible": true, "decorated": true, "fullscreen": false}')
BROKEN_FILES = {
    "trailing comma": '{"main": ' + RECORD + ',}',
    "record without fullscreen": '{"main": ' + RECORD.replace(', "fullscreen": false', '') + '}',
    "width with a fraction": '{"main": ' + RECORD.replace('"width": 1000', '"width": 800.0') + '}',
    "member given twice": '{"main": ' + RECORD.replace('"x": 100', '"x": 100, "x": 100') + '}',
    "cut short": '{"main": ' + RECORD[:40],
    "empty": '',
    "not json": 'window state',
}


class WindowState(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="stashwell-wstate-e2e-")
        self.home = tempfile.mkdtemp(prefix="stashwell-wstate-home-")
        self.state_file = os.path.join(self.home, ".config", IDENTIFIER, ".window-state.json")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)
        shutil.rmtree(self.home, ignore_errors=True)

    def run_program(self, while_open, end=None):
        """Starts the program in the test's home, calls while_open(window) once the
        window is framed, then ends the program: with SIGTERM, or by end(window) and
        waiting; gives the state file's text."""
        with harness.StandInService(PORT, self.work):
            program = harness.Program(PROGRAM, home=self.home)
            try:
                program.start()
                window = harness.wait_for_window("Stashwell", program.process.pid)
                harness.wait_for(lambda: harness.frame_extents(window) != (0, 0, 0, 0), 10, what="the frame")
                while_open(window)
                if end is None:
                    status = program.stop(signal.SIGTERM)
                else:
                    end(window)
                    status = program.wait()
                self.assertEqual(status, 0, program.stderr)
            finally:
                program.cleanup()
        with open(self.state_file, encoding="utf-8") as f:
            return f.read()

    def assert_written_whole(self, text):
        table = json.loads(text)
        # Byte for byte the writer's layout: two-space indent, no newline at the end.
        self.assertEqual(text, json.dumps(table, indent=2))
        return table

    def assert_first_start_geometry(self, window):
        harness.wait_for(lambda: harness.client_geometry(window)[2:] == (1280, 840), 10, what="1280x840")
        x, y, w, h = harness.client_geometry(window)
        sw, sh = harness.screen_size()
        left, right, top, bottom = harness.frame_extents(window)
        self.assertLessEqual(abs(x + w / 2 - sw / 2), left + right + 1, (x, y, w, h))
        self.assertLessEqual(abs(y + h / 2 - sh / 2), top + bottom + 1, (x, y, w, h))
        return x - left, y - top

    def test_first_start_then_moved_and_resized_then_back_there(self):
        self.assertFalse(os.path.exists(self.state_file))
        first = {}
        text = self.run_program(lambda window: first.update(outer=self.assert_first_start_geometry(window)))
        main = self.assert_written_whole(text)["main"]
        self.assertEqual((main["width"], main["height"]), (1280, 840))
        self.assertEqual((main["x"], main["y"]), first["outer"])
        self.assertEqual((main["maximized"], main["visible"], main["decorated"], main["fullscreen"]),
                         (False, True, True, False))

        def move_and_resize(window):
            harness.run_tool("xdotool", "windowmove", str(window), "100", "80")
            harness.run_tool("xdotool", "windowsize", str(window), "1000", "720")
            left, _, top, _ = harness.frame_extents(window)
            harness.wait_for(lambda: harness.client_geometry(window) == (100 + left, 80 + top, 1000, 720), 10,
                             what="the move and the resize")
        main = self.assert_written_whole(self.run_program(move_and_resize))["main"]
        self.assertEqual((main["x"], main["y"], main["width"], main["height"]), (100, 80, 1000, 720))

        def comes_back(window):
            left, _, top, _ = harness.frame_extents(window)
            harness.wait_for(lambda: harness.client_geometry(window) == (100 + left, 80 + top, 1000, 720), 10,
                             what="the saved geometry")
        main = self.assert_written_whole(self.run_program(comes_back))["main"]
        self.assertEqual((main["x"], main["y"], main["width"], main["height"]), (100, 80, 1000, 720))

    def test_closed_through_the_window_manager_saves_the_last_geometry(self):
        def move_twice_and_resize(window):
            left, _, top, _ = harness.frame_extents(window)
            harness.run_tool("xdotool", "windowmove", str(window), "300", "200")
            harness.wait_for(lambda: harness.client_geometry(window)[:2] == (300 + left, 200 + top), 10,
                             what="the first move")
            harness.run_tool("xdotool", "windowmove", str(window), "140", "60")
            harness.run_tool("xdotool", "windowsize", str(window), "1100", "700")
            harness.wait_for(lambda: harness.client_geometry(window) == (140 + left, 60 + top, 1100, 700), 10,
                             what="the last move and the resize")

        def alt_f4(window):
            # The window manager's own close binding, on the focused window: openbox
            # asks the window to close (WM_DELETE_WINDOW), as its close button does.
            harness.run_tool("xdotool", "windowactivate", "--sync", str(window))
            harness.run_tool("xdotool", "key", "--clearmodifiers", "alt+F4")

        main = self.assert_written_whole(self.run_program(move_twice_and_resize, end=alt_f4))["main"]
        self.assertEqual((main["x"], main["y"], main["width"], main["height"]), (140, 60, 1100, 700))
        self.assertEqual((main["maximized"], main["visible"], main["decorated"], main["fullscreen"]),
                         (False, True, True, False))

    def test_broken_files_give_the_first_start_and_are_rewritten_whole(self):
        for kind, content in BROKEN_FILES.items():
            with self.subTest(kind):
                os.makedirs(os.path.dirname(self.state_file), exist_ok=True)
                with open(self.state_file, "w", encoding="utf-8") as f:
                    f.write(content)
                first = {}
                text = self.run_program(lambda window: first.update(outer=self.assert_first_start_geometry(window)))
                table = self.assert_written_whole(text)
                self.assertEqual(list(table), ["main"])
                main = table["main"]
                self.assertEqual((main["x"], main["y"], main["width"], main["height"]), first["outer"] + (1280, 840))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
