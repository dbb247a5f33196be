"""A private Wine for the tests of the Windows program: its own prefix, with Wine's own
fonts, on its own X server.

    with WineDesktop(output) as desktop:
        desktop.wine(["msiexec", "/i", ...])

Everything it starts ends when the block does: Wine's processes through the prefix's server
(wineserver -k), the X server by its process id; the prefix is deleted.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))
import session  # noqa: E402

TOOLS = {"wine": "wine", "wineserver": "wine", "Xvfb": "xvfb"}
# Wine's own Tahoma, the face behind "MS Shell Dlg" and the message font, which Debian's Wine
# does not install into a prefix, and Marlett, which draws the caption buttons' symbols.
WINE_FONTS = "/usr/share/wine/fonts"
FONTS = {f"{WINE_FONTS}/{name}": "fonts-wine"
         for name in ("tahoma.ttf", "tahomabd.ttf", "marlett.ttf")}
# What a Russian locale of the C library is compiled from, for Wine to run in one (below).
RUSSIAN_LOCALE_SOURCES = {"/usr/share/i18n/locales/ru_RU": "locales",
                          "/usr/share/i18n/charmaps/UTF-8.gz": "locales"}


def windows_path(path):
    """The path as Wine's programs see it, through the drive Z: that maps /."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


class WineDesktop:
    """A private Wine prefix on a private Xvfb. env is the environment of its programs;
    drive_c the prefix's drive C: as a folder. Logs go to OUTPUT/wine.log and xvfb.log."""

    def __init__(self, output, dll_overrides="", locale=None):
        """locale, such as "ru_RU.UTF-8", is the Unix locale Wine runs in, and so its code
        pages; it is compiled into the scratch folder, so it need not be installed."""
        self.output = Path(output)
        self.locale = locale
        self.scratch = None
        self.server = None
        self.logs = []
        self.env = {key: value for key, value in os.environ.items()
                    if not key.startswith(("WINE", "DISPLAY", "XAUTHORITY", "WAYLAND"))}
        # No Mono and no Gecko: nothing to install, and a much quicker first start.
        overrides = "mscoree,mshtml=" + (";" + dll_overrides if dll_overrides else "")
        self.env.update(WINEDEBUG="-all", WINEDLLOVERRIDES=overrides,
                        LANG="C.UTF-8", LC_ALL="C.UTF-8")

    @property
    def drive_c(self):
        return Path(self.env["WINEPREFIX"]) / "drive_c"

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def _log(self, name):
        log = open(self.output / name, "wb")
        self.logs.append(log)
        return log

    def start(self):
        self.output.mkdir(parents=True, exist_ok=True)
        self.scratch = Path(tempfile.mkdtemp(prefix="vorelan-wine-"))
        (self.scratch / "home").mkdir()
        self.env.update(HOME=str(self.scratch / "home"), WINEPREFIX=str(self.scratch / "prefix"))
        if self.locale:
            locales = self.scratch / "locales"
            locales.mkdir()
            language, charmap = self.locale.split(".")
            subprocess.run(["localedef", "-i", language, "-f", charmap,
                            str(locales / self.locale)], check=True, timeout=120)
            self.env.update(LOCPATH=str(locales), LANG=self.locale, LC_ALL=self.locale)
        xlog = self._log("xvfb.log")
        self.server, self.env["DISPLAY"] = session.start_xvfb(
            stdin=subprocess.DEVNULL, stdout=xlog, stderr=xlog,
            preexec_fn=session.end_with_parent)
        self.log = self._log("wine.log")
        started = time.monotonic()
        self._make_prefix()
        # Wine draws the windows' frames itself, as Windows does: there is no window manager
        # on this X server.
        self.wine(["reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Decorated", "/d", "N",
                   "/f"], check=True)
        # Wine's own fonts, as a Windows desktop has Tahoma and Marlett; Wine loads every font
        # in the prefix's Fonts folder when it starts. The prefix's programs end first, so
        # that the next start finds them.
        fonts = self.drive_c / "windows" / "Fonts"
        for font in FONTS:
            shutil.copyfile(font, fonts / Path(font).name)
        self.end_wine()
        print(f"Wine prefix ready in {time.monotonic() - started:.1f} s", flush=True)

    def _make_prefix(self):
        """Now and then Wine fails to load kernel32.dll at its very first start (the loader
        finds its address range taken); the prefix is then made afresh, once. Only the
        setting up is tried again, never the program's tests."""
        for attempt in (1, 2):
            done = subprocess.run(["wine", "wineboot", "--init"], env=self.env,
                                  stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                  timeout=240)
            if done.returncode == 0:
                return
            print(f"wineboot failed ({done.returncode}) at attempt {attempt}; see wine.log",
                  flush=True)
            self.end_wine()
            shutil.rmtree(self.env["WINEPREFIX"], ignore_errors=True)
        raise RuntimeError("wineboot could not set up the Wine prefix; see wine.log")

    def wine(self, arguments, check=False, timeout=120, capture=False):
        """Runs a Windows program of the prefix (or a path, for Wine to start) to its end."""
        output = subprocess.PIPE if capture else self.log
        return subprocess.run(["wine", *arguments], env=self.env, stdin=subprocess.DEVNULL,
                              stdout=output, stderr=self.log, check=check, timeout=timeout)

    def popen(self, arguments, **popen_arguments):
        """Starts a Windows program; the caller waits for it or ends it with end_process()."""
        return subprocess.Popen(["wine", *arguments], env=self.env,
                                preexec_fn=session.end_with_parent, **popen_arguments)

    def wait_until_idle(self, timeout=120):
        """Waits until every program of the prefix has ended and its server with them, having
        saved the registry: what an installer started in the background has then done its
        work."""
        try:
            subprocess.run(["wineserver", "-w"], env=self.env, check=False, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"the prefix's programs still ran after {timeout} s") from None

    def end_wine(self):
        """Ends every Wine process of the prefix, and its server, by the prefix."""
        if "WINEPREFIX" in self.env:
            subprocess.run(["wineserver", "-k"], env=self.env, check=False, timeout=60)
            subprocess.run(["wineserver", "-w"], env=self.env, check=False, timeout=60)

    def stop(self):
        self.end_wine()
        session.end_process(self.server)
        self.server = None
        while self.logs:
            self.logs.pop().close()
        if self.scratch:
            shutil.rmtree(self.scratch, ignore_errors=True)
            self.scratch = None
