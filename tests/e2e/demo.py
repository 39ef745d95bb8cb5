"""The demo behind scripts/run --demo: the manager, a stand-in camera, and a page that shows it.

It exits with 0 once it has run and been told to stop, and with 1 when it stopped before it was ready.
"""

import contextlib
import functools
import http.server
import json
import os
import pathlib
import signal
import sys

from camera import Camera, Clip
from programs import MANAGER_PORT, Manager, listening_ports

ENDINGS = signal.SIGINT, signal.SIGTERM, signal.SIGHUP


class PageHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the page's files, and as camera.json what it needs to log in."""

    def __init__(self, camera, *arguments):
        self.camera = camera
        super().__init__(*arguments, directory=pathlib.Path(__file__).parent / "demo")

    def do_GET(self):
        if self.path != "/camera.json":
            return super().do_GET()
        self.send_response(200)
        self.end_headers()
        self.wfile.write(json.dumps(login(self.camera)).encode())

    def log_message(self, *_):
        pass


def login(camera):
    """The members of the login command that reach the camera."""
    return {"ip": camera.host, "webPort": camera.web_port, "mediaPort": camera.media_port,
            "usr": camera.user, "pwd": camera.password}


class Endings:
    """Turns the signals that end the demo into KeyboardInterrupt, but holds them while a program starts, so that
    what was started is always registered for its clean-up before the demo unwinds."""

    def __init__(self):
        self.held, self.pending, self.stopping = 0, None, False
        for ending in ENDINGS:
            signal.signal(ending, self._arrived)

    def _arrived(self, number, _):
        if self.held:
            self.pending = number
        elif not self.stopping:  # a second one would cut the clean-up short
            self.stopping = True
            raise KeyboardInterrupt

    @contextlib.contextmanager
    def holding(self):
        self.held += 1
        try:
            yield
        finally:
            self.held -= 1
            if not self.held and self.pending and not self.stopping:
                self.stopping = True
                raise KeyboardInterrupt


def describe(camera, page, origins):
    camera_line = json.dumps({**login(camera), "connectType": 1}, separators=(", ", ": "))
    return "\n".join([
        f"Open {page}/ in a browser. Ctrl-C ends the demo.",
        f"The stand-in camera: address {camera.host}, web and media port {camera.web_port},"
        f" user {camera.user!r}, password {camera.password!r}. It answers LAN searches as {camera.mac.upper()}.",
        f"The manager listens on ws://127.0.0.1:{MANAGER_PORT} and admits the pages of {', '.join(origins)}.",
        "For a page of your own, start the demo with QIV_ALLOWED_ORIGINS set to its origin (comma-separated, e.g.",
        "QIV_ALLOWED_ORIGINS=http://127.0.0.1:8000 scripts/run --demo), and log in to the camera with",
        f"  const camera = {camera_line};",
    ])


def main():
    endings = Endings()
    ready = False
    with contextlib.suppress(KeyboardInterrupt), contextlib.ExitStack() as running:
        if MANAGER_PORT in listening_ports():
            sys.exit(f"Port {MANAGER_PORT} is taken: is a manager running already?")
        with endings.holding():
            clip = Clip.generate(size=(1280, 720), frames=150)
            camera = running.enter_context(Camera(encrypted=True, discoverable=True, clip=clip))
        handler = functools.partial(PageHandler, camera)
        with endings.holding():
            web = running.enter_context(http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler))
        page = f"http://127.0.0.1:{web.server_port}"
        own = [page, f"http://localhost:{web.server_port}"]
        theirs = [origin.strip() for origin in os.environ.get("QIV_ALLOWED_ORIGINS", "").split(",") if origin.strip()]
        with endings.holding():
            running.enter_context(Manager(QIV_ALLOWED_ORIGINS=",".join(own + theirs)))
        print(describe(camera, page, own + theirs), flush=True)
        ready = True
        web.serve_forever()
    if not ready:
        sys.exit("The demo was stopped before it was ready.")


if __name__ == "__main__":
    main()
