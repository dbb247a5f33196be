#!/usr/bin/python3
"""End-to-end tests of the installed program in a Wayland session: Weston's headless
compositor, with XWayland and without.

With XWayland the program must be an X11 client there, carrying the X11 properties its
window relies on, whatever Qt would pick by itself; asked for Wayland, or without XWayland,
it must open natively, stay up, and end cleanly on SIGTERM.

    /usr/bin/python3 test_wayland.py --program PREFIX/bin/vorelan --output DIR
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
import needs  # noqa: E402
import session  # noqa: E402
from session import wait_for  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "expected"))
import expected  # noqa: E402

ARGS = None
TOOLS = {"weston": "weston", "Xwayland": "xwayland", "xdotool": "xdotool",
         "xprop": "x11-utils"}
WAYLAND_PLUGIN = {"/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so": "qt6-wayland"}
WINDOW_TITLE = None  # set by main() from the program's version
CLIENT_SIZE = expected.CLIENT_SIZE
# How long a window must stay up to count as staying up.
STAYS_UP = 2.0


class Program:
    """The program started in a Wayland session; what it prints goes to its log."""

    def __init__(self, compositor, log_name, extra_environment=None):
        self.compositor = compositor
        self.log_path = os.path.join(ARGS.output, log_name)
        self.log = open(self.log_path, "wb")
        env = compositor.environment()
        env.update(extra_environment or {})
        self.process = subprocess.Popen([ARGS.program], env=env, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=subprocess.STDOUT,
                                        preexec_fn=session.end_with_parent)

    def assert_running(self):
        if self.process.poll() is not None:
            raise AssertionError(f"the program ended with {self.process.returncode}; "
                                 f"see {self.log_path}")

    def x_windows(self):
        """The program's mapped windows on the session's X display."""
        found = self.compositor.run(["xdotool", "search", "--onlyvisible", "--pid",
                                     str(self.process.pid)], check=False)
        return found.stdout.split()

    def output(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as text:
            return text.read()

    def stop(self):
        session.end_process(self.process)
        self.log.close()


def xprop(compositor, window, *properties):
    return compositor.run(["xprop", "-id", window, *properties]).stdout


def atoms(compositor, window, name):
    value = xprop(compositor, window, name).partition("=")[2]
    return {atom.strip() for atom in value.split(",") if atom.strip()}


class WestonTestCase(unittest.TestCase):
    XWAYLAND = True

    def setUp(self):
        self.compositor = session.Weston(ARGS.output, f"weston-{self.id().split('.')[-1]}",
                                         self.XWAYLAND)
        self.addCleanup(self.compositor.stop)
        self.compositor.start()

    def start(self, extra_environment=None):
        program = Program(self.compositor, f"{self.id().split('.')[-1]}.log",
                          extra_environment)
        self.addCleanup(program.stop)
        return program

    def assert_native(self, program):
        """The program shows its window as a Wayland client, stays up, and ends on SIGTERM
        as that signal ends any program, leaving the compositor running."""
        def shown():
            program.assert_running()
            log = program.output()
            # The compositor asked where the window goes, and the program drew into it.
            # libwayland's log names an object interface@id, and since 1.23 interface#id.
            return (re.search(r'-> xdg_toplevel[@#]\d+\.set_title\("' + WINDOW_TITLE, log) and
                    re.search(r"-> xdg_surface[@#]\d+\.ack_configure", log) and
                    re.search(r"-> wl_surface[@#]\d+\.attach\(wl_buffer[@#]\d+", log))

        wait_for(shown, what="the window on the Wayland display")
        deadline = time.monotonic() + STAYS_UP
        while time.monotonic() < deadline:
            program.assert_running()
            time.sleep(0.1)
        if "DISPLAY" in self.compositor.env:
            self.assertEqual(program.x_windows(), [])

        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.process.wait(timeout=20), -signal.SIGTERM)
        self.assertTrue(self.compositor.running(), "the compositor survives the program")


class XWaylandTest(WestonTestCase):
    """A Wayland session with XWayland: the window goes through X11."""

    def test_x11_client_with_its_properties(self):
        # Qt by itself would take Wayland here, XDG_SESSION_TYPE being "wayland"; and the
        # program would show Wayland's protocol messages if it spoke it.
        program = self.start({"WAYLAND_DEBUG": "client"})

        def window():
            program.assert_running()
            found = program.x_windows()
            return found[0] if len(found) == 1 else None

        window = wait_for(window, what="the program's window on XWayland")
        # What the window tells an X11 window manager. (Weston's keeps _NET_WM_STATE to
        # itself once the window is mapped, and keeps no task-bar state there; the window
        # manager of test_window.py shows the program's.)
        self.assertIn(f'_NET_WM_NAME(UTF8_STRING) = "{WINDOW_TITLE}"',
                      xprop(self.compositor, window, "_NET_WM_NAME"))
        self.assertIn("window state: Normal", xprop(self.compositor, window, "WM_STATE"))
        self.assertIn("Client accepts input or input focus: True",
                      xprop(self.compositor, window, "WM_HINTS"))
        self.assertIn("_NET_WM_WINDOW_TYPE_DIALOG",
                      atoms(self.compositor, window, "_NET_WM_WINDOW_TYPE"))
        hints = xprop(self.compositor, window, "WM_NORMAL_HINTS")
        size = "{} by {}".format(*CLIENT_SIZE)
        self.assertIn(f"minimum size: {size}", hints)
        self.assertIn(f"maximum size: {size}", hints)
        # Motif hints: functions and decorations given, neither minimise nor maximise.
        motif = xprop(self.compositor, window, "_MOTIF_WM_HINTS").split("=", 1)[1]
        flags, functions, decorations = (int(value, 16) for value in motif.split(",")[:3])
        self.assertEqual(flags & 0x3, 0x3)
        self.assertEqual(functions & (0x1 | 0x08 | 0x10), 0)
        self.assertEqual(decorations & (0x1 | 0x20 | 0x40), 0)
        self.assertNotRegex(program.output(), r"wl_display[@#]\d+\.")

        session.close_x_window(self.compositor.env["DISPLAY"], int(window))
        self.assertEqual(program.process.wait(timeout=20), 0)

    def test_wayland_asked_for(self):
        self.assert_native(self.start({"QT_QPA_PLATFORM": "wayland", "WAYLAND_DEBUG": "client"}))


class WaylandOnlyTest(WestonTestCase):
    """A Wayland session without XWayland: the window opens natively."""

    XWAYLAND = False

    def test_native(self):
        self.assertNotIn("DISPLAY", self.compositor.env)
        self.assert_native(self.start({"WAYLAND_DEBUG": "client"}))


def main():
    global ARGS, WINDOW_TITLE
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True, help="the installed vorelan executable")
    parser.add_argument("--output", required=True, help="folder for the logs")
    parser.add_argument("--project-version", required=True,
                        help="the program's version, such as 1.0.0.0")
    ARGS, rest = parser.parse_known_args()
    ARGS.program = os.path.abspath(ARGS.program)
    ARGS.output = os.path.abspath(ARGS.output)
    os.makedirs(ARGS.output, exist_ok=True)
    WINDOW_TITLE = expected.window_title(ARGS.project_version)
    # Stopped from outside (a time-out, Ctrl+C): end the sessions' processes all the same.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))

    needs.require(TOOLS, files=WAYLAND_PLUGIN)
    tests = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    return 0 if tests.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
