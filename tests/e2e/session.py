"""A private desktop for driving the installed program: an X server, a window manager,
a D-Bus session with the accessibility bus, and the program itself.

Every process is started here and ended here by its process id, together with the
processes it started in turn (the accessibility bus launcher starts a bus daemon, which
starts the registry), so that nothing outlives the run.
"""

import ctypes
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

SCREEN_SIZE = (1024, 768)
DPI = 96

# Linux's prctl() options: a signal when the parent dies; adopting orphaned descendants.
PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36


def wait_for(condition, timeout=20.0, interval=0.02, what="a condition"):
    """Polls until condition() returns something true and returns it; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


def _children_by_parent():
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as stat:
                # The command name is in parentheses and may hold blanks; the parent id
                # is the second field after it.
                fields = stat.read().rsplit(b")", 1)[1].split()
        except (OSError, IndexError):
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    return children


def descendants(pid):
    """Ids of the processes started by pid, their children and so on."""
    children = _children_by_parent()
    found, pending = [], [pid]
    while pending:
        for child in children.get(pending.pop(), []):
            found.append(child)
            pending.append(child)
    return found


def _signal(pid, signum):
    try:
        os.kill(pid, signum)
    except ProcessLookupError:
        pass


def _state(pid):
    """The process's state letter (Z: ended, not yet collected by its parent), or None
    when it is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            return stat.read().rsplit(b")", 1)[1].split()[0]
    except (OSError, IndexError):
        return None


def _wait_ended(pid, timeout):
    """Waits until the process has ended and, for a while, until its parent collected
    it. False if it still runs after timeout."""
    deadline = time.monotonic() + timeout
    collect_by = None
    while (state := _state(pid)) is not None:
        now = time.monotonic()
        if state == b"Z":
            collect_by = collect_by or now + 1.0
            if now > collect_by:
                break
        elif now > deadline:
            return False
        time.sleep(0.01)
    return True


def end_process(process, timeout=5.0):
    """Ends a process started with subprocess and everything it started, by their ids."""
    if process is None or process.poll() is not None:
        return  # its id may be another process's by now
    # The children first, each while its parent still lives to collect it.
    for pid in reversed(descendants(process.pid)):
        _signal(pid, signal.SIGTERM)
        if not _wait_ended(pid, timeout):
            _signal(pid, signal.SIGKILL)
            _wait_ended(pid, timeout)
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def _end_adopted(pid, timeout=5.0):
    """Ends a process this one adopted as its subreaper and collects it."""
    _signal(pid, signal.SIGTERM)
    deadline = time.monotonic() + timeout
    try:
        while os.waitpid(pid, os.WNOHANG) == (0, 0):
            if time.monotonic() > deadline:
                _signal(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                break
            time.sleep(0.01)
    except ChildProcessError:
        pass  # collected already


def _prctl(option, value):
    ctypes.CDLL(None, use_errno=True).prctl(option, value)


def end_with_parent():
    """Run in a child before it starts: the child gets SIGTERM if this process dies,
    even when it is killed outright and cannot end the child itself."""
    _prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def _read_line(fd, timeout):
    """Reads one line a process writes to the pipe fd, without blocking past timeout."""
    os.set_blocking(fd, False)
    data = b""
    deadline = time.monotonic() + timeout
    while b"\n" not in data:
        try:
            chunk = os.read(fd, 4096)
        except BlockingIOError:
            chunk = None
        if chunk == b"":
            raise RuntimeError("the process closed its output before writing a line")
        if chunk:
            data += chunk
        elif time.monotonic() > deadline:
            raise TimeoutError("no line from the process")
        else:
            time.sleep(0.01)
    return data.split(b"\n", 1)[0].decode()


def start_xvfb(screen="1024x768x24", server_arguments=(), **popen_arguments):
    """Starts Xvfb at 96 dpi on a display it picks itself; returns the process and the
    display name. server_arguments go to Xvfb, popen_arguments to subprocess.Popen (output,
    environment, ...)."""
    read_end, write_end = os.pipe()
    try:
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-dpi", str(DPI),
             "-nolisten", "tcp", "-noreset", *server_arguments],
            pass_fds=[write_end], **popen_arguments)
        os.close(write_end)
        write_end = None
        try:
            return server, ":" + _read_line(read_end, 30)
        except BaseException:
            server.kill()
            server.wait()
            raise
    finally:
        os.close(read_end)
        if write_end is not None:
            os.close(write_end)


def close_x_window(display, window):
    """Asks an X window to close, as a window manager's close button does."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError(f"cannot open display {display}")
    try:
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        if not x11.XSendEvent(connection, window, 0, 0, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        x11.XFlush(connection)
    finally:
        x11.XCloseDisplay(connection)


class Xlib:
    """The few Xlib calls that make a window of the tests' own with a title."""

    def __init__(self, display):
        x11 = self.x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XCreateSimpleWindow.restype = ctypes.c_ulong
        x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, *[ctypes.c_int] * 2,
                                            *[ctypes.c_uint] * 3, *[ctypes.c_ulong] * 2]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_void_p, ctypes.c_int]
        x11.XMapWindow.argtypes = x11.XDestroyWindow.argtypes = [ctypes.c_void_p,
                                                                 ctypes.c_ulong]
        x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.connection = x11.XOpenDisplay(display.encode())
        if not self.connection:
            raise RuntimeError(f"cannot open display {display}")

    def atom(self, name):
        return self.x11.XInternAtom(self.connection, name.encode(), 0)

    def dialog(self, width, height, title):
        """Maps a dialog window of the given client size and title; returns its id."""
        window = self.x11.XCreateSimpleWindow(self.connection,
                                              self.x11.XDefaultRootWindow(self.connection),
                                              0, 0, width, height, 0, 0, 0xefefef)
        self.set_title(window, title)
        dialog = (ctypes.c_long * 1)(self.atom("_NET_WM_WINDOW_TYPE_DIALOG"))
        self.x11.XChangeProperty(self.connection, window, self.atom("_NET_WM_WINDOW_TYPE"),
                                 self.atom("ATOM"), 32, 0, dialog, 1)
        self.map(window)
        return window

    def map(self, window):
        self.x11.XMapWindow(self.connection, window)
        self.x11.XFlush(self.connection)

    def set_title(self, window, title):
        text = title.encode()
        self.x11.XChangeProperty(self.connection, window, self.atom("_NET_WM_NAME"),
                                 self.atom("UTF8_STRING"), 8, 0, text, len(text))
        self.x11.XFlush(self.connection)

    def destroy(self, window):
        self.x11.XDestroyWindow(self.connection, window)
        self.x11.XFlush(self.connection)

    def close(self):
        self.x11.XCloseDisplay(self.connection)


def clean_environment():
    """This process's environment without anything that ties a program to a desktop."""
    return {key: value for key, value in os.environ.items()
            if not key.startswith(("QT_", "XDG_", "GTK_", "WAYLAND", "AT_SPI", "DBUS_"))
            and key not in ("DISPLAY", "XAUTHORITY", "DESKTOP_SESSION", "SESSION_MANAGER")}


class _Session:
    """What a private session's processes share: its environment (self.env over a clean
    one), and short commands run in it."""

    def environment(self):
        env = clean_environment()
        env.update(self.env)
        return env

    def run(self, argv, check=True):
        """Runs a short command in this session and returns its completed process."""
        return subprocess.run(argv, env=self.environment(), check=check,
                              capture_output=True, text=True, timeout=30)


class Weston(_Session):
    """A Wayland session: Weston's headless compositor in a runtime folder of its own, with
    XWayland or without.

    After start(), environment() is what a client of this session needs: WAYLAND_DISPLAY,
    XDG_SESSION_TYPE and, with XWayland, the DISPLAY that Weston serves through it.
    """

    SOCKET = "wayland-vorelan"

    def __init__(self, log_directory, name, xwayland):
        self.log_directory = log_directory
        self.name = name
        self.xwayland = xwayland
        self.process = None
        self.output = None
        self.directory = None
        self.env = {}

    def start(self):
        """Starts Weston; stop() ends it, also after a failed start."""
        # Weston's clients (its shell, its keyboard, XWayland) outlive it for a moment; as
        # their subreaper this process adopts them and can end them.
        _prctl(PR_SET_CHILD_SUBREAPER, 1)
        self.directory = tempfile.mkdtemp(prefix="vorelan-weston-")
        runtime = os.path.join(self.directory, "runtime")
        os.mkdir(runtime, 0o700)
        log = os.path.join(self.log_directory, f"{self.name}.log")
        if os.path.exists(log):
            os.remove(log)
        self.env = {"XDG_RUNTIME_DIR": runtime, "HOME": self.directory, "LANG": "C.UTF-8",
                    "LC_ALL": "C.UTF-8"}
        argv = ["weston", "--backend=headless-backend.so", "--use-pixman", "--no-config",
                f"--width={SCREEN_SIZE[0]}", f"--height={SCREEN_SIZE[1]}",
                f"--socket={self.SOCKET}", f"--log={log}"]
        if self.xwayland:
            argv.append("--xwayland")
        self.output = open(os.path.join(self.log_directory, f"{self.name}-output.log"), "wb")
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=self.output,
                                        stderr=self.output, env=self.environment(),
                                        preexec_fn=end_with_parent)

        def listening():
            if self.process.poll() is not None:
                raise RuntimeError(f"weston ended with {self.process.returncode}; see {log}")
            return os.path.exists(os.path.join(runtime, self.SOCKET))

        wait_for(listening, what="weston's socket")
        self.env.update(WAYLAND_DISPLAY=self.SOCKET, XDG_SESSION_TYPE="wayland")
        if self.xwayland:
            def x_display():
                listening()
                with open(log, encoding="utf-8", errors="replace") as text:
                    found = re.search(r"xserver listening on display (:\d+)", text.read())
                return found and found.group(1)

            self.env["DISPLAY"] = wait_for(x_display, what="weston's X display")

    def running(self):
        return self.process is not None and self.process.poll() is None

    def stop(self):
        if self.process is not None:
            # Weston first, since it starts its shell again when that ends before it; its
            # clients end as their connection does, and what is left comes to this process.
            started = descendants(self.process.pid)
            if self.process.poll() is None:
                self.process.terminate()
                try:
                    self.process.wait(10)
                except subprocess.TimeoutExpired:
                    self.process.kill()
                    self.process.wait()
            adopted = set(_children_by_parent().get(os.getpid(), []))
            for pid in reversed(started):
                if pid in adopted:
                    _end_adopted(pid)
            self.process = None
        if self.output:
            self.output.close()
            self.output = None
        if self.directory:
            shutil.rmtree(self.directory, ignore_errors=True)
            self.directory = None


class Desktop(_Session):
    """X server, window manager, session bus and accessibility bus.

    After start(), environment() is what a client of this desktop needs; the test
    process itself must take it over before it connects to the accessibility bus.
    window_manager is a key of WINDOW_MANAGERS.
    """

    # How each window manager the tests run under is started, without a session manager.
    WINDOW_MANAGERS = {
        "metacity": ["metacity", "--replace", "--sm-disable", "--compositor=none"],
        "openbox": ["openbox", "--replace", "--sm-disable"],
    }

    def __init__(self, log_directory, window_manager="metacity"):
        self.log_directory = log_directory
        self.window_manager = window_manager
        self.logs = []
        self.processes = []
        self.programs = []
        self.directory = None
        self.env = {}
        self.xlib = None

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def _spawn(self, argv, log_name, **kwargs):
        log = open(os.path.join(self.log_directory, log_name), "wb")
        self.logs.append(log)
        kwargs.setdefault("stdout", log)
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stderr=log,
                                   env=self.environment(), preexec_fn=end_with_parent,
                                   **kwargs)
        self.processes.append(process)
        return process

    def start(self):
        # The accessibility registry is started by the bus daemon, which lets it go; as
        # its subreaper this process adopts it, so it can be ended like the others.
        _prctl(PR_SET_CHILD_SUBREAPER, 1)
        self.directory = tempfile.mkdtemp(prefix="vorelan-e2e-")
        runtime = os.path.join(self.directory, "runtime")
        home = os.path.join(self.directory, "home")
        os.mkdir(runtime, 0o700)
        os.mkdir(home, 0o700)
        self.env = {
            "HOME": home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            # The window manager keeps its settings in memory, not in a dconf service.
            "GSETTINGS_BACKEND": "memory",
        }
        self._start_x()
        self._start_session_bus()
        self._start_accessibility_bus()
        self._start_window_manager()

    def _start_x(self):
        log = open(os.path.join(self.log_directory, "xvfb.log"), "wb")
        self.logs.append(log)
        server, self.env["DISPLAY"] = start_xvfb(
            f"{SCREEN_SIZE[0]}x{SCREEN_SIZE[1]}x24", stdin=subprocess.DEVNULL, stdout=log,
            stderr=log, env=self.environment(), preexec_fn=end_with_parent)
        self.processes.append(server)
        wait_for(lambda: self.run(["xdpyinfo"], check=False).returncode == 0,
                 what="the X server")

    def _start_session_bus(self):
        process = self._spawn(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
             "--address=unix:path=" + os.path.join(self.env["XDG_RUNTIME_DIR"], "bus")],
            "session-bus.log", stdout=subprocess.PIPE)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = _read_line(process.stdout.fileno(), 30)

    def _start_accessibility_bus(self):
        self._spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                    "accessibility-bus.log")

        def launched():
            # Asked of the bus itself: a call to org.a11y.Bus would start a second launcher.
            reply = self.run(
                ["dbus-send", "--session", "--print-reply=literal",
                 "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"], check=False)
            return reply.returncode == 0 and reply.stdout.split() == ["boolean", "true"]

        wait_for(launched, what="the accessibility bus")

    def _start_window_manager(self):
        self._spawn(self.WINDOW_MANAGERS[self.window_manager], f"{self.window_manager}.log")

        def managed():
            # Openbox names itself before it takes windows over; its list of them comes after.
            reply = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST"],
                             check=False)
            return reply.stdout.count("window id") == 2

        wait_for(managed, what="the window manager")
        # Openbox now and then drops a window mapped just after it has started: it stays
        # unmapped and unframed. A window of the desktop's own, mapped again until it has a
        # frame, tells that the window manager takes windows over. The connection stays open
        # while the desktop runs, so that no later client is given the probe's window id.
        self.xlib = Xlib(self.env["DISPLAY"])
        probe = self.xlib.dialog(100, 20, "probe")

        def framed():
            reply = self.run(["xprop", "-id", str(probe), "_NET_FRAME_EXTENTS"], check=False)
            if "=" in reply.stdout:
                return True
            self.xlib.map(probe)
            return False

        wait_for(framed, interval=0.5, what="the window manager to frame a window")
        self.xlib.destroy(probe)
        wait_for(lambda: f"{probe:#x}" not in self.run(["xprop", "-root", "_NET_CLIENT_LIST"],
                                                      check=False).stdout,
                 what="the window manager to let the probe go")

    def start_program(self, program, output, extra_environment=None):
        """Starts the program on this desktop, reachable over AT-SPI; what it prints goes
        to the file output. The caller ends it with end_process()."""
        env = self.environment()
        env.update(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        env.update(extra_environment or {})
        process = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL,
                                   stdout=output, stderr=subprocess.STDOUT,
                                   preexec_fn=end_with_parent)
        self.programs.append(process)
        return process

    def stop(self):
        while self.programs:
            end_process(self.programs.pop())
        started = {process.pid for process in self.processes}
        for pid in _children_by_parent().get(os.getpid(), []):
            if pid not in started:
                _end_adopted(pid)
        if self.xlib:
            self.xlib.close()
            self.xlib = None
        # The last one started goes first: the window manager, then the buses, then X.
        while self.processes:
            end_process(self.processes.pop())
        while self.logs:
            self.logs.pop().close()
        if self.directory:
            shutil.rmtree(self.directory, ignore_errors=True)
            self.directory = None
