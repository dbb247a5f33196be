#!/usr/bin/python3
"""The page's benchmark: its weight on the wire, and its first complete frame against a static
twin, in headless Chromium.

Weight: the first visit to the page served over http by a local server this script starts,
with the Cache-Control most servers send for pages (no-cache), at 1 and at 2 device pixels per
CSS pixel, in a fresh profile: every response the server sends in full until the page has
settled and its service worker is installed counts: the page's requests (those its DevTools
network log shows, the manifest and the icon Chromium fetches to see whether the page can be
installed among them), the browser's own for it (the worker's script) and the worker's
fetches, text (HTML, CSS, JavaScript, SVG, JSON) as `brotli -q 11` compresses it, images as
they are; a 304 Not Modified carries none, and no response's headers count. The server's own
log tells them, and the request's Sec-Fetch-Dest who asked: the worker's fetches go with
"empty".

First complete frame: the built page against its static twin, the same DOM written into the
HTML with no script (the page's DOM after load, saved and its scripts taken out, beside the
page in a scratch copy of the folder), each opened from disk and over http at 1x, in alternate
runs. Chromium's trace records a screenshot of every frame it draws (the devtools screenshot
category); a run's time runs from the navigation's start to the first screenshot equal to one
of the settled page's (a focused field's caret blinks, so the settled page has two).

A press at first sight on a slow line: the first visit over 400 kbit/s with 400 ms round trips
(Chromium's network emulation), the page served compressed as hosts serve it (brotli where
the browser takes it, else gzip), at 1 and 2 device pixels per CSS pixel, each run in a fresh
profile: as soon as the window is drawn (its first contentful paint), 60 is typed into the
oxygen field and its button pressed (DevTools' input events); the time runs from the click to
the verdict in the live region. Then the same page again, from the service worker's copy.

    bench/web.py --site build-web/site [--runs 30] [--slow-runs 5]

Chromium is driven over its DevTools protocol through a pipe (--remote-debugging-pipe), so
nothing but Debian's chromium and brotli is needed. Figures only: the goals are printed beside
them, and nothing fails on them.
"""

import argparse
import functools
import gzip
import http.server
import json
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from pathlib import Path

WEIGHT_GOALS_KIB = {1: 72, 2: 150}
FRAME_GOAL = 1.10  # the page's first complete frame, at most this many times the twin's
PRESS_GOAL_MS = 1000  # a press at first sight on the slow line, answered within this
# The slow line: 400 kbit/s each way, in bytes per second, and 400 ms more for each request.
SLOW_LINE = {"offline": False, "latency": 400, "downloadThroughput": 50000,
             "uploadThroughput": 50000}
# The tests' window: the client area with margins of whole pixels around it.
VIEWPORT = (467 + 400, 276 + 400)
TEXT_SUFFIXES = {".html", ".css", ".js", ".mjs", ".svg", ".json", ".webmanifest", ".txt"}
# How long a page is watched after its load event, for late requests and the settled frames:
# the last one, and those of the watch's last second.
SETTLE_SECONDS = 2.0
SETTLED_SECONDS = 1.0
TIMEOUT = 30
TWIN = "static-twin.html"


class Chromium:
    """Headless Chromium in a profile of its own, spoken to over --remote-debugging-pipe: JSON
    messages ended by a NUL byte, read on its descriptor 4 and written on 3."""

    def __init__(self, program, scale=1):
        self.profile = tempfile.mkdtemp(prefix="vorelan-bench-chromium-")
        to_browser, self.writer = os.pipe()
        self.reader, from_browser = os.pipe()
        arguments = [program, "--headless=new", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--disable-quic", "--remote-debugging-pipe",
                     f"--user-data-dir={self.profile}", "--window-size={},{}".format(*VIEWPORT),
                     f"--force-device-scale-factor={scale}"]
        if os.geteuid() == 0:
            arguments.append("--no-sandbox")  # Chromium's sandbox refuses root
        arguments.append("about:blank")

        def descriptors():
            # The browser's ends become its descriptors 3 and 4, whatever their numbers here.
            os.dup2(to_browser, 100)
            os.dup2(from_browser, 101)
            os.dup2(100, 3)
            os.dup2(101, 4)

        self.process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        preexec_fn=descriptors, pass_fds=(3, 4))
        os.close(to_browser)
        os.close(from_browser)
        self.buffer = b""
        self.next_id = 0
        self.events = []

    def close(self):
        try:
            self.call("Browser.close")
        except (OSError, RuntimeError, TimeoutError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.reader)
        os.close(self.writer)
        shutil.rmtree(self.profile, ignore_errors=True)

    def _read(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("Chromium did not answer")
            if select.select([self.reader], [], [], left)[0]:
                chunk = os.read(self.reader, 1 << 20)
                if not chunk:
                    raise RuntimeError("Chromium closed its pipe")
                self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.writer, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + TIMEOUT
        while True:
            answer = self._read(deadline)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            self.events.append(answer)

    def wait_for(self, method, timeout=TIMEOUT, session=None):
        """The first event of that name since the last call to take_events, waiting for it."""
        deadline = time.monotonic() + timeout
        while True:
            for event in self.events:
                if event.get("method") == method and (not session or
                                                      event.get("sessionId") == session):
                    return event
            self.events.append(self._read(deadline))

    def pump(self, seconds):
        """Takes in the events of the next seconds."""
        deadline = time.monotonic() + seconds
        while True:
            try:
                self.events.append(self._read(deadline))
            except TimeoutError:
                return

    def take_events(self):
        events, self.events = self.events, []
        return events

    def new_page(self, http_cache=False):
        """A new tab; without the HTTP cache unless asked for, so that each run loads alike."""
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.call("Target.attachToTarget", {"targetId": target,
                                                      "flatten": True})["sessionId"]
        for method in ("Page.enable", "Network.enable"):
            self.call(method, session=session)
        self.call("Network.setCacheDisabled", {"cacheDisabled": not http_cache},
                  session=session)
        return target, session

    def close_page(self, target):
        self.call("Target.closeTarget", {"targetId": target})

    def open(self, url, session):
        self.take_events()
        self.call("Page.navigate", {"url": url}, session=session)
        self.wait_for("Page.loadEventFired", session=session)
        self.pump(SETTLE_SECONDS)


class LoggingHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the folder with the server's Cache-Control, and logs each response: the file's
    name, the status, and who asked (Sec-Fetch-Dest)."""

    def end_headers(self):
        self.send_header("Cache-Control", self.server.cache_control)
        super().end_headers()

    def log_request(self, code="-", size="-"):
        with self.server.lock:
            self.server.log.append((name_in(self.path), int(code),
                                    self.headers.get("Sec-Fetch-Dest", "")))

    def log_message(self, *arguments):
        pass


class CompressingHandler(LoggingHandler):
    """Sends text compressed, as hosts do: with brotli where the browser takes it, else with
    gzip."""

    def do_GET(self):
        path = Path(self.translate_path(self.path))
        if path.is_dir():
            path = path / "index.html"
        accepted = self.headers.get("Accept-Encoding", "")
        if path.suffix.lower() not in TEXT_SUFFIXES or not path.is_file() or \
                not ("br" in accepted or "gzip" in accepted):
            return super().do_GET()
        coding = "br" if "br" in accepted else "gzip"
        body = compressed(str(path), coding)
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(str(path)))
        self.send_header("Content-Encoding", coding)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


@functools.lru_cache(maxsize=None)
def compressed(path, coding):
    if coding == "br":
        return subprocess.run(["brotli", "-c", "-q", "11", path], check=True,
                              capture_output=True).stdout
    return gzip.compress(Path(path).read_bytes(), compresslevel=9, mtime=0)


def serve(folder, cache_control, handler_class=None):
    """A local http server of the folder on a free port of the loopback; (server, its URL).
    server.log holds its responses."""
    handler = functools.partial(handler_class or LoggingHandler, directory=str(folder))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.cache_control, server.log, server.lock = cache_control, [], threading.Lock()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}/"


@functools.lru_cache(maxsize=None)
def wire_bytes(path):
    """A file's bytes on the wire: brotli's for text, its own for the rest."""
    if Path(path).suffix.lower() in TEXT_SUFFIXES:
        return len(subprocess.run(["brotli", "-c", "-q", "11", str(path)], check=True,
                                  capture_output=True).stdout)
    return os.path.getsize(path)


def first_visit(program, folder, scale):
    """The server's responses to a first visit at that scale, until the page has settled and
    its service worker is installed: (name, status, who asked, bytes on the wire) each, who
    being the page, the browser or the worker."""
    server, url = serve(folder, "no-cache")
    browser = Chromium(program, scale)
    try:
        target, session = browser.new_page(http_cache=True)
        browser.open(url, session)
        # Resolves once a worker is active, that is, once its install has stored its files.
        browser.call("Runtime.evaluate", {
            "expression": "navigator.serviceWorker.ready.then(() => true)",
            "awaitPromise": True}, session=session)
        browser.pump(SETTLE_SECONDS)
        page = {name_in(address) for address in
                (event["params"]["request"]["url"] for event in browser.take_events()
                 if event.get("method") == "Network.requestWillBeSent")
                if address.startswith(url)}
        browser.close_page(target)
    finally:
        browser.close()
        server.shutdown()
        server.server_close()
    return [(name, status, "worker" if dest == "empty" else "page" if name in page else "browser",
             wire_bytes(folder / name) if status == 200 else 0)
            for name, status, dest in server.log]


def name_in(address):
    """The file's name in the served folder, from its address or path; index.html for the
    folder itself."""
    return urllib.parse.unquote(urllib.parse.urlparse(address).path).lstrip("/") or "index.html"


def make_twin(program, folder):
    """The page's DOM once loaded, its scripts taken out, as the static twin beside it."""
    browser = Chromium(program)
    try:
        target, session = browser.new_page()
        browser.open((folder / "index.html").as_uri(), session)
        html = browser.call("Runtime.evaluate", {
            "expression": "document.querySelectorAll('script').forEach(s => s.remove());"
                          " '<!DOCTYPE html>\\n' + document.documentElement.outerHTML",
            "returnByValue": True}, session=session)["result"]["value"]
        browser.close_page(target)
    finally:
        browser.close()
    (folder / TWIN).write_text(html, encoding="utf-8")


def first_complete_frame(browser, url):
    """Milliseconds from the navigation's start to the first frame that shows the settled
    page, from Chromium's trace."""
    target, session = browser.new_page()
    browser.take_events()
    browser.call("Tracing.start", {
        "transferMode": "ReportEvents",
        "traceConfig": {"includedCategories": ["disabled-by-default-devtools.screenshot",
                                               "devtools.screenshot", "blink.user_timing"]}},
        session=session)
    browser.open(url, session)
    browser.call("Tracing.end", session=session)
    browser.wait_for("Tracing.tracingComplete")
    trace = [record for event in browser.take_events()
             if event.get("method") == "Tracing.dataCollected"
             for record in event["params"]["value"]]
    browser.close_page(target)

    starts = [record["ts"] for record in trace if record.get("name") == "navigationStart"
              and record.get("args", {}).get("data", {}).get("documentLoaderURL") == url]
    shots = sorted((record["ts"], record["args"]["snapshot"]) for record in trace
                   if record.get("name") == "Screenshot" and "snapshot" in record.get("args", {}))
    if not starts or not shots:
        raise RuntimeError(f"the trace of {url} has no navigation start or no screenshot")
    start = starts[-1]
    loaded = min((record["ts"] for record in trace if record.get("name") == "loadEventEnd"
                  and record["ts"] >= start), default=start)
    # The frame shown at the end, and those drawn in the last second of the watch, while a
    # caret blinks; a page that no longer changes draws none.
    watched = loaded + (SETTLE_SECONDS - SETTLED_SECONDS) * 1e6
    settled = {shots[-1][1]} | {shot for ts, shot in shots if ts >= watched}
    first = next(ts for ts, shot in shots if ts >= start and shot in settled)
    return (first - start) / 1000


def print_weight(program, folder):
    print("Weight of the first visit on the wire, the page's and its service worker's requests"
          " (text as brotli -q 11 sends it, images as they are, 304 with no body):")
    for scale in (1, 2):
        responses = first_visit(program, folder, scale)
        total = sum(size for *_, size in responses)
        goal = WEIGHT_GOALS_KIB[scale]
        parts = ", ".join(
            f"{who} {sum(size for *_, asker, size in responses if asker == who) / 1024:.1f}"
            for who in ("page", "browser", "worker"))
        print(f"  {scale}x: {total / 1024:6.1f} KiB (goal {goal} KiB, "
              f"{total / (goal * 1024):.2f} of it): {parts} KiB")
        for name, status, who, size in responses:
            print(f"        {name:<24} {status} {who:<8} {size:>7} B")


def print_frames(program, folder, url, runs):
    print(f"First complete frame at 1x, median of {runs} alternate runs (ms):")
    sources = {"disk": folder.as_uri() + "/", "http": url}
    browser = Chromium(program)
    try:
        for where, base in sources.items():
            times = {"page": [], "twin": []}
            for run in range(runs):
                order = ("page", "twin") if run % 2 == 0 else ("twin", "page")
                for which in order:
                    name = "index.html" if which == "page" else TWIN
                    times[which].append(first_complete_frame(browser, base + name))
            page, twin = (statistics.median(times[which]) for which in ("page", "twin"))
            print(f"  {where:<5} page {page:6.1f}   static twin {twin:6.1f}   "
                  f"ratio {page / twin:.3f} (goal {FRAME_GOAL:.2f})")
    finally:
        browser.close()


# Before the page's own scripts: the time of each click on the window, and of each verdict the
# live region takes, in the page's clock.
PRESS_WATCH = """
window.vorelanBench = {clicks: [], verdicts: []};
addEventListener('click', () => vorelanBench.clicks.push(performance.now()), true);
new MutationObserver(() => {
    const live = document.getElementById('announcement');
    if (live && live.textContent) vorelanBench.verdicts.push(performance.now());
}).observe(document, {subtree: true, childList: true, characterData: true});
"""


def evaluate(browser, session, expression):
    return browser.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                             "awaitPromise": True},
                        session=session)["result"].get("value")


def press_at_first_sight(browser, session, url):
    """Opens the page and, as soon as its window is drawn, types 60 into the oxygen field and
    presses its button; (ms from the navigation to the window drawn, from the click to the
    verdict), the second None if none came within 10 s."""
    browser.call("Page.addScriptToEvaluateOnNewDocument", {"source": PRESS_WATCH},
                 session=session)
    browser.take_events()
    browser.call("Page.navigate", {"url": url}, session=session)
    deadline = time.monotonic() + TIMEOUT
    drawn = None
    while drawn is None:
        if time.monotonic() > deadline:
            raise TimeoutError(f"{url}: no first contentful paint")
        drawn = evaluate(browser, session, """
            (performance.getEntriesByName('first-contentful-paint')[0] || {}).startTime""")
        if drawn is None:
            time.sleep(0.01)
    evaluate(browser, session, "document.getElementById('Text1').focus()")
    browser.call("Input.insertText", {"text": "60"}, session=session)
    x, y = evaluate(browser, session, """
        (r => [r.x + r.width / 2, r.y + r.height / 2])(
            document.getElementById('Command1').getBoundingClientRect())""")
    for kind in ("mousePressed", "mouseReleased"):
        browser.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y,
                                                  "button": "left", "clickCount": 1},
                     session=session)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        clicks, verdicts = evaluate(browser, session,
                                    "[vorelanBench.clicks, vorelanBench.verdicts]")
        if clicks and verdicts:
            return drawn, verdicts[0] - clicks[0]
        time.sleep(0.02)
    return drawn, None


def print_presses(program, folder, runs):
    print(f"A press at first sight over {SLOW_LINE['downloadThroughput'] * 8 // 1000} kbit/s"
          f" and {SLOW_LINE['latency']} ms round trips, the page compressed; median of {runs}"
          " first visits (ms):")
    for scale in (1, 2):
        drawn, answered, again = [], [], []
        for _ in range(runs):
            server, url = serve(folder, "no-cache", CompressingHandler)
            browser = Chromium(program, scale)
            try:
                target, session = browser.new_page(http_cache=True)
                browser.call("Network.emulateNetworkConditions", SLOW_LINE, session=session)
                window, answer = press_at_first_sight(browser, session, url)
                drawn.append(window)
                answered.append(answer)
                browser.call("Runtime.evaluate", {
                    "expression": "navigator.serviceWorker.ready.then(() => true)",
                    "awaitPromise": True}, session=session)
                browser.close_page(target)
                # Again, once the worker has stored the page: from its copy.
                target, session = browser.new_page(http_cache=True)
                browser.call("Network.emulateNetworkConditions", SLOW_LINE, session=session)
                again.append(press_at_first_sight(browser, session, url)[1])
                browser.close_page(target)
            finally:
                browser.close()
                server.shutdown()
                server.server_close()

        def median(times):
            known = [t for t in times if t is not None]
            lost = len(times) - len(known)
            return (f"{statistics.median(known):6.0f}" if known else "  none") + \
                (f" ({lost} of {len(times)} never answered)" if lost else "")

        print(f"  {scale}x: window drawn after {median(drawn)}, the press answered after"
              f" {median(answered)} (goal {PRESS_GOAL_MS}); from the worker's copy after"
              f" {median(again)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--site", required=True, help="the built site's folder")
    parser.add_argument("--runs", type=int, default=30, help="runs of each page (30)")
    parser.add_argument("--slow-runs", type=int, default=5,
                        help="first visits over the slow line at each density (5)")
    parser.add_argument("--chromium", default=os.environ.get("VORELAN_CHROMIUM") or
                        shutil.which("chromium") or "chromium")
    args = parser.parse_args()
    site = Path(args.site).resolve()
    if not (site / "index.html").is_file():
        print(f"no {site / 'index.html'}: build the page first (./build.sh web)")
        return 1
    for tool in (args.chromium, "brotli"):
        if not shutil.which(tool):
            print(f"{tool} is not installed (Debian: chromium, brotli)")
            return 77

    print(f"Web page: {site}, {subprocess.run([args.chromium, '--version'], text=True, capture_output=True).stdout.strip()}")
    with tempfile.TemporaryDirectory(prefix="vorelan-bench-site-") as scratch:
        folder = Path(scratch) / "site"
        shutil.copytree(site, folder)
        print_weight(args.chromium, folder)
        print_presses(args.chromium, folder, args.slow_runs)
        # Each run of the frames loads from the server as the first time.
        server, url = serve(folder, "no-store")
        try:
            make_twin(args.chromium, folder)
            print_frames(args.chromium, folder, url, args.runs)
        finally:
            server.shutdown()
            server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
