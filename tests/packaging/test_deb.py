#!/usr/bin/python3
"""Makes the Debian package with CPack, checks what it depends on, unpacks it into a
scratch root and starts the unpacked program on a private X server: its window must
appear with its title and close on request, ending the program.

    /usr/bin/python3 test_deb.py --cpack CPACK --config BUILD/CPackConfig.cmake
                                 --version VERSION
"""

import argparse
import configparser
import os
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
# The private X server and the polling of the end-to-end tests.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))
import needs  # noqa: E402
from session import close_x_window, start_xvfb, wait_for  # noqa: E402

# The window's title as the user must see it.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "expected"))
import expected  # noqa: E402

# What the program cannot start without on a fresh system: the libraries it links, by the
# package that holds each on this release (Debian 13 calls Qt's core libqt6core6t64), and what
# it loads at run time, which no library scan finds: the platform plugins, Qt's translations
# and the fallback font.
LINKED_LIBRARIES = ("libQt6Widgets.so.6", "libQt6Gui.so.6", "libQt6Core.so.6", "libc.so.6")
LOADED_PACKAGES = {"qt6-qpa-plugins", "qt6-translations-l10n", "fonts-liberation"}
# Wanted where there is no X display: the Wayland platform plugin.
RECOMMENDED_PACKAGES = {"qt6-wayland"}
WAIT = 20.0

# What CPack needs to make the package: dpkg-shlibdeps finds its dependencies with file.
CPACK_TOOLS = {"dpkg-deb": "dpkg", "dpkg-shlibdeps": "dpkg-dev", "file": "file"}
# What starting the unpacked program on a private X server needs.
X_TOOLS = {"Xvfb": "xvfb", "xdotool": "xdotool", "xprop": "x11-utils"}

ARGS = None
DEB = None
ROOT = None


def package_names(depends):
    """The package names in a Depends field, alternatives included, versions left off."""
    return {re.match(r"[^\s(]+", alternative.strip()).group()
            for relation in depends.split(",") for alternative in relation.split("|")}


def package_holding(library):
    """The package of this machine's architecture that holds the shared library."""
    multiarch = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], check=True,
                               capture_output=True, text=True).stdout.strip()
    found = subprocess.run(["dpkg-query", "-S", f"*/{multiarch}/{library}"], check=True,
                           capture_output=True, text=True).stdout
    packages = {line.split(":")[0] for line in found.splitlines()
                if not line.startswith("diversion ")}
    if len(packages) != 1:
        raise AssertionError(f"{library} is in {sorted(packages)}, not in one package")
    return packages.pop()


def make_package(cpack, config, folder):
    """Makes the Debian package into folder and returns its path."""
    subprocess.run([cpack, "-G", "DEB", "--config", config, "-B", str(folder)],
                   check=True, stdout=subprocess.DEVNULL)
    (deb,) = Path(folder).glob("*.deb")
    return deb


class Package(unittest.TestCase):
    def test_file_name_carries_the_version(self):
        architecture = subprocess.run(["dpkg", "--print-architecture"], check=True,
                                      capture_output=True, text=True).stdout.strip()
        self.assertEqual(DEB.name, f"vorelan_{ARGS.version}_{architecture}.deb")

    def test_depends_on_what_the_program_needs(self):
        info = subprocess.run(["dpkg-deb", "-I", str(DEB)], check=True,
                              capture_output=True, text=True).stdout
        fields = dict(re.findall(r"^ (Depends|Recommends): (.*)$", info, re.MULTILINE))
        required = {package_holding(library) for library in LINKED_LIBRARIES} | LOADED_PACKAGES
        for field, wanted in (("Depends", required),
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
                self.assertEqual(title, expected.window_title(ARGS.project_version))
                # The desktop ties the window to the desktop entry by its class.
                wm_class = subprocess.run(["xprop", "-id", window, "WM_CLASS"],
                                          env=tool_environment, check=True,
                                          capture_output=True, text=True).stdout
                self.assertEqual(re.findall(r'"([^"]*)"', wm_class)[-1:],
                                 [entry["Desktop Entry"]["StartupWMClass"]])

                close_x_window(display, int(window))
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
    parser.add_argument("--project-version", required=True, help="such as 1.0.0.0")
    ARGS = parser.parse_args()
    needs.require({**CPACK_TOOLS, **X_TOOLS})
    with tempfile.TemporaryDirectory() as scratch:
        DEB = make_package(ARGS.cpack, ARGS.config, Path(scratch) / "out")
        ROOT = Path(scratch) / "root"
        subprocess.run(["dpkg-deb", "-x", str(DEB), str(ROOT)], check=True)
        result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result
    sys.exit(not result.wasSuccessful())


if __name__ == "__main__":
    main()
