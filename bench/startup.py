#!/usr/bin/python3
"""Start-up benchmark: how much longer than the toolkit's bare dialog the window takes to
show its first frame, and how much more memory it needs for it.

Both programs run in turn on one private Xvfb at 96 dpi without a window manager, with a
private session bus as a desktop has one; each prints the CLOCK_MONOTONIC time of its first
painted frame and ends itself. The time counted is from just before the process is started
to that frame; the memory is the process's peak resident set, as wait4() reports it.

    bench/startup.py --form1 build-bench/bench/bench_form1 --bare build-bench/bench/bare_dialog
"""

import argparse
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

# The tests' private X server, at 96 dpi on a display of its own.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from session import start_xvfb  # noqa: E402

TIME_GOAL = 1.25  # the window may take at most this many times the bare dialog's time
MEMORY_GOAL_MIB = 3.0  # and this much more peak resident memory


def start_session_bus():
    """Starts a D-Bus session bus; returns the process and its address."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                            "--print-address=1"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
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


def run_once(program, environment):
    """Starts the program once; returns seconds to its first frame and its peak RSS in MiB."""
    started = time.clock_gettime(time.CLOCK_MONOTONIC)
    process = subprocess.Popen([program], env=environment, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    output = process.stdout.read().decode()
    process.stdout.close()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"{program} ended with status {process.returncode}")
    stamps = [line.split()[1] for line in output.splitlines() if line.startswith("first-frame ")]
    if not stamps:
        sys.exit(f"{program} printed no first-frame time")
    return float(stamps[0]) - started, usage.ru_maxrss / 1024.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--form1", required=True, help="the window's benchmark program")
    parser.add_argument("--bare", required=True, help="the bare dialog program")
    parser.add_argument("--runs", type=int, default=20, help="counted starts of each program")
    parser.add_argument("--warm-up", type=int, default=2,
                        help="starts of each program before counting, to fill the caches")
    arguments = parser.parse_args()

    programs = {"window": os.path.abspath(arguments.form1),
                "bare dialog": os.path.abspath(arguments.bare)}
    server, display = start_xvfb("1280x1024x24", stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
    bus = None
    try:
        bus, bus_address = start_session_bus()
        environment = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb",
                           DBUS_SESSION_BUS_ADDRESS=bus_address)
        environment.pop("WAYLAND_DISPLAY", None)
        environment.pop("QT_SCALE_FACTOR", None)
        times = {name: [] for name in programs}
        memory = {name: [] for name in programs}
        for run in range(arguments.warm_up + arguments.runs):
            # In turn, so that a slow spell of the machine hits both alike.
            for name, program in programs.items():
                seconds, mib = run_once(program, environment)
                if run >= arguments.warm_up:
                    times[name].append(seconds)
                    memory[name].append(mib)
    finally:
        if bus:
            stop(bus)
        stop(server)

    time_of = {name: statistics.median(values) for name, values in times.items()}
    memory_of = {name: statistics.median(values) for name, values in memory.items()}
    ratio = time_of["window"] / time_of["bare dialog"]
    extra = memory_of["window"] - memory_of["bare dialog"]

    print(f"{arguments.runs} starts of each, on Xvfb {display} at 96 dpi")
    for name in programs:
        print(f"  {name:12} first frame: median {time_of[name] * 1000:7.1f} ms "
              f"(min {min(times[name]) * 1000:.1f}, max {max(times[name]) * 1000:.1f}); "
              f"peak RSS: median {memory_of[name]:6.1f} MiB")
    print(f"  ratio of the medians: {ratio:.3f} (goal <= {TIME_GOAL})"
          f"{'' if ratio <= TIME_GOAL else '  MISSED'}")
    print(f"  extra peak RSS: {extra:.1f} MiB (goal <= {MEMORY_GOAL_MIB})"
          f"{'' if extra <= MEMORY_GOAL_MIB else '  MISSED'}")


if __name__ == "__main__":
    main()
