"""What the user must see, as the Python tests read it: the window, its texts and what each
check shows, from the hand-written JSON files beside this module."""

import json
import os
from dataclasses import dataclass, replace

_HERE = os.path.dirname(os.path.abspath(__file__))


def _load(name):
    with open(os.path.join(_HERE, name), encoding="utf-8") as file:
        return json.load(file)


WINDOW = _load("window.json")
TEXTS = _load("texts.json")
CHECKS = _load("checks.json")

WINDOW_NAME = WINDOW["name"]
CLIENT_SIZE = tuple(WINDOW["clientSize"])
CONTROLS = {control["name"]: control for control in WINDOW["controls"]}

VERDICTS = TEXTS["verdicts"]
MESSAGES = TEXTS["messages"]
BOX_TITLE = TEXTS["boxTitle"]


def window_title(project_version):
    """The window's title for the project's version, such as 1.0.0.0."""
    major, minor = project_version.split(".")[:2]
    return WINDOW["title"].format(major=major, minor=minor)


@dataclass(frozen=True)
class Row:
    """One row of the window: where a value is typed, checked and judged, by the controls'
    names, and how many characters its field takes."""
    parameter: str
    input: str
    button: str
    result: str
    limit: int

    def named(self, name_of):
        """The same row with its controls called by name_of(control name)."""
        return replace(self, input=name_of(self.input), button=name_of(self.button),
                       result=name_of(self.result))


ROWS = tuple(Row(row["parameter"], row["input"], row["button"], row["result"],
                 CONTROLS[row["input"]]["limit"]) for row in WINDOW["rows"])


def accessible_name(name):
    """What a screen reader calls the control: its own name, or else its caption."""
    control = CONTROLS[name]
    return control["accessibleName"] if control["accessibleName"] is not None \
        else control["caption"]


def client_rect(name):
    """Where the control stands in the window's client area: x, y, width, height."""
    control = CONTROLS[name]
    x, y, width, height = control["place"]
    if control["container"] != WINDOW_NAME:
        fx, fy, _, _ = client_rect(control["container"])
        x, y = x + fx, y + fy
    return x, y, width, height


def tab_order():
    """The controls that take the focus, in the order Tab visits them."""
    focusable = [c for c in WINDOW["controls"] if c["kind"] in ("button", "field")]
    return [c["name"] for c in sorted(focusable, key=lambda c: c["tabIndex"])]


@dataclass(frozen=True)
class Case:
    """A case of the table of checks: what is typed into a row's field and what a press of the
    row's button then shows."""
    name: str  # what the case is, such as "oxygen within the norm"
    parameter: str
    text: str  # typed into the row's field
    boxes: tuple  # the error boxes' texts, in the order they show
    verdict: str  # None: the result field keeps its text


CASES = tuple(Case(case["name"], case["parameter"], case["input"],
                   tuple(MESSAGES[key] for key in case["boxes"]),
                   VERDICTS[case["verdict"]] if case["verdict"] is not None else None)
              for case in CHECKS["cases"])


def case(name):
    """The case of the table of checks that has this name; a test names only cases it has."""
    for candidate in CASES:
        if candidate.name == name:
            return candidate
    raise KeyError(f"tests/expected/checks.json has no case {name!r}")


def row_for(shown, rows=ROWS):
    """The row of rows (the window's, or a test's own) whose button checks the case."""
    return next(row for row in rows if row.parameter == shown.parameter)
