"""The demo behind scripts/run --demo: the manager, a stand-in camera, and a page that shows it.

It exits with 0 once it has run and been told to stop, and with 1 when it stopped before it was ready.
"""

import os
import select
import signal

ENDINGS = signal.SIGINT, signal.SIGTERM, signal.SIGHUP


class Endings:
    """Notes the signals that end the demo; the demo looks at them between the steps of its start, so that what was
    started is always registered for its clean-up before the demo unwinds, and waits for one once it serves.

    The handler only notes: an exception raised from it would be raised wherever the interpreter happened to be,
    and where that is a finalizer or a callback the interpreter reports it and goes on, so that the ending is lost.
    It is set up before anything else is imported, which takes a while."""

    def __init__(self):
        self.number = None
        self._woken, waker = os.pipe()
        os.set_blocking(waker, False)
        signal.set_wakeup_fd(waker)  # written to by the interpreter itself, so a wait cannot miss the signal
        for ending in ENDINGS:
            signal.signal(ending, self._arrived)
        # The interpreter may lose a signal that comes while it starts, before any of this runs: a starter can hold
        # the endings back until now, and those that waited arrive here.
        signal.pthread_sigmask(signal.SIG_UNBLOCK, ENDINGS)

    def _arrived(self, number, _):
        self.number = self.number or number

    def check(self):
        if self.number:
            raise KeyboardInterrupt

    def wait(self):
        while not self.number:
            select.select([self._woken], [], [])
            os.read(self._woken, 64)


ENDED = Endings()

# The rest is imported once the endings are noted.
import contextlib
import functools
import http.server
import json
import pathlib
import sys
import threading

from camera import Camera, Clip
from programs import MANAGER_PORT, Manager, listening_ports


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
    ready = False
    with contextlib.suppress(KeyboardInterrupt), contextlib.ExitStack() as running:
        if MANAGER_PORT in listening_ports():
            sys.exit(f"Port {MANAGER_PORT} is taken: is a manager running already?")
        ENDED.check()
        clip = Clip.generate(size=(1280, 720), frames=150)
        ENDED.check()
        camera = running.enter_context(Camera(encrypted=True, discoverable=True, clip=clip))
        ENDED.check()
        handler = functools.partial(PageHandler, camera)
        web = running.enter_context(http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler))
        ENDED.check()
        page = f"http://127.0.0.1:{web.server_port}"
        own = [page, f"http://localhost:{web.server_port}"]
        theirs = [origin.strip() for origin in os.environ.get("QIV_ALLOWED_ORIGINS", "").split(",") if origin.strip()]
        running.enter_context(Manager(QIV_ALLOWED_ORIGINS=",".join(own + theirs)))
        ENDED.check()
        print(describe(camera, page, own + theirs), flush=True)
        ready = True
        serving = threading.Thread(target=web.serve_forever)
        serving.start()
        running.callback(serving.join)
        running.callback(web.shutdown)
        ENDED.wait()
    if not ready:
        sys.exit("The demo was stopped before it was ready.")


if __name__ == "__main__":
    main()
