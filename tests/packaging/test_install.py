#!/usr/bin/python3
"""Installs the build into a scratch prefix and checks what a Linux desktop reads there:
the desktop entry, the AppStream data and the icons, each validated by the desktop's own
tools and checked against the others; and what Debian asks of a package: the copyright
file, the changelog and the manual page.

    /usr/bin/python3 test_install.py --cmake CMAKE --build-dir BUILD --app-id ID
                                     --version VERSION --license LICENSE
"""

import argparse
import configparser
import email.utils
import gzip
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import needs  # noqa: E402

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


def read_gzip(path):
    """The text of a file compressed as Debian asks: best compression, no time stamp."""
    data = Path(path).read_bytes()
    # The header: magic, method, flags, modification time (4 bytes), extra flags (2: best).
    magic, flags, mtime, extra_flags = struct.unpack_from("<2sxBIB", data)
    if magic != b"\x1f\x8b":
        raise AssertionError(f"{path} is not gzip-compressed")
    if (mtime, flags & 0x08, extra_flags) != (0, 0, 2):
        raise AssertionError(f"{path} keeps a time stamp or name, or is not compressed best")
    return gzip.decompress(data).decode("utf-8")


def read_paragraphs(text):
    """The paragraphs of a Debian control-style file (deb822), each a dict of its fields;
    continuation lines keep their leading blank."""
    paragraphs = []
    for block in re.split(r"\n\s*\n", text.strip()):
        fields = {}
        for line in block.splitlines():
            if line.startswith((" ", "\t")):
                fields[name] += "\n" + line
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        paragraphs.append(fields)
    return paragraphs


def read_desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None, delimiters=("=",))
    parser.optionxform = str  # keys are case-sensitive
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


class DebianDocumentation(unittest.TestCase):
    """The copyright file, the changelog and the manual page."""

    def setUp(self):
        self.doc = PREFIX / "share" / "doc" / "vorelan"

    def release_date(self):
        """The date of the newest release in the AppStream data, which the changelog and
        the manual page give too."""
        metainfo = PREFIX / "share" / "metainfo" / f"{ARGS.app_id}.metainfo.xml"
        return ElementTree.parse(metainfo).getroot().find("releases/release").get("date")

    def test_copyright_is_machine_readable_with_the_licence(self):
        header, *paragraphs = read_paragraphs((self.doc / "copyright").read_text("utf-8"))
        self.assertEqual(header.get("Format"),
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        licences_of_files = {p["Files"]: p["License"] for p in paragraphs if "Files" in p}
        self.assertEqual(licences_of_files, {
            "*": "Expat", "packaging/vorelan.metainfo.xml.in": "CC0-1.0"})
        texts = {p["License"].split("\n", 1)[0]: p["License"] for p in paragraphs
                 if "Files" not in p}
        self.assertEqual(set(texts), {"Expat", "CC0-1.0"})
        # The Expat text is LICENSE's, from the grant on, in deb822's folded form.
        expat = "\n".join("" if line == " ." else line[1:]
                          for line in texts["Expat"].splitlines()[1:])
        licence = Path(ARGS.license).read_text("utf-8")
        self.assertEqual(expat, licence[licence.index("Permission is hereby granted"):].strip())

    def test_changelog_names_this_release(self):
        changelog = read_gzip(self.doc / "changelog.gz")
        first_line = changelog.splitlines()[0]
        self.assertRegex(first_line, r"^vorelan \([^)]+\) [a-z-]+; urgency=[a-z]+$")
        self.assertEqual(re.search(r"\((.*?)\)", first_line).group(1), ARGS.version)
        trailer = re.search(r"(?m)^ -- (.+ <[^>]+>)  (.+)$", changelog)
        self.assertIsNotNone(trailer, "the entry's trailer")
        self.assertEqual(email.utils.parsedate_to_datetime(trailer.group(2)).date().isoformat(),
                         self.release_date())

    def test_manual_page_has_the_sections_of_a_program(self):
        page = read_gzip(PREFIX / "share" / "man" / "man1" / "vorelan.1.gz")
        self.assertRegex(page, rf'(?m)^\.TH VORELAN 1 {self.release_date()} '
                               rf'"vorelan {re.escape(ARGS.version)}"')
        self.assertRegex(page, r"(?m)^\.SH NAME\nvorelan \\- \S")
        sections = re.findall(r"(?m)^\.SH (.+)$", page)
        self.assertEqual(sections, ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS",
                                    "ENVIRONMENT", "FILES", "EXIT STATUS", "SEE ALSO"])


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
    parser.add_argument("--license", required=True, help="the LICENSE file")
    ARGS = parser.parse_args()
    needs.require({"desktop-file-validate": "desktop-file-utils", "appstreamcli": "appstream"})
    with tempfile.TemporaryDirectory() as scratch:
        PREFIX = Path(scratch)
        subprocess.run([ARGS.cmake, "--install", ARGS.build_dir, "--prefix", scratch],
                       check=True, stdout=subprocess.DEVNULL)
        result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result
    sys.exit(not result.wasSuccessful())


if __name__ == "__main__":
    main()
