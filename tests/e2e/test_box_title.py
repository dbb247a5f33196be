#!/usr/bin/python3
"""The title of an error box shown whole by the window manager, under metacity and under
openbox, whose title bar holds the window's icon and three buttons beside the title.

What the window manager draws is the judge: a window of our own with room to spare shows the
title once with it and once with a blank instead, and the pixels that differ are the picture
of the whole title in that window manager's font and colours. The box's title bar must hold
that picture; a title cut to fit ("Ош...ка!") does not.

    /usr/bin/python3 test_box_title.py --program PREFIX/bin/vorelan --output DIR
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
import needs  # noqa: E402
import session  # noqa: E402
from session import wait_for  # noqa: E402
from window_driver import BOX_TITLE, OXYGEN, centre_of, expected  # noqa: E402

ARGS = None
WINDOW_MANAGERS = tuple(session.Desktop.WINDOW_MANAGERS)
TOOLS = {"Xvfb": "xvfb", "dbus-daemon": "dbus", "dbus-send": "dbus", "xdotool": "xdotool",
         "xprop": "x11-utils", "xwininfo": "x11-utils", "xdpyinfo": "x11-utils",
         "/usr/libexec/at-spi-bus-launcher": "at-spi2-core", "import": "imagemagick",
         **{name: name for name in WINDOW_MANAGERS}}

# How far a pixel of the box's title bar may be from the same pixel of the picture, in each
# colour channel: room for a glyph placed a fraction of a pixel apart, not for another letter.
TOLERANCE = 48
# The width of the window that has room to spare for the title.
ROOMY_WIDTH = 400


def close(pixel, other):
    return max(abs(a - b) for a, b in zip(pixel, other)) <= TOLERANCE


class Image:
    """Pixels of a part of the screen, as rows of (red, green, blue)."""

    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows

    @classmethod
    def of_screen(cls, desktop, x, y, width, height, save_as=None):
        shot = subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                               "+repage", "-depth", "8", "ppm:-"], env=desktop.environment(),
                              check=True, capture_output=True, timeout=30).stdout
        if save_as:
            with open(save_as, "wb") as picture:
                picture.write(shot)
        # Binary PPM: P6, width, height, largest value, one blank, then the pixels.
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", shot)
        if not header or tuple(map(int, header.groups())) != (width, height):
            raise AssertionError(f"unexpected screenshot {shot[:20]!r}")
        pixels = shot[header.end():]
        rows = [[tuple(pixels[3 * (row * width + column):3 * (row * width + column) + 3])
                 for column in range(width)] for row in range(height)]
        return cls(width, height, rows)

    def crop(self, x, y, width, height):
        return Image(width, height, [row[x:x + width] for row in self.rows[y:y + height]])

    def bounds_of_difference(self, other):
        """x, y, width and height of the part where the two images differ by more than
        TOLERANCE (a frame's shading may change by a step or two), or None."""
        where = [(x, y) for y in range(self.height) for x in range(self.width)
                 if not close(self.rows[y][x], other.rows[y][x])]
        if not where:
            return None
        xs, ys = [x for x, _ in where], [y for _, y in where]
        return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1

    def find(self, part):
        """Where part appears in this image, each pixel within TOLERANCE, or None."""
        def matches(left, top):
            for y in range(part.height):
                here, there = self.rows[top + y], part.rows[y]
                for x in range(part.width):
                    if not close(here[left + x], there[x]):
                        return False
            return True

        for top in range(self.height - part.height + 1):
            for left in range(self.width - part.width + 1):
                if matches(left, top):
                    return left, top
        return None


def geometry(desktop, window):
    """x, y, width and height of the window's client area on the screen."""
    fields = dict(line.strip().partition(":")[::2] for line in
                  desktop.run(["xwininfo", "-id", str(window)]).stdout.splitlines())
    return tuple(int(fields[key]) for key in
                 ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def frame_extents(desktop, window):
    """left, right, top, bottom of the window manager's frame, or None before it has one."""
    line = desktop.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"]).stdout
    if "=" not in line:
        return None
    return tuple(int(value) for value in line.split("=", 1)[1].split(","))


def active_window(desktop):
    reply = desktop.run(["xdotool", "getactivewindow"], check=False)
    return int(reply.stdout) if reply.returncode == 0 and reply.stdout.strip() else None


def title_bar(desktop, window, save_as=None, unlike=None):
    """The title bar the window manager drew over the window, once it is drawn and still (and
    no longer the picture unlike)."""
    wait_for(lambda: frame_extents(desktop, window), what="the window's frame")
    wait_for(lambda: active_window(desktop) == window, what="the window to be active")
    # Drawn after the window became active; two shots alike tell that drawing is done.
    previous = None

    def still():
        nonlocal previous
        x, y, width, _ = geometry(desktop, window)
        left, right, top, _ = frame_extents(desktop, window)
        shot = Image.of_screen(desktop, x - left, y - top, left + width + right, top, save_as)
        same, previous = previous is not None and shot.rows == previous.rows, shot
        return shot if same and (unlike is None or shot.rows != unlike.rows) else None

    return wait_for(still, interval=0.2, what="the title bar to be drawn")


def picture_of_title(desktop, output):
    """The whole title as the window manager draws it on the title bar of a wide window."""
    xlib = session.Xlib(desktop.env["DISPLAY"])
    try:
        window = xlib.dialog(ROOMY_WIDTH, 60, " ")
        blank = title_bar(desktop, window, os.path.join(output, "roomy-blank.ppm"))
        xlib.set_title(window, BOX_TITLE)
        titled = title_bar(desktop, window, os.path.join(output, "roomy-title-bar.ppm"), blank)
        xlib.destroy(window)
    finally:
        xlib.close()
    bounds = titled.bounds_of_difference(blank)
    # A few pixels a letter at the least, or the picture would be found anywhere.
    if bounds is None or bounds[2] < 3 * len(BOX_TITLE):
        raise AssertionError(f"the window manager drew no title on the wide window: {bounds}")
    return titled.crop(*bounds)


def windows_of(desktop, process):
    """The program's visible windows by title."""
    found = desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(process.pid)],
                        check=False).stdout.split()
    return {desktop.run(["xdotool", "getwindowname", window], check=False).stdout.strip():
            int(window) for window in found}


def open_error_box(desktop, program, window):
    """Clicks the oxygen row's button: with the field empty, its check shows the box "Нет
    значения". A click the program missed while starting is given again; one more while the
    box is up goes nowhere, since the box is modal."""
    for attempt in range(3):
        desktop.run(["xdotool", "mousemove", "--window", str(window),
                     *map(str, centre_of(OXYGEN.button)), "click", "1", "mousemove", "0", "0"])
        try:
            return wait_for(lambda: windows_of(desktop, program).get(BOX_TITLE), timeout=10,
                            what="the error box")
        except TimeoutError:
            if attempt == 2:
                raise
    return None


class BoxTitleTest(unittest.TestCase):
    def test_title_shown_whole(self):
        for window_manager in ARGS.window_manager or WINDOW_MANAGERS:
            with self.subTest(window_manager=window_manager):
                self.check_under(window_manager)

    def check_under(self, window_manager):
        output = os.path.join(ARGS.output, window_manager)
        os.makedirs(output, exist_ok=True)
        with session.Desktop(output, window_manager) as desktop:
            picture = picture_of_title(desktop, output)
            with open(os.path.join(output, "program.log"), "wb") as log:
                program = desktop.start_program(ARGS.program, log)
                try:
                    window = wait_for(lambda: windows_of(desktop, program).get(ARGS.window_title),
                                      what="the program's window")
                    title_bar(desktop, window)
                    box = open_error_box(desktop, program, window)
                    shot = os.path.join(output, "box-title-bar.ppm")
                    bar = title_bar(desktop, box, shot)
                    subprocess.run(["import", "-window", "root",
                                    os.path.join(output, "screen-with-box.png")],
                                   env=desktop.environment(), check=True, timeout=30)
                    self.assertIsNotNone(
                        bar.find(picture),
                        f"the box's title bar ({bar.width} pixels wide) does not show "
                        f"{BOX_TITLE!r} whole as a wide window does ({picture.width} pixels "
                        f"of title); see {shot}")
                    # The box has the keyboard: Return presses its OK button.
                    desktop.run(["xdotool", "key", "Return"])
                    wait_for(lambda: BOX_TITLE not in windows_of(desktop, program),
                             what="the box to close")
                finally:
                    session.end_process(program)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True, help="the installed vorelan executable")
    parser.add_argument("--output", required=True, help="folder for screenshots and logs")
    parser.add_argument("--project-version", required=True,
                        help="the program's version, such as 1.0.0.0")
    parser.add_argument("--window-manager", action="append", choices=WINDOW_MANAGERS,
                        help="only under this one (again for more); all of them by default")
    ARGS, rest = parser.parse_known_args()
    ARGS.program = os.path.abspath(ARGS.program)
    ARGS.output = os.path.abspath(ARGS.output)
    ARGS.window_title = expected.window_title(ARGS.project_version)
    os.makedirs(ARGS.output, exist_ok=True)
    # Stopped from outside (a time-out, Ctrl+C): end the desktop's processes all the same.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    needs.require(TOOLS)
    tests = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    return 0 if tests.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
