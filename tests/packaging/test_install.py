#!/usr/bin/python3
"""Installs the build into a scratch prefix and checks what a Linux desktop reads there:
the desktop entry, the AppStream data and the icons, each validated by the desktop's own
tools and checked against the others.

    /usr/bin/python3 test_install.py --cmake CMAKE --build-dir BUILD --app-id ID
                                     --version VERSION
"""

import argparse
import configparser
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

ICON_SIZES = [16, 32, 64, 128]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

ARGS = None
PREFIX = None


def png_size(path):
    """The pixel size of a PNG file, from its header."""
    head = Path(path).read_bytes()[:24]
    if head[:8] != PNG_SIGNATURE or head[12:16] != b"IHDR":
        raise AssertionError(f"{path} is not a PNG file")
    return struct.unpack(">II", head[16:24])


def read_desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None, delimiters=("=",))
    parser.optionxform = str  # keys are case-sensitive
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


class Installation(unittest.TestCase):
    def setUp(self):
        self.program = PREFIX / "bin" / "vorelan"
        self.desktop_file = PREFIX / "share" / "applications" / f"{ARGS.app_id}.desktop"
        self.metainfo_file = PREFIX / "share" / "metainfo" / f"{ARGS.app_id}.metainfo.xml"

    def test_program_is_installed(self):
        self.assertTrue(os.access(self.program, os.X_OK), self.program)

    def test_icons_have_their_sizes(self):
        for size in ICON_SIZES:
            with self.subTest(size=size):
                icon = (PREFIX / "share" / "icons" / "hicolor" / f"{size}x{size}" / "apps"
                        / f"{ARGS.app_id}.png")
                self.assertEqual(png_size(icon), (size, size))

    def test_desktop_entry_is_valid(self):
        result = subprocess.run(["desktop-file-validate", str(self.desktop_file)],
                                capture_output=True, text=True)
        # Hints count too: the entry is meant to pass cleanly.
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))

    def test_metainfo_is_valid(self):
        result = subprocess.run(["appstreamcli", "validate", "--no-net", "--strict",
                                 "--pedantic", "--no-color", str(self.metainfo_file)],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"(?m)^[EWIP]: ", "no issue of any level")

    def test_desktop_entry_starts_the_program_with_its_icon(self):
        entry = read_desktop_entry(self.desktop_file)
        self.assertEqual(entry["Exec"], self.program.name)
        self.assertEqual(entry["Icon"], ARGS.app_id)
        self.assertEqual(entry["Name"], "Ворелан")

    def test_metainfo_describes_this_installation(self):
        root = ElementTree.parse(self.metainfo_file).getroot()
        releases = [r.get("version") for r in root.iterfind("releases/release")]
        cases = [
            ("id", root.findtext("id"), ARGS.app_id),
            ("launchable", root.findtext("launchable[@type='desktop-id']"),
             self.desktop_file.name),
            ("binary", root.findtext("provides/binary"), self.program.name),
            ("newest release", releases[:1], [ARGS.version]),
        ]
        for what, actual, expected in cases:
            with self.subTest(what):
                self.assertEqual(actual, expected)


def main():
    global ARGS, PREFIX
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--app-id", required=True)
    parser.add_argument("--version", required=True)
    ARGS = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        PREFIX = Path(scratch)
        subprocess.run([ARGS.cmake, "--install", ARGS.build_dir, "--prefix", scratch],
                       check=True, stdout=subprocess.DEVNULL)
        result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result
    sys.exit(not result.wasSuccessful())


if __name__ == "__main__":
    main()
