#!/usr/bin/python3
"""The installed program started where there is no display to reach: it must say so in one
line on stderr and end with status 1, never abort. Among the displays it cannot reach is an X
server that refuses it, and a Wayland socket with no runtime folder to look for it in: there
the libraries under Qt write their own complaint.

    /usr/bin/python3 test_no_display.py --program PREFIX/bin/vorelan
"""

import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
import needs  # noqa: E402
from session import clean_environment, start_xvfb  # noqa: E402

ARGS = None
TOOLS = {"Xvfb": "xvfb", "xauth": "xauth"}
# Not a bound on the time it takes: what it takes is printed. A program that hangs fails.
HANG = 10.0
NEEDS_A_DESKTOP = "vorelan needs a graphical desktop"


def no_core_dump():
    """A program that aborts all the same leaves no core behind."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class NoDisplay(unittest.TestCase):
    # The environment beyond a clean one (None: a variable left unset), and what the line
    # must name; {refusing} is an X server that wants a key the program does not have.
    CASES = [
        ("nothing set", {}, ["DISPLAY", "WAYLAND_DISPLAY"]),
        ("X display that does not exist", {"DISPLAY": ":nonexistent"}, ['":nonexistent"']),
        ("Wayland socket that does not exist", {"WAYLAND_DISPLAY": "wayland-missing"},
         ['"wayland-missing"']),
        ("neither of the two", {"DISPLAY": ":nonexistent", "WAYLAND_DISPLAY": "wayland-missing"},
         ['":nonexistent"', '"wayland-missing"']),
        ("xcb asked for, no DISPLAY", {"QT_QPA_PLATFORM": "xcb"}, ["X11", "DISPLAY"]),
        ("wayland asked for, socket missing",
         {"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": "wayland-missing"},
         ['"wayland-missing"']),
        ("X server that refuses the connection", {"DISPLAY": "{refusing}"}, ['"{refusing}"']),
        ("Wayland socket and no runtime folder",
         {"WAYLAND_DISPLAY": "wayland-missing", "XDG_RUNTIME_DIR": None},
         ['"wayland-missing"']),
    ]

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.addClassCleanup(cls.scratch.cleanup)
        # Any key in the server's file makes it refuse clients that bring none.
        keys = os.path.join(cls.scratch.name, "server-keys")
        subprocess.run(["xauth", "-q", "-f", keys, "add", ":0", ".", os.urandom(16).hex()],
                       check=True)
        server, cls.refusing = start_xvfb(server_arguments=["-auth", keys],
                                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)

        def stop():
            server.terminate()
            server.wait()

        cls.addClassCleanup(stop)

    def test_one_line_and_status_1(self):
        with tempfile.TemporaryDirectory() as runtime:
            os.chmod(runtime, 0o700)
            for name, extra, named in self.CASES:
                with self.subTest(name):
                    env = clean_environment()
                    env.update(XDG_RUNTIME_DIR=runtime, HOME=self.scratch.name)
                    for key, value in extra.items():
                        if value is None:
                            env.pop(key, None)
                        else:
                            env[key] = value.format(refusing=self.refusing)
                    started = time.monotonic()
                    result = subprocess.run([ARGS.program], env=env, stdin=subprocess.DEVNULL,
                                            capture_output=True, timeout=HANG,
                                            preexec_fn=no_core_dump)
                    took = time.monotonic() - started
                    stderr = result.stderr.decode("utf-8", "replace")
                    print(f"{name}: exit status {result.returncode} after {took * 1000:.0f} ms: "
                          f"{stderr!r}")
                    self.assertEqual(result.returncode, 1, stderr)
                    self.assertEqual(result.stdout, b"")
                    lines = stderr.splitlines()
                    self.assertEqual(len(lines), 1, stderr)
                    self.assertTrue(lines[0].startswith(NEEDS_A_DESKTOP), lines[0])
                    for word in named:
                        self.assertIn(word.format(refusing=self.refusing), lines[0])
                    self.assertNotIn("einstall", lines[0])


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True, help="the installed vorelan executable")
    ARGS, rest = parser.parse_known_args()
    ARGS.program = os.path.abspath(ARGS.program)
    needs.require(TOOLS)
    tests = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    return 0 if tests.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
