"""The real core between a stand-in manager, a stand-in page and a stand-in camera."""

import functools
import http.server
import os
import pathlib
import re
import subprocess
import tempfile
import threading
import unittest
import urllib.parse

from camera import Camera, Clip
from page import Page
from programs import BIN_DIR, PATIENCE, wait_until

TIMEOUT = PATIENCE * 100  # in ticks
NO_HANDLE = 0xF000000

(LOGIN, LOGOUT, AUDIO, TALK, CGI, SNAP, OPEN_VIDEO, CLOSE_VIDEO, SELECT_FILE, FILE_SIZE, UPGRADE, SEARCH, IMPORT,
 SAVE_PATH, GET_PATH, OPEN_PATH, RECORD, SELECT_PATH, SD_CARD, LOGIN_AGAIN) = range(20001, 20021)
QUIT = 1000004


def reply(msgid, **members):
    return {"ver": "1", "msgid": msgid, **members}


def coded(path):
    return urllib.parse.quote(os.fsencode(path), safe="")


@functools.cache
def small_clip(size=(320, 180)):
    return Clip.generate(size=size, frames=30, gop=5)


class StandInManager(http.server.HTTPServer):
    """Answers every notice, and keeps them."""

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.server.notices.append(self.path)
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")

    def __init__(self):
        super().__init__(("127.0.0.1", 0), self.Handler)
        self.notices = []
        threading.Thread(target=self.serve_forever, args=(0.02,), daemon=True).start()

    def __exit__(self, *_):
        self.shutdown()
        self.server_close()


class CoreTest(unittest.TestCase):
    """Every test ends by closing the page and requiring exit code 0, which a sanitizer's finding would spoil."""

    maxDiff = None

    def setUp(self):
        self.folder = pathlib.Path(self.enterContext(tempfile.TemporaryDirectory()))
        self.data = self.folder / "data"
        self.manager = self.enterContext(StandInManager())
        self.camera = self.new_camera()
        self.addTypeEqualityFunc(list, self._equal_with_types)

    def _equal_with_types(self, first, second, msg=None):
        """To Python, True is 1 and so is 1.0. To the page they are not."""
        self.assertListEqual(first, second, msg)
        for message in filter(lambda item: isinstance(item, dict), first):
            self.assertLessEqual({type(value) for value in message.values()}, {int, str, dict}, message)

    def new_camera(self, **attributes):
        return self.enterContext(Camera(clip=small_clip(), **attributes))

    def start(self, group=7, connect=True, **environment):
        known = len(self.manager.notices)
        self.errors = self.folder / "stderr"
        self.output = self.folder / "stdout"
        with self.errors.open("w") as errors, self.output.open("w") as output:
            # Python ignores SIGXFSZ, and with that inherited a file size limit acts as a full disk does.
            self.core = subprocess.Popen([BIN_DIR / "QivIPCCore", str(self.manager.server_port), str(group)],
                                         env={**os.environ, "QIV_DATA_DIR": self.data, **environment},
                                         stdout=output, stderr=errors, cwd=self.folder,
                                         restore_signals=False)
        self.addCleanup(self.core.kill)
        ready = wait_until(lambda: self.manager.notices[known:], "the core to report")[0]
        self.port = int(re.search(r"bindPort=(\d+)", ready)[1])
        if connect:
            self.page = Page(self.port)
            self.addCleanup(self.finish)

    def finish(self):
        self.page.close()
        self.expect_exit()

    def expect_exit(self):
        self.assertEqual(self.core.wait(PATIENCE), 0, self.errors.read_text())

    def log(self):
        return (self.data / "IPCWARNING.log").read_text(errors="replace")

    def replies(self):
        """The replies to all commands sent so far. Events are skipped. The SD-card command marks the end."""
        self.page.command(SD_CARD)
        return self._replies_before(50025)

    def _replies_before(self, last):
        replies = []
        while (message := self.page.receive())["msgid"] != last:
            if message["msgid"] < 60000:
                replies.append(message)
        return replies

    def ask(self, msg_id, **arguments):
        self.page.command(msg_id, **{"timeout": TIMEOUT, **arguments})
        return self.replies()

    def account(self, camera=None, **changes):
        camera = camera or self.camera
        return {"ip": camera.host, "webPort": camera.web_port, "mediaPort": camera.media_port, "usr": camera.user,
                "pwd": camera.password, "connectType": 1, **changes}

    def log_in(self, camera=None, command=LOGIN, **changes):
        """Logs in, and returns the replies once the events of the login have passed too."""
        camera = camera or self.camera
        replies = self.ask(command, **self.account(camera, **changes))
        self.assertIn(reply(50001 if command == LOGIN else 50026, result=0), replies)
        camera.notify(205, bytes(4))
        replies += self._replies_before(60026)
        self.live = f"http://127.0.0.1:{replies[-1]['livePort']}/live/mystream.flv"
        return replies

    def open_video(self):
        opened, details = self.ask(OPEN_VIDEO)
        self.assertEqual(opened["result"], 0)
        return details
