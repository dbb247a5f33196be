#!/usr/bin/python3
"""Makes the Debian package with CPack, checks what it depends on, unpacks it into a
scratch root and starts the unpacked program on a private X server: its window must
appear with its title and close on request, ending the program.

    /usr/bin/python3 test_deb.py --cpack CPACK --config BUILD/CPackConfig.cmake
                                 --version VERSION
"""

import argparse
import configparser
import ctypes
import os
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

# The private X server and the polling of the end-to-end tests.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))
from session import start_xvfb, wait_for  # noqa: E402

WINDOW_TITLE = "Ворелан 1.0"
# What the program cannot start without on a fresh system; the platform plugins, Qt's
# translations and the fallback font are loaded at run time, so no library scan finds them.
REQUIRED_PACKAGES = {"libqt6widgets6", "libqt6gui6", "libqt6core6", "libc6", "qt6-qpa-plugins",
                     "qt6-translations-l10n", "fonts-liberation"}
# Wanted where there is no X display: the Wayland platform plugin.
RECOMMENDED_PACKAGES = {"qt6-wayland"}
WAIT = 20.0

ARGS = None
DEB = None
ROOT = None


def package_names(depends):
    """The package names in a Depends field, alternatives included, versions left off."""
    return {re.match(r"[^\s(]+", alternative.strip()).group()
            for relation in depends.split(",") for alternative in relation.split("|")}


def close_window(display, window):
    """Asks the window to close, as a window manager's close button does."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError(f"cannot open display {display}")
    try:
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        if not x11.XSendEvent(connection, window, 0, 0, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        x11.XFlush(connection)
    finally:
        x11.XCloseDisplay(connection)


class Package(unittest.TestCase):
    def test_file_name_carries_the_version(self):
        architecture = subprocess.run(["dpkg", "--print-architecture"], check=True,
                                      capture_output=True, text=True).stdout.strip()
        self.assertEqual(DEB.name, f"vorelan_{ARGS.version}_{architecture}.deb")

    def test_depends_on_what_the_program_needs(self):
        info = subprocess.run(["dpkg-deb", "-I", str(DEB)], check=True,
                              capture_output=True, text=True).stdout
        fields = dict(re.findall(r"^ (Depends|Recommends): (.*)$", info, re.MULTILINE))
        for field, wanted in (("Depends", REQUIRED_PACKAGES),
                              ("Recommends", RECOMMENDED_PACKAGES)):
            with self.subTest(field=field):
                missing = wanted - package_names(fields.get(field, ""))
                self.assertFalse(missing, f"{field}: {fields.get(field)}")

    def test_unpacked_program_opens_its_window_and_closes(self):
        program = ROOT / "usr" / "bin" / "vorelan"
        entry = configparser.ConfigParser(interpolation=None, delimiters=("=",))
        entry.optionxform = str
        (desktop_file,) = (ROOT / "usr" / "share" / "applications").glob("*.desktop")
        entry.read(desktop_file, encoding="utf-8")
        server, display = start_xvfb(stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        runtime = tempfile.TemporaryDirectory()
        os.chmod(runtime.name, 0o700)
        environment = {key: value for key, value in os.environ.items()
                       if key not in ("WAYLAND_DISPLAY", "QT_SCALE_FACTOR")}
        environment.update(DISPLAY=display, QT_QPA_PLATFORM="xcb",
                           XDG_RUNTIME_DIR=runtime.name)
        tool_environment = dict(environment, LC_ALL="C.UTF-8")
        try:
            client = subprocess.Popen([str(program)], env=environment)
            try:
                def mapped_window():
                    if client.poll() is not None:
                        raise AssertionError(f"the program ended with {client.returncode}")
                    found = subprocess.run(
                        ["xdotool", "search", "--onlyvisible", "--pid", str(client.pid)],
                        env=tool_environment, capture_output=True, text=True).stdout.split()
                    return found

                windows = wait_for(mapped_window, timeout=WAIT,
                                   what="the window of the program")
                self.assertEqual(len(windows), 1, "one window")
                window = windows[0]
                title = subprocess.run(["xdotool", "getwindowname", window],
                                       env=tool_environment, check=True, capture_output=True,
                                       text=True).stdout.rstrip("\n")
                self.assertEqual(title, WINDOW_TITLE)
                # The desktop ties the window to the desktop entry by its class.
                wm_class = subprocess.run(["xprop", "-id", window, "WM_CLASS"],
                                          env=tool_environment, check=True,
                                          capture_output=True, text=True).stdout
                self.assertEqual(re.findall(r'"([^"]*)"', wm_class)[-1:],
                                 [entry["Desktop Entry"]["StartupWMClass"]])

                close_window(display, int(window))
                self.assertEqual(client.wait(timeout=WAIT), 0)
            finally:
                if client.poll() is None:
                    client.kill()
                    client.wait()
        finally:
            server.terminate()
            server.wait()
            runtime.cleanup()


def main():
    global ARGS, DEB, ROOT
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--version", required=True)
    ARGS = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        output = Path(scratch) / "out"
        subprocess.run([ARGS.cpack, "-G", "DEB", "--config", ARGS.config, "-B", str(output)],
                       check=True, stdout=subprocess.DEVNULL)
        (DEB,) = output.glob("*.deb")
        ROOT = Path(scratch) / "root"
        subprocess.run(["dpkg-deb", "-x", str(DEB), str(ROOT)], check=True)
        result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result
    sys.exit(not result.wasSuccessful())


if __name__ == "__main__":
    main()
