#!/usr/bin/python3
"""Compiles the program's Windows resource script with the MinGW windres and reads the
compiled resources back: the version record Explorer shows and the icon vorelan.exe
carries. Given vorelan.exe itself, windres reads them from the program file.

    /usr/bin/python3 test_windows_resource.py --project-version 1.0.0.0 BUILD/app/vorelan.rc
    /usr/bin/python3 test_windows_resource.py --project-version 1.0.0.0 BUILD-WINDOWS/vorelan.exe

Exits with 77 (skipped) when no windres is installed; under CI that fails.
"""

import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import needs  # noqa: E402

WINDRES = ["x86_64-w64-mingw32-windres", "windres"]

RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16
FIXED_SIGNATURE = 0xFEEF04BD
VFT_APP = 1
RUSSIAN_UTF16 = (0x0419, 1200)

# What the record of a release says: the project's version, and shown as major, a dot and the
# minor in two digits (1.0.0.0 is "1.00"). Set by main() from the project's version.
VERSION = None
STRINGS = {
    "Comments": "This program is for checking the water quality",
    "ProductName": "Ворелан",
    "InternalName": "vorelan",
    "OriginalFilename": "vorelan.exe",
}
ICON_SIZES = {(32, 32), (16, 16)}

RC_FILE = None
RESOURCES = None


def align4(offset):
    return (offset + 3) & ~3


def utf16z(data, offset):
    """The zero-terminated UTF-16 text at offset, and the offset after its terminator."""
    end = offset
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[offset:end].decode("utf-16-le"), end + 2


def name_or_ordinal(data, offset):
    if data[offset:offset + 2] == b"\xff\xff":
        return struct.unpack_from("<H", data, offset + 2)[0], offset + 4
    return utf16z(data, offset)


def read_res(data):
    """The resources of a .res file as (type, name, language, data) tuples."""
    resources = []
    offset = 0
    while offset < len(data):
        data_size, header_size = struct.unpack_from("<II", data, offset)
        kind, position = name_or_ordinal(data, offset + 8)
        name, position = name_or_ordinal(data, position)
        language = struct.unpack_from("<IHH", data, align4(position))[2]
        start = offset + header_size
        if data_size:  # the file begins with an empty entry
            resources.append((kind, name, language, data[start:start + data_size]))
        offset = align4(start + data_size)
    return resources


def read_version_block(data, offset=0):
    """A block of a version record as (key, value, children); text values as str."""
    length, value_length, is_text = struct.unpack_from("<HHH", data, offset)
    key, position = utf16z(data, offset + 6)
    position = align4(position)
    if is_text:
        value = data[position:position + 2 * value_length].decode("utf-16-le").rstrip("\0")
        position += 2 * value_length
    else:
        value = data[position:position + value_length]
        position += value_length
    children = []
    end = offset + length
    position = align4(position)
    while position < end:
        child, position = read_version_block(data, position)
        children.append(child)
    return (key, value, children), align4(end)


def child(block, key):
    matches = [c for c in block[2] if c[0] == key]
    if len(matches) != 1:
        raise AssertionError(f"{block[0]!r} has {len(matches)} blocks {key!r}")
    return matches[0]


def of_type(kind):
    return [r for r in RESOURCES if r[0] == kind]


class VersionRecord(unittest.TestCase):
    def setUp(self):
        records = of_type(RT_VERSION)
        self.assertEqual(len(records), 1, "one version record")
        self.record, _ = read_version_block(records[0][3])
        self.assertEqual(self.record[0], "VS_VERSION_INFO")

    def test_fixed_part(self):
        (signature, _, file_ms, file_ls, product_ms, product_ls, _, _, _, file_type, _, _,
         _) = struct.unpack("<13I", self.record[1])
        self.assertEqual(signature, FIXED_SIGNATURE)
        self.assertEqual(file_type, VFT_APP)
        for field, (ms, ls) in {"file": (file_ms, file_ls),
                                "product": (product_ms, product_ls)}.items():
            with self.subTest(field):
                self.assertEqual((ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF), VERSION)

    def test_strings(self):
        table = child(child(self.record, "StringFileInfo"), "%04X%04X" % RUSSIAN_UTF16)
        values = {key: value for key, value, _ in table[2]}
        for key, expected in STRINGS.items():
            with self.subTest(key):
                self.assertEqual(values.get(key), expected)

    def test_translation_names_the_string_table(self):
        translation = child(child(self.record, "VarFileInfo"), "Translation")
        self.assertEqual(translation[1], struct.pack("<HH", *RUSSIAN_UTF16))


class Icon(unittest.TestCase):
    def test_group_has_both_sizes(self):
        groups = of_type(RT_GROUP_ICON)
        self.assertEqual(len(groups), 1, "one icon group")
        group = groups[0][3]
        reserved, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind), (0, 1))
        images = {r[1]: r[3] for r in of_type(RT_ICON)}
        sizes = set()
        for index in range(count):
            width, height, _, _, _, bits, size, image_id = struct.unpack_from(
                "<BBBBHHIH", group, 6 + 14 * index)
            sizes.add((width or 256, height or 256))
            with self.subTest(f"{width}x{height}"):
                self.assertIn(image_id, images)
                image = images[image_id]
                self.assertEqual(len(image), size)
                # A bitmap frame: its header gives the width and twice the height (the
                # colour and the mask images).
                header_size, bmp_width, bmp_height, _, bmp_bits = struct.unpack_from(
                    "<IiiHH", image)
                self.assertEqual(header_size, 40)
                self.assertEqual((bmp_width, bmp_height, bmp_bits), (width, 2 * height, bits))
        self.assertEqual(sizes, ICON_SIZES)


def main():
    global RC_FILE, RESOURCES, VERSION
    if len(sys.argv) != 4 or sys.argv[1] != "--project-version":
        sys.exit(__doc__)
    VERSION = tuple(int(part) for part in sys.argv[2].split("."))
    shown = f"{VERSION[0]}.{VERSION[1]:02d}"
    STRINGS.update({"FileVersion": shown, "ProductVersion": shown,
                    "FileDescription": f"ver. {shown}"})
    RC_FILE = Path(sys.argv[3])
    windres = next(filter(None, map(shutil.which, WINDRES)), WINDRES[0])
    needs.require({windres: "binutils-mingw-w64-x86-64", "cpp": "cpp"})
    # The host's preprocessor does: the script includes no Windows headers.
    preprocessor = shutil.which("cpp")
    with tempfile.TemporaryDirectory() as scratch:
        output = Path(scratch) / "vorelan.res"
        subprocess.run([windres, f"--preprocessor={preprocessor}", "-i", str(RC_FILE),
                        "-O", "res", "-o", str(output)], check=True)
        RESOURCES = read_res(output.read_bytes())
    unittest.main(argv=sys.argv[:1], verbosity=2)


if __name__ == "__main__":
    main()
