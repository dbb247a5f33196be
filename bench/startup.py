#!/usr/bin/python3
"""Start-up benchmark: the window's first complete frame against the floor of any Qt window
that shows text, and against the toolkit's bare dialog.

The three programs run in turn on one private Xvfb at 96 dpi without a window manager, with a
private session bus as a desktop has one. Each start is watched from outside by first_paint,
an X client that puts a Damage object on every new top-level window before it is mapped: the
time counted runs from just before the program is started to the last damage before 150 ms
of quiet, the end of the first complete frame as the X server sees it. The memory is the
program's peak resident set (VmHWM) just before the observer ends it.

    bench/startup.py --observer build-bench/bench/first_paint \\
        --window PREFIX/bin/vorelan --text-floor build-bench/bench/text_floor \\
        --bare build-bench/bench/bare_dialog
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

# The tests' private X server, at 96 dpi on a display of its own.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from session import start_xvfb  # noqa: E402

TIME_GOAL = 1.10  # the window may take at most this many times the text floor's time
TIME_STRETCH_GOAL = 1.05
MEMORY_GOAL_MIB = 2.0  # and this much more peak resident memory
MAPPED_TOO_EARLY = 3  # first_paint's status when a window escaped its Damage object
ATTEMPTS = 5


def start_session_bus(environment):
    """Starts a D-Bus session bus; returns the process and its address."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                            "--print-address=1"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, env=environment, text=True)
    address = bus.stdout.readline().strip()
    if not address:
        bus.wait()
        sys.exit("dbus-daemon did not start")
    return bus, address


def stop(server):
    server.terminate()
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def run_once(observer, program, environment):
    """Starts the program once under the observer; returns seconds to its first complete
    frame and its peak RSS in MiB."""
    for _ in range(ATTEMPTS):
        result = subprocess.run([observer, "--", program], env=environment,
                                capture_output=True, text=True)
        if result.returncode == MAPPED_TOO_EARLY:
            continue
        if result.returncode != 0:
            sys.exit(f"{program}: {result.stderr.strip() or f'status {result.returncode}'}")
        values = dict(line.split() for line in result.stdout.splitlines())
        return float(values["first-paint"]), int(values["peak-rss"]) / 1024.0
    sys.exit(f"{program}: its window was mapped before the observer saw it, {ATTEMPTS} times")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--observer", required=True, help="the first_paint program")
    parser.add_argument("--window", required=True, help="the installed program")
    parser.add_argument("--text-floor", required=True, help="the dialog with one line of text")
    parser.add_argument("--bare", required=True, help="the bare dialog")
    parser.add_argument("--runs", type=int, default=30, help="counted starts of each program")
    parser.add_argument("--warm-up", type=int, default=2,
                        help="starts of each program before counting, to fill the caches")
    arguments = parser.parse_args()

    observer = os.path.abspath(arguments.observer)
    programs = {"window": os.path.abspath(arguments.window),
                "text floor": os.path.abspath(arguments.text_floor),
                "bare dialog": os.path.abspath(arguments.bare)}
    runtime = tempfile.TemporaryDirectory(prefix="vorelan-bench-")
    os.chmod(runtime.name, 0o700)
    environment = {key: value for key, value in os.environ.items()
                   if not key.startswith(("QT_", "WAYLAND", "DBUS_"))}
    environment["XDG_RUNTIME_DIR"] = runtime.name
    server, display = start_xvfb("1280x1024x24", stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
    bus = None
    try:
        bus, bus_address = start_session_bus(environment)
        environment.update(DISPLAY=display, QT_QPA_PLATFORM="xcb",
                           DBUS_SESSION_BUS_ADDRESS=bus_address)
        times = {name: [] for name in programs}
        memory = {name: [] for name in programs}
        for run in range(arguments.warm_up + arguments.runs):
            # In turn, so that a slow spell of the machine hits all alike, and in the opposite
            # order every other round, so that no program always follows the same one.
            order = list(programs.items())
            for name, program in (order if run % 2 == 0 else order[::-1]):
                seconds, mib = run_once(observer, program, environment)
                if run >= arguments.warm_up:
                    times[name].append(seconds)
                    memory[name].append(mib)
    finally:
        if bus:
            stop(bus)
        stop(server)
        runtime.cleanup()

    time_of = {name: statistics.median(values) for name, values in times.items()}
    memory_of = {name: statistics.median(values) for name, values in memory.items()}
    print(f"{arguments.runs} starts of each, in turn, on Xvfb {display} at 96 dpi; "
          "first complete frame as the X server sees it")
    for name in programs:
        print(f"  {name:12} {time_of[name] * 1000:6.1f} ms median "
              f"(min {min(times[name]) * 1000:.1f}, max {max(times[name]) * 1000:.1f}); "
              f"peak RSS {memory_of[name]:5.1f} MiB median")
    floor_ratio = time_of["window"] / time_of["text floor"]
    bare_ratio = time_of["window"] / time_of["bare dialog"]
    extra = memory_of["window"] - memory_of["text floor"]
    verdict = ("" if floor_ratio <= TIME_STRETCH_GOAL else
               "  (goal met, stretch goal missed)" if floor_ratio <= TIME_GOAL else "  MISSED")
    print(f"  window / text floor:  {floor_ratio:.3f} x "
          f"(goal <= {TIME_GOAL}, stretch <= {TIME_STRETCH_GOAL}){verdict}")
    print(f"  window / bare dialog: {bare_ratio:.3f} x")
    print(f"  window - text floor:  {extra:+.1f} MiB peak RSS (goal <= +{MEMORY_GOAL_MIB})"
          f"{'' if extra <= MEMORY_GOAL_MIB else '  MISSED'}")
    print(f"  window - bare dialog: {memory_of['window'] - memory_of['bare dialog']:+.1f} MiB")


if __name__ == "__main__":
    main()
