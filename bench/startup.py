#!/usr/bin/python3
"""Start-up benchmark: the window's first complete frame and memory against the floor of any
window that shows text, on Linux and under Wine, and its memory over 1 000 checks.

Linux: the installed program, a Qt dialog with one line of text (the text floor) and the
toolkit's bare dialog run in turn on a private Xvfb at 96 dpi without a window manager, twice:
on a desktop-like session (a session bus and the accessibility bus running, as a desktop
starts them) and with no session bus at all (Qt then starts dbus-launch as it would).
Windows: vorelan.exe, a Win32 window with one static text in the message font and the same
manifest (the text floor) and that window with the program's 16 controls instead (the controls
floor: what Win32, here Wine, makes those controls cost) run in turn under Wine, in one prefix
with a persistent wineserver, on Xvfb.

Each start is watched from outside by first_paint, an X client that puts a Damage object on
every new top-level window before it is mapped (Wine's windows are X windows too): the time
counted runs from just before the program is started to the last damage before 150 ms of
quiet, the end of the first complete frame as the X server sees it. The memory is the
program's peak resident set (VmHWM; under Wine the Windows program's process) just before the
observer ends it. Beside them goes the processor time each start used (means: the kernel counts
it in clock ticks): the program's own until then, and the X server's and wineserver's over the
start, which is work done for the program that its own figure leaves out. Last, each
platform's program is driven through xdotool: 60 typed into the oxygen field, 200 checks
(Соответствие), then 1 000 more, with its resident set (VmRSS) read after the 200 and after
the 1 000.

    bench/startup.py --observer build-bench/bench/first_paint \\
        --window PREFIX/bin/vorelan --text-floor build-bench/bench/text_floor \\
        --bare build-bench/bench/bare_dialog --windows-program build-windows/vorelan.exe \\
        --windows-floor build-bench/bench/win32/text_floor_win32.exe \\
        --windows-controls-floor build-bench/bench/win32/controls_floor_win32.exe

Figures only: the goals are printed beside them, and nothing fails on them.
"""

import argparse
import ctypes
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

# The tests' private X server at 96 dpi, their way of ending what a run started, and their
# private Wine prefix.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "win32"))
import session  # noqa: E402
import wine  # noqa: E402

# Each comparison's goals: the window may take at most this many times the time of the floor
# named, and this many MiB more peak resident memory than the text floor.
LINUX_GOALS = {True: ("text floor", 1.10, 2.0),  # with a session bus
               False: ("text floor", 1.15, 2.0)}  # and with none
# Under Wine the system's 16 controls alone cost more than the program does with them; the
# program's own time is what it takes beyond the controls floor.
WINDOWS_GOALS = ("controls floor", 1.10, 2.0)
MAPPED_TOO_EARLY = 3  # first_paint's status when a window escaped its Damage object
ATTEMPTS = 5
TITLE = "Ворелан 1.0"
# Where the checks are driven, in the client area at 96 dpi (app/form1_description.h): the
# centres of the oxygen field Text1 and of its button Command1, both in the frame fr1.
OXYGEN_FIELD = (16 + 168 + 73 // 2, 56 + 24 + 25 // 2)
OXYGEN_BUTTON = (16 + 24 + 137 // 2, 56 + 24 + 25 // 2)
CLIENT_SIZE = (467, 276)
PR_SET_CHILD_SUBREAPER = 36


def stop(process):
    session.end_process(process)


def end_adopted():
    """Ends what this process adopted as subreaper (the bus daemons that the accessibility
    bus launcher and dbus-launch leave behind), each by its id, and collects it."""
    for pid in reversed(session.descendants(os.getpid())):
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            continue
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        try:
            if os.waitpid(-1, os.WNOHANG) == (0, 0):
                if not session.descendants(os.getpid()):
                    return
                time.sleep(0.05)
        except ChildProcessError:
            return
    for pid in session.descendants(os.getpid()):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class LinuxSession:
    """A private Xvfb, with a session bus and the accessibility bus (desktop=True) or with no
    session bus at all. env is what its programs run in."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.processes = []
        self.scratch = tempfile.mkdtemp(prefix="vorelan-bench-")
        runtime = os.path.join(self.scratch, "runtime")
        home = os.path.join(self.scratch, "home")
        os.mkdir(runtime, 0o700)
        os.mkdir(home, 0o700)
        self.env = session.clean_environment()
        self.env.update(HOME=home, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb",
                        GSETTINGS_BACKEND="memory")

    def __enter__(self):
        server, self.env["DISPLAY"] = session.start_xvfb(
            "1280x1024x24", stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, preexec_fn=session.end_with_parent)
        self.processes.append(server)
        if self.desktop:
            self._start_buses()
        return self

    def _start_buses(self):
        bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
             "--address=unix:path=" + os.path.join(self.env["XDG_RUNTIME_DIR"], "bus")],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            env=self.env, text=True, preexec_fn=session.end_with_parent)
        self.processes.append(bus)
        address = bus.stdout.readline().strip()
        if not address:
            sys.exit("dbus-daemon did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.processes.append(subprocess.Popen(
            ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=self.env, preexec_fn=session.end_with_parent))

        def launched():
            reply = subprocess.run(
                ["dbus-send", "--session", "--print-reply=literal",
                 "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
                env=self.env, capture_output=True, text=True, timeout=30)
            return reply.returncode == 0 and reply.stdout.split() == ["boolean", "true"]

        session.wait_for(launched, what="the accessibility bus")

    def __exit__(self, *exc):
        while self.processes:
            stop(self.processes.pop())
        end_adopted()
        shutil.rmtree(self.scratch, ignore_errors=True)


def run_once(observer, command, environment, memory_of=None):
    """Starts the command once under the observer; returns seconds to its first complete
    frame, its peak RSS in MiB and the processor time it had used by then in ms. The
    program's output goes to a file, not a pipe that Wine's servers would inherit and hold
    open."""
    options = ["--memory-of", memory_of] if memory_of else []
    for _ in range(ATTEMPTS):
        with tempfile.TemporaryFile("w+") as output, tempfile.TemporaryFile("w+") as errors:
            status = subprocess.run([observer, *options, "--", *command], env=environment,
                                    stdin=subprocess.DEVNULL, stdout=output, stderr=errors,
                                    timeout=120).returncode
            output.seek(0)
            errors.seek(0)
            printed, complaint = output.read(), errors.read().strip()
        if status == MAPPED_TOO_EARLY:
            continue
        if status != 0:
            sys.exit(f"{command[-1]}: {complaint or f'status {status}'}")
        values = dict(line.split() for line in printed.splitlines() if line.count(" ") == 1)
        return (float(values["first-paint"]), int(values["peak-rss"]) / 1024.0,
                float(values["cpu-ms"]))
    sys.exit(f"{command[-1]}: its window was mapped before the observer saw it, "
             f"{ATTEMPTS} times")


def processor_ms(pid):
    """User and system time of process pid so far, in ms."""
    return cpu_ticks(pid) * 1000.0 / os.sysconf("SC_CLK_TCK")


def measure(observer, programs, environment, runs, warm_up, servers, memory_of=None):
    """Starts each program runs + warm_up times, in turn; returns their times, memory and
    processor time after the warm-up starts, by name. programs maps a name to a command;
    servers the name of each server that works for the programs (the X server, Wine's) to
    its process id: the processor time a server used over each start (the program's ending
    included) goes beside the program's own."""
    times = {name: [] for name in programs}
    memory = {name: [] for name in programs}
    processor = {name: [] for name in programs}
    for run in range(warm_up + runs):
        # In turn, so that a slow spell of the machine hits all alike, and in the opposite
        # order every other round, so that no program always follows the same one.
        order = list(programs.items())
        for name, command in (order if run % 2 == 0 else order[::-1]):
            before = {server: processor_ms(pid) for server, pid in servers.items()}
            seconds, mib, own = run_once(observer, command, environment,
                                         memory_of(command) if memory_of else None)
            if run >= warm_up:
                times[name].append(seconds)
                memory[name].append(mib)
                processor[name].append(
                    {"own": own, **{server: processor_ms(pid) - before[server]
                                    for server, pid in servers.items()}})
    return times, memory, processor


def report(heading, times, memory, processor, bare=None, goals=WINDOWS_GOALS):
    """Prints the medians of one comparison, the program's named "window" against the
    "text floor" (and, if given, the bare program's name), and the mean processor time of
    each program and of its servers: means, since the kernel counts it in clock ticks."""
    time_of = {name: statistics.median(values) for name, values in times.items()}
    memory_of = {name: statistics.median(values) for name, values in memory.items()}
    print(heading)
    width = max(len(name) for name in times)
    for name in times:
        used = {part: statistics.mean(start[part] for start in processor[name])
                for part in processor[name][0]}
        print(f"  {name:{width}} {time_of[name] * 1000:6.1f} ms median "
              f"(min {min(times[name]) * 1000:.1f}, max {max(times[name]) * 1000:.1f}); "
              f"peak RSS {memory_of[name]:6.2f} MiB median; processor (mean) "
              + ", ".join(f"{part} {ms:.1f} ms" for part, ms in used.items()))
    extra = memory_of["window"] - memory_of["text floor"]
    goal_floor, time_goal, memory_goal = goals
    for floor in dict.fromkeys(["text floor", *([bare] if bare else [])]):
        ratio = time_of["window"] / time_of[floor]
        goal = (f" (goal <= {time_goal:.2f}){'' if ratio <= time_goal else '  MISSED'}"
                if floor == goal_floor else "")
        print(f"  window / {floor}: {ratio:.3f} x{goal}")
    print(f"  window - text floor:  {extra:+.2f} MiB peak RSS (goal <= +{memory_goal})"
          f"{'' if extra <= memory_goal else '  MISSED'}")
    if bare:
        print(f"  window - {bare}: {memory_of['window'] - memory_of[bare]:+.2f} MiB")
    if goal_floor not in time_of:
        print(f"  (no {goal_floor} measured: its goal is not checked)")
    sys.stdout.flush()


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError(f"no VmRSS for process {pid}")


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat", "rb") as stat:
        fields = stat.read().rsplit(b")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime and stime


def wait_idle(pid, quiet=1.0, timeout=120):
    """Waits until the process has used less than a tenth of a processor for quiet seconds:
    it has handled every input event sent to it. (Under Wine an idle window with the focus
    still takes a little, its caret and the display driver's polling.)"""
    ticks_per_second = os.sysconf("SC_CLK_TCK")
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        before = cpu_ticks(pid)
        time.sleep(quiet)
        if (cpu_ticks(pid) - before) / ticks_per_second < 0.1 * quiet:
            return
    raise TimeoutError(f"process {pid} never went idle")


def xdotool(environment, *arguments, check=True):
    return subprocess.run(["xdotool", *arguments], env=environment, capture_output=True,
                          text=True, check=check, timeout=600).stdout


def drive_checks(environment, pid, origin_of, warm_up, checks):
    """Types 60 into the oxygen field of the program's window, then runs its check warm_up
    times and checks more times, pressing Space on the button; returns VmRSS in KiB after
    the warm-up and after the checks. origin_of(window) is the client area's top left
    corner in the X window."""
    window = session.wait_for(
        lambda: xdotool(environment, "search", "--onlyvisible", "--name", f"^{TITLE}$",
                        check=False).split(), timeout=60, interval=0.2, what="the window")[0]
    left, top = origin_of(window)

    def at(point):
        return [str(left + point[0]), str(top + point[1])]

    wait_idle(pid)
    xdotool(environment, "mousemove", "--window", window, *at(OXYGEN_FIELD), "click", "1")
    xdotool(environment, "type", "--delay", "20", "60")
    # The click gives the button the focus and runs the first check; Space runs the others.
    xdotool(environment, "mousemove", "--window", window, *at(OXYGEN_BUTTON), "click", "1")
    figures = []
    for count in (warm_up - 1, checks):
        xdotool(environment, "key", "--window", window, "--repeat", str(count),
                "--delay", "2", "space")
        wait_idle(pid)
        figures.append(resident_kib(pid))
    return figures


def report_checks(platform, warm_up, checks, before, after):
    print(f"{platform}: {checks} checks after {warm_up}: VmRSS {before} KiB before, {after} KiB "
          f"after, {after - before:+d} KiB")
    sys.stdout.flush()


def linux_checks(program, warm_up, checks):
    with LinuxSession(desktop=True) as linux:
        process = subprocess.Popen([program], env=linux.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   preexec_fn=session.end_with_parent)
        try:
            # Without a window manager the X window is the client area.
            return drive_checks(linux.env, process.pid, lambda window: (0, 0), warm_up, checks)
        finally:
            stop(process)


def wine_client_origin(environment):
    """The client area's corner in a Wine window, which draws its own frame: the frame's
    border is as wide at the sides as at the bottom, and the caption is above."""
    def origin(window):
        values = dict(line.split("=") for line in xdotool(
            environment, "getwindowgeometry", "--shell", window).split())
        border = (int(values["WIDTH"]) - CLIENT_SIZE[0]) // 2
        return border, int(values["HEIGHT"]) - CLIENT_SIZE[1] - border
    return origin


def windows_process(name):
    """The process of the Windows program named name (its command line's first word)."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as command_line:
                first = command_line.read().split(b"\0")[0].decode(errors="replace")
        except OSError:
            continue
        if first.replace("\\", "/").rsplit("/", 1)[-1].lower() == name.lower():
            return int(entry)
    return None


def wine_server_of(prefix):
    """The process id of the wineserver of that prefix."""
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/comm") as name, open(f"/proc/{entry}/environ", "rb") as env:
                if (name.read().startswith("wineserver")
                        and f"WINEPREFIX={prefix}".encode() in env.read().split(b"\0")):
                    return int(entry)
        except (OSError, ValueError):
            continue
    sys.exit(f"no wineserver runs for {prefix}")


def windows_checks(desktop, program, warm_up, checks):
    process = desktop.popen([program], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        name = Path(program).name
        pid = session.wait_for(lambda: windows_process(name), what=f"the process of {name}")
        return drive_checks(desktop.env, pid, wine_client_origin(desktop.env), warm_up, checks)
    finally:
        pid = windows_process(Path(program).name)
        if pid:
            os.kill(pid, signal.SIGKILL)
        stop(process)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--observer", required=True, help="the first_paint program")
    parser.add_argument("--window", required=True, help="the installed program")
    parser.add_argument("--text-floor", required=True, help="the dialog with one line of text")
    parser.add_argument("--bare", required=True, help="the bare dialog")
    parser.add_argument("--windows-program", help="vorelan.exe (without it, no Windows runs)")
    parser.add_argument("--windows-floor", help="the Win32 window with one static text")
    parser.add_argument("--windows-controls-floor",
                        help="the Win32 window with the program's controls and nothing else")
    parser.add_argument("--windows-only", action="store_true",
                        help="only the Windows comparison and its checks, for quicker trials")
    parser.add_argument("--runs", type=int, default=30, help="counted starts of each program")
    parser.add_argument("--warm-up", type=int, default=2,
                        help="starts of each program before counting, to fill the caches")
    parser.add_argument("--checks", type=int, default=1000,
                        help="checks counted for the memory line (0: none)")
    parser.add_argument("--checks-warm-up", type=int, default=200,
                        help="checks before the memory is first read")
    arguments = parser.parse_args()

    # The bus daemons that the accessibility bus launcher and dbus-launch leave behind come
    # to this process, which ends them.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    observer = os.path.abspath(arguments.observer)
    window = os.path.abspath(arguments.window)
    programs = {"window": [window], "text floor": [os.path.abspath(arguments.text_floor)],
                "bare dialog": [os.path.abspath(arguments.bare)]}
    counted = (f"{arguments.runs} starts of each after {arguments.warm_up}, in turn; "
               "first complete frame as the X server sees it")
    print(time.strftime("%Y-%m-%d %H:%M"), "-", counted, flush=True)
    linux_sessions = () if arguments.windows_only else (
        (True, "Linux, session bus and accessibility bus running"),
        (False, "Linux, no session bus (Qt starts dbus-launch)"))
    for desktop, heading in linux_sessions:
        with LinuxSession(desktop) as linux:
            figures = measure(observer, programs, linux.env, arguments.runs, arguments.warm_up,
                              {"X server": linux.processes[0].pid})
        report(f"{heading}, Xvfb at 96 dpi:", *figures, bare="bare dialog",
               goals=LINUX_GOALS[desktop])

    if arguments.windows_program:
        exes = {"window": os.path.abspath(arguments.windows_program),
                "text floor": os.path.abspath(arguments.windows_floor)}
        if arguments.windows_controls_floor:
            exes["controls floor"] = os.path.abspath(arguments.windows_controls_floor)
        names = {path: Path(path).name for path in exes.values()}
        with tempfile.TemporaryDirectory(prefix="vorelan-bench-wine-") as logs, \
                wine.WineDesktop(logs) as desktop:
            # One server for every start, as on Windows, where the system is running already.
            subprocess.run(["wineserver", "-p"], env=desktop.env, check=True, timeout=60)
            commands = {name: ["wine", path] for name, path in exes.items()}
            servers = {"wineserver": wine_server_of(desktop.env["WINEPREFIX"]),
                       "X server": desktop.server.pid}
            figures = measure(observer, commands, desktop.env, arguments.runs,
                              arguments.warm_up, servers, memory_of=lambda c: names[c[-1]])
            report("Windows, Wine " + subprocess.run(
                ["wine", "--version"], env=desktop.env, capture_output=True,
                text=True).stdout.strip() + ", one prefix, persistent wineserver, Xvfb at 96 dpi:",
                *figures, bare="controls floor" if arguments.windows_controls_floor else None,
                goals=WINDOWS_GOALS)
            if arguments.checks:
                windows_figures = windows_checks(desktop, exes["window"],
                                                 arguments.checks_warm_up, arguments.checks)
    if arguments.checks and not arguments.windows_only:
        report_checks("Linux (session and accessibility bus)", arguments.checks_warm_up,
                      arguments.checks, *linux_checks(window, arguments.checks_warm_up,
                                                      arguments.checks))
    if arguments.checks and arguments.windows_program:
        report_checks("Windows (Wine)", arguments.checks_warm_up, arguments.checks,
                      *windows_figures)
    end_adopted()


if __name__ == "__main__":
    main()
