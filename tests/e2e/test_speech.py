#!/usr/bin/python3
"""End-to-end test of what a screen reader says after each check: the installed program and
Orca on a private X desktop, the program driven from the keyboard, and Orca's speech read
from its debug log.

    /usr/bin/python3 test_speech.py --program PREFIX/bin/vorelan --output DIR
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import time
import unittest
from dataclasses import dataclass

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
import needs  # noqa: E402
import session  # noqa: E402
import window_driver  # noqa: E402
from session import wait_for  # noqa: E402
from window_driver import BOX_TITLE, OXYGEN, ROWS, error_boxes, expected  # noqa: E402

# Set by main(): the parsed command line and the running desktop.
ARGS = None
DESKTOP = None

# The screen reader, its speech server and that server's eSpeak NG voice, besides what every
# test of the window needs.
TOOLS = {**window_driver.TOOLS, "orca": "orca", "speech-dispatcher": "speech-dispatcher"}
FILES = {"/usr/lib/speech-dispatcher-modules/sd_espeak-ng": "speech-dispatcher-espeak-ng"}

# The longest first, so that none is found inside another.
VERDICTS = sorted(expected.VERDICTS.values(), key=len, reverse=True)
# A check says its verdict within this long (the program waits up to half a second for its
# window after a box); nothing said for this long means Orca has said all there was to say.
QUIET = 1.5


def verdicts_in(text):
    """The verdicts an utterance says, whole or as part of it."""
    rest = text.replace(BOX_TITLE, "")  # the boxes' title begins with a verdict
    found = []
    for verdict in VERDICTS:
        if verdict in rest:
            found.append(verdict)
            rest = rest.replace(verdict, "")
    return found


def box_readings(utterances):
    """How many times Orca read an error box out, by its role and title."""
    return sum(u.text.startswith("alert " + BOX_TITLE) for u in utterances)


@dataclass(frozen=True)
class Utterance:
    line: int  # where in Orca's debug log
    text: str


class SpeechLog:
    """What Orca has said so far, read from its debug log as Orca writes it."""

    SPEECH = re.compile(r"SPEECH OUTPUT: '(.*)'\s*(\{.*\})?$")

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.lines = 0
        self.utterances = []

    def read(self):
        """Reads what Orca has written since the last read; returns the number of lines
        read so far, a mark of where the log stands now."""
        try:
            with open(self.path, "rb") as log:
                log.seek(self.offset)
                data = log.read()
        except FileNotFoundError:
            return self.lines
        complete = data[:data.rfind(b"\n") + 1]  # a line still being written waits
        self.offset += len(complete)
        for line in complete.decode("utf-8", errors="replace").split("\n")[:-1]:
            found = self.SPEECH.search(line)
            if found:
                self.utterances.append(Utterance(self.lines, found.group(1)))
            self.lines += 1
        return self.lines

    def said(self, start, end=None):
        """What Orca said between two marks."""
        self.read()
        return [u for u in self.utterances if u.line >= start and (end is None or u.line < end)]

    def wait_until_quiet(self):
        """Waits until Orca has said nothing for QUIET seconds; returns the mark then."""
        count, since = len(self.utterances), time.monotonic()
        deadline = since + 60
        while time.monotonic() - since < QUIET:
            if time.monotonic() > deadline:
                raise TimeoutError("Orca kept talking for a minute")
            time.sleep(0.1)
            self.read()
            if len(self.utterances) != count:
                count, since = len(self.utterances), time.monotonic()
        return self.read()


class ScreenReader:
    """Orca and its speech server in the desktop's session, with a private home of their
    own and a sound card that swallows everything."""

    def __init__(self, desktop, output):
        self.desktop = desktop
        self.output = output
        self.processes = []
        self.logs = []
        self.log = SpeechLog(os.path.join(output, "orca-debug.log"))
        if os.path.exists(self.log.path):
            os.remove(self.log.path)

    def _write(self, path, text):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)

    def _spawn(self, argv, log_name, env):
        log = open(os.path.join(self.output, log_name), "wb")
        self.logs.append(log)
        # A session of its own: Orca asks pgrep for other Orcas of the same session below.
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=log, start_new_session=True,
                                   preexec_fn=session.end_with_parent)
        self.processes.append(process)
        return process

    def start(self):
        env = self.desktop.environment()
        home, runtime = env["HOME"], env["XDG_RUNTIME_DIR"]
        # Speech goes to ALSA's null device; without a sound card that takes it, the speech
        # server blocks and Orca with it.
        self._write(os.path.join(home, ".asoundrc"), "pcm.!default { type null }\n")
        self._write(os.path.join(env["XDG_CONFIG_HOME"], "speech-dispatcher", "speechd.conf"),
                    'AudioOutputMethod "alsa"\n')
        # Orca loads this file from its settings folder as it starts; it writes its debug
        # log in blocks of 8 KiB, and a log read while Orca runs must be whole up to its
        # last line.
        self._write(os.path.join(env["XDG_DATA_HOME"], "orca", "orca-customizations.py"),
                    "from orca import debug\n"
                    "if debug.debugFile:\n"
                    "    debug.debugFile.reconfigure(line_buffering=True)\n")
        # Orca refuses to start while any Orca of the same user runs anywhere on the
        # machine (it asks pgrep); here the question is about this session only.
        shims = os.path.join(home, "bin")
        self._write(os.path.join(shims, "pgrep"), '#!/bin/sh\nexec /usr/bin/pgrep -s 0 "$@"\n')
        os.chmod(os.path.join(shims, "pgrep"), 0o755)
        env["PATH"] = shims + os.pathsep + env.get("PATH", os.defpath)

        server_logs = os.path.join(self.output, "speech-dispatcher")
        os.makedirs(server_logs, exist_ok=True)
        server = self._spawn(["speech-dispatcher", "--run-single", "--timeout", "0",
                              "--log-dir", server_logs], "speech-dispatcher.log", env)
        socket = os.path.join(runtime, "speech-dispatcher", "speechd.sock")

        def listening():
            if server.poll() is not None:
                raise RuntimeError(f"speech-dispatcher ended with {server.returncode}")
            return os.path.exists(socket)

        wait_for(listening, what="the speech server")
        # Never with --replace, which ends every Orca of the user on the machine. Braille
        # would reach the machine's braille server, outside this session.
        self.orca = self._spawn(["orca", "--disable=braille", "--debug-file=" + self.log.path],
                                "orca-output.log", env)

    def assert_running(self):
        for process in self.processes:
            if process.poll() is not None:
                raise AssertionError(f"{process.args[0]} ended with {process.returncode}")

    def stop(self):
        # Orca first, so that it does not go on speaking of what ends after it.
        while self.processes:
            session.end_process(self.processes.pop())
        while self.logs:
            self.logs.pop().close()


@dataclass(frozen=True)
class Case:
    name: str  # the case of the table of checks
    closing_keys: tuple  # the key that closes each of its error boxes, in order
    again: bool = False  # the button pressed again, nothing typed

    @property
    def checked(self):
        return expected.case(self.name)

    @property
    def row(self):
        return expected.row_for(self.checked, ROWS)

    @property
    def value(self):
        """Typed into the row's input field."""
        return self.checked.text

    @property
    def boxes(self):
        """Each error box's text and the key that closes it, in order."""
        texts = self.checked.boxes
        if len(texts) != len(self.closing_keys):
            raise AssertionError(f"{self.name!r} shows {len(texts)} boxes")
        return tuple(zip(texts, self.closing_keys))

    @property
    def verdict(self):
        """The verdict said, None if the check writes none."""
        return self.checked.verdict


CASES = [
    Case("oxygen within the norm", ()),
    Case("oxygen within the norm after two zeros: rules 2 and 3, then meets",
         ("Return", "space")),
    Case("nitrates at the norm's highest end", ()),
    Case("pH above the norm", ()),
    Case("oxygen empty: missing, then error", ("Return",)),
    Case("oxygen above the bound", ("space",)),
    Case("pH above the norm", ()),
    Case("pH above the norm", (), again=True),  # the same verdict again
]


class SpeechTest(unittest.TestCase):
    """Orca says each verdict once, after the check's last box, and the focus stays on the
    button pressed."""

    def setUp(self):
        self.program = window_driver.Program(DESKTOP, ARGS.program,
                                             os.path.join(ARGS.output, "speech-program.log"))
        self.addCleanup(self.program.stop)
        self.program.wait_until_ready()
        self.reader = ScreenReader(DESKTOP, ARGS.output)
        self.addCleanup(self.reader.stop)  # before the program: cleanups run last first
        self.reader.start()
        log = self.reader.log

        def read_the_window():
            self.reader.assert_running()
            return any(OXYGEN.input in u.text for u in log.said(0))

        # Orca reads the active window as it starts, down to the field with the focus.
        wait_for(read_the_window, timeout=60, what="Orca to read the window")
        log.wait_until_quiet()

    def press(self, case):
        """Presses the case's button from the keyboard and closes its boxes; returns the
        marks in Orca's log: at the press, before each closing key, once Orca is quiet."""
        program, log = self.program, self.reader.log
        if case.again:
            self.assertEqual(program.focused(), case.row.button)
        else:
            program.enter_value(case.row, case.value)
            program.tab_to_button(case.row)
        log.wait_until_quiet()
        pressed = log.read()
        program.keys("space")
        seen, closing, boxes = set(), [], []
        for number, (_, key) in enumerate(case.boxes, 1):
            alert = program.next_box(seen)
            boxes.append(program.read_box(alert))
            # Closed as a person closes it: once Orca has read it out.
            wait_for(lambda: self.reader.assert_running() or
                     box_readings(log.said(pressed)) == number, what=f"Orca to read box {number}")
            closing.append(log.wait_until_quiet())
            program.close_box(alert, key)
        self.assertEqual(boxes, error_boxes(*(text for text, _ in case.boxes)))
        if case.verdict:
            wait_for(lambda: self.reader.assert_running() or
                     any(verdicts_in(u.text) for u in log.said(pressed)), timeout=20,
                     what=f"Orca to say {case.verdict!r}")
        quiet = log.wait_until_quiet()
        self.assertEqual(program.alerts(), [])
        # Read through AT-SPI: the announcement took no focus.
        self.assertEqual(program.focused(), case.row.button)
        return pressed, closing, quiet

    def test_each_verdict_said_once_after_its_boxes(self):
        log = self.reader.log
        marks = [self.press(case) for case in CASES]
        # Anything of a verdict said late would fall after the next press.
        end = log.wait_until_quiet()
        starts = [pressed for pressed, _, _ in marks] + [end]
        for index, (case, (pressed, closing, quiet)) in enumerate(zip(CASES, marks)):
            with self.subTest(row=case.row.input, value=case.value, verdict=case.verdict):
                until_next = log.said(pressed, starts[index + 1])
                verdicts = [u for u in until_next if verdicts_in(u.text)]
                # Said once, by itself: no role, nothing around it, Orca's pause after it.
                self.assertEqual([u.text.strip().rstrip(".") for u in verdicts],
                                 [case.verdict] if case.verdict else [],
                                 [u.text for u in until_next])
                said = log.said(pressed, quiet)
                self.assertEqual(box_readings(said), len(case.boxes))
                if not case.verdict:
                    continue
                verdict = verdicts[0]
                # After the last box has closed and Orca has read the window coming back,
                # and nothing said after it to cut it short.
                if closing:
                    self.assertGreater(verdict.line, closing[-1])
                    came_back = [u.line for u in said
                                 if u.text.startswith(window_driver.WINDOW_TITLE)
                                 and u.line > closing[-1]]
                    self.assertTrue(came_back and came_back[-1] < verdict.line,
                                    [u.text for u in said])
                self.assertEqual(said[-1], verdict, [u.text for u in said])


def main():
    global ARGS, DESKTOP
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True, help="the installed vorelan executable")
    parser.add_argument("--project-version", required=True,
                        help="the program's version, such as 1.0.0.0")
    parser.add_argument("--output", required=True, help="folder for the logs")
    ARGS, rest = parser.parse_known_args()
    ARGS.program = os.path.abspath(ARGS.program)
    ARGS.output = os.path.abspath(ARGS.output)
    os.makedirs(ARGS.output, exist_ok=True)

    # Stopped from outside (a time-out, Ctrl+C): end the desktop's processes all the same.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))

    # A developer machine without them skips; CI must have them.
    needs.require(TOOLS, window_driver.MODULES, FILES)

    with session.Desktop(ARGS.output) as desktop:
        DESKTOP = desktop
        window_driver.connect(desktop, ARGS.project_version)
        tests = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    return 0 if tests.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
