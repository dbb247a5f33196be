"""Firefox driven through Marionette, its own remote protocol, from selenium.

Debian 12 packages no geckodriver. Marionette itself, built into Firefox, already takes the
WebDriver commands (WebDriver:Navigate, WebDriver:ExecuteScript, WebDriver:PerformActions, ...)
over a socket: each message is its JSON text's length in decimal, a colon, then the text, a
command being [0, id, name, parameters] and its response [1, id, error, result]. Connection
below plays the part of selenium's RemoteConnection over that socket, so that
selenium.webdriver.Remote, its ActionChains, elements and waits drive Firefox as they drive
the other browsers through their WebDriver servers.
"""

import json
import socket
import time

# selenium's command names (selenium.webdriver.remote.command.Command) and Marionette's for
# the same command: what the tests use, and what selenium itself sends around them.
COMMANDS = {
    "newSession": "WebDriver:NewSession",
    "quit": "Marionette:Quit",
    "get": "WebDriver:Navigate",
    "getTitle": "WebDriver:GetTitle",
    "w3cExecuteScript": "WebDriver:ExecuteScript",
    "w3cExecuteScriptAsync": "WebDriver:ExecuteAsyncScript",
    "findElement": "WebDriver:FindElement",
    "actions": "WebDriver:PerformActions",
    "clearActionState": "WebDriver:ReleaseActions",
    "screenshot": "WebDriver:TakeScreenshot",
    "elementScreenshot": "WebDriver:TakeScreenshot",
    "setTimeouts": "WebDriver:SetTimeouts",
    "getWindowRect": "WebDriver:GetWindowRect",
    "setWindowRect": "WebDriver:SetWindowRect",
}


# Commands whose result is an object Marionette sends as it is, where it wraps any other result
# as {"value": result}.
UNWRAPPED = {"newSession", "getWindowRect", "setWindowRect"}


class ProtocolError(RuntimeError):
    pass


class Connection:
    """A Marionette connection that takes selenium's commands: execute(command, params)
    returns a W3C WebDriver response, {"value": ...}, errors included as the W3C errors
    selenium's ErrorHandler turns into its exceptions."""

    def __init__(self, port, timeout=60.0):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.stream = self.socket.makefile("rb")
        self.last_id = 0
        hello = self._receive()
        if not isinstance(hello, dict) or hello.get("marionetteProtocol") != 3:
            raise ProtocolError(f"not Marionette's protocol 3: {hello!r}")

    def _receive(self):
        length = b""
        while (byte := self.stream.read(1)) != b":":
            if not byte or not byte.isdigit() or len(length) > 10:
                raise ProtocolError(f"a broken message length: {length + byte!r}")
            length += byte
        text = self.stream.read(int(length))
        if len(text) != int(length):
            raise ProtocolError("the connection closed inside a message")
        return json.loads(text)

    def send(self, name, parameters):
        """Sends one Marionette command and returns (error, result) of its response."""
        self.last_id += 1
        data = json.dumps([0, self.last_id, name, parameters]).encode()
        self.socket.sendall(str(len(data)).encode() + b":" + data)
        while True:  # anything but this command's response (none is expected) is passed over
            kind, message_id, error, result = self._receive()
            if kind == 1 and message_id == self.last_id:
                return error, result

    def execute(self, command, params):
        params = dict(params or {})
        params.pop("sessionId", None)
        name = COMMANDS.get(command)
        if name is None:
            raise NotImplementedError(f"selenium's {command!r} has no Marionette command here")
        if command == "quit":
            # Firefox quits, which ends the session: Marionette takes Quit only in a session.
            # selenium closes the connection after this.
            error, _ = self.send("Marionette:Quit", {"flags": ["eForceQuit"]})
            return {"value": {"error": error["error"], "message": error.get("message", "")}} \
                if error else {"value": None}
        if command == "newSession":
            # Marionette takes the capabilities themselves, not W3C's alwaysMatch/firstMatch.
            capabilities = params["capabilities"]
            params = {**capabilities.get("alwaysMatch", {}),
                      **(capabilities.get("firstMatch") or [{}])[0]}
        elif command == "elementScreenshot":
            params = {"id": params["id"], "full": False, "hash": False, "scroll": True}
        elif command == "screenshot":
            params = {"full": False, "hash": False}
        error, result = self.send(name, params)
        if error:
            return {"value": {"error": error.get("error", "unknown error"),
                              "message": error.get("message", ""),
                              "stacktrace": error.get("stacktrace", "")}}
        if command in UNWRAPPED:
            return {"value": result}
        return {"value": result.get("value") if isinstance(result, dict) else result}

    def zoom(self, factor):
        """Zooms the page of the browser's tab, as Ctrl and + do."""
        for name, parameters in (
                ("Marionette:SetContext", {"value": "chrome"}),
                ("WebDriver:ExecuteScript", {
                    "script": "FullZoom.setZoom(arguments[0]);", "args": [factor]}),
                ("Marionette:SetContext", {"value": "content"})):
            error, _ = self.send(name, parameters)
            if error:
                raise ProtocolError(f"{name}: {error.get('message', error)}")

    def close(self):
        try:
            self.stream.close()
            self.socket.close()
        except OSError:
            pass


def wait_for_port(profile_file, process, timeout):
    """The port Marionette listens on, once Firefox has written it into its profile's
    MarionetteActivePort (marionette.port 0 lets Firefox pick a free one)."""
    deadline = time.monotonic() + timeout
    while True:
        if process.poll() is not None:
            raise ProtocolError(f"Firefox ended with {process.returncode} before it listened")
        try:
            with open(profile_file, encoding="ascii") as file:
                text = file.read().strip()
            if text.isdigit():
                return int(text)
        except FileNotFoundError:
            pass
        if time.monotonic() > deadline:
            raise ProtocolError(f"timed out after {timeout:g} s waiting for Firefox to write"
                                f" {profile_file}")
        time.sleep(0.05)
