#!/usr/bin/python3
"""What vorelan.exe carries besides its icon and version record (test_windows_resource.py
reads those): it imports only Windows' own DLLs, so it runs without any of ours, and it has
its manifest and the photograph in both sizes, each with the part the window shows at that size
stored decoded.

    /usr/bin/python3 test_exe.py --objdump x86_64-w64-mingw32-objdump vorelan.exe
"""

import argparse
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from xml.etree import ElementTree
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "packaging"))
from test_windows_resource import read_res  # noqa: E402
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "expected"))
from expected import CONTROLS, WINDOW  # noqa: E402

WINDRES = "x86_64-w64-mingw32-windres"
RT_RCDATA, RT_MANIFEST = 10, 24
# DLLs that come with every Windows 10 and 11.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "ole32.dll",
               "msvcrt.dll", "oleacc.dll"}
# The photograph in each density it is stored at, Image1's size times that density.
PHOTOGRAPHS = {"BACKGROUND": 1, "BACKGROUND_2X": 2}
# The part of each the window shows, at the density where it is shown at its own size, stored
# decoded: which part at which size, then a packed 24-bit DIB of it, top row first.
SHOWN = {"BACKGROUND_SHOWN": ("BACKGROUND", 1), "BACKGROUND_2X_SHOWN": ("BACKGROUND_2X", 2)}
XMLNS = {"asmv3": "urn:schemas-microsoft-com:asm.v3",
         "ws2005": "http://schemas.microsoft.com/SMI/2005/WindowsSettings",
         "ws2016": "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}

IMAGE = CONTROLS["Image1"]
ARGS = None
RESOURCES = None


def jpeg_size(data):
    """Width and height from the frame header of a baseline JPEG file."""
    if data[:2] != b"\xff\xd8":
        raise AssertionError("not a JPEG file")
    offset = 2
    while offset < len(data):
        marker, length = struct.unpack_from(">HH", data, offset)
        if marker == 0xFFC0:  # start of a baseline frame
            height, width = struct.unpack_from(">HH", data, offset + 5)
            return width, height
        offset += 2 + length
    raise AssertionError("no baseline frame")


class Imports(unittest.TestCase):
    def test_only_system_dlls(self):
        dump = subprocess.run([ARGS.objdump, "-p", ARGS.exe], check=True, capture_output=True,
                              text=True).stdout
        dlls = {name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)}
        self.assertIn("kernel32.dll", dlls)
        self.assertEqual(dlls - SYSTEM_DLLS, set())
        # Looked up as it runs, so that it starts where UI Automation lacks a function.
        self.assertNotIn("uiautomationcore.dll", dlls)


class Resources(unittest.TestCase):
    def of_type(self, kind):
        return {name: data for found, name, _, data in RESOURCES if found == kind}

    def test_manifest(self):
        manifests = self.of_type(RT_MANIFEST)
        self.assertEqual(list(manifests), [1])
        manifest = manifests[1].decode("utf-8")
        self.assertRegex(manifest, r'name="Microsoft\.Windows\.Common-Controls"\s+'
                                   r'version="6\.0\.0\.0"')
        # Per-monitor awareness, with the older declarations for the Windows that lack it.
        settings = ElementTree.fromstring(manifests[1]).find(".//asmv3:windowsSettings", XMLNS)
        self.assertIsNotNone(settings)
        self.assertEqual(settings.findtext("ws2016:dpiAwareness", namespaces=XMLNS),
                         "PerMonitorV2, PerMonitor")
        self.assertEqual(settings.findtext("ws2005:dpiAware", namespaces=XMLNS), "true/pm")

    def test_photographs(self):
        data = self.of_type(RT_RCDATA)
        width, height = IMAGE["place"][2:]
        for name, scale in PHOTOGRAPHS.items():
            with self.subTest(name):
                self.assertEqual(jpeg_size(data[name]), (scale * width, scale * height))

    def test_shown_parts(self):
        data = self.of_type(RT_RCDATA)
        left, top = (-p for p in IMAGE["place"][:2])
        client_width, client_height = WINDOW["clientSize"]
        for name, (photograph, scale) in SHOWN.items():
            with self.subTest(name):
                stored = data[name]
                size, section = struct.unpack_from("<2i", stored), struct.unpack_from("<4i",
                                                                                       stored, 8)
                self.assertEqual(size, jpeg_size(data[photograph]))
                self.assertEqual(section, tuple(scale * v for v in (
                    left, top, left + client_width, top + client_height)))
                width, height = section[2] - section[0], section[3] - section[1]
                header = struct.unpack_from("<IiiHHII", stored, 24)
                row = (width * 3 + 3) // 4 * 4
                self.assertEqual(header, (40, width, -height, 1, 24, 0, row * height))
                self.assertEqual(len(stored), 24 + 40 + row * height)


def main():
    global ARGS, RESOURCES
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--objdump", required=True)
    parser.add_argument("exe")
    ARGS, rest = parser.parse_known_args()
    if not shutil.which(WINDRES):
        sys.exit(f"{WINDRES} is missing (Debian: binutils-mingw-w64-x86-64)")
    with tempfile.TemporaryDirectory() as scratch:
        output = Path(scratch) / "vorelan.res"
        subprocess.run([WINDRES, "-i", ARGS.exe, "-O", "res", "-o", str(output)], check=True)
        RESOURCES = read_res(output.read_bytes())
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
