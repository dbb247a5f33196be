#!/usr/bin/python3
"""Installs the Windows installer under Wine, in a private prefix on a private X server,
as an administrator installs it silently: msiexec /i, then the next version over it, then
msiexec /x.

    /usr/bin/python3 test_msi.py --msi vorelan-1.00-x64.msi --version 1.00
        --next-msi vorelan-1.01-x64.msi --next-version 1.01
        --program vorelan.exe --licence LICENSE --icon vorelan.ico --output DIR

Wine runs in a Russian locale, as the program's users have Windows: Wine writes the path in
a shortcut in the ANSI code page only (1251 there, which has the letters of "Ворелан"; under
the C locale they become "?" and the shortcut leads nowhere). Exits with 77 (skipped) when
Wine, msitools or the X tools are missing, except under CI.
"""

import argparse
import re
import struct
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "expected"))
import expected  # noqa: E402
import needs  # noqa: E402
import session  # noqa: E402
import wine  # noqa: E402
from wine import windows_path  # noqa: E402

NAME = "Ворелан"
PUBLISHER = "The Vorelan developers"
INSTALLED = r"C:\Program Files\Ворелан"
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
# The shortcut component's key path.
SHORTCUT_KEY = r"HKLM\Software\Vorelan"
# Wine puts a per-machine shortcut into the user's Start menu; Windows into everyone's.
START_MENUS = ("users/*/AppData/Roaming/Microsoft/Windows/Start Menu/Programs",
               "ProgramData/Microsoft/Windows/Start Menu/Programs")
# The Russian locale's code pages: what reg writes to a pipe is in the OEM one, the target
# of a shortcut in the ANSI one.
OEM = "cp866"
ANSI = "cp1251"
WAIT = 30.0

TOOLS = {**wine.TOOLS, "wixl": "wixl", "msiinfo": "msitools", "xdotool": "xdotool",
         "localedef": "libc-bin"}
FILES = {**wine.FONTS, **wine.RUSSIAN_LOCALE_SOURCES,
         "/usr/lib/*/girepository-1.0/Libmsi-1.0.typelib": "gir1.2-libmsi-1.0"}

ARGS = None
DESKTOP = None
PRODUCT_CODES = {}  # version -> product code
FILES_BEFORE = set()  # drive C: before the installation


def product_code(msi):
    table = subprocess.run(["msiinfo", "export", str(msi), "Property"], check=True,
                           capture_output=True, text=True).stdout
    return re.search(r"^ProductCode\t(\{[0-9A-F-]{36}\})\r?$", table, re.MULTILINE).group(1)


def packed(code):
    """A product code as Windows Installer writes it in its own keys: each part of the
    GUID reversed, the last eight bytes nibble by nibble."""
    parts = code.strip("{}").split("-")
    tail = "".join(parts[3:])
    return (parts[0][::-1] + parts[1][::-1] + parts[2][::-1]
            + "".join(tail[i + 1] + tail[i] for i in range(0, len(tail), 2)))


def msiexec(*arguments):
    """Runs Windows Installer silently and returns its exit code once every program it started
    has ended too: the installer's service may still be at work when msiexec returns."""
    code = DESKTOP.wine(["msiexec", *arguments, "/qn"], timeout=300).returncode
    DESKTOP.wait_until_idle()
    return code


def reg_query(key, *options):
    """The values of a key as reg query gives them ({name: text}), or None if there is no
    such key."""
    done = DESKTOP.wine(["reg", "query", key, *options], capture=True)
    if done.returncode != 0:
        return None
    values = {}
    for line in done.stdout.decode(OEM).splitlines():
        found = re.match(r"^    (\S.*?)    (REG_\w+)    ?(.*)$", line)
        if found:
            values[found.group(1)] = found.group(3)
    return values


def entries_named(name):
    """The Add or Remove Programs entries that carry this name, as {key: values}."""
    done = DESKTOP.wine(["reg", "query", UNINSTALL], capture=True, check=True)
    parent = UNINSTALL.upper().replace("HKLM", "HKEY_LOCAL_MACHINE") + "\\"
    entries = {}
    for key in map(str.strip, done.stdout.decode(OEM).splitlines()):
        if key.upper().startswith(parent):
            values = reg_query(key)
            if values and values.get("DisplayName") == name:
                entries[key[len(parent):]] = values
    return entries


def shortcuts():
    return [path for menu in START_MENUS for path in DESKTOP.drive_c.glob(f"{menu}/*.lnk")
            if NAME in path.name]


def unix_path(windows):
    """A path on the prefix's drive C: as a file here."""
    assert windows[:3].upper() == "C:\\", windows
    return DESKTOP.drive_c.joinpath(*windows[3:].rstrip("\\").split("\\"))


def read_shortcut(path):
    """What a shell link (.lnk) file holds: its target's path, working folder and icon."""
    data = path.read_bytes()
    header_size, = struct.unpack_from("<I", data, 0)
    flags, = struct.unpack_from("<I", data, 20)
    assert header_size == 0x4C, "not a shell link"
    offset = header_size
    found = {}
    if flags & 0x1:  # HasLinkTargetIDList
        size, = struct.unpack_from("<H", data, offset)
        offset += 2 + size
    if flags & 0x2:  # HasLinkInfo: the target's path, in the ANSI code page
        size, _, _, _, base = struct.unpack_from("<5I", data, offset)
        start = offset + base
        found["target"] = data[start:data.index(b"\0", start)].decode(ANSI)
        offset += size
    # The strings that follow, in this order where their flags are set, in UTF-16.
    for flag, name in ((0x4, "description"), (0x8, "relative path"), (0x10, "working folder"),
                       (0x20, "arguments"), (0x40, "icon")):
        if flags & flag:
            count, = struct.unpack_from("<H", data, offset)
            offset += 2
            found[name] = data[offset:offset + 2 * count].decode("utf-16-le").rstrip("\0")
            offset += 2 * count
    return found


def x_windows_titled(title):
    done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$"],
                          env=DESKTOP.env, capture_output=True, text=True)
    return done.stdout.split()


def registry_text():
    """The whole registry of the prefix, as reg export writes it."""
    text = ""
    for hive in ("HKLM", "HKCU"):
        exported = DESKTOP.scratch / f"{hive}.reg"
        done = DESKTOP.wine(["reg", "export", hive, windows_path(exported), "/y"])
        if done.returncode != 0:
            raise AssertionError(f"reg export {hive} ended with {done.returncode}; see wine.log")
        text += exported.read_bytes().decode("utf-16")
        exported.unlink()
    return text


def registry_markers(every_version=False):
    """What the registry holds of the installed product, in capitals: its product code in
    both forms, the installation folder's name and the shortcut's key."""
    codes = PRODUCT_CODES.values() if every_version else [PRODUCT_CODES[ARGS.version]]
    markers = [form.strip("{}").upper() for code in codes for form in (code, packed(code))]
    return markers + [NAME.upper(), SHORTCUT_KEY.split("\\", 1)[1].upper()]


def files():
    return {str(path.relative_to(DESKTOP.drive_c)) for path in DESKTOP.drive_c.rglob("*")}


class Installer(unittest.TestCase):
    """One installation after another, in this order, in one prefix."""

    def check_installed(self, version):
        code = PRODUCT_CODES[version]
        folder = unix_path(INSTALLED)
        self.assertEqual((folder / "vorelan.exe").read_bytes(),
                         Path(ARGS.program).read_bytes(), "the installed program")
        self.assertEqual((folder / "LICENSE.txt").read_bytes(),
                         Path(ARGS.licence).read_bytes(), "the installed licence")
        # Exactly one entry in Add or Remove Programs, this version's.
        entries = entries_named(NAME)
        self.assertEqual(list(entries), [code])
        entry = entries[code]
        self.assertEqual(entry["DisplayVersion"], version)
        self.assertEqual(entry["Publisher"], PUBLISHER)
        self.assertEqual(entry["UninstallString"], f"MsiExec.exe /X{code}")
        # The entry's icon (ARPPRODUCTICON), which Windows Installer keeps in its own key.
        product = reg_query(rf"HKLM\Software\Classes\Installer\Products\{packed(code)}",
                            "/v", "ProductIcon")
        self.assertIsNotNone(product, "the product's Windows Installer key")
        self.assertEqual(unix_path(product["ProductIcon"]).read_bytes(),
                         Path(ARGS.icon).read_bytes(), "the entry's icon")
        self.assertEqual(reg_query(SHORTCUT_KEY), {"Shortcut": "0x1"})

        (shortcut,) = shortcuts()
        self.assertEqual(shortcut.name, f"{NAME}.lnk")
        link = read_shortcut(shortcut)
        self.assertEqual(link["target"], INSTALLED + r"\vorelan.exe")
        self.assertEqual(link["working folder"].rstrip("\\"), INSTALLED)
        self.assertEqual(unix_path(link["icon"]).read_bytes(), Path(ARGS.icon).read_bytes(),
                         "the shortcut's icon")

    def test_1_install(self):
        self.assertEqual(msiexec("/i", windows_path(ARGS.msi)), 0)
        self.check_installed(ARGS.version)
        # What the search of the registry after the removal looks for is there now.
        registry = registry_text().upper()
        for marker in registry_markers():
            self.assertIn(marker, registry)

    def test_2_shortcut_opens_the_window(self):
        (shortcut,) = shortcuts()
        inside = "C:\\" + str(shortcut.relative_to(DESKTOP.drive_c)).replace("/", "\\")
        # Through the shell, as a click in the Start menu starts it. Wine's start returns
        # once the program runs (it gets no handle of a linked program to wait for).
        self.assertEqual(DESKTOP.wine(["start", inside]).returncode, 0)
        title = expected.window_title(ARGS.project_version)
        (window,) = session.wait_for(lambda: x_windows_titled(title), timeout=WAIT,
                                     what="the program's window")
        pid = int(subprocess.run(["xdotool", "getwindowpid", window], env=DESKTOP.env,
                                 check=True, capture_output=True, text=True).stdout)
        # Wine names a Windows program's process by its path.
        command = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0].decode()
        self.assertEqual(command, INSTALLED + r"\vorelan.exe")
        session.close_x_window(DESKTOP.env["DISPLAY"], int(window))
        session.wait_for(lambda: not Path(f"/proc/{pid}").exists() or
                         Path(f"/proc/{pid}/stat").read_text().split(") ")[1][0] == "Z",
                         timeout=WAIT, what="the program's end")

    def test_3_upgrade_replaces_the_entry(self):
        self.assertEqual(msiexec("/i", windows_path(ARGS.next_msi)), 0)
        self.check_installed(ARGS.next_version)
        older = PRODUCT_CODES[ARGS.version]
        self.assertIsNone(reg_query(rf"{UNINSTALL}\{older}"), "the older version's entry")

    def test_4_removal_leaves_nothing(self):
        self.assertEqual(msiexec("/x", windows_path(ARGS.next_msi)), 0)
        self.assertFalse(unix_path(INSTALLED).exists(), INSTALLED)
        self.assertEqual(shortcuts(), [])
        self.assertEqual(entries_named(NAME), {})
        self.assertIsNone(reg_query(SHORTCUT_KEY), SHORTCUT_KEY)
        # No file but Windows Installer's own folder for its copies of packages, empty now.
        self.assertEqual(files() - FILES_BEFORE, {r"windows/Installer"})
        self.assertEqual(list(unix_path(r"C:\windows\Installer").iterdir()), [])
        # Not a key or value of the product's anywhere: its codes, its folder, its key.
        registry = registry_text().upper()
        for marker in registry_markers(every_version=True):
            self.assertNotIn(marker, registry)


def main():
    global ARGS, DESKTOP, FILES_BEFORE
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    for option in ("--msi", "--version", "--next-msi", "--next-version", "--program",
                   "--licence", "--icon", "--output", "--project-version"):
        parser.add_argument(option, required=True)
    ARGS = parser.parse_args()
    needs.require(TOOLS, files=FILES)
    PRODUCT_CODES[ARGS.version] = product_code(ARGS.msi)
    PRODUCT_CODES[ARGS.next_version] = product_code(ARGS.next_msi)

    # No menu entries on the host for the shortcuts (Wine's menu builder).
    with wine.WineDesktop(ARGS.output, dll_overrides="winemenubuilder.exe=d",
                          locale="ru_RU.UTF-8") as DESKTOP:
        started = time.monotonic()
        FILES_BEFORE = files()
        # Each step needs the one before it.
        result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False, failfast=True).result
        print(f"{time.monotonic() - started:.1f} s", flush=True)
    sys.exit(not result.wasSuccessful())


if __name__ == "__main__":
    main()
