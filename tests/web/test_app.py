#!/usr/bin/python3
"""The page as an app in Chromium: served over http from a sub-path by a server of the test's
own, it is installable, works offline after the first visit with what its worker stored (the
page's files and the photograph of the screen's density), and shows a new build by the second
visit; opened from disk it has no service worker and says nothing on the console.

    /usr/bin/python3 test_app.py --site DIR --cmake CMAKE --output DIR [unittest arguments]
"""

import argparse
import functools
import http.server
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import urllib.parse
import urllib.request

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import test_page  # noqa: E402
from test_page import needs  # noqa: E402

WORKER = "service-worker.js"
WORKER_WRITER = os.path.join(HERE, os.pardir, os.pardir, "app", "web", "write_service_worker.cmake")
SUB_PATH = "vorelan"
# What the worker stores: what the page and the browser ask for on a visit (its favicon, the one
# Chromium takes at either density, and the manifest's icon that Chromium's check of whether
# the page can be installed fetches), and the photograph of the screen's density, by device
# pixel ratio. The rest of the folder, the other icons, it leaves to the network.
STORED = ["error.svg", "icon-192.png", "icon-32.png", "index.html", "manifest.webmanifest",
          "vorelan.css", "vorelan.js"]
PHOTOGRAPHS = {1: "background.jpg", 2: "background@2x.jpg"}
# What the page itself has loaded by its load event, after which it registers the worker.
LOADED_BEFORE_THE_WORKER = ["index.html", "vorelan.css", "vorelan.js"]
# What a manifest says of the app, beside its icons.
APP_NAME = "Ворелан"
MASKABLE_SAFE_RADIUS = 0.4  # of the icon's width, around its centre

ARGS = None
BROWSER = None  # the 1x browser of test_page, for the served pages

# Every cache of the page's origin, by name, each with the URLs it holds.
CACHES = """
const done = arguments[arguments.length - 1];
caches.keys().then(async names => {
    const held = {};
    for (const name of names)
        held[name] = (await (await caches.open(name)).keys()).map(request => request.url);
    done(held);
}, error => done(String(error)));
"""

# Whether an activated service worker controls the page.
CONTROLLED = """
const worker = navigator.serviceWorker && navigator.serviceWorker.controller;
return !!worker && worker.state === 'activated';
"""

# Registers the worker from the script's URL relative to the page, and resolves once it is the
# active one: true, or why not.
REGISTER = """
const [script, done] = arguments;
const url = new URL(script, location).href;
navigator.serviceWorker.register(url, {updateViaCache: 'none'}).then(async registration => {
    for (;;) {
        const active = registration.active;
        if (active && active.scriptURL === url && active.state === 'activated')
            return done(true);
        if (!registration.installing && !registration.waiting
            && (!active || active.scriptURL !== url))
            return done(`not installed; the active worker is ${active && active.scriptURL}`);
        await new Promise(resolve => setTimeout(resolve, 50));
    }
}, error => done(String(error)));
"""

# Each of the folder's files fetched by the page, by name: its length, or why it failed.
FETCHED = """
const [names, done] = arguments;
Promise.all(names.map(name => fetch(name).then(
    async response => response.ok ? (await response.arrayBuffer()).byteLength : response.status,
    error => String(error)))).then(done);
"""


class Handler(http.server.SimpleHTTPRequestHandler):
    """A static server's files, with the Cache-Control that most servers send for pages: the
    browser may keep a file but asks the server each time whether it is still the same. Its
    server's answered holds each request's path, status and Sec-Fetch-Dest ("empty" for a
    worker's own fetch)."""

    def end_headers(self):
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_request(self, code="-", size="-"):
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        self.server.answered.append((path, int(code), self.headers.get("Sec-Fetch-Dest")))

    def log_message(self, format, *arguments):
        pass  # the test's output is the tests' own


class Server:
    """A copy of the site, served over http on a free port of this machine under /vorelan/.
    Each has an origin of its own, so the browser keeps a worker and caches apart for each.
    stop() ends it: the port refuses connections, as a server that is gone does."""

    def __init__(self, site):
        self.root = tempfile.TemporaryDirectory(prefix="vorelan-served-")
        self.folder = os.path.join(self.root.name, SUB_PATH)
        shutil.copytree(site, self.folder)
        handler = functools.partial(Handler, directory=self.root.name)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.httpd.answered = []
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/{SUB_PATH}/"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        if self.thread.is_alive():
            self.httpd.shutdown()
            self.thread.join()
        self.httpd.server_close()

    def close(self):
        self.stop()
        self.root.cleanup()

    def files(self):
        """The names of the files of the served folder but the worker."""
        return sorted(name for name in os.listdir(self.folder) if name != WORKER)

    def answered(self):
        """What the server has answered so far: (file name in the folder, status, who asked)
        each; the name is None for a path outside the folder."""
        prefix = f"/{SUB_PATH}/"
        return [(path[len(prefix):] or "index.html" if path.startswith(prefix) else None,
                 status, dest) for path, status, dest in list(self.httpd.answered)]

    def write_worker(self):
        """Writes the folder's worker again, with the files stored, the photographs and the
        rest of the folder, as the build does."""
        photographs = sorted(PHOTOGRAPHS.values())
        online = [name for name in self.files() if name not in STORED + photographs]
        subprocess.run([ARGS.cmake, f"-DSITE={self.folder}", "-P", WORKER_WRITER, "--", *STORED,
                        "--photographs", *photographs, "--online", *online],
                       check=True, stdout=subprocess.DEVNULL)


class ServedTestCase(test_page.PageTestCase):
    """Each group of tests serves its own copy of the site and meets it in the 1x browser,
    unless the class starts one of its own."""

    SCALE = 1

    @classmethod
    def setUpClass(cls):
        cls.server = Server(ARGS.site)
        cls.addClassCleanup(cls.server.close)
        cls.page = test_page.Page(cls.browser or BROWSER, cls.__name__)
        cls.addClassCleanup(cls.page.save_console)

    def setUp(self):
        # Where test_page's Page opens the page, here and after a failure.
        test_page.SITE_URL = self.server.url

    def visit(self):
        """Opens the served page afresh, a visit of its own, and waits for its window."""
        self.page.open()

    def wait_until_controlled(self):
        self.page.wait(lambda: self.page.js(CONTROLLED), "a service worker to control the page")

    def caches(self):
        held = self.page.driver.execute_async_script(CACHES)
        self.assertIsInstance(held, dict, f"the caches cannot be read: {held}")
        return held

    def cached_files(self, urls):
        """The names of the served folder's files among URLs; fails on any other URL."""
        names = []
        for url in urls:
            self.assertTrue(url.startswith(self.server.url), f"{url} is outside the folder")
            names.append(url[len(self.server.url):])
        return sorted(names)

    def stored(self, photograph):
        """The names of what the worker stores with that photograph (or none)."""
        return sorted(STORED + ([photograph] if photograph else []))

    def the_one_cache(self):
        """The names of the files in the page's only cache, and the cache's name."""
        held = self.caches()
        self.assertEqual(len(held), 1, f"caches: {list(held)}")
        (name, cached), = held.items()
        return self.cached_files(cached), name

    def requested(self, log):
        """The URLs of the folder that a performance log shows requested, and the responses'
        fromServiceWorker, by URL."""
        events = [json.loads(entry["message"])["message"] for entry in log]
        urls = {event["params"]["request"]["url"] for event in events
                if event["method"] == "Network.requestWillBeSent"}
        answered = {event["params"]["response"]["url"]:
                    event["params"]["response"].get("fromServiceWorker", False)
                    for event in events if event["method"] == "Network.responseReceived"}
        return {url for url in urls if url.startswith(self.server.url)}, answered


class InstallTest(ServedTestCase):
    """Chromium finds the served page an app to install, with our name, colours and icons."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        test_page.SITE_URL = cls.server.url
        cls.page.open()

    def fetch(self, url):
        with urllib.request.urlopen(url, timeout=test_page.TIMEOUT) as response:
            return response.read()

    def test_installable(self):
        self.wait_until_controlled()
        driver = self.page.driver
        self.assertEqual(driver.execute_cdp_cmd("Page.getInstallabilityErrors", {}),
                         {"installabilityErrors": []})

    def test_manifest(self):
        found = self.page.driver.execute_cdp_cmd("Page.getAppManifest", {})
        self.assertEqual(found["errors"], [])
        self.assertEqual(found["url"], self.server.url + "manifest.webmanifest")
        manifest = json.loads(found["data"])
        self.assertEqual({key: manifest.get(key) for key in
                          ("name", "short_name", "lang", "display")},
                         {"name": APP_NAME, "short_name": APP_NAME, "lang": "ru",
                          "display": "standalone"})
        # The folder itself, wherever it is served: its start and scope, and so its identity.
        for key in ("start_url", "scope"):
            with self.subTest(member=key):
                self.assertEqual(urllib.parse.urljoin(found["url"], manifest[key]),
                                 self.server.url)
        if "manifest" in found:  # what Chromium made of it, where it tells
            resolved = found["manifest"]
            self.assertEqual((resolved["startUrl"], resolved["scope"], resolved["id"]),
                             (self.server.url,) * 3)
        # The splash screen in the page's own grey, and so the title bar.
        page_grey = self.page.js("return getComputedStyle(document.body).backgroundColor")
        for key in ("background_color", "theme_color"):
            with self.subTest(member=key):
                self.assertEqual(css_rgb(manifest[key]), page_grey)
        self.assertEqual(self.page.js(
            "return document.querySelector('meta[name=theme-color]').content"),
            manifest["theme_color"])

    def test_icons(self):
        found = self.page.driver.execute_cdp_cmd("Page.getAppManifest", {})
        icons = json.loads(found["data"])["icons"]
        kinds = sorted((icon["sizes"], icon.get("purpose", "any")) for icon in icons)
        self.assertEqual(kinds, [("192x192", "any"), ("192x192", "maskable"),
                                 ("512x512", "any"), ("512x512", "maskable")])
        for icon in icons:
            with self.subTest(icon=icon["src"]):
                self.assertEqual(icon["type"], "image/png")
                png = self.fetch(urllib.parse.urljoin(found["url"], icon["src"]))
                size = test_page.png_size(png)
                self.assertEqual("{}x{}".format(*size), icon["sizes"])
                rows = test_page.png_rows(png)
                if icon.get("purpose") == "maskable":
                    self.assert_maskable(rows, size[0])
                else:  # the butterfly on nothing: clear corners
                    self.assertEqual(rows[0][3], 0)

    def assert_maskable(self, rows, width):
        """Opaque to every edge, and the same colour all round outside the safe circle."""
        background = rows[0][:4]
        self.assertEqual(background[3], 255)
        centre, radius = width / 2, MASKABLE_SAFE_RADIUS * width
        outside, painted = 0, []
        for y, row in enumerate(rows):
            for x in range(width):
                pixel = row[4 * x:4 * x + 4]
                if pixel[3] != 255:
                    painted.append((x, y))
                elif (x + 0.5 - centre) ** 2 + (y + 0.5 - centre) ** 2 > radius ** 2:
                    outside += 1
                    if pixel != background:
                        painted.append((x, y))
        self.assertGreater(outside, 0)
        self.assertEqual(painted[:5], [], f"{len(painted)} pixels outside the safe circle")
        # And the butterfly is there, inside it.
        self.assertNotEqual(rows[width // 2][4 * (width // 2):4 * (width // 2) + 4], background)


def css_rgb(hex_colour):
    red, green, blue = (int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))
    return f"rgb({red}, {green}, {blue})"


class OfflineTest(ServedTestCase):
    """After the first visit the page needs no server: its worker answers from its cache, which
    holds the page's files and the photograph of the screen's density only."""

    def test_works_offline(self):
        page, server = self.page, self.server
        photograph = PHOTOGRAPHS[self.SCALE]
        self.visit()
        self.wait_until_controlled()
        requested, _ = self.requested(page.performance)
        cached, _ = self.the_one_cache()
        self.assertEqual(cached, self.stored(photograph))
        # What the page and the browser for it asked for is stored.
        requested = {server.url + "index.html" if url == server.url else url
                     for url in requested}
        self.assertLessEqual(requested - {server.url + WORKER},
                             {server.url + name for name in cached})
        # What the page had loaded before it registered the worker, the worker fetched with
        # the browser's copy, so the server answered 304 and sent none of it twice.
        fetched = {name: status for name, status, dest in server.answered() if dest == "empty"}
        self.assertEqual(sorted(fetched), cached)
        for name in LOADED_BEFORE_THE_WORKER + [photograph]:
            with self.subTest(fetched_by_the_worker=name):
                self.assertEqual(fetched[name], 304)

        server.stop()
        self.visit()
        requested, answered = self.requested(page.performance)
        self.assertIn(server.url, requested)
        for url in requested:
            with self.subTest(url=url):
                self.assertTrue(answered.get(url), "not answered by the service worker")
        # The window with its photograph, the one of this density.
        self.assertEqual(page.js("""
            const image = document.getElementById('Image1');
            return [image.complete && image.naturalWidth > 0,
                    new URL(image.currentSrc).pathname.split('/').pop()];"""),
            [True, photograph])
        # Asked for, the other density's photograph is the stored one: a picture, if not the
        # sharpest, rather than none.
        size = os.path.getsize(os.path.join(server.folder, photograph))
        names = sorted(PHOTOGRAPHS.values())
        self.assertEqual(dict(zip(names, page.driver.execute_async_script(FETCHED, names))),
                         dict.fromkeys(names, size))
        # Checks as before, the error box's icon included.
        results = page.values(test_page.RESULTS)
        cases = [row.case(boxes=False, verdict=True) for row in test_page.ROWS]
        for shown in cases + [test_page.PH.case(boxes=True, verdict=True)]:
            with self.subTest(case=shown.name):
                self.assert_check(results, shown)
        # Nothing the page or the browser asked for failed to load.
        errors = [entry["message"] for entry in page.driver.get_log("browser")
                  if entry["level"] == "SEVERE"]
        self.assertEqual(errors, [])


class DenseScreenOfflineTest(OfflineTest):
    """The same at a device pixel ratio of 2, in a browser of its own: the @2x photograph."""

    SCALE = 2

    @classmethod
    def setUpClass(cls):
        cls.browser = type(BROWSER)("served-2x", scale=cls.SCALE)  # the same browser's kind
        cls.addClassCleanup(cls.browser.quit)
        super().setUpClass()


class PhotographNameTest(ServedTestCase):
    """The worker stores only a photograph of the build's own list: registered with any other
    name, it installs the page's files and no photograph, and fetches nothing else."""

    NAMES = {  # the name the script's URL gives, None for no photograph= at all
        "a path out of the folder": "../background.jpg",
        "a whole URL of the photograph": "{url}background.jpg",
        "a name not in the list": "background.png",
        "the name in another case": "BACKGROUND.JPG",
        "an empty name": "",
        "no name": None,
    }

    def test_names_not_in_the_list(self):
        page, server = self.page, self.server
        self.visit()
        self.wait_until_controlled()
        for case, name in self.NAMES.items():
            with self.subTest(case=case):
                script = WORKER if name is None else WORKER + "?photograph=" + urllib.parse.quote(
                    name.format(url=server.url), safe="")
                before = len(server.answered())
                self.assertIs(page.driver.execute_async_script(REGISTER, script), True)
                cached, cache = self.the_one_cache()
                self.assertEqual(cached, self.stored(None))
                self.assertTrue(cache.endswith(" no photograph"), cache)
                asked = [name for name, _, _ in server.answered()[before:]]
                self.assertEqual(sorted(asked, key=str), sorted([WORKER] + STORED))
        # The page's next visit registers it again with its own photograph's name.
        photograph = PHOTOGRAPHS[self.SCALE]
        self.visit()

        def stored_again():
            held = self.caches()
            return len(held) == 1 and self.cached_files(*held.values()) == self.stored(photograph)

        page.wait(stored_again, f"{photograph} to be stored again, alone in the page's cache")


class UpdateTest(ServedTestCase):
    """A new build on the server: shown by the second visit, the old build's cache gone."""

    # A change to the stylesheet that shows nowhere but to the test.
    MARK = '\n:root { --vorelan-build: "next"; }\n'

    def build_mark(self):
        return self.page.js("return getComputedStyle(document.documentElement)"
                            ".getPropertyValue('--vorelan-build').trim()")

    def test_new_build_by_the_second_visit(self):
        server = self.server
        self.visit()
        self.wait_until_controlled()
        self.assertEqual(self.build_mark(), "")
        (old,) = self.caches()
        worker = pathlib.Path(server.folder, WORKER)

        # The same files give the same worker, which the browser leaves installed.
        before = worker.read_bytes()
        server.write_worker()
        self.assertEqual(worker.read_bytes(), before)

        with open(os.path.join(server.folder, "vorelan.css"), "a", encoding="utf-8") as css:
            css.write(self.MARK)
        server.write_worker()
        self.assertNotEqual(worker.read_bytes(), before)

        self.visit()  # the browser checks the worker, and installs the new one
        self.page.wait(lambda: old not in self.caches(), "the old build's cache to be dropped")
        self.visit()
        self.wait_until_controlled()
        self.assertEqual(self.build_mark(), '"next"')
        cached, new = self.the_one_cache()
        self.assertNotEqual(new, old)
        self.assertEqual(cached, self.stored(PHOTOGRAPHS[self.SCALE]))


class FromDiskTest(test_page.PageTestCase):
    """Opened from disk, in a browser of its own: the page as before, no worker, no manifest,
    nothing on the console."""

    @classmethod
    def setUpClass(cls):
        cls.browser = test_page.ChromiumBrowser("disk")
        cls.addClassCleanup(cls.browser.quit)
        test_page.SITE_URL = pathlib.Path(ARGS.site, "index.html").as_uri()
        super().setUpClass()

    def setUp(self):
        test_page.SITE_URL = pathlib.Path(ARGS.site, "index.html").as_uri()

    def test_no_worker_and_no_console_messages(self):
        page = self.page
        self.assert_check(page.values(test_page.RESULTS),
                          test_page.NITRATES.case(boxes=True, verdict=True))
        self.assertEqual(page.js("return document.querySelectorAll('link[rel=manifest]').length"),
                         0)
        self.assertIsNone(page.js("return navigator.serviceWorker"
                                  " && navigator.serviceWorker.controller"))
        targets = page.driver.execute_cdp_cmd("Target.getTargets", {})["targetInfos"]
        self.assertEqual([target["url"] for target in targets
                          if target["type"] == "service_worker"], [])
        said = [f"{entry['level']} {entry['message']}" for entry in page.driver.get_log("browser")]
        self.assertEqual(said, [])


def main():
    global ARGS, BROWSER
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--site", required=True, help="the built site's folder")
    parser.add_argument("--cmake", required=True, help="cmake, which writes the worker")
    parser.add_argument("--output", required=True, help="folder for logs")
    ARGS, rest = parser.parse_known_args()
    ARGS.engine = "chromium"  # what only Chromium tells: its manifest, installability, workers
    test_page.prepare(ARGS)

    needs.require(test_page.ChromiumBrowser.PROGRAMS, test_page.MODULES)
    for name in ("index.html", WORKER):
        if not os.path.isfile(os.path.join(ARGS.site, name)):
            print(f"failed: no {name} in {ARGS.site}; build the page first")
            return 1

    # test_page's browser and page, driven the same way.
    test_page.ARGS = ARGS
    test_page.load_selenium()

    BROWSER = test_page.ChromiumBrowser("served")
    return test_page.run_tests(BROWSER, rest)


if __name__ == "__main__":
    sys.exit(main())
