#!/usr/bin/python3
"""End-to-end tests of the installed program on a private X desktop.

The window is driven the way a person drives it, with real key presses and mouse clicks
(xdotool), and read back the way a screen reader reads it (AT-SPI), plus the X
properties the window manager works from.

    /usr/bin/python3 test_window.py --program PREFIX/bin/vorelan --output DIR
                                    [--update-references]
"""

import argparse
import os
import shutil
import signal
import sys
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
import needs  # noqa: E402
import session  # noqa: E402
import window_driver  # noqa: E402
from session import wait_for  # noqa: E402
from window_driver import (  # noqa: E402
    LAYOUT, NITRATES, OXYGEN, PH, RESULTS, ROWS, TAB_ORDER, TITLE_TEXT, centre_of, client_rect,
    descendants_of, error_boxes, expected, extents_of, has_state, text_of)

# Set by main(): the parsed command line, the running desktop and the accessibility
# bindings, which can only be imported once the desktop's buses are up.
ARGS = None
DESKTOP = None
pyatspi = None

# The programs the desktop and the test run, and their Debian packages.
TOOLS = {**window_driver.TOOLS, "import": "imagemagick", "convert": "imagemagick",
         "identify": "imagemagick", "compare": "imagemagick"}
MODULES = window_driver.MODULES

# Screenshots of the window as it is meant to look, frame included, at 1x and 2x.
REFERENCE_DIRECTORY = needs.reference_folder(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference"))

CLIENT_SIZE = expected.CLIENT_SIZE

# The checks the screenshots show, a verdict of each kind: the typed texts are in the pictures.
SCREENSHOT_CASES = ("oxygen within the norm", "nitrates just above the norm",
                    "pH empty: missing, then error")


def xprop(window, *properties):
    return DESKTOP.run(["xprop", "-id", window, *properties]).stdout


def window_geometry(window):
    """The absolute position and size of an X window."""
    info = DESKTOP.run(["xwininfo", "-id", window]).stdout
    fields = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(":")
        fields[key] = value.strip()
    return tuple(int(fields[key]) for key in
                 ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def xprop_atoms(window, name):
    """The atoms an X property of the window lists."""
    value = xprop(window, name).partition("=")[2]
    return {atom.strip() for atom in value.split(",") if atom.strip()}


def frame_extents(window):
    """left, right, top, bottom of the frame the window manager drew around the window."""
    line = xprop(window, "_NET_FRAME_EXTENTS")
    return tuple(int(value) for value in line.split("=", 1)[1].split(","))


class Program(window_driver.Program):
    """The program on this run's desktop, what it prints in the output folder."""

    def __init__(self, log_name, extra_environment=None):
        super().__init__(DESKTOP, ARGS.program, os.path.join(ARGS.output, log_name),
                         extra_environment)


class ProgramTestCase(unittest.TestCase):
    """Each group of tests meets a program of its own, started fresh."""

    @classmethod
    def setUpClass(cls):
        cls.program = Program(f"{cls.__name__}.log")
        cls.addClassCleanup(cls.program.stop)
        cls.program.wait_until_ready()

    def tearDown(self):
        self.program.assert_running()


class WindowTest(ProgramTestCase):
    """The window as the desktop and a screen reader find it."""

    def test_starts_with_the_focus_in_the_oxygen_field(self):
        self.assertEqual(self.program.initial_focus, OXYGEN.input)
        self.assertTrue(has_state(self.program.frame, pyatspi.STATE_ACTIVE))
        focus = DESKTOP.run(["xdotool", "getwindowfocus"]).stdout.strip()
        self.assertEqual(focus, self.program.window)

    def test_window_manager_properties(self):
        window = self.program.window
        self.assertIn(f'_NET_WM_NAME(UTF8_STRING) = "{window_driver.WINDOW_TITLE}"',
                      xprop(window, "_NET_WM_NAME"))
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", xprop_atoms(window, "_NET_WM_STATE"))

        actions = xprop_atoms(window, "_NET_WM_ALLOWED_ACTIONS")
        self.assertLessEqual({"_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MOVE"}, actions)
        refused = {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                   "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_MINIMIZE",
                   "_NET_WM_ACTION_FULLSCREEN"}
        self.assertEqual(refused & actions, set())

        # Window managers that draw their buttons from the Motif hints, as metacity does,
        # get neither a minimise nor a maximise button nor the functions behind them.
        motif = xprop(window, "_MOTIF_WM_HINTS").split("=", 1)[1]
        flags, functions, decorations = (int(value, 16) for value in motif.split(",")[:3])
        for field, given, value, bits in (("functions", 0x1, functions, (0x08, 0x10)),
                                          ("decorations", 0x2, decorations, (0x20, 0x40))):
            with self.subTest(motif=field):
                self.assertTrue(flags & given)
                # With the "all" bit set, the bits listed are the ones taken away.
                offered = [bool(value & bit) != bool(value & 0x1) for bit in bits]
                self.assertEqual(offered, [False, False], f"{field} {value:#x}")

        hints = xprop(window, "WM_NORMAL_HINTS")
        size = "{} by {}".format(*CLIENT_SIZE)
        self.assertIn(f"minimum size: {size}", hints)
        self.assertIn(f"maximum size: {size}", hints)

        x, y, width, height = window_geometry(window)
        self.assertEqual((width, height), CLIENT_SIZE)
        left, right, top, bottom = frame_extents(window)
        screen_width, screen_height = session.SCREEN_SIZE
        # Centred, the client area or the frame around it; the title bar is the tolerance.
        self.assertLessEqual(abs(2 * x + width - screen_width), 2 * max(left, right) + 1)
        self.assertLessEqual(abs(2 * y + height - screen_height), 2 * max(top, bottom) + 1)

    def test_layout(self):
        left, top, width, height = extents_of(self.program.frame)
        self.assertEqual((width, height), CLIENT_SIZE)

        def in_window(accessible):
            x, y, width, height = extents_of(accessible)
            return x - left, y - top, width, height

        for name, (frame, _) in LAYOUT.items():
            with self.subTest(control=name):
                widget = self.program.widget(name)
                self.assertEqual(in_window(widget), client_rect(name))
                if frame:
                    self.assertEqual(in_window(widget.parent), frame)

    def test_controls_by_accessible_name(self):
        S = pyatspi
        cases = [(row.input, S.ROLE_TEXT, {S.STATE_EDITABLE, S.STATE_FOCUSABLE},
                  {S.STATE_READ_ONLY}) for row in ROWS]
        cases += [(row.result, S.ROLE_TEXT, {S.STATE_READ_ONLY, S.STATE_FOCUSABLE}, set())
                  for row in ROWS]
        cases += [(row.button, S.ROLE_PUSH_BUTTON, {S.STATE_FOCUSABLE}, set())
                  for row in ROWS]
        cases += [(TITLE_TEXT, S.ROLE_LABEL, set(), {S.STATE_FOCUSABLE})]
        # A screen reader announces the window itself as a dialog with its title.
        self.assertEqual(self.program.frame.getRole(), S.ROLE_DIALOG)
        for name, role, present, absent in cases:
            with self.subTest(control=name):
                widget = self.program.widget(name)
                self.assertEqual(widget.getRole(), role)
                states = set(widget.getState().getStates())
                self.assertLessEqual(present, states)
                self.assertFalse(absent & states)
                if role == S.ROLE_TEXT:
                    self.assertEqual(text_of(widget), "")

    def test_tab_order_round_trip(self):
        program = self.program
        program.focus(OXYGEN.input)
        for key, expected in (("Tab", TAB_ORDER[1:] + TAB_ORDER[:1]),
                              ("shift+Tab", TAB_ORDER[::-1])):
            visited = []
            for _ in TAB_ORDER:
                before = program.focused()
                program.keys(key)

                def moved_on():
                    now = program.focused()
                    return now if now not in (None, before) else None

                visited.append(wait_for(moved_on, what=f"{key} to move the focus from {before!r}"))
            with self.subTest(key=key):
                self.assertEqual(visited, expected)


class CheckTest(ProgramTestCase):
    """A button runs its row's check: error boxes one after another, then the verdict."""

    # The case of the table of checks, which gives the row, the typed value, the boxes and the
    # verdict, and how the button is pressed. In this order, each case after the last.
    CASES = [
        ("oxygen within the norm", "mouse"),
        ("oxygen above the bound", "mouse"),
        ("oxygen empty: missing, then error", "mouse"),
        ("oxygen above the bound after a zero: bound and rule 3, no verdict", "mouse"),
        ("oxygen within the norm after two zeros: rules 2 and 3, then meets", "mouse"),
        ("oxygen three letters: rules 1 and 2, no verdict", "mouse"),
        ("oxygen a single letter passes", "mouse"),
        ("nitrates within the norm", "keyboard"),
        ("nitrates a fraction above the norm, with a comma: rules 1 and 2", "mouse"),
        ("nitrates just above the bound: no verdict", "mouse"),
        ("pH within the norm after a zero: rule 1, then meets", "keyboard"),
        ("pH just above the bound: no verdict", "mouse"),
        ("pH empty: missing, then error", "keyboard"),
        ("pH below the norm", "mouse"),
    ]

    def test_checks_in_turn(self):
        program = self.program
        results = program.texts(RESULTS)
        for name, via in self.CASES:
            shown = expected.case(name)
            row, value = expected.row_for(shown, ROWS), shown.text
            messages, verdict = shown.boxes, shown.verdict
            passed = False
            with self.subTest(row=row.input, value=value, via=via):
                before = results[row.result]

                def no_verdict_yet(alert):
                    # The verdict comes after the last box, never while one is up.
                    self.assertEqual(program.text(row.result), before)

                boxes = program.check(row, value, via, on_box=no_verdict_yet)
                self.assertEqual(boxes, error_boxes(*messages))
                if verdict is not None:  # else the field keeps its text
                    results[row.result] = verdict
                # Only the row's own result field may change, and the input stays as typed.
                self.assertEqual(program.texts(RESULTS), results)
                self.assertEqual(program.text(row.input), value)
                passed = True
            if not passed:
                break  # the cases after it would start from a state they do not expect
            results = program.texts(RESULTS)

    def test_error_box(self):
        program = self.program
        before = program.texts(RESULTS)
        seen = []

        def red(colour):
            # The error icon is red; the warning, information and question ones are not.
            return colour[0] - max(colour[1:]) > 0.2

        def look_at(alert):
            # Modal: the box has the keyboard, the window has not.
            self.assertFalse(has_state(program.frame, pyatspi.STATE_ACTIVE))
            icons = [a for a in descendants_of(alert) if a.getRole() == pyatspi.ROLE_IMAGE]
            self.assertEqual(len(icons), 1)

            def colour():
                # Read until the box has been drawn; a wrong icon stays wrong.
                seen.append(self.icon_colour(alert, icons[0]))
                return red(seen[-1])

            try:
                wait_for(colour, timeout=5, interval=0.1, what="a red icon")
            except TimeoutError:
                pass

        shown = expected.case("nitrates just above the bound: no verdict")
        self.assertEqual((len(shown.boxes), shown.verdict), (1, None))
        boxes = program.check(NITRATES, shown.text, on_box=look_at)
        self.assertEqual(boxes, error_boxes(*shown.boxes))
        self.assertEqual(program.texts(RESULTS), before)
        self.assertTrue(red(seen[-1]), f"icon colour {seen[-1]}")

    @staticmethod
    def icon_colour(alert, icon):
        """Mean red, green and blue of the icon, read from the screen."""
        box_x, box_y, _, _ = extents_of(alert)
        icon_x, icon_y, width, height = extents_of(icon)
        window = DESKTOP.run(["xdotool", "getwindowfocus"]).stdout.strip()
        x, y, _, _ = window_geometry(window)  # where the box really is on the screen
        crop = "{}x{}+{}+{}".format(width, height, x + icon_x - box_x, y + icon_y - box_y)
        path = os.path.join(ARGS.output, "error-box-icon.png")
        DESKTOP.run(["import", "-window", "root", "-crop", crop, "+repage", path])
        mean = DESKTOP.run(["convert", path, "-format", "%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]",
                            "info:"]).stdout
        return tuple(float(value) for value in mean.split())


class KeyboardTest(ProgramTestCase):
    """Keys that must not run a check nor close the window."""

    def test_enter_and_escape_run_no_check(self):
        program = self.program
        for key in ("Return", "KP_Enter", "Escape"):
            with self.subTest(key=key):
                program.enter_value(OXYGEN, "60")
                boxes = program.act(lambda: program.keys(key))
                self.assertEqual(boxes, [])
                self.assertEqual(program.texts(RESULTS), dict.fromkeys(RESULTS, ""))
                self.assertEqual(program.text(OXYGEN.input), "60")
                program.assert_running()
                self.assertTrue(has_state(program.frame, pyatspi.STATE_SHOWING))


class EditingTest(ProgramTestCase):
    """What typing, copying and pasting do to the fields."""

    # A long verdict to copy: pH below the norm does not meet it, and shows no box.
    BELOW_THE_NORM = expected.case("pH below the norm")
    VERDICT = BELOW_THE_NORM.verdict

    def setUp(self):
        self.assertEqual(self.BELOW_THE_NORM.boxes, ())
        if self.program.text(PH.result) != self.VERDICT:
            self.assertEqual(self.program.check(PH, self.BELOW_THE_NORM.text), [])
            self.assertEqual(self.program.text(PH.result), self.VERDICT)

    def copy_result(self, row):
        program = self.program
        program.focus(row.result)
        program.act(lambda: program.keys("ctrl+a", "ctrl+c"))

    def test_input_fields_keep_their_character_limit(self):
        program = self.program
        for row, typed, kept in ((OXYGEN, "12345", "1234"), (NITRATES, "12345", "1234"),
                                 (PH, "123", "12")):
            with self.subTest(row=row.input, typed=typed):
                program.focus(row.input)
                program.keys("ctrl+a", "BackSpace")
                program.act(lambda: program.type(typed))
                self.assertEqual(program.text(row.input), kept)

    def test_pasted_text_is_cut_to_the_limit(self):
        program = self.program
        self.copy_result(PH)
        for row in ROWS:
            with self.subTest(row=row.input):
                program.focus(row.input)
                program.act(lambda: program.keys("ctrl+a", "ctrl+v"))
                self.assertEqual(program.text(row.input), self.VERDICT[:row.limit])

    def test_result_fields_cannot_be_edited(self):
        program = self.program
        self.copy_result(PH)
        edits = [("typing", ["End"], "7"), ("pasting", ["ctrl+v"], ""),
                 ("erasing", ["End", "BackSpace", "Home", "Delete"], ""),
                 ("cutting", ["ctrl+a", "ctrl+x"], "")]
        for what, keys, typed in edits:
            with self.subTest(edit=what):
                program.focus(PH.result)

                def edit():
                    program.keys(*keys)
                    if typed:
                        program.type(typed)

                program.act(edit)
                self.assertEqual(program.text(PH.result), self.VERDICT)


class ScreenshotTest(ProgramTestCase):
    """The window with a verdict of each kind, as a picture."""

    def test_screenshot(self):
        program = self.program
        for name in SCREENSHOT_CASES:
            shown = expected.case(name)
            row = expected.row_for(shown, ROWS)
            self.assertEqual(program.check(row, shown.text), error_boxes(*shown.boxes))
            self.assertEqual(program.text(row.result), shown.verdict)
        # The focus on the button pressed last, as a person leaves it; from the field after
        # it, since a click on the button would run its check again.
        program.focus(OXYGEN.result)
        program.keys("shift+Tab")
        wait_for(lambda: program.focused() == PH.button, what="the focus on the pH button")
        # The pointer off the window, so that no button shows it hovering.
        program.xdotool("mousemove", "0", "0")

        path = save_screenshot(program, "window.png")
        assert_looks_like_reference(self, path)


class ContextMenuTest(unittest.TestCase):
    """A field's context menu is Qt's, and speaks the desktop's language; the window's own
    texts stay Russian. The menu is not on the accessibility bus, so its width tells the
    languages apart, and its screenshots show them."""

    def open_menu(self, lang):
        """The names of the window's controls and the geometry of the oxygen field's context
        menu, with the program started under LANG=lang."""
        program = Program(f"{type(self).__name__}-{lang}.log", {"LC_ALL": "", "LANG": lang})
        try:
            program.wait_until_ready()
            names = sorted(program.widgets)

            def menu():
                program.assert_running()
                found = DESKTOP.run(["xdotool", "search", "--onlyvisible", "--pid",
                                     str(program.process.pid)], check=False).stdout.split()
                others = [window for window in found if window != program.window]
                return others[0] if len(others) == 1 else None

            x, y = centre_of(OXYGEN.input)
            program.xdotool("mousemove", "--window", program.window, str(x), str(y),
                            "click", "3")
            geometry = window_geometry(wait_for(menu, what="the context menu"))
            directory = os.path.join(ARGS.output, "screenshots")
            os.makedirs(directory, exist_ok=True)
            DESKTOP.run(["import", "-window", "root", "-crop",
                         "{2}x{3}+{0}+{1}".format(*geometry), "+repage",
                         os.path.join(directory, f"context-menu-{lang.split('.')[0]}.png")])
            program.keys("Escape")
            wait_for(lambda: menu() is None, what="the context menu to close")
            return names, geometry
        finally:
            program.stop()

    def test_menu_in_the_desktop_language(self):
        russian_names, russian_menu = self.open_menu("ru_RU.UTF-8")
        english_names, english_menu = self.open_menu("C")
        self.assertEqual(russian_names, english_names)
        # "Повторить действие" against "Redo", the same shortcuts beside them; with Qt's
        # texts untranslated the two menus would be the same.
        self.assertGreater(russian_menu[2], english_menu[2])
        self.assertEqual(russian_menu[3], english_menu[3])


class DenseScreenTest(unittest.TestCase):
    """At twice the density the window, its controls and the picture scale together."""

    def test_window_at_twice_the_density(self):
        program = Program(f"{type(self).__name__}.log", {"QT_SCALE_FACTOR": "2"})
        try:
            program.wait_until_ready()
            self.assertEqual(window_geometry(program.window)[2:],
                             tuple(2 * length for length in CLIENT_SIZE))
            # By keyboard: the pointer positions of the other tests hold at 1x only.
            within_the_norm = expected.case(SCREENSHOT_CASES[0])
            program.type(within_the_norm.text)
            program.keys("Tab", "Tab", "Tab", "space")
            verdict = within_the_norm.verdict
            wait_for(lambda: program.text(OXYGEN.result) == verdict, what="the oxygen verdict")
            program.xdotool("mousemove", "0", "0")
            assert_looks_like_reference(self, save_screenshot(program, "window-2x.png"))
        finally:
            program.stop()


def save_screenshot(program, name):
    """The window with its frame as a PNG in the output folder; returns the file's path."""
    x, y, width, height = window_geometry(program.window)
    left, right, top, bottom = frame_extents(program.window)
    size = (width + left + right, height + top + bottom)
    directory = os.path.join(ARGS.output, "screenshots")
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, name)
    DESKTOP.run(["import", "-window", "root", "-crop",
                 "{}x{}+{}+{}".format(*size, x - left, y - top), "+repage", path])
    shown = DESKTOP.run(["identify", "-format", "%w %h", path]).stdout.split()
    if tuple(map(int, shown)) != size:
        raise AssertionError(f"the screenshot is {shown}, the framed window {size}")
    return path


def assert_looks_like_reference(test, path):
    """The screenshot equals its reference of the same name pixel for pixel. With
    --update-references it becomes the reference instead."""
    reference = os.path.join(REFERENCE_DIRECTORY, os.path.basename(path))
    if ARGS.update_references:
        os.makedirs(REFERENCE_DIRECTORY, exist_ok=True)
        shutil.copyfile(path, reference)
        print(f"updated {reference}", flush=True)
        return
    test.assertTrue(os.path.isfile(reference),
                    f"no {reference}: take it with ./build.sh screenshots and look at it")
    # compare prints the number of differing pixels; its status is 1 when there are any.
    result = DESKTOP.run(["compare", "-metric", "AE", reference, path, "null:"], check=False)
    test.assertEqual((result.returncode, result.stderr.strip()), (0, "0"),
                     f"{path} differs from {reference}")


class CloseTest(unittest.TestCase):
    """Closing the window through the window manager ends the program at once, cleanly."""

    def test_close(self):
        def close_button(program):
            x, y, width, _ = window_geometry(program.window)
            left, right, top, _ = frame_extents(program.window)
            # The only button on the title bar, at its right end.
            program.xdotool("mousemove", str(x + width + right - top // 2),
                            str(y - top // 2), "click", "1")

        for how, close in (("Alt+F4", lambda program: program.keys("alt+F4")),
                           ("close button", close_button)):
            with self.subTest(how=how):
                program = Program(f"{type(self).__name__}-{how.replace(' ', '-')}.log")
                try:
                    program.wait_until_ready()
                    close(program)
                    code = program.process.wait(timeout=20)
                    self.assertEqual(code, 0)
                finally:
                    program.stop()


def main():
    global ARGS, DESKTOP, pyatspi
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True, help="the installed vorelan executable")
    parser.add_argument("--project-version", required=True,
                        help="the program's version, such as 1.0.0.0")
    parser.add_argument("--output", required=True, help="folder for screenshots and logs")
    parser.add_argument("--update-references", action="store_true",
                        help="take the screenshots as the new references instead of comparing")
    ARGS, rest = parser.parse_known_args()
    ARGS.program = os.path.abspath(ARGS.program)
    ARGS.output = os.path.abspath(ARGS.output)
    os.makedirs(ARGS.output, exist_ok=True)

    # Stopped from outside (a time-out, Ctrl+C): end the desktop's processes all the same.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))

    # A developer machine without them skips; CI must have them.
    needs.require(TOOLS, MODULES)

    with session.Desktop(ARGS.output) as desktop:
        DESKTOP = desktop
        pyatspi, _ = window_driver.connect(desktop, ARGS.project_version)
        tests = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    return 0 if tests.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
