"""The program's window on a private desktop, as the end-to-end tests meet it: its texts and
controls, and the program driven the way a person drives it, with real key presses and mouse
clicks (xdotool), and read back the way a screen reader reads it (AT-SPI).
"""

import os
import subprocess
import sys
from dataclasses import dataclass

import session
from session import wait_for

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "expected"))
import expected  # noqa: E402

# The programs and modules every test of the window needs, with their Debian packages:
# those of the desktop (session.Desktop), xdotool and the accessibility bindings. The
# modules are looked up, not imported: importing pyatspi connects to the accessibility bus.
TOOLS = {"Xvfb": "xvfb", "metacity": "metacity", "dbus-daemon": "dbus", "dbus-send": "dbus",
         "xdotool": "xdotool", "xprop": "x11-utils", "xwininfo": "x11-utils",
         "xdpyinfo": "x11-utils", "/usr/libexec/at-spi-bus-launcher": "at-spi2-core"}
MODULES = {"gi": "python3-gi", "pyatspi": "python3-pyatspi"}

# Set by connect(): the accessibility bindings, which reach the bus of the desktop they were
# first imported in, and the window's title for the program's version.
pyatspi = None
Atspi = None
WINDOW_TITLE = None


def connect(desktop, project_version):
    """Takes the desktop's environment over for this process and imports the accessibility
    bindings into it; project_version (such as 1.0.0.0) is the program's. Returns the modules
    pyatspi and Atspi."""
    global pyatspi, Atspi, WINDOW_TITLE
    WINDOW_TITLE = expected.window_title(project_version)
    os.environ.clear()
    os.environ.update(desktop.environment())
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi as atspi_module
    import pyatspi as pyatspi_module
    pyatspi, Atspi = pyatspi_module, atspi_module
    return pyatspi, Atspi


# The texts and the window as the user must see them (tests/expected); the controls by the
# names a screen reader gives them.
TITLE_TEXT = expected.accessible_name(expected.WINDOW["titleLabel"]["name"])

MEETS = expected.VERDICTS["meets"]
NITRATES_MEETS = expected.VERDICTS["nitratesMeets"]
FAILS = expected.VERDICTS["fails"]
EMPTY = expected.VERDICTS["emptyField"]
BOX_TITLE = expected.BOX_TITLE
INVALID = expected.MESSAGES["invalid"]
MISSING = expected.MESSAGES["missing"]


# The rows, each control called by its accessible name.
Row = expected.Row
ROWS = tuple(row.named(expected.accessible_name) for row in expected.ROWS)
OXYGEN, NITRATES, PH = ROWS
RESULTS = tuple(row.result for row in ROWS)

# Where each control a screen reader names sits, in client pixels: the rectangle of the group
# frame that holds it (None: the window) and its own, each as (x, y, width, height).
LAYOUT = {
    expected.accessible_name(name): (
        expected.client_rect(control["container"])
        if control["container"] != expected.WINDOW_NAME else None,
        expected.client_rect(name))
    for name, control in expected.CONTROLS.items()
    if control["kind"] in ("label", "button", "field")}

TAB_ORDER = [expected.accessible_name(name) for name in expected.tab_order()]


def client_rect(name):
    """Where the control a screen reader calls name stands in the client area."""
    return LAYOUT[name][1]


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


class Program:
    """The program running on the desktop, and the person in front of it."""

    def __init__(self, desktop, executable, log_path, extra_environment=None):
        self.desktop = desktop
        self.log = open(log_path, "wb")
        self.process = desktop.start_program(executable, self.log, extra_environment)
        self.window = None  # the X id of the window, as xdotool spells it
        self.app = None
        self.frame = None
        self.widgets = {}
        self.initial_focus = None

    def wait_until_ready(self):
        def window():
            self.assert_running()
            found = self.desktop.run(["xdotool", "search", "--onlyvisible", "--pid",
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
            self.desktop.run(["xdotool", *argv])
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
        expected = value[:row.limit]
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
                self.close_box(alert)
        left_open = [alert.name for alert in self.alerts()]
        if left_open:
            raise AssertionError(f"the window took a click while a box was up: {left_open}")
        return boxes

    def next_box(self, seen):
        """Waits for a message box other than those in seen, until it has the keyboard;
        returns it and adds it to seen."""
        def new_box():
            self.assert_running()
            return next((alert for alert in self.alerts() if alert.path not in seen), None)

        alert = wait_for(new_box, what="a message box")
        seen.add(alert.path)
        wait_for(lambda: has_state(alert, pyatspi.STATE_ACTIVE),
                 what="the message box to take the keyboard")
        return alert

    def close_box(self, alert, key="Return"):
        """Closes a message box from the keyboard, on its OK button, and waits until it
        has gone."""
        self.keys(key)
        wait_for(lambda: alert.path not in {a.path for a in self.alerts()},
                 what="the message box to close")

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
            self.tab_to_button(row)
            self.keys("space")

        return self.act(from_keyboard, on_box)

    def tab_to_button(self, row):
        """From the row's input field to its button with the Tab key."""
        # The three input fields come first in the tab order, then the three buttons: a
        # row's button is three steps on from its field.
        for _ in range(3):
            self.keys("Tab")
        wait_for(lambda: self.focused() == row.button, what=f"the focus on {row.button!r}")


def error_boxes(*texts):
    return [Box("alert", BOX_TITLE, text, ("OK",)) for text in texts]
