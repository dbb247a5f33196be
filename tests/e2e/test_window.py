#!/usr/bin/python3
"""End-to-end tests of the installed program on a private X desktop.

The window is driven the way a person drives it, with real key presses and mouse clicks
(xdotool), and read back the way a screen reader reads it (AT-SPI), plus the X
properties the window manager works from.

    /usr/bin/python3 test_window.py --program PREFIX/bin/vorelan --output DIR
                                    [--docs-screenshot PATH] [--update-references]
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import unittest
from dataclasses import dataclass

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
import needs  # noqa: E402
import session  # noqa: E402
from session import wait_for  # noqa: E402

# Set by main(): the parsed command line, the running desktop and the accessibility
# bindings, which can only be imported once the desktop's buses are up.
ARGS = None
DESKTOP = None
pyatspi = None
Atspi = None

# The programs the desktop and the test run, and their Debian packages.
TOOLS = {"Xvfb": "xvfb", "metacity": "metacity", "dbus-daemon": "dbus", "dbus-send": "dbus",
         "xdotool": "xdotool", "xprop": "x11-utils", "xwininfo": "x11-utils",
         "xdpyinfo": "x11-utils", "import": "imagemagick", "convert": "imagemagick",
         "identify": "imagemagick", "compare": "imagemagick",
         "/usr/libexec/at-spi-bus-launcher": "at-spi2-core"}
# Looked up, not imported: importing pyatspi connects to the accessibility bus.
MODULES = {"gi": "python3-gi", "pyatspi": "python3-pyatspi"}

# Screenshots of the window as it is meant to look, frame included, at 1x and 2x.
REFERENCE_DIRECTORY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference")

WINDOW_TITLE = "Ворелан 1.0"
CLIENT_SIZE = (467, 276)
TITLE_TEXT = "Ворелан качества воды"

MEETS = "Соответствует норме"
NITRATES_MEETS = "Соответсвует норме"
FAILS = "Не соответствует норме"
EMPTY = "Ошибка"
BOX_TITLE = "Ошибка!"
INVALID = "Неверное значение"
MISSING = "Нет значения"


@dataclass(frozen=True)
class Row:
    """One row of the window: where a value is typed, checked and judged."""
    input: str
    button: str
    result: str
    max_length: int


OXYGEN = Row("Введите содержание кислорода (%)", "Соответствие: проверить кислород (%)",
             "Соответствие: кислород (%)", 4)
NITRATES = Row("Введите содержание нитратов (ppm)", "Соответствие: проверить нитраты (ppm)",
               "Соответствие: нитраты (ppm)", 4)
PH = Row("Введите значение pH", "Соответствие: проверить pH", "Соответствие: pH", 2)
ROWS = (OXYGEN, NITRATES, PH)
RESULTS = tuple(row.result for row in ROWS)

# Where each control sits, in client pixels: the group frame that holds it and its own
# rectangle inside that frame, each as (x, y, width, height). The title sits on the window.
OXYGEN_FRAME, NITRATES_FRAME, PH_FRAME = ((16, y, 257, 57) for y in (56, 128, 200))
RESULT_FRAMES = [(288, y, 169, 57) for y in (56, 128, 200)]
LAYOUT = {
    TITLE_TEXT: (None, (104, 16, 273, 25)),
    OXYGEN.button: (OXYGEN_FRAME, (24, 24, 137, 25)),
    OXYGEN.input: (OXYGEN_FRAME, (168, 24, 73, 25)),
    NITRATES.button: (NITRATES_FRAME, (16, 24, 137, 25)),
    NITRATES.input: (NITRATES_FRAME, (168, 24, 73, 25)),
    PH.button: (PH_FRAME, (16, 24, 137, 25)),
    PH.input: (PH_FRAME, (168, 24, 73, 25)),
    **{row.result: (frame, (8, 24, 153, 25)) for row, frame in zip(ROWS, RESULT_FRAMES)},
}

TAB_ORDER = [OXYGEN.input, NITRATES.input, PH.input, OXYGEN.button, NITRATES.button,
             PH.button, OXYGEN.result, NITRATES.result, PH.result]

UNCHANGED = object()  # a check that leaves its result field as it was


def client_rect(name):
    frame, (x, y, width, height) = LAYOUT[name]
    fx, fy = frame[:2] if frame else (0, 0)
    return fx + x, fy + y, width, height


def centre_of(name):
    x, y, width, height = client_rect(name)
    return x + width // 2, y + height // 2


@dataclass(frozen=True)
class Box:
    """What a message box showed: its title, its text, its buttons."""
    role: str
    title: str
    text: str
    buttons: tuple


def text_of(accessible):
    return Atspi.Text.get_text(accessible, 0, -1)


def extents_of(accessible):
    """x, y, width and height of a control on the screen."""
    box = Atspi.Component.get_extents(accessible, Atspi.CoordType.SCREEN)
    return box.x, box.y, box.width, box.height


def has_state(accessible, state):
    return accessible.getState().contains(state)


def descendants_of(accessible):
    for child in accessible:
        if child is None:
            continue
        yield child
        yield from descendants_of(child)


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


class Program:
    """The program running on the desktop, and the person in front of it."""

    def __init__(self, log_name, extra_environment=None):
        self.log = open(os.path.join(ARGS.output, log_name), "wb")
        self.process = DESKTOP.start_program(ARGS.program, self.log, extra_environment)
        self.window = None  # the X id of the window, as xdotool spells it
        self.app = None
        self.frame = None
        self.widgets = {}
        self.initial_focus = None

    def wait_until_ready(self):
        def window():
            self.assert_running()
            found = DESKTOP.run(["xdotool", "search", "--onlyvisible", "--pid",
                                 str(self.process.pid)], check=False).stdout.split()
            return found[0] if len(found) == 1 else None

        self.window = wait_for(window, what="the program's window")
        self.app = wait_for(self._application, what="the program on the accessibility bus")
        # Every read goes to the program itself, so that nothing read is out of date.
        self.app.set_cache_mask(Atspi.Cache.NONE)
        self.frame = wait_for(self._main_frame, what="the window on the accessibility bus")
        # The controls by name; a group frame may carry its field's name as its caption.
        controls = (pyatspi.ROLE_TEXT, pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_LABEL)
        for accessible in descendants_of(self.frame):
            if accessible.getRole() in controls:
                self.widgets.setdefault(accessible.name, []).append(accessible)
        self.initial_focus = wait_for(self.focused, what="a control with the focus")

    def _application(self):
        self.assert_running()
        desktop = pyatspi.Registry.getDesktop(0)
        desktop.set_cache_mask(Atspi.Cache.NONE)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == self.process.pid:
                    return app
            except Exception:
                continue  # an application that went away while it was listed
        return None

    def _main_frame(self):
        for top in self.app:
            if top is not None and top.name == WINDOW_TITLE and has_state(
                    top, pyatspi.STATE_SHOWING):
                return top
        return None

    def assert_running(self):
        if self.process.poll() is not None:
            raise AssertionError(f"the program ended with exit code {self.process.returncode}")

    def stop(self):
        session.end_process(self.process)
        self.log.close()

    # Reading the window

    def widget(self, name):
        found = self.widgets.get(name, [])
        if len(found) != 1:
            raise AssertionError(f"{len(found)} controls are called {name!r}")
        return found[0]

    def text(self, name):
        return text_of(self.widget(name))

    def texts(self, names):
        return {name: self.text(name) for name in names}

    def focused(self):
        """Accessible name of the control with the keyboard focus in the window, if any."""
        for name in TAB_ORDER:
            if has_state(self.widget(name), pyatspi.STATE_FOCUSED):
                return name
        return None

    def alerts(self):
        # The main window is a dialog as well; every other one showing is a box.
        return [top for top in self.app if top is not None and top.name != WINDOW_TITLE
                and top.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG)
                and has_state(top, pyatspi.STATE_SHOWING)]

    # Using the window

    def xdotool(self, *argv):
        try:
            DESKTOP.run(["xdotool", *argv])
        except subprocess.CalledProcessError:
            self.assert_running()  # the likelier reason: no window left to send to
            raise

    def click_at(self, x, y):
        self.xdotool("mousemove", "--window", self.window, str(x), str(y), "click", "1")

    def click(self, name):
        self.click_at(*centre_of(name))

    def keys(self, *keys):
        self.xdotool("key", "--delay", "20", *keys)

    def type(self, text):
        self.xdotool("type", "--delay", "20", text)

    def focus(self, name):
        """Clicks into a field and waits until it has the focus."""
        self.click(name)
        wait_for(lambda: self.focused() == name, what=f"the focus in {name!r}")

    def enter_value(self, row, value):
        """Replaces the text of the row's input field by what a person types."""
        self.focus(row.input)
        self.keys("ctrl+a", "BackSpace")
        if value:
            self.type(value)
        expected = value[:row.max_length]
        wait_for(lambda: self.text(row.input) == expected,
                 what=f"{expected!r} in {row.input!r}")

    def act(self, action, on_box=None):
        """Does what action() does to the window and returns the message boxes that
        followed it, one after another, each closed with Return on its OK button.

        When a box is up the window refuses every click, so a click into a result field
        after the action is what tells the two apart: either a new box shows, or the field
        takes the focus, and then everything the action set off is done.
        """
        left_open = [alert.name for alert in self.alerts()]
        if left_open:
            raise AssertionError(f"a message box is still up from before: {left_open}")
        seen = set()
        focused = self.focused()
        sentinel = next(name for name in reversed(RESULTS) if name != focused)
        x, y, width, height = client_rect(sentinel)
        # The far end of the field, well away from a box centred on the window.
        sentinel_point = (x + width - 12, y + height // 2)

        action()
        boxes = []
        while True:
            self.click_at(*sentinel_point)

            def outcome():
                self.assert_running()
                for alert in self.alerts():
                    if alert.path not in seen:
                        return alert
                return has_state(self.widget(sentinel), pyatspi.STATE_FOCUSED) and "done"

            alert = wait_for(outcome, what="a message box or the end of the check")
            if alert == "done":
                break
            seen.add(alert.path)
            boxes.append(self.read_box(alert))
            wait_for(lambda: has_state(alert, pyatspi.STATE_ACTIVE),
                     what="the message box to take the keyboard")
            try:
                if on_box:
                    on_box(alert)
            finally:
                self.keys("Return")
                wait_for(lambda: alert.path not in {a.path for a in self.alerts()},
                         what="the message box to close")
        left_open = [alert.name for alert in self.alerts()]
        if left_open:
            raise AssertionError(f"the window took a click while a box was up: {left_open}")
        return boxes

    def read_box(self, alert):
        inside = list(descendants_of(alert))
        return Box(
            role=alert.getRoleName(),
            title=alert.name,
            text="\n".join(a.name for a in inside
                           if a.getRole() == pyatspi.ROLE_LABEL and a.name),
            buttons=tuple(a.name for a in inside if a.getRole() == pyatspi.ROLE_PUSH_BUTTON))

    def check(self, row, value, via="mouse", on_box=None):
        """Types a value into the row and presses its button, with the mouse or, from the
        keyboard, by tabbing to the button and pressing Space. Returns the boxes shown."""
        self.enter_value(row, value)
        if via == "mouse":
            return self.act(lambda: self.click(row.button), on_box)

        def from_keyboard():
            # The three input fields come first in the tab order, then the three buttons:
            # a row's button is three steps on from its field.
            for _ in range(3):
                self.keys("Tab")
            wait_for(lambda: self.focused() == row.button, what=f"the focus on {row.button!r}")
            self.keys("space")

        return self.act(from_keyboard, on_box)


def error_boxes(*texts):
    return [Box("alert", BOX_TITLE, text, ("OK",)) for text in texts]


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
        self.assertIn(f'_NET_WM_NAME(UTF8_STRING) = "{WINDOW_TITLE}"',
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

    # Row, typed value, how the button is pressed, the boxes in the order they show, and
    # what the row's result field then holds. In this order, each case after the last.
    CASES = [
        (OXYGEN, "60", "mouse", [], MEETS),
        (OXYGEN, "150", "mouse", [INVALID], UNCHANGED),
        (OXYGEN, "", "mouse", [MISSING], EMPTY),
        (OXYGEN, "0500", "mouse", [INVALID, INVALID], UNCHANGED),
        (OXYGEN, "0050", "mouse", [INVALID, INVALID], MEETS),
        (OXYGEN, "abc", "mouse", [INVALID, INVALID], UNCHANGED),
        (OXYGEN, "a", "mouse", [], UNCHANGED),
        (NITRATES, "3", "keyboard", [], NITRATES_MEETS),
        (NITRATES, "5,5", "mouse", [INVALID, INVALID], FAILS),
        (NITRATES, "41", "mouse", [INVALID], UNCHANGED),
        (PH, "07", "keyboard", [INVALID], MEETS),
        (PH, "13", "mouse", [INVALID], UNCHANGED),
        (PH, "", "keyboard", [MISSING], EMPTY),
        (PH, "5", "mouse", [], FAILS),
    ]

    def test_checks_in_turn(self):
        program = self.program
        results = program.texts(RESULTS)
        for row, value, via, messages, verdict in self.CASES:
            passed = False
            with self.subTest(row=row.input, value=value, via=via):
                before = results[row.result]

                def no_verdict_yet(alert):
                    # The verdict comes after the last box, never while one is up.
                    self.assertEqual(program.text(row.result), before)

                boxes = program.check(row, value, via, on_box=no_verdict_yet)
                self.assertEqual(boxes, error_boxes(*messages))
                if verdict is not UNCHANGED:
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

        boxes = program.check(NITRATES, "41", on_box=look_at)
        self.assertEqual(boxes, error_boxes(INVALID))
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

    def setUp(self):
        # A long verdict to copy: pH 5 fails the norm without a box.
        if self.program.text(PH.result) != FAILS:
            self.assertEqual(self.program.check(PH, "5"), [])
            self.assertEqual(self.program.text(PH.result), FAILS)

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
                self.assertEqual(program.text(row.input), FAILS[:row.max_length])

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
                self.assertEqual(program.text(PH.result), FAILS)


class ScreenshotTest(ProgramTestCase):
    """The window with a verdict of each kind, as a picture."""

    def test_screenshot(self):
        program = self.program
        for row, value, messages, verdict in ((OXYGEN, "60", [], MEETS),
                                              (NITRATES, "6", [], FAILS),
                                              (PH, "", [MISSING], EMPTY)):
            self.assertEqual(program.check(row, value), error_boxes(*messages))
            self.assertEqual(program.text(row.result), verdict)
        # The focus on the button pressed last, as a person leaves it; from the field after
        # it, since a click on the button would run its check again.
        program.focus(OXYGEN.result)
        program.keys("shift+Tab")
        wait_for(lambda: program.focused() == PH.button, what="the focus on the pH button")
        # The pointer off the window, so that no button shows it hovering.
        program.xdotool("mousemove", "0", "0")

        path = save_screenshot(program, "window.png")
        assert_looks_like_reference(self, path)
        if ARGS.docs_screenshot:
            os.makedirs(os.path.dirname(ARGS.docs_screenshot), exist_ok=True)
            shutil.copyfile(path, ARGS.docs_screenshot)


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
            program.type("60")
            program.keys("Tab", "Tab", "Tab", "space")
            wait_for(lambda: program.text(OXYGEN.result) == MEETS, what="the oxygen verdict")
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
        shutil.copyfile(path, reference)
        print(f"updated {reference}", flush=True)
        return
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
    global ARGS, DESKTOP, pyatspi, Atspi
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True, help="the installed vorelan executable")
    parser.add_argument("--output", required=True, help="folder for screenshots and logs")
    parser.add_argument("--docs-screenshot", metavar="PATH",
                        help="also save the window's screenshot here")
    parser.add_argument("--update-references", action="store_true",
                        help="take the screenshots as the new references instead of comparing")
    ARGS, rest = parser.parse_known_args()
    ARGS.program = os.path.abspath(ARGS.program)
    ARGS.output = os.path.abspath(ARGS.output)
    if ARGS.docs_screenshot:
        ARGS.docs_screenshot = os.path.abspath(ARGS.docs_screenshot)
    os.makedirs(ARGS.output, exist_ok=True)

    # Stopped from outside (a time-out, Ctrl+C): end the desktop's processes all the same.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))

    # A developer machine without them skips; CI must have them.
    needs.require(TOOLS, MODULES)

    with session.Desktop(ARGS.output) as desktop:
        DESKTOP = desktop
        # The accessibility bindings reach the bus of the desktop they were imported in.
        os.environ.clear()
        os.environ.update(desktop.environment())
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi as atspi_module
        import pyatspi as pyatspi_module
        pyatspi, Atspi = pyatspi_module, atspi_module
        tests = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    return 0 if tests.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
