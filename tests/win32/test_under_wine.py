#!/usr/bin/python3
"""Runs the Win32 test driver against vorelan.exe under Wine, on a private X server with a
private Wine prefix, and keeps a screenshot of the window.

    /usr/bin/python3 test_under_wine.py --driver driver.exe --program vorelan.exe
                                        --uiautomationcore uiautomationcore.dll
                                        --output DIR [--docs-screenshot PATH]

The driver starts the program, drives it with SendInput and reads it back through window
messages and MSAA; this script sets up the desktop, takes the screenshot the driver asks for,
checks a few of its pixels and the UI Automation notifications that the tests' own
uiautomationcore.dll recorded. Then, in the same prefix, the driver reads the window's layout
at each of DENSITIES and leaves a screenshot of each. Last it ends Wine and the X server.
Exits with 77 (skipped) when Wine or the X tools are missing, except under CI.
"""

import argparse
import shutil
import signal
import struct
import subprocess
import sys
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

TOOLS = {**wine.TOOLS, "import": "imagemagick", "convert": "imagemagick"}
# What the program passes with each verdict: its activity id, NotificationKind_ActionCompleted
# and NotificationProcessing_MostRecent.
NOTIFICATION = ("Vorelan.Verdict", "2", "3")
# IAccessible, and the type library of oleacc.dll that describes it.
ACCESSIBLE_INTERFACE = "{618736E0-3C3D-11CF-810C-00AA00389B71}"
OLEACC_TYPE_LIBRARY = "{1EA4DBF0-3C3B-11CF-810C-00AA00389B71}"
# The screen's density (LogPixels, which Wine 8 reads when a program starts and Wine 10 when
# its server starts) and the density a WM_DPICHANGED then moves the window to, if any.
DENSITIES = ((96, 144), (120, None), (144, None), (192, None))


def install_recorder(desktop, dll, log):
    """Puts the tests' uiautomationcore.dll, which writes each notification into log, into the
    prefix's system folder, where the program looks for it, in place of Wine's."""
    shutil.copyfile(dll, desktop.drive_c / "windows/system32/uiautomationcore.dll")
    desktop.env["WINEDLLOVERRIDES"] += ";uiautomationcore=n"
    # An IAccessible crosses from the program to the driver by its type library. Wine 10 has
    # it registered as uiautomationcore.dll's, which the stand-in has not; Windows, and Wine
    # before 10, as oleacc.dll's own, which has it too.
    for value in (["/ve", "/d", OLEACC_TYPE_LIBRARY], ["/v", "Version", "/d", "1.1"]):
        desktop.wine(["reg", "add", rf"HKCR\Interface\{ACCESSIBLE_INTERFACE}\TypeLib", *value,
                      "/f"], check=True, timeout=60)
    desktop.env["VORELAN_TEST_NOTIFICATIONS"] = windows_path(log)
    log.unlink(missing_ok=True)


def check_notifications(log, expected):
    """The recorded notifications against the verdicts the driver saw written, one line each
    and in order. Returns what is wrong."""
    recorded = log.read_text("utf-8").splitlines() if log.exists() else []
    wanted = ["\t".join((window, verdict, *NOTIFICATION)) for window, verdict in expected]
    if not wanted:
        return ["the driver wrote no verdict"]
    if recorded == wanted:
        return []
    problems = [f"{len(recorded)} notifications for {len(wanted)} verdicts"]
    for number, (got, want) in enumerate(zip(recorded, wanted), 1):
        if got != want:
            problems.append(f"notification {number} is {got!r}, not {want!r}")
            break
    return problems


def read_ppm(data):
    """Width, height and the RGB bytes of a binary PPM image."""
    fields = data.split(maxsplit=4)
    width, height = int(fields[1]), int(fields[2])
    return width, height, fields[4][-3 * width * height:]


class Picture:
    def __init__(self, path):
        ppm = subprocess.run(["convert", str(path), "ppm:-"], check=True,
                             capture_output=True).stdout
        self.width, self.height, self.rgb = read_ppm(ppm)

    def pixel(self, x, y):
        offset = 3 * (y * self.width + x)
        return struct.unpack_from("BBB", self.rgb, offset)

    def pixels(self, left, top, width, height):
        return [self.pixel(x, y) for y in range(top, top + height)
                for x in range(left, left + width)]


def check_screenshot(path, client_origin, photograph):
    """What the picture must show: the photograph where Image1 stands, wherever no frame
    does, the title's white letters straight on it, opaque frames. Returns what is wrong."""
    picture, photo = Picture(path), Picture(photograph)
    cx, cy = client_origin
    image_x, image_y, _, _ = expected.client_rect("Image1")
    problems = []

    def shown(x, y):
        return picture.pixel(cx + x, cy + y)

    def photographed(x, y):
        return photo.pixel(x - image_x, y - image_y)

    def close(a, b):
        return max(abs(p - q) for p, q in zip(a, b)) <= 24

    # Margins and gaps between the frames: the photograph's own pixels.
    for x, y in ((2, 2), (4, 120), (280, 150), (462, 190), (100, 268), (460, 50), (8, 45)):
        if not close(shown(x, y), photographed(x, y)):
            problems.append(f"client ({x}, {y}) shows {shown(x, y)}, the photograph "
                            f"{photographed(x, y)}")
    # The title: white letters, and around them the photograph, no box of its own.
    title_x, title_y, title_width, title_height = expected.client_rect(
        expected.WINDOW["titleLabel"]["name"])
    title = [(shown(x, y), photographed(x, y)) for y in range(title_y, title_y + title_height)
             for x in range(title_x, title_x + title_width)]
    white = sum(1 for seen, _ in title if min(seen) > 235)
    background = sum(1 for seen, under in title if close(seen, under))
    if white < 200:
        problems.append(f"the title has {white} white pixels")
    if white + background < 0.9 * len(title):
        problems.append(f"the title hides the photograph: {len(title) - white - background} of "
                        f"{len(title)} pixels are neither white nor the photograph")
    # The butterfly at the left end of the caption, where Wine draws the window's icon as
    # Windows does: each of its wing colours. (The window's icon handles cannot be read
    # from another process under Wine.)
    corner = picture.pixels(0, 0, 24, max(16, cy))
    wings = {"red-orange": lambda r, g, b: r > 180 and g < 120 and b < 90,
             "yellow": lambda r, g, b: r > 200 and g > 170 and b < 100,
             "green": lambda r, g, b: g > 130 and r < 130 and b < 110,
             "light blue": lambda r, g, b: b > 200 and g > 170 and r < 190}
    for wing, looks in wings.items():
        if sum(1 for p in corner if looks(*p)) < 4:
            problems.append(f"no {wing} wing of the program icon on the caption")
    # Inside each frame, by its bottom left corner, below its controls: the dialog colour, the
    # same in every frame.
    frames = [expected.client_rect(c["name"]) for c in expected.WINDOW["controls"]
              if c["kind"] == "frame"]
    inside = {shown(x + 4, y + height - 5) for x, y, _, height in frames}
    if len(inside) != 1:
        problems.append(f"the frames are not filled with one colour: {inside}")
    return problems


def run_driver(desktop, arguments, screenshot, problems_in, verdicts=None):
    """Runs the driver under Wine, takes the screenshot it asks for into the path screenshot
    and prints what problems_in(screenshot, client_origin) finds wrong with it; the verdicts it
    reports written, (window, verdict), go to verdicts. True when the driver passed and nothing
    was wrong."""
    driver = desktop.popen(arguments, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
    try:
        problems = []
        for raw in driver.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            print(line, flush=True)
            if line.startswith("notification ") and verdicts is not None:
                window, _, verdict = line.split(" ", 1)[1].partition("\t")
                verdicts.append((window, verdict))
            if line.startswith("screenshot "):
                left, top, right, bottom = map(int, line.split()[1:])
                subprocess.run(["import", "-window", "root", "-crop",
                                f"{right - left}x{bottom - top}+{left}+{top}", "+repage",
                                str(screenshot)], env=desktop.env, check=True, timeout=30)
                # The client area sits at the bottom of the frame, centred across it.
                border = (right - left - expected.CLIENT_SIZE[0]) // 2
                client = (border, bottom - top - border - expected.CLIENT_SIZE[1])
                problems = problems_in(screenshot, client)
                for problem in problems:
                    print("FAIL: screenshot: " + problem)
                driver.stdin.write(b"\n")
                driver.stdin.flush()
        return driver.wait(timeout=60) == 0 and not problems
    finally:
        if driver.poll() is None:
            session.end_process(driver)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--driver", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--uiautomationcore", required=True,
                        help="the tests' uiautomationcore.dll that records notifications")
    parser.add_argument("--photograph", required=True, help="the program's background.jpg")
    parser.add_argument("--output", required=True, help="folder for the screenshot and logs")
    parser.add_argument("--docs-screenshot", metavar="PATH", help="also save the screenshot here")
    args = parser.parse_args()
    output = Path(args.output).resolve()
    output.mkdir(parents=True, exist_ok=True)

    needs.require(TOOLS, files=wine.FONTS)

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    with wine.WineDesktop(output) as desktop:
        notifications = output / "notifications.log"
        install_recorder(desktop, args.uiautomationcore, notifications)

        def checked(path, client):
            if args.docs_screenshot:
                shutil.copyfile(path, args.docs_screenshot)
            return check_screenshot(path, client, args.photograph)

        driver = [str(Path(args.driver).resolve())]
        program = windows_path(args.program)
        verdicts = []
        passed = run_driver(desktop, [*driver, program], output / "screenshot-windows.png",
                            checked, verdicts)
        noted = check_notifications(notifications, verdicts)
        for problem in noted:
            print("FAIL: notifications: " + problem)
        passed = passed and not noted

        # The layout at other densities, which the driver reads; their screenshots are left
        # for people to look at.
        for dpi, changed_to in DENSITIES:
            desktop.wine(["reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                          "REG_DWORD", "/d", str(dpi), "/f"], check=True, timeout=60)
            desktop.wait_until_idle()
            options = ["--dpi", str(dpi)] + (["--changed-to", str(changed_to)]
                                             if changed_to else [])
            name = f"{dpi}to{changed_to}dpi" if changed_to else f"{dpi}dpi"
            passed = run_driver(desktop, [*driver, *options, program],
                                output / f"screenshot-windows-{name}.png",
                                lambda path, client: []) and passed
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
