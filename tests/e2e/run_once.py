#!/usr/bin/env python3
"""Runs the program once against the stand-in service: with --screenshot PATH it waits
for the page, saves a screenshot and stops the program; otherwise it runs until the
program ends. Both in a private home.

    run_once.py PROGRAM PORT [--screenshot PATH]
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


def main():
    program_path, port = sys.argv[1], int(sys.argv[2])
    shot = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--screenshot" else None
    work = tempfile.mkdtemp(prefix="stashwell-run-")
    with harness.StandInService(port, work) as service:
        program = harness.Program(program_path)
        try:
            if not shot:
                status = program.run(timeout=None)
                sys.stderr.write(program.stderr)
                return status
            program.start()
            window = harness.wait_for_window("Stashwell", program.process.pid)
            service.wait_for_request("/dashboard")
            harness.screenshot_when_painted(shot, window)
            print("screenshot saved to", shot)
            status = program.stop()
            sys.stderr.write(program.stderr)
            return status
        finally:
            program.cleanup()


if __name__ == "__main__":
    sys.exit(main())
