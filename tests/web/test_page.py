#!/usr/bin/python3
"""The browser front-end in a browser engine, Chromium, WebKitGTK or Firefox: the page opened
from disk, driven the way a person drives it (real key presses and clicks through the engine's
WebDriver) and read back from the page, and in Chromium also from the browser's own
accessibility tree, from its network log and from screenshots compared with references.

    /usr/bin/python3 test_page.py --site DIR --project-version 1.0.0.0 --output DIR
                                  [--engine chromium|webkit|firefox] [--update-references]
                                  [unittest arguments]
"""

import argparse
import contextlib
import functools
import glob
import json
import os
import pathlib
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import zlib
from dataclasses import dataclass

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir))
sys.path.insert(0, os.path.join(HERE, os.pardir, "expected"))
sys.path.insert(0, os.path.join(HERE, os.pardir, "e2e"))
import expected  # noqa: E402
import needs  # noqa: E402
import session  # noqa: E402  (Xvfb, and ending processes by their ids)

# Debian's chromium, or the one the environment names; the driver that comes with it.
CHROMIUM = os.environ.get("VORELAN_CHROMIUM") or shutil.which("chromium") or "chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
# Debian's WebKitGTK driver, which starts the MiniBrowser of libwebkit2gtk (4.1 on Debian 12);
# the MiniBrowser's folder is named by the library's API version.
WEBKIT_DRIVER = "/usr/bin/WebKitWebDriver"
MINIBROWSER = "/usr/lib/*/webkit*gtk-*/MiniBrowser"
MINIBROWSER_APIS = ("webkit2gtk-4.1", "webkitgtk-6.0", "webkit2gtk-4.0")  # the first found
FIREFOX = os.environ.get("VORELAN_FIREFOX") or shutil.which("firefox-esr") or "firefox-esr"
MODULES = {"selenium": "python3-selenium"}

REFERENCE_DIRECTORY = needs.reference_folder(os.path.join(HERE, "reference"))

# A viewport whose margins around the client area are whole pixels, so that a page that
# centres it draws it on whole device pixels.
VIEWPORT = tuple(length + 400 for length in expected.CLIENT_SIZE)
TIMEOUT = 20

# Set by main(): the parsed command line, the page's address and the browser at 1x.
ARGS = None
SITE_URL = None
BROWSER = None
webdriver = Keys = ActionChains = ActionBuilder = WebDriverWait = TimeoutException = None
PointerInput = POINTER_TOUCH = None


class Row(expected.Row):
    """One row of the window, by its elements' ids, which are the controls' names."""

    def cases(self):
        """The cases of the table of checks for this row whose text fits into its field."""
        return [case for case in expected.CASES
                if case.parameter == self.parameter and len(case.text) <= self.limit]

    def case(self, boxes, verdict):
        """The first case of the row's table whose check shows boxes or none, and writes a
        verdict or none."""
        return next(case for case in self.cases()
                    if bool(case.boxes) == boxes and (case.verdict is not None) == verdict)


ROWS = tuple(Row(row.parameter, row.input, row.button, row.result, row.limit)
             for row in expected.ROWS)
OXYGEN, NITRATES, PH = ROWS
RESULTS = tuple(row.result for row in ROWS)
INPUTS = tuple(row.input for row in ROWS)
FIELDS = [name for name, c in expected.CONTROLS.items() if c["kind"] == "field"]
BUTTONS = [name for name, c in expected.CONTROLS.items() if c["kind"] == "button"]
FRAMES = [name for name, c in expected.CONTROLS.items() if c["kind"] == "frame"]
TAB_ORDER = expected.tab_order()


@dataclass(frozen=True)
class Box:
    """What an open error box shows, and what it does to the page."""
    role: str
    title: str
    text: str
    buttons: tuple
    icons: int  # loaded, and sharp at the screen's pixel ratio
    focus: str  # id of the element with the focus
    modal: bool


def error_boxes(*texts):
    return [Box("alertdialog", expected.BOX_TITLE, text, ("OK",), 1, "errorBoxOk", True)
            for text in texts]


# Counts each opening of the error box, and keeps the live region's text each time nodes or
# text come into it (what a screen reader is told); read by the tests, changing nothing.
WATCH = """
const watch = window.vorelanTest = {opened: 0, said: []};
new MutationObserver(records => {
    const live = document.getElementById('announcement');
    let told = false;
    for (const record of records) {
        if (record.type === 'attributes')
            watch.opened += record.target.id === 'errorBox' && record.oldValue === null;
        else if (live && live.contains(record.target))
            told = told || record.type === 'characterData' || record.addedNodes.length > 0;
    }
    if (told && live.textContent)
        watch.said.push(live.textContent);
}).observe(document.documentElement, {subtree: true, childList: true, characterData: true,
                                      attributes: true, attributeFilter: ['open'],
                                      attributeOldValue: true});
"""

# Resolves once the page has run what an event it handled set off: two turns of its task
# queue and a frame.
SETTLE = """
const done = arguments[arguments.length - 1];
requestAnimationFrame(() => setTimeout(() => setTimeout(done, 0), 0));
"""

# Resolves to whether an image is drawn sharp at the screen's pixel ratio: from vector data,
# or with at least a pixel of its own (naturalWidth counts the pixels of a 2x source as half)
# for each pixel of the screen.
SHARP = """
const sharp = async image => {
    if (!image.complete || !image.naturalWidth) return false;
    if (/^data:image\\/svg|\\.svg$/.test(image.currentSrc)) return true;
    const source = new Image();
    source.src = image.currentSrc;
    try { await source.decode(); } catch (error) { return false; }
    return source.naturalWidth >= devicePixelRatio * image.getBoundingClientRect().width;
};
"""

READ_BOX = SHARP + """
const done = arguments[arguments.length - 1];
const box = document.getElementById('errorBox');
if (!box || !box.open) return done(null);
const text = id => { const e = document.getElementById(id); return e ? e.textContent : null; };
const read = {role: box.getAttribute('role'), title: text('errorBoxTitle'),
              text: text('errorBoxMessage'),
              buttons: [...box.querySelectorAll('button')].map(button => button.textContent),
              focus: document.activeElement ? document.activeElement.id : null,
              modal: box.matches(':modal')};
Promise.all([...box.querySelectorAll('img.icon')].map(sharp)).then(
    icons => done({...read, icons: icons.filter(Boolean).length}));
"""


class Browser:
    """A browser started for the tests in a profile of its own, and its driver; quit() ends
    both, by their process ids. driver is a selenium WebDriver whichever the engine."""

    ENGINE = None
    PROGRAMS = FILES = None  # what it needs installed, for needs.require
    LOGS = False  # whether the driver keeps the console's and the network's logs (Chromium)
    TOUCH = False  # whether it can be a phone, with a touch screen (Chromium's emulation)
    viewport = VIEWPORT
    screenshot_scale = 1  # pixels of its screenshots per CSS pixel

    def quit(self):
        try:
            self.driver.quit()
        finally:
            self._end()

    def _end(self):
        """Ends what the start has started so far, the browser and its driver, and removes
        the profile."""
        raise NotImplementedError

    @contextlib.contextmanager
    def _starting(self, log=None):
        """Around a start: if it fails, ends what it had started; closes the start's log."""
        try:
            yield
        except BaseException:
            self._end()
            raise
        finally:
            if log is not None:
                log.close()

    def _connect(self, executor, options, before_fitting=None):
        """The WebDriver session with a driver that is listening, the viewport at its size."""
        self.driver = webdriver.Remote(command_executor=executor, options=options)
        if before_fitting:
            before_fitting()
        self.fit_viewport()
        self.driver.set_script_timeout(TIMEOUT)

    def settle_fonts(self, page):
        """Once the page has loaded: its text drawn as it stays."""

    def window_screenshot(self, page):
        """The window, Form1, as a PNG at the screen's pixel ratio."""
        return page.element(expected.WINDOW_NAME).screenshot_as_png

    def fit_viewport(self):
        """Sizes the browser's window so that its viewport is the browser's, whatever bars the
        browser draws around it. The visual viewport tells a fraction of a CSS pixel too,
        which innerWidth and innerHeight round off: bars of an odd number of device pixels at
        2x would leave the window centred between device pixels."""
        def viewport():
            return tuple(self.driver.execute_script(
                "return [visualViewport.width, visualViewport.height]"))

        for _ in range(3):  # measured afresh after each change
            inner = viewport()
            if inner == self.viewport:
                return
            rect = self.driver.get_window_rect()
            self.driver.set_window_rect(
                width=round(rect["width"] + self.viewport[0] - inner[0]),
                height=round(rect["height"] + self.viewport[1] - inner[1]))
            try:
                session.wait_for(lambda: viewport() != inner, timeout=5,
                                 what="the viewport to take its new size")
            except TimeoutError:
                pass  # measured again, and told below
        if viewport() != self.viewport:
            raise AssertionError(f"a viewport of {viewport()} instead of {self.viewport}")


class ChromiumBrowser(Browser):
    """Chromium, headless, through chromedriver."""

    ENGINE = "chromium"
    LOGS = True
    TOUCH = True
    PROGRAMS = {CHROMIUM: "chromium", CHROMEDRIVER: "chromium-driver"}
    # A phone's, for the pages that tell a phone by it.
    PHONE_USER_AGENT = ("Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36"
                        " (KHTML, like Gecko) Chrome/156.0.0.0 Mobile Safari/537.36")

    def __init__(self, name, scale=1, viewport=VIEWPORT, touch=False):
        """touch: a phone or a tablet of that screen, through chromedriver's mobile
        emulation: its viewport, pixel ratio, touch screen and user agent."""
        self.viewport, self.touch, self.screenshot_scale = viewport, touch, scale
        from selenium.webdriver.chrome.service import Service
        self.profile = tempfile.TemporaryDirectory(prefix="vorelan-chromium-",
                                                   ignore_cleanup_errors=True)
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update",
                         "--disable-sync", f"--user-data-dir={self.profile.name}",
                         "--window-size={},{}".format(*viewport)):
            options.add_argument(argument)
        if touch:
            options.add_experimental_option("mobileEmulation", {
                "deviceMetrics": {"width": viewport[0], "height": viewport[1],
                                  "pixelRatio": scale, "touch": True, "mobile": True},
                "userAgent": self.PHONE_USER_AGENT})
        elif scale != 1:
            options.add_argument(f"--force-device-scale-factor={scale}")
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium's sandbox refuses root
        options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
        self.service = Service(CHROMEDRIVER,
                               log_path=os.path.join(ARGS.output, f"chromedriver-{name}.log"))
        with self._starting():
            self.driver = webdriver.Chrome(service=self.service, options=options)
            self.driver.set_script_timeout(TIMEOUT)

    # Chromium makes the fonts of a page it opens as it first styles it, and at a pixel ratio
    # above 1 it may make them as for a ratio of 1 (hinted, without subpixel positioning): the
    # page, its error box's SVG icon, a document of its own, and what the renderer opened before
    # decide, which varies from run to run. It keeps those fonts until the page's font faces
    # change, so a face added and taken away again, each followed by a layout, has it make them
    # afresh at the page's own ratio, as it makes them on most reloads. Nothing of it stays.
    RENEW_FONTS = """
    for (let i = 0; i < 2; i++) {
        const face = new FontFace('vorelan-renew-fonts', 'local(vorelan-renew-fonts)');
        document.fonts.add(face);
        document.body.getBoundingClientRect();
        document.fonts.delete(face);
        document.body.getBoundingClientRect();
    }"""

    def settle_fonts(self, page):
        page.js(self.RENEW_FONTS)

    def _end(self):
        process = getattr(self.service, "process", None)
        if process is not None and process.poll() is None:
            process.kill()
            process.wait()
        self.profile.cleanup()


class WebKitBrowser(Browser):
    """WebKitGTK's MiniBrowser on an X server of its own, through WebKitWebDriver."""

    ENGINE = "webkit"
    PROGRAMS = {WEBKIT_DRIVER: "webkit2gtk-driver", "Xvfb": "xvfb"}
    FILES = {MINIBROWSER: "webkit2gtk-driver"}

    def __init__(self, name, scale=1, viewport=VIEWPORT, touch=False):
        self.viewport, self.touch, self.screenshot_scale = viewport, False, scale
        from selenium.webdriver.webkitgtk.options import Options
        from selenium.webdriver.webkitgtk.service import Service
        self.server = self.service = None
        log = open(os.path.join(ARGS.output, f"xvfb-{name}.log"), "wb")
        with self._starting(log):
            # A screen that holds the browser's window with the viewport at its size; a phone's
            # is narrower than the browser's window can be, so the browser fills it, full
            # screen, without bars.
            phone = viewport != VIEWPORT
            margin = 0 if phone else 200
            self.server, display = session.start_xvfb(
                screen="{}x{}x24".format(*(scale * (n + margin) for n in viewport)),
                stdout=log, stderr=log)
            environment = dict(os.environ, DISPLAY=display, GDK_BACKEND="x11")
            environment.pop("WAYLAND_DISPLAY", None)
            if scale != 1:
                environment["GDK_SCALE"] = str(scale)  # GTK's device pixels per CSS pixel
            self.service = Service(WEBKIT_DRIVER, env=environment,
                                   log_path=os.path.join(ARGS.output, f"webkit-{name}.log"))
            self.service.start()
            options = Options()
            options.binary_location = minibrowser()
            # --automation: the browser takes its commands from the driver.
            options.add_argument("--automation")
            if phone:
                options.add_argument("--full-screen")
            self._connect(self.service.service_url, options)

    def _end(self):
        if self.service is not None:
            session.end_process(self.service.process)
        session.end_process(self.server)

    def window_screenshot(self, page):
        # WebKitWebDriver's screenshot of Form1 takes the box of the photograph inside it,
        # which the window clips: the window is cut from a screenshot of the viewport.
        left, top, width, height, ratio = page.js("""
            const r = document.getElementById(arguments[0]).getBoundingClientRect();
            return [r.x, r.y, r.width, r.height, devicePixelRatio];""", expected.WINDOW_NAME)
        box = [round(n * ratio) for n in (left, top, width, height)]
        return png_crop(self.driver.get_screenshot_as_png(), *box)


class FirefoxBrowser(Browser):
    """Firefox ESR, headless, through Marionette (marionette.py)."""

    ENGINE = "firefox"
    PROGRAMS = {FIREFOX: "firefox-esr"}

    # Nothing fetched from the net, no first-run pages; Marionette's own recommended
    # preferences (remote.prefs.recommended) do the rest.
    PREFERENCES = {
        "marionette.port": 0,  # a free port, written into the profile's MarionetteActivePort
        "browser.shell.checkDefaultBrowser": False,
        "browser.startup.homepage_override.mstone": "ignore",
        "datareporting.policy.dataSubmissionEnabled": False,
        "network.captive-portal-service.enabled": False,
        "network.connectivity-service.enabled": False,
        "services.settings.server": "data:,#remote-settings",
        "browser.region.network.url": "",
        "app.normandy.enabled": False,
        "app.shield.optoutstudies.enabled": False,
        "messaging-system.rsexperimentloader.enabled": False,
    }

    def __init__(self, name, scale=1, viewport=VIEWPORT, touch=False):
        import marionette
        self.viewport, self.touch = viewport, False
        from selenium.webdriver.common.options import ArgOptions
        self.connection = self.process = None
        self.profile = tempfile.TemporaryDirectory(prefix="vorelan-firefox-",
                                                   ignore_cleanup_errors=True)
        preferences = dict(self.PREFERENCES)
        # Firefox's window is never narrower than 500 CSS pixels: a phone's narrower viewport
        # is the page zoomed in by the pixel ratio, as a person zooms a narrow window's page.
        zoomed = viewport != VIEWPORT and scale != 1
        self.screenshot_scale = 1 if zoomed else scale  # Marionette's are of the page unzoomed
        if zoomed:
            preferences["browser.zoom.siteSpecific"] = False  # the tab's, for every page
        elif scale != 1:
            preferences["layout.css.devPixelsPerPx"] = f"{scale:g}"
        with open(os.path.join(self.profile.name, "user.js"), "w", encoding="utf-8") as file:
            for key, value in preferences.items():
                file.write(f"user_pref({json.dumps(key)}, {json.dumps(value)});\n")
        # The headless window's size in device pixels; in kiosk mode Firefox draws no bars,
        # so the viewport is the window.
        environment = dict(os.environ, MOZ_HEADLESS_WIDTH=str(round(scale * viewport[0])),
                           MOZ_HEADLESS_HEIGHT=str(round(scale * viewport[1])))
        log = open(os.path.join(ARGS.output, f"firefox-{name}.log"), "wb")
        # The zoom is set in the browser's own window, which Marionette reaches only when
        # allowed to.
        system_access = ["--remote-allow-system-access"] if zoomed else []
        with self._starting(log):
            self.process = subprocess.Popen(
                [FIREFOX, "--marionette", "--headless", "--kiosk", "--no-remote",
                 *system_access, "--profile", self.profile.name, "about:blank"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=environment,
                preexec_fn=session.end_with_parent)
            port = marionette.wait_for_port(
                os.path.join(self.profile.name, "MarionetteActivePort"), self.process, 60)
            self.connection = marionette.Connection(port)
            # No capabilities beyond the W3C defaults: Marionette is Firefox's own.
            self._connect(self.connection, ArgOptions(),
                          (lambda: self.connection.zoom(scale)) if zoomed else None)

    def _end(self):
        if self.connection is not None:
            self.connection.close()
        if self.process is not None:
            try:
                self.process.wait(10)  # Firefox quits by itself when asked
            except subprocess.TimeoutExpired:
                pass
            session.end_process(self.process)
        self.profile.cleanup()


ENGINES = {engine.ENGINE: engine for engine in (ChromiumBrowser, WebKitBrowser, FirefoxBrowser)}


def minibrowser():
    """WebKitGTK's MiniBrowser, of the first of the library's API versions installed."""
    found = {os.path.basename(os.path.dirname(path)): path for path in glob.glob(MINIBROWSER)}
    for api in MINIBROWSER_APIS:
        if api in found:
            return found[api]
    raise FileNotFoundError(f"no {MINIBROWSER} of {', '.join(MINIBROWSER_APIS)}")


class Page:
    """The page in a browser, and the person in front of it."""

    def __init__(self, browser, name):
        self.browser = browser
        self.driver = browser.driver
        self.name = name
        self.performance = []  # the network log of the last opening, where the driver keeps it

    def open(self):
        """Loads the page afresh and waits until its window is there and no longer busy:
        the program has wired it."""
        self.driver.get("about:blank")
        if self.browser.LOGS:
            self.driver.get_log("performance")
        self.driver.get(SITE_URL)
        ids = list(expected.CONTROLS)
        try:
            self.wait(lambda: self.js(
                "return document.readyState === 'complete'"
                " && arguments[0].every(id => document.getElementById(id))"
                " && document.getElementById(arguments[1]).getAttribute('aria-busy') === null",
                ids, expected.WINDOW_NAME),
                "the page to wire its window")
        except AssertionError as error:
            if not self.browser.LOGS:
                raise
            console = "\n".join(entry["message"] for entry in self.driver.get_log("browser"))
            raise AssertionError(f"{error}; the console said:\n{console}") from None
        self.browser.settle_fonts(self)
        self.js(WATCH)
        if self.browser.LOGS:
            self.performance = self.driver.get_log("performance")

    def save_console(self):
        if not self.browser.LOGS:
            return
        with open(os.path.join(ARGS.output, f"{self.name}-console.log"), "w",
                  encoding="utf-8") as file:
            for entry in self.driver.get_log("browser"):
                file.write(f"{entry['level']} {entry['message']}\n")

    def js(self, script, *arguments):
        return self.driver.execute_script(script, *arguments)

    def wait(self, condition, what, timeout=TIMEOUT):
        try:
            return WebDriverWait(self.driver, timeout).until(lambda _: condition())
        except TimeoutException:
            raise AssertionError(f"timed out waiting for {what}") from None

    def settle(self):
        self.driver.execute_async_script(SETTLE)

    def element(self, name):
        return self.driver.find_element("id", name)

    # Reading the page

    def focused(self):
        return self.js("return document.activeElement && document.activeElement.id")

    def value(self, name):
        return self.js("return document.getElementById(arguments[0]).value", name)

    def values(self, names):
        return {name: self.value(name) for name in names}

    def opened(self):
        return self.js("return vorelanTest.opened")

    def said(self):
        return len(self.js("return vorelanTest.said"))

    def read_box(self):
        # The icon may still be loading when the box has just opened.
        self.wait(lambda: self.js("const box = document.getElementById('errorBox');"
                                  " return !box || [...box.querySelectorAll('img')]"
                                  ".every(image => image.complete)"), "the box's icon")
        box = self.driver.execute_async_script(READ_BOX)
        return None if box is None else Box(**{**box, "buttons": tuple(box["buttons"])})

    def announcements(self, mark, verdict):
        """The texts the live region took since mark, once what the check announces is in."""
        def since():
            return self.js("return vorelanTest.said")[mark:]

        if verdict is not None:
            self.wait(since, f"the live region to take {verdict!r}", timeout=5)
        self.settle()
        return since()

    # Using the page

    def actions(self):
        return ActionChains(self.driver)

    def keys(self, *keys):
        self.actions().send_keys(*keys).perform()
        self.settle()

    def chord(self, modifier, key):
        self.actions().key_down(modifier).send_keys(key).key_up(modifier).perform()
        self.settle()

    def click(self, name):
        """A click in the middle of the element, aimed at its place on the screen: a driver
        may refuse an action aimed at an element that a modal box's backdrop covers (WebKit's
        does), where a person's click still lands and the page must take it. On a touch
        screen a tap, on a screen that does not show the whole page once the page is
        scrolled to the element, as a person scrolls to it."""
        x, y = self.js("""
            const e = document.getElementById(arguments[0]);
            if (arguments[1]) e.scrollIntoView({block: 'nearest', inline: 'nearest'});
            const r = e.getBoundingClientRect();
            return [Math.floor(r.x + r.width / 2), Math.floor(r.y + r.height / 2)];""",
                       name, self.browser.viewport != VIEWPORT)
        if self.browser.touch:
            builder = ActionBuilder(self.driver, mouse=PointerInput(POINTER_TOUCH, "finger"))
            builder.pointer_action.move_to_location(x, y).pointer_down().pointer_up()
        else:
            builder = ActionBuilder(self.driver)
            builder.pointer_action.move_to_location(x, y).click()
        builder.perform()
        self.settle()

    def pointer_away(self):
        """The pointer on the page's top left corner, off the window."""
        builder = ActionBuilder(self.driver)
        builder.pointer_action.move_to_location(0, 0)
        builder.perform()

    def focus(self, name):
        self.click(name)
        self.wait(lambda: self.focused() == name, f"the focus in {name}")

    def enter_value(self, row, value):
        """Replaces the text of the row's input field by what a person types."""
        self.focus(row.input)
        self.chord(Keys.CONTROL, "a")
        self.keys(Keys.BACKSPACE)
        if value:
            self.keys(value)
        kept = value[:row.limit]
        self.wait(lambda: self.value(row.input) == kept, f"{kept!r} in {row.input}")

    def press(self, row, via):
        """Presses the row's button with the mouse, or from the keyboard: Tab from the input
        field to the button (three steps on), then Space."""
        if via == "mouse":
            self.click(row.button)
            return
        self.keys(Keys.TAB * 3)
        self.wait(lambda: self.focused() == row.button, f"the focus on {row.button}")
        self.keys(Keys.SPACE)

    def close_box(self, how):
        if how == "click":
            self.click("errorBoxOk")
        else:
            self.keys({"Enter": Keys.ENTER, "Space": Keys.SPACE}[how])

    def act(self, action, close="Enter", on_box=None):
        """Does action() and returns the boxes that followed, each read, then handed to
        on_box, then closed by close ("Enter", "Space" or "click")."""
        if self.read_box() is not None:
            raise AssertionError("an error box is still open from before")
        first = self.opened()
        action()
        boxes = []
        while (box := self.read_box()) is not None:
            boxes.append(box)
            if len(boxes) > 10:
                raise AssertionError(f"the boxes do not end: {boxes}")
            if on_box:
                on_box(box)
            count = self.opened()
            self.close_box(close)
            # Closed, or closed and opened again with the next message.
            self.wait(lambda: self.read_box() is None or self.opened() > count,
                      "the error box to close")
            self.settle()
        if self.opened() - first != len(boxes):
            raise AssertionError(f"{self.opened() - first} boxes opened, {len(boxes)} seen")
        return boxes

    def check(self, row, value, via="mouse", close="Enter", on_box=None):
        """Types the value into the row and presses its button; returns the boxes shown and
        the mark from which the live region's texts count."""
        self.enter_value(row, value)
        mark = self.said()
        return self.act(lambda: self.press(row, via), close, on_box), mark


def only_in(*engines, what):
    """A test of what only these engines' drivers tell, which the others skip."""
    def decorate(test):
        @functools.wraps(test)
        def run(self, *arguments, **keywords):
            if ARGS.engine not in engines:
                self.skipTest(f"{what}: only {', '.join(engines)} tells")
            return test(self, *arguments, **keywords)
        return run
    return decorate


class PageTestCase(unittest.TestCase):
    """Each group of tests meets the page loaded afresh."""

    browser = None  # the 1x browser, unless the class starts its own
    ENGINES = None  # the engines that can tell what the group tests; None: every engine
    WHAT = None  # and what that is

    @classmethod
    def setUpClass(cls):
        if cls.ENGINES and ARGS.engine not in cls.ENGINES:
            raise unittest.SkipTest(f"{cls.WHAT}: only {', '.join(cls.ENGINES)} tells")
        cls.page = Page(cls.browser or BROWSER, cls.__name__)
        cls.addClassCleanup(cls.page.save_console)
        cls.page.open()

    def tearDown(self):
        # A test that failed with a box open leaves the next one a fresh page instead.
        if self.page.read_box() is not None:
            self.page.open()

    def assert_check(self, results, shown, via="mouse", close="Enter", on_box=None):
        """Checks the case of the table of checks on its row and compares what it shows with
        the table; results holds every result field's text before, and is brought up to
        date."""
        page = self.page
        row, value = expected.row_for(shown, ROWS), shown.text
        before = dict(results)

        def no_verdict_yet(box):
            # The verdict comes after the last box, never while one is open.
            self.assertEqual(page.value(row.result), before[row.result])
            if on_box:
                on_box(box)

        boxes, mark = page.check(row, value, via, close, no_verdict_yet)
        self.assertEqual(boxes, error_boxes(*shown.boxes))
        if shown.verdict is not None:  # else the field keeps its text
            results[row.result] = shown.verdict
        # Only the row's own result field changes, and the input stays as typed.
        self.assertEqual(page.values(RESULTS), results)
        self.assertEqual(page.value(row.input), value)
        # Told to screen readers once, and only when there is a verdict.
        self.assertEqual(page.announcements(mark, shown.verdict),
                         [shown.verdict] if shown.verdict is not None else [])

    def assert_every_case(self, on_box=None, after=None):
        """Every case of the table of checks that fits into its field, row by row, each then
        handed to after(row)."""
        page = self.page
        results = page.values(RESULTS)
        for row in ROWS:
            for shown in row.cases():
                with self.subTest(case=shown.name):
                    try:
                        self.assert_check(results, shown, on_box=on_box)
                        if after:
                            after(row)
                    except Exception:
                        # The next cases start from a fresh page, not from this one's end.
                        page.open()
                        results = page.values(RESULTS)
                        raise

    # The verdicts of the front-ends' screenshots: meets, fails and an empty field.
    SCREENSHOT_CASES = ("oxygen within the norm", "nitrates just above the norm",
                        "pH empty: missing, then error")

    def show_screenshot_verdicts(self):
        results = self.page.values(RESULTS)
        for name in self.SCREENSHOT_CASES:
            self.assert_check(results, expected.case(name))


class LayoutTest(PageTestCase):
    """The window as the page draws it, before anyone touches it."""

    def test_starts_with_the_focus_in_the_oxygen_field(self):
        page = self.page
        try:  # the page may give the focus just after it has built the window
            page.wait(lambda: page.focused() == OXYGEN.input, "the focus", timeout=5)
        except AssertionError:
            pass  # told below, with where the focus is instead
        self.assertEqual(page.focused(), OXYGEN.input)

    @contextlib.contextmanager
    def without_its_program(self):
        """The page opened with its program kept from loading, until the block is lifted with
        the function given; then opened afresh, wired, as the other tests need it."""
        page, driver = self.page, self.page.driver
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.setBlockedURLs", {"urls": ["*/vorelan.js"]})
        try:
            driver.get(SITE_URL)
            page.wait(lambda: page.js("return document.readyState === 'complete'"),
                      "the page to load")
            page.wait(lambda: page.focused() == OXYGEN.input, "the focus")
            yield lambda: driver.execute_cdp_cmd("Network.setBlockedURLs", {"urls": []})
        finally:
            driver.execute_cdp_cmd("Network.setBlockedURLs", {"urls": []})
            page.open()

    @only_in("chromium", what="blocking a request")
    def test_window_before_its_program(self):
        # The page draws the window and the browser focuses the oxygen field without the
        # program; the window says it is busy until the program has wired it.
        page = self.page
        with self.without_its_program():
            self.assertEqual(page.js("return arguments[0].every(id => document.getElementById(id))"
                                     " && document.getElementById(arguments[1])"
                                     ".getAttribute('aria-busy')",
                                     list(expected.CONTROLS), expected.WINDOW_NAME), "true")

    @only_in("chromium", what="blocking a request")
    def test_press_before_its_program_is_answered(self):
        # On a slow line the window shows before the program has come: a press then is kept,
        # and answered once the program is there, boxes and verdict; Enter on a button presses
        # nothing, as in the window.
        page = self.page
        shown = OXYGEN.case(boxes=True, verdict=True)
        with self.without_its_program() as lift_the_block:
            page.js(WATCH)
            page.keys(shown.text)
            page.click(OXYGEN.button)
            page.keys(Keys.ENTER)  # on the button, focused by the click
            self.assertEqual((page.value(OXYGEN.result), page.opened()), ("", 0))
            lift_the_block()

            def program_comes():
                page.js("document.body.append(Object.assign(document.createElement('script'),"
                        " {src: 'vorelan.js'}))")
                page.wait(lambda: page.js("return document.getElementById(arguments[0])"
                                          ".getAttribute('aria-busy') === null",
                                          expected.WINDOW_NAME), "the program to wire it")

            self.assertEqual(page.act(program_comes), error_boxes(*shown.boxes))
            self.assertEqual(page.value(OXYGEN.result), shown.verdict)
            self.assertEqual(page.announcements(0, shown.verdict), [shown.verdict])

    def test_title(self):
        self.assertEqual(self.page.driver.title, expected.window_title(ARGS.project_version))

    def test_places(self):
        rects = self.page.js("""
            const form = document.getElementById('Form1').getBoundingClientRect();
            const rects = {Form1: [form.width, form.height]};
            for (const id of arguments[0]) {
                const r = document.getElementById(id).getBoundingClientRect();
                rects[id] = [r.x - form.x, r.y - form.y, r.width, r.height];
            }
            return rects;""", list(expected.CONTROLS))
        self.assertEqual(tuple(rects.pop(expected.WINDOW_NAME)), expected.CLIENT_SIZE)
        for name, rect in rects.items():
            with self.subTest(control=name):
                place = expected.client_rect(name)
                self.assertTrue(all(abs(a - b) <= 1 for a, b in zip(rect, place)),
                                f"{rect} instead of {place}")

    def test_frame_captions(self):
        # A caption stands on its frame's top edge, inside the frame, as wide as its text
        # (blanks included) as this engine measures it, plus its padding: each engine's text
        # is a little wider or narrower than Chromium's.
        found = self.page.js("""
            return arguments[0].map(id => {
                const frame = document.getElementById(id);
                const caption = frame.querySelector('.caption');
                const f = frame.getBoundingClientRect(), c = caption.getBoundingClientRect();
                const text = document.createRange();
                text.selectNodeContents(caption);
                const style = getComputedStyle(caption);
                const padding = parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
                return [c.x - f.x, c.y - f.y, c.width, c.height, f.width,
                        text.getBoundingClientRect().width + padding,
                        caption.getClientRects().length];
            });""", FRAMES)
        for name, (x, y, width, height, frame_width, measured, boxes) in zip(FRAMES, found):
            with self.subTest(frame=name):
                self.assertEqual(boxes, 1, "the caption is not on one line")
                self.assertLessEqual(abs(y), 1)
                self.assertGreater(height, 0)
                self.assertLessEqual(abs(width - measured), 1,
                                     f"{width} wide, its text and padding {measured}")
                self.assertTrue(0 < x and x + width <= frame_width,
                                f"from {x} to {x + width} in a frame {frame_width} wide")

    def test_elements(self):
        tags = {"button": "BUTTON", "field": "INPUT", "picture": "IMG"}
        for name, control in expected.CONTROLS.items():
            with self.subTest(control=name):
                found = self.page.js("""
                    const e = document.getElementById(arguments[0]);
                    const container = document.getElementById(arguments[1]);
                    return [e.tagName, container.contains(e) && container !== e,
                            e.type || null, e.readOnly, e.maxLength, e.inputMode];""",
                                     name, control["container"])
                tag, inside, kind, read_only, limit, keypad = found
                self.assertTrue(inside, f"{name} is not inside {control['container']}")
                if control["kind"] in tags:
                    self.assertEqual(tag, tags[control["kind"]])
                if control["kind"] == "field":
                    # A phone's keypad with digits for the fields that take a number.
                    self.assertEqual((kind, read_only, limit, keypad),
                                     ("text", control["readOnly"], control["limit"] or -1,
                                      "" if control["readOnly"] else "decimal"))

    def test_texts(self):
        js = self.page.js
        for name, control in expected.CONTROLS.items():
            if control["kind"] not in ("frame", "label", "button"):
                continue
            with self.subTest(control=name):
                # textContent as written; innerText as drawn, which white space folding
                # would change.
                texts = js("""
                    const e = document.getElementById(arguments[0]);
                    const caption = arguments[1] ? e.querySelector('.caption') : e;
                    return caption && [caption.textContent, caption.innerText];""",
                           name, control["kind"] == "frame")
                self.assertEqual(texts, [control["caption"]] * 2)
        self.assertEqual(self.page.values(FIELDS), dict.fromkeys(FIELDS, ""))

    def test_title_label_and_frames(self):
        label = expected.WINDOW["titleLabel"]
        style = self.page.js("""
            const s = getComputedStyle(document.getElementById(arguments[0]));
            return [s.color, s.fontWeight, s.fontSize, s.backgroundColor, s.backgroundImage];""",
                             label["name"])
        colour = "rgb({}, {}, {})".format(*label["colour"])
        self.assertEqual(style[0], colour)
        self.assertEqual(int(style[1]) >= 700, label["bold"])
        self.assertEqual(style[2], f"{label['points'] * 96 / 72:g}px")  # points at 96 dpi
        self.assertEqual(style[3:], ["rgba(0, 0, 0, 0)", "none"])  # the photograph shows
        for name in FRAMES:
            with self.subTest(frame=name):
                background = self.page.js(
                    "return getComputedStyle(document.getElementById(arguments[0]))"
                    ".backgroundColor", name)
                self.assertTrue(background.startswith("rgb("), f"{name}: {background}")


class KeyboardTest(PageTestCase):
    """Tab and Shift+Tab go round the window; Enter runs nothing."""

    def test_tab_order_round_trip(self):
        page = self.page
        page.focus(OXYGEN.input)
        steps = (("Tab", lambda: page.keys(Keys.TAB), TAB_ORDER[1:] + TAB_ORDER[:1]),
                 ("Shift+Tab", lambda: page.chord(Keys.SHIFT, Keys.TAB), TAB_ORDER[::-1]))
        for name, step, order in steps:
            visited = []
            for _ in TAB_ORDER:
                step()
                visited.append(page.focused())
            with self.subTest(key=name):
                self.assertEqual(visited, order)

    def test_enter_runs_no_check(self):
        page = self.page
        for row in ROWS:
            value = row.case(boxes=False, verdict=True).text
            for name, key in (("Enter", Keys.RETURN), ("keypad Enter", Keys.ENTER)):
                with self.subTest(field=row.input, key=name):
                    page.enter_value(row, value)
                    self.assertEqual(page.act(lambda: page.keys(key)), [])
                    self.assertEqual(page.values(RESULTS), dict.fromkeys(RESULTS, ""))
                    self.assertEqual((page.focused(), page.value(row.input)), (row.input, value))


class EditingTest(PageTestCase):
    """What typing, pasting, selecting and copying do to the fields."""

    # The longest verdict a pH check writes without a box, to copy and paste.
    VALUE = max((case for case in PH.cases() if not case.boxes and case.verdict),
                key=lambda case: len(case.verdict))
    VERDICT = VALUE.verdict

    def setUp(self):
        if self.page.value(PH.result) != self.VERDICT:
            self.assert_check(self.page.values(RESULTS), self.VALUE)

    def test_typing_is_cut_to_the_limit(self):
        for row in ROWS:
            typed = "1234567890"[:row.limit + 2]
            with self.subTest(field=row.input, typed=typed):
                self.page.enter_value(row, typed)  # waits for the text cut to the limit
                self.page.settle()
                self.assertEqual(self.page.value(row.input), typed[:row.limit])

    @only_in("chromium", what="text inserted at once, through the DevTools protocol")
    def test_inserted_text_is_cut_to_the_limit(self):
        # Input.insertText puts the text in at once, as a paste or an input method does.
        page = self.page
        for row in ROWS:
            with self.subTest(field=row.input):
                page.enter_value(row, "")
                page.driver.execute_cdp_cmd("Input.insertText", {"text": self.VERDICT})
                page.settle()
                self.assertEqual(page.value(row.input), self.VERDICT[:row.limit])

    def test_result_is_selected_copied_and_pasted(self):
        page = self.page
        page.focus(PH.result)
        page.chord(Keys.CONTROL, "a")
        selection = page.js("""
            const field = document.getElementById(arguments[0]);
            return [field.selectionStart, field.selectionEnd,
                    window.getSelection().toString()];""", PH.result)
        self.assertEqual(selection, [0, len(self.VERDICT), self.VERDICT])
        page.chord(Keys.CONTROL, "c")
        for row in ROWS:
            with self.subTest(field=row.input):
                page.enter_value(row, "")
                page.chord(Keys.CONTROL, "v")
                self.assertEqual(page.value(row.input), self.VERDICT[:row.limit])

    def test_result_fields_cannot_be_edited(self):
        page = self.page
        edits = [("typing", [Keys.END, "7"]),
                 ("erasing", [Keys.END, Keys.BACKSPACE, Keys.HOME, Keys.DELETE]),
                 ("cutting", [(Keys.CONTROL, "a"), (Keys.CONTROL, "x")]),
                 ("pasting", [(Keys.CONTROL, "a"), (Keys.CONTROL, "v")])]
        for name in RESULTS:
            for what, keys in edits:
                with self.subTest(field=name, edit=what):
                    before = page.value(name)
                    page.focus(name)
                    for key in keys:
                        page.chord(*key) if isinstance(key, tuple) else page.keys(key)
                    self.assertEqual(page.value(name), before)


class CheckTest(PageTestCase):
    """A button runs its row's check: error boxes one after another, then the verdict."""

    # The case of the table of checks, which gives the row, the typed value, the boxes and the
    # verdict, how the button is pressed and how each box is closed. In this order, each case
    # after the last.
    CASES = [
        ("oxygen within the norm", "mouse", "click"),
        ("oxygen above the bound", "mouse", "Enter"),
        ("oxygen empty: missing, then error", "mouse", "click"),
        ("oxygen above the bound after a zero: bound and rule 3, no verdict", "keyboard", "Space"),
        ("oxygen within the norm after two zeros: rules 2 and 3, then meets", "mouse", "Enter"),
        ("oxygen within the norm after two zeros: rules 2 and 3, then meets", "keyboard", "Enter"),
        ("oxygen three letters: rules 1 and 2, no verdict", "mouse", "click"),
        ("oxygen a single letter passes", "mouse", "Enter"),
        ("nitrates within the norm", "keyboard", "Enter"),
        ("nitrates a fraction above the norm, with a comma: rules 1 and 2", "mouse", "Space"),
        ("nitrates just above the bound: no verdict", "mouse", "Enter"),
        ("pH within the norm after a zero: rule 1, then meets", "keyboard", "Enter"),
        ("pH just above the bound: no verdict", "mouse", "click"),
        ("pH empty: missing, then error", "keyboard", "Space"),
        ("pH below the norm", "mouse", "Enter"),
    ]

    def test_checks_in_turn(self):
        results = self.page.values(RESULTS)
        for name, via, close in self.CASES:
            passed = False
            with self.subTest(case=name, via=via, close=close):
                self.assert_check(results, expected.case(name), via, close)
                passed = True
            if not passed:
                break  # the cases after it would start from a state they do not expect

    def test_each_verdict_a_new_node_in_the_live_region(self):
        # What the DOM shows every engine's screen readers: the polite live region takes each
        # verdict as a node it did not hold before, the same verdict twice too.
        page = self.page
        results = page.values(RESULTS)
        shown = OXYGEN.case(boxes=False, verdict=True)
        self.assertEqual(page.js("return document.getElementById('announcement')"
                                 ".getAttribute('aria-live')"), "polite")
        for time in ("first", "second"):
            with self.subTest(time=time):
                page.js("const live = document.getElementById('announcement');"
                        " vorelanTest.held = [...live.querySelectorAll('*'), ...live.childNodes]")
                self.assert_check(results, shown)
                new, text = page.js("""
                    const live = document.getElementById('announcement');
                    const nodes = [...live.childNodes].filter(
                        node => node.textContent.trim());
                    return [nodes.length > 0 && nodes.every(
                                node => !vorelanTest.held.includes(node)),
                            live.textContent];""")
                self.assertTrue(new, "the verdict is in a node the live region held before")
                self.assertEqual(text, shown.verdict)

    def test_box_takes_all_input(self):
        page = self.page
        # A box from the oxygen row; the nitrates row's button would open one of its own.
        row, other = OXYGEN, NITRATES
        value = row.case(boxes=True, verdict=False)

        def try_the_window(box):
            count, typed_before = page.opened(), page.value(other.input)
            for name in (other.button, row.button):
                page.click(name)
            page.click(other.input)
            page.keys("9")
            self.assertEqual(page.opened(), count)
            # OK keeps the focus, as in a desktop message box, so that Enter still closes it.
            self.assertEqual(page.read_box(), box)
            self.assertEqual(page.value(other.input), typed_before)

        self.assert_check(page.values(RESULTS), value, close="click",
                          on_box=try_the_window)


class TableTest(PageTestCase):
    """Every case of the table of checks that fits into its field, row by row."""

    def test_every_case(self):
        self.assert_every_case()


class AccessibilityTest(PageTestCase):
    """The page as Chromium's accessibility tree, which screen readers read, has it."""

    ENGINES = ("chromium",)
    WHAT = "the accessibility tree, through the DevTools protocol"

    def ax_tree(self, ids):
        """The whole accessibility tree, by node id, and the nodes of the elements with
        these ids (None for one the tree leaves out)."""
        driver = self.page.driver
        nodes = driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
        by_element = {node.get("backendDOMNodeId"): node for node in nodes}
        found = {}
        for name in ids:
            element = driver.execute_cdp_cmd("Runtime.evaluate", {
                "expression": f"document.getElementById({json.dumps(name)})"})["result"]
            backend = driver.execute_cdp_cmd("DOM.describeNode", {
                "objectId": element["objectId"]})["node"]["backendNodeId"]
            found[name] = by_element.get(backend)
        return {node["nodeId"]: node for node in nodes}, found

    @staticmethod
    def value(node, key):
        return node[key]["value"] if key in node else None

    @staticmethod
    def properties(node):
        return {p["name"]: p["value"].get("value") for p in node.get("properties", [])}

    def text_under(self, node, tree):
        """The static text inside a node, as a screen reader reads it."""
        own = [self.value(node, "name")] if self.value(node, "role") == "StaticText" else []
        return "".join(own + [self.text_under(tree[child], tree)
                              for child in node.get("childIds", []) if child in tree])

    def test_names_and_roles(self):
        roles = {"field": "textbox", "button": "button", "frame": "group"}
        _, found = self.ax_tree(FIELDS + BUTTONS + FRAMES)
        for name, node in found.items():
            control = expected.CONTROLS[name]
            with self.subTest(control=name):
                self.assertIsNotNone(node, f"{name} is not in the accessibility tree")
                self.assertFalse(node.get("ignored"), f"{name} is hidden from screen readers")
                self.assertEqual(self.value(node, "role"), roles[control["kind"]])
                spoken = self.value(node, "name")
                if control["kind"] == "frame":
                    # A name's runs of blanks are one blank: the browser folds them.
                    spoken, caption = " ".join(spoken.split()), control["caption"]
                    self.assertEqual(spoken, " ".join(caption.split()))
                else:
                    self.assertEqual(spoken, expected.accessible_name(name))
                    properties = self.properties(node)
                    self.assertTrue(properties.get("focusable"))
                    self.assertEqual(bool(properties.get("readonly")), control["readOnly"])

    def test_box_is_an_alert_dialog(self):
        seen = []

        def look_at(box):
            node = self.ax_tree(["errorBox"])[1]["errorBox"]
            seen.append((self.value(node, "role"), self.value(node, "name"),
                         self.properties(node).get("modal")))

        row = NITRATES
        self.assert_check(self.page.values(RESULTS), row.case(boxes=True, verdict=False),
                          on_box=look_at)
        self.assertEqual(seen, [("alertdialog", expected.BOX_TITLE, True)])

    def test_verdict_in_the_live_region(self):
        row = OXYGEN
        shown = row.case(boxes=False, verdict=True)
        self.assert_check(self.page.values(RESULTS), shown)
        live = self.page.js("return document.getElementById('announcement')"
                            ".getAttribute('aria-live')")
        self.assertEqual(live, "polite")
        tree, found = self.ax_tree(["announcement"])
        node = found["announcement"]
        self.assertIsNotNone(node, "the live region is not in the accessibility tree")
        self.assertEqual(self.properties(node).get("live"), "polite")
        self.assertEqual(self.text_under(node, tree), shown.verdict)


class NetworkTest(PageTestCase):
    """The page takes everything from its own folder: no request leaves it."""

    @only_in("chromium", what="the network log")
    def test_no_request_leaves_the_folder(self):
        page = self.page
        row = PH
        self.assert_check(page.values(RESULTS), row.case(boxes=True, verdict=True))
        log = page.performance + page.driver.get_log("performance")
        events = [json.loads(entry["message"])["message"] for entry in log]
        urls = [event["params"]["request"]["url"] for event in events
                if event["method"] == "Network.requestWillBeSent"]
        failed = [event["params"] for event in events
                  if event["method"] == "Network.loadingFailed"]
        self.assertIn(SITE_URL, urls)
        for url in urls:
            with self.subTest(url=url[:120]):
                self.assertTrue(url.startswith(("data:", "blob:")) or in_site(url))
        self.assertEqual(failed, [])
        errors = [entry["message"] for entry in page.driver.get_log("browser")
                  if entry["level"] == "SEVERE"]
        self.assertEqual(errors, [])

    def test_page_icon(self):
        icons = self.page.js("return [...document.querySelectorAll('link[rel~=icon]')]"
                             ".map(link => link.href)")
        self.assertTrue(icons, "the page has no icon")
        for url in icons:
            with self.subTest(icon=url):
                self.assertTrue(in_site(url))
                self.assertTrue(os.path.isfile(file_path(url)))


def file_path(url):
    return os.path.realpath(urllib.parse.unquote(urllib.parse.urlparse(url).path))


def in_site(url):
    """Whether a URL names a file in the site's folder."""
    if not url.startswith("file://"):
        return False
    return os.path.commonpath([file_path(url), ARGS.site]) == ARGS.site


class ScreenshotMixin:
    """The window with a verdict of each kind, as a picture compared with its reference."""

    NAME = None
    SCALE = 1

    def test_screenshot(self):
        page = self.page
        self.show_screenshot_verdicts()
        # The focus on the button pressed last, as a person leaves it: from the field after
        # it, since a click on the button would run its check again.
        page.focus(OXYGEN.result)
        page.chord(Keys.SHIFT, Keys.TAB)
        self.assertEqual(page.focused(), PH.button)
        page.pointer_away()  # no button hovered
        sharp = page.driver.execute_async_script(
            SHARP + "sharp(document.getElementById(arguments[0])).then(arguments[1]);", "Image1")
        self.assertTrue(sharp, "the photograph is missing or blurred at this pixel ratio")
        settle_for_screenshot(page)
        png = page.browser.window_screenshot(page)
        path = keep_screenshot(self.NAME, png)
        self.assertEqual(png_size(png), tuple(self.SCALE * n for n in expected.CLIENT_SIZE))
        reference = os.path.join(REFERENCE_DIRECTORY, self.NAME)
        if ARGS.engine != "chromium":
            # Each engine draws text its own way, so only where the photograph shows between
            # the controls is the picture Chromium's reference: there it is the same
            # photograph, at the same place and at this pixel ratio's resolution.
            self.assertTrue(os.path.isfile(reference), f"no {reference}")
            with open(reference, "rb") as file:
                differing = differing_photograph(file.read(), png, self.SCALE)
            self.assertIsNone(differing, f"{path} differs from {reference}")
            return
        assert_as_reference(self, path)


# Resolves once the page has settled for a screenshot: its fonts loaded, every image decoded,
# and no frame pending (two frames drawn since).
SETTLED = """
const done = arguments[arguments.length - 1];
Promise.all([document.fonts.ready,
             ...[...document.images].map(image => image.decode().catch(() => null))])
    .then(() => requestAnimationFrame(() => requestAnimationFrame(() => done())));
"""


def settle_for_screenshot(page):
    page.driver.execute_async_script(SETTLED)


def keep_screenshot(name, png):
    """Writes a screenshot into the output's screenshots/, to look at; returns its path."""
    directory = os.path.join(ARGS.output, "screenshots")
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, name)
    with open(path, "wb") as file:
        file.write(png)
    return path


def assert_as_reference(test, path):
    """Chromium's screenshot at path is the release's reference of its name, pixel for pixel;
    with --update-references it becomes it."""
    reference = os.path.join(REFERENCE_DIRECTORY, os.path.basename(path))
    if ARGS.update_references:
        os.makedirs(REFERENCE_DIRECTORY, exist_ok=True)
        shutil.copyfile(path, reference)
        print(f"updated {reference}", flush=True)
        return
    test.assertTrue(os.path.isfile(reference),
                    f"no {reference}: take it with --update-references and look at it")
    with open(reference, "rb") as file, open(path, "rb") as taken:
        differing = differing_pixels(file.read(), taken.read())
    test.assertIsNone(differing, f"{path} differs from {reference}")


class ScreenshotTest(ScreenshotMixin, PageTestCase):
    NAME = "page.png"


class DenseScreenTest(ScreenshotMixin, PageTestCase):
    """At a device pixel ratio of 2, in a browser of its own."""

    NAME = "page-2x.png"
    SCALE = 2

    @classmethod
    def setUpClass(cls):
        cls.browser = ENGINES[ARGS.engine]("2x", scale=cls.SCALE)
        cls.addClassCleanup(cls.browser.quit)
        super().setUpClass()


# The screens of phones and tablets the page is tried on, in CSS pixels, with their device
# pixels per CSS pixel: in Chromium each as a phone of its own (touch, a phone's user agent);
# WebKit and Firefox have no such emulation, and are tried in a window of a phone's width,
# full screen in WebKit, whose window is never as narrow, and in Firefox, whose window is never
# narrower than 500 CSS pixels, zoomed in to a 390 one (by 4/3, which Firefox's 60 units per
# CSS pixel take exactly).
PHONES = {"chromium": ((320, 568, 2), (360, 740, 3), (390, 844, 3), (740, 360, 3), (768, 1024, 2)),
          "webkit": ((390, 844, 1),), "firefox": ((390, 840, 4 / 3),)}
# What the finger needs: the smallest text, the smallest in a field (a phone zooms in on a
# field whose text is smaller), the smallest target, the room between two targets, and the
# contrast of a text with what lies behind it.
SMALLEST_TEXT, SMALLEST_FIELD_TEXT, SMALLEST_TARGET, TARGETS_APART = 14, 16, 44, 8
SMALLEST_CONTRAST = 4.5

# What the page gives a finger, as the page lays it out: the sideways scrolling, each text's
# size and its worst contrast with what lies behind it, and the places of the targets, of the
# rows' frames and of the box, if one is open. Behind a text the backgrounds of the element and
# of its containers count, outwards, up to the first opaque one; a gradient counts by its worst
# stop; the photograph, under the window, may be any colour, so where it shows through, the
# worst of black and white counts.
FINGER_LAYOUT = """
const [rows, targets] = arguments;
const colour = text => { const n = text.match(/[\\d.]+/g).map(Number); return [...n.slice(0, 3), n[3] ?? 1]; };
const linear = c => { c /= 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
const luminance = rgb => rgb.map(linear).reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
const ratio = (a, b) => { const [l, d] = [luminance(a), luminance(b)].sort((x, y) => y - x);
                          return (l + 0.05) / (d + 0.05); };
const over = (top, under) => under.map((c, i) => top[3] * top[i] + (1 - top[3]) * c);
const form = document.getElementById('Form1');
const screen = document.documentElement;
const canvas = colour(getComputedStyle(screen).backgroundColor);
function worstContrast(element) {
    const text = colour(getComputedStyle(element).color).slice(0, 3);
    const layers = [];  // from the element outwards
    let under = null;
    for (let e = element; e && !under; e = e.parentElement) {
        const style = getComputedStyle(e);
        const stops = (style.backgroundImage.match(/rgba?\\([^)]*\\)/g) || []).map(colour)
            .filter(stop => stop[3] === 1);
        const fill = colour(style.backgroundColor);
        if (stops.length)
            under = stops.map(stop => stop.slice(0, 3));
        else if (fill[3] === 1)
            under = [fill.slice(0, 3)];
        else if (fill[3] > 0)
            layers.push(fill);
        if (!under && e === form) under = [[0, 0, 0], [255, 255, 255]];
    }
    under = under || [canvas.slice(0, 3)];
    const inwards = layers.reverse();
    return Math.min(...under.map(u => ratio(text, inwards.reduce((c, l) => over(l, c), u))));
}
const rect = e => { const r = e.getBoundingClientRect();
                    return [r.left, r.top, r.width, r.height]; };
const box = document.getElementById('errorBox');
const shown = [form, ...(box.open ? [box] : [])];
const texts = [];
for (const root of shown) {
    for (const e of [root, ...root.querySelectorAll('*')]) {
        const own = [...e.childNodes].some(n => n.nodeType === 3 && n.textContent.trim());
        if (own || e.tagName === 'INPUT')
            texts.push([e.id || e.className || e.tagName, e.tagName === 'INPUT',
                        parseFloat(getComputedStyle(e).fontSize), worstContrast(e)]);
    }
}
const byId = id => document.getElementById(id);
return {page: [screen.scrollWidth, screen.clientWidth, screen.clientHeight],
        form: rect(form), texts,
        targets: targets.map(id => [id, rect(byId(id))]),
        rows: rows.map(([input, result]) => [rect(byId(input).parentElement),
                                              rect(byId(result).parentElement)]),
        box: box.open ? {box: rect(box), ok: rect(byId('errorBoxOk'))} : null};
"""


def gap(a, b):
    """The room between two rectangles (left, top, width, height), 0 where they touch or
    overlap."""
    return max(0, b[0] - (a[0] + a[2]), a[0] - (b[0] + b[2]), b[1] - (a[1] + a[3]),
               a[1] - (b[1] + b[3]))


class FingerMixin:
    """The page on a phone or a tablet, or in a window as narrow as a phone: the controls laid
    out for a finger, used by touch where the browser can be a touch screen, and a screenshot.
    SIZE: the screen's width, height and device pixels per CSS pixel."""

    SIZE = None

    # The same elements, texts, captions, limits and focus order as the window's.
    test_elements = LayoutTest.test_elements
    test_tab_order_round_trip = KeyboardTest.test_tab_order_round_trip

    def test_texts(self):
        self.page.open()  # every field empty, as at the start
        LayoutTest.test_texts(self)

    @classmethod
    def setUpClass(cls):
        if ARGS.engine not in cls.ENGINES:
            raise unittest.SkipTest(f"{cls.WHAT}: only {', '.join(cls.ENGINES)} tells")
        width, height, ratio = cls.SIZE
        cls.browser = ENGINES[ARGS.engine](f"{width}x{height}", scale=ratio,
                                           viewport=(width, height), touch=True)
        cls.addClassCleanup(cls.browser.quit)
        super().setUpClass()

    def layout(self):
        targets = [name for name, control in expected.CONTROLS.items()
                   if control["kind"] in ("button", "field")]
        return self.page.js(FINGER_LAYOUT, [[row.input, row.result] for row in ROWS], targets)

    def assert_for_the_finger(self, found):
        """Texts, targets and the box as a finger and an eye need them, nothing sideways."""
        scroll_width, width, height = found["page"]
        self.assertLessEqual(scroll_width, width, "the page scrolls sideways")
        left, _, form_width, _ = found["form"]
        self.assertTrue(left >= 0 and left + form_width <= width,
                        f"the window from {left} to {left + form_width} on a screen {width} wide")
        for name, field, size, contrast in found["texts"]:
            with self.subTest(text=name):
                self.assertGreaterEqual(size, SMALLEST_FIELD_TEXT if field else SMALLEST_TEXT)
                self.assertGreaterEqual(contrast, SMALLEST_CONTRAST)
        targets = found["targets"]
        for i, (name, place) in enumerate(targets):
            with self.subTest(target=name):
                self.assertGreaterEqual(min(place[2:]), SMALLEST_TARGET, f"{name}: {place}")
                for other, other_place in targets[i + 1:]:
                    self.assertGreaterEqual(gap(place, other_place), TARGETS_APART,
                                            f"{name} {place} and {other} {other_place}")
        if found["box"]:
            self.assertGreaterEqual(min(found["box"]["ok"][2:]), SMALLEST_TARGET,
                                    f"OK: {found['box']['ok']}")
            x, y, box_width, box_height = found["box"]["box"]
            self.assertTrue(x >= 0 and y >= 0 and x + box_width <= width
                            and y + box_height <= height,
                            f"the box at {found['box']['box']} on a screen of {width}x{height}")

    def test_layout_for_the_finger(self):
        found = self.layout()
        self.assert_for_the_finger(found)
        # Each row's frames together, the result under (or beside) the button, with no other
        # row between them, and on the screen at once.
        height = found["page"][2]
        frames = found["rows"]
        for index, (row, (input_frame, result_frame)) in enumerate(zip(ROWS, frames)):
            with self.subTest(row=row.parameter):
                top = min(input_frame[1], result_frame[1])
                bottom = max(input_frame[1] + input_frame[3], result_frame[1] + result_frame[3])
                self.assertLessEqual(bottom - top, height, "the row is taller than the screen")
                self.assertTrue(result_frame[1] >= input_frame[1]
                                and result_frame[0] >= input_frame[0],
                                f"the result {result_frame} before the input {input_frame}")
                together = [min(input_frame[0], result_frame[0]), top,
                            max(input_frame[0] + input_frame[2],
                                result_frame[0] + result_frame[2])
                            - min(input_frame[0], result_frame[0]), bottom - top]
                for other in frames[:index] + frames[index + 1:]:
                    for frame in other:
                        self.assertGreater(gap(together, frame), 0, "rows interleaved")

    def test_cases_by_touch(self):
        # Every case of the table, tapped: each box inside the screen with room for a finger,
        # then the verdict in sight, where the button was pressed.
        def in_sight(row):
            self.assertTrue(self.page.js("""
                const r = document.getElementById(arguments[0]).getBoundingClientRect();
                return r.top >= 0 && r.bottom <= document.documentElement.clientHeight
                    && r.left >= 0 && r.right <= document.documentElement.clientWidth;
                """, row.result), f"{row.result} out of sight after the press")

        self.assert_every_case(on_box=lambda box: self.assert_for_the_finger(self.layout()),
                               after=in_sight)

    def test_screenshot(self):
        # The verdicts of the window's screenshots, then the page from its top, as a person
        # sees it once the last box is closed, no field focused (a phone's keyboard would cover
        # half of it).
        page = self.page
        self.show_screenshot_verdicts()
        page.js("document.activeElement.blur(); scrollTo(0, 0)")
        settle_for_screenshot(page)
        width, height, _ = self.SIZE
        png = page.driver.get_screenshot_as_png()
        scale = page.browser.screenshot_scale
        self.assertEqual(png_size(png), (round(width * scale), round(height * scale)))
        path = keep_screenshot(f"phone-{width}x{height}.png", png)
        if ARGS.engine == "chromium":
            assert_as_reference(self, path)


# A test class for each screen, in the engines tried on it.
for _size in dict.fromkeys(size for sizes in PHONES.values() for size in sizes):
    _name = "Finger{}x{}At{}Test".format(*_size[:2], f"{_size[2]:.3g}".replace(".", "_"))
    globals()[_name] = type(_name, (FingerMixin, PageTestCase), {
        "SIZE": _size, "WHAT": "a screen of another engine's",
        "ENGINES": tuple(engine for engine, sizes in PHONES.items() if _size in sizes),
        "__doc__": FingerMixin.__doc__})


# PNG, as far as the screenshots need it: 8-bit RGB or RGBA, not interlaced.

def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    return struct.unpack(">II", data[16:24])


def png_rows(data):
    """The image's rows, each a bytes object of RGBA pixels."""
    width, height = png_size(data)
    position, compressed, header, palette, opacity = 8, [], None, b"", b""
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            header = body[8:13]
        elif kind == b"IDAT":
            compressed.append(body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"tRNS":
            opacity = body
    depth, colour, _, _, interlace = header
    channels = {2: 3, 3: 1, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace:
        raise ValueError(f"a PNG of depth {depth}, colour type {colour}, interlace {interlace}")
    raw = zlib.decompress(b"".join(compressed))
    stride = width * channels
    previous = bytearray(stride)
    rows = []
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride) if kind else ():
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            else:
                corner = previous[i - channels] if i >= channels else 0
                guess = left + up - corner
                distances = abs(guess - left), abs(guess - up), abs(guess - corner)
                best = (left, up, corner)[distances.index(min(distances))]
                line[i] = (line[i] + best) & 255
        previous = line
        if colour == 3:  # indices into the palette, and into the opacities where there are any
            line = b"".join(palette[3 * i:3 * i + 3] + (opacity[i:i + 1] or b"\xff")
                            for i in line)
        elif channels == 3:
            line = b"".join(bytes(line[i:i + 3]) + b"\xff" for i in range(0, stride, 3))
        rows.append(bytes(line))
    return rows


def png_crop(data, left, top, width, height):
    """The part of a PNG from (left, top), width by height pixels, as an RGBA PNG."""
    rows = png_rows(data)
    if top < 0 or left < 0 or top + height > len(rows) or 4 * (left + width) > len(rows[0]):
        raise ValueError(f"{width}x{height}+{left}+{top} outside the picture of"
                         f" {png_size(data)}")
    raw = b"".join(b"\0" + row[4 * left:4 * (left + width)] for row in rows[top:top + height])

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body)))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


# How far a channel of the photograph may be from Chromium's: JPEG decoders may round a
# little differently; a photograph a device pixel off its place, or of the wrong resolution,
# is off by far more in many pixels.
PHOTOGRAPH_TOLERANCE = 4


def differing_photograph(reference, taken, scale):
    """None when the two PNGs of the window show the same photograph wherever no control,
    nor a margin of 3 pixels around one, lies over it; else what differs."""
    if png_size(reference) != png_size(taken):
        return f"{png_size(taken)} pixels instead of {png_size(reference)}"
    covered = [(scale * (x - 3), scale * (y - 3), scale * (x + width + 3),
                scale * (y + height + 3))
               for x, y, width, height in (expected.client_rect(name)
                                           for name, control in expected.CONTROLS.items()
                                           if control["kind"] != "picture")]
    count = compared = worst = 0
    first = None
    for y, (a, b) in enumerate(zip(png_rows(reference), png_rows(taken))):
        spans = sorted((left, right) for left, top, right, bottom in covered
                       if top <= y < bottom)
        x = 0
        for left, right in spans + [(len(a) // 4, len(a) // 4)]:
            for i in range(4 * x, 4 * max(x, left), 4):
                compared += 1
                apart = max(abs(a[i + k] - b[i + k]) for k in range(3))
                if apart > PHOTOGRAPH_TOLERANCE:
                    count += 1
                    worst = max(worst, apart)
                    first = first or (i // 4, y)
            x = max(x, right)
    if not compared:
        return "no pixel of the photograph to compare"
    return (f"{count} of the photograph's {compared} pixels differ by up to {worst}, the first"
            f" at {first}") if count else None


def differing_pixels(reference, taken):
    """None when the two PNGs show the same pixels, else what differs."""
    if reference == taken:
        return None
    if png_size(reference) != png_size(taken):
        return f"{png_size(taken)} pixels instead of {png_size(reference)}"
    count, first = 0, None
    for y, (a, b) in enumerate(zip(png_rows(reference), png_rows(taken))):
        if a != b:
            for x in range(0, len(a), 4):
                if a[x:x + 4] != b[x:x + 4]:
                    count += 1
                    first = first or (x // 4, y)
    return f"{count} pixels differ, the first at {first}" if count else None


def load_selenium():
    """Imports selenium's parts that the browsers and pages use, once it is known to be
    installed."""
    global webdriver, Keys, ActionChains, ActionBuilder, WebDriverWait, TimeoutException
    global PointerInput, POINTER_TOUCH
    from selenium import webdriver as webdriver_module
    from selenium.webdriver.common.actions.interaction import POINTER_TOUCH as touch
    from selenium.webdriver.common.actions.pointer_input import PointerInput as pointer
    from selenium.common.exceptions import TimeoutException as timeout_exception
    from selenium.webdriver.common.action_chains import ActionChains as action_chains
    from selenium.webdriver.common.actions.action_builder import ActionBuilder as builder
    from selenium.webdriver.common.keys import Keys as keys
    from selenium.webdriver.support.ui import WebDriverWait as wait
    webdriver, Keys, ActionChains, ActionBuilder = webdriver_module, keys, action_chains, builder
    WebDriverWait, TimeoutException = wait, timeout_exception
    PointerInput, POINTER_TOUCH = pointer, touch


def prepare(args):
    """The command line's folders made absolute and the output folder made; and a stop from
    outside (a time-out, Ctrl+C) made to end the browsers all the same."""
    args.site = os.path.realpath(args.site)
    args.output = os.path.abspath(args.output)
    os.makedirs(args.output, exist_ok=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))


def run_tests(browser, unittest_arguments):
    """Runs the tests of the script that was started (unittest's __main__), then ends the
    browser they drive: 0 if all passed, else 1."""
    try:
        tests = unittest.main(argv=[sys.argv[0], *unittest_arguments], exit=False, verbosity=2)
    finally:
        browser.quit()
    return 0 if tests.result.wasSuccessful() else 1


def main():
    global ARGS, SITE_URL, BROWSER
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--site", required=True, help="the built site's folder")
    parser.add_argument("--project-version", required=True,
                        help="the program's version, such as 1.0.0.0")
    parser.add_argument("--output", required=True, help="folder for screenshots and logs")
    parser.add_argument("--engine", choices=("chromium", "webkit", "firefox"),
                        default="chromium", help="the browser engine (default: chromium)")
    parser.add_argument("--update-references", action="store_true",
                        help="take the screenshots as the new references instead of comparing"
                             " (Chromium's)")
    ARGS, rest = parser.parse_known_args()
    if ARGS.update_references and ARGS.engine != "chromium":
        parser.error("the reference screenshots are Chromium's: --update-references takes"
                     " --engine chromium")
    prepare(ARGS)

    # A developer machine without them skips; CI must have them.
    engine = ENGINES[ARGS.engine]
    needs.require(engine.PROGRAMS, MODULES, engine.FILES)
    index = os.path.join(ARGS.site, "index.html")
    if not os.path.isfile(index):
        print(f"failed: no {index}; build the page first (cmake --build --preset web)")
        return 1
    SITE_URL = pathlib.Path(index).as_uri()

    load_selenium()
    BROWSER = ENGINES[ARGS.engine]("1x")
    return run_tests(BROWSER, rest)


if __name__ == "__main__":
    sys.exit(main())
