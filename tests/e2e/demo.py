"""The demo behind scripts/run --demo: the manager, a stand-in camera, and a page that shows it."""

import contextlib
import functools
import http.server
import json
import pathlib
import signal
import sys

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
        camera = self.camera
        self.send_response(200)
        self.end_headers()
        self.wfile.write(json.dumps({"ip": camera.host, "webPort": camera.web_port, "mediaPort": camera.media_port,
                                     "usr": camera.user, "pwd": camera.password}).encode())

    def log_message(self, *_):
        pass


def main():
    if MANAGER_PORT in listening_ports():
        sys.exit(f"Port {MANAGER_PORT} is taken: is a manager running already?")
    for ending in signal.SIGINT, signal.SIGTERM, signal.SIGHUP:
        signal.signal(ending, signal.default_int_handler)

    with contextlib.suppress(KeyboardInterrupt), contextlib.ExitStack() as running:
        camera = running.enter_context(Camera(encrypted=True, clip=Clip.generate(size=(1280, 720), frames=150)))
        handler = functools.partial(PageHandler, camera)
        web = running.enter_context(http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler))
        port = web.server_port
        running.enter_context(Manager(QIV_ALLOWED_ORIGINS=f"http://127.0.0.1:{port},http://localhost:{port}"))
        print(f"Open http://127.0.0.1:{port}/ in a browser. Ctrl-C ends the demo.", flush=True)
        web.serve_forever()


if __name__ == "__main__":
    main()
