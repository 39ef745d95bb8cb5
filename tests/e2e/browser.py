"""Headless Chromium, driven through the DevTools protocol on a pair of pipes."""

import base64
import contextlib
import itertools
import json
import os
import signal
import socket
import subprocess
import tempfile

from programs import PATIENCE, wait_until

FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage", "--no-proxy-server", "--mute-audio",
         "--remote-debugging-pipe"]


class Browser:
    def __init__(self, flags=()):
        self._profile = tempfile.TemporaryDirectory(ignore_cleanup_errors=True)
        self._channel, theirs = socket.socketpair()
        self._channel.settimeout(3 * PATIENCE)
        self._received, self._ids = b"", itertools.count(1)
        self.exceptions = []  # that any page left uncaught

        # Chromium reads descriptor 3 and writes 4. As root it starts only without its sandbox.
        flags = [*FLAGS, *flags, f"--user-data-dir={self._profile.name}",
                 *(["--no-sandbox"] if os.geteuid() == 0 else [])]
        with theirs:
            self._process = subprocess.Popen(["sh", "-c", 'exec chromium "$@" 3<&0 4<&0 </dev/null', "sh", *flags],
                                             stdin=theirs, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                             start_new_session=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        with contextlib.suppress(ProcessLookupError):
            os.killpg(self._process.pid, signal.SIGKILL)
        self._process.wait()
        self._channel.close()
        self._profile.cleanup()

    def call(self, method, session=None, **params):
        call_id = next(self._ids)
        request = {"id": call_id, "method": method, "params": params, **({"sessionId": session} if session else {})}
        self._channel.sendall(json.dumps(request).encode() + b"\0")
        while (message := self._next()).get("id") != call_id:
            if message.get("method") == "Runtime.exceptionThrown":
                self.exceptions.append(message["params"]["exceptionDetails"])
        assert "error" not in message, message
        return message["result"]

    def _next(self):
        while b"\0" not in self._received:
            data = self._channel.recv(1 << 20)
            if not data:
                raise EOFError("Chromium has ended")
            self._received += data
        message, _, self._received = self._received.partition(b"\0")
        return json.loads(message)


class Tab:
    def __init__(self, browser, url, size=(1280, 640)):
        self._browser = browser
        self._target = browser.call("Target.createTarget", url="about:blank")["targetId"]
        self._session = browser.call("Target.attachToTarget", targetId=self._target, flatten=True)["sessionId"]
        self._call("Runtime.enable")
        self._call("Emulation.setDeviceMetricsOverride", width=size[0], height=size[1], deviceScaleFactor=1,
                   mobile=False)
        self.go(url)

    def _call(self, method, **params):
        return self._browser.call(method, self._session, **params)

    def go(self, url):
        self._call("Page.navigate", url=url)

    def reload(self):
        self._call("Page.reload")

    def evaluate(self, expression):
        """The expression's value, or None when it throws. An element's id names it."""
        return self._call("Runtime.evaluate", expression=expression, returnByValue=True)["result"].get("value")

    def wait(self, expression):
        return wait_until(lambda: self.evaluate(expression), expression)

    def screenshot(self):
        return base64.b64decode(self._call("Page.captureScreenshot")["data"])

    def close(self):
        self._browser.call("Target.closeTarget", targetId=self._target)
