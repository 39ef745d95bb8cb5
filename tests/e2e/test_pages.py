"""Pages that reload, leave early or come from another site, against the real manager and core.

Each case ends the same way: within 30 s no core is left but the one that a page of ours plays from, and that one
still plays.
"""

import concurrent.futures
import contextlib
import functools
import pathlib
import socket
import tempfile
import time
import unittest

from camera import Camera, Clip
from judges import picture_hashes
from page import Page, ask_for_core
from programs import MANAGER_PORT, PATIENCE, Manager, wait_until

GROUP = 7
ORIGIN, FOREIGN = "http://camera.example", "http://other.example"
# A core that no page came for ends 30 s after it reported; more is for slow starts under a sanitizer.
ORPHAN_PATIENCE = 30 + PATIENCE


@functools.cache
def clip():
    return Clip.generate(size=(320, 180), frames=30, gop=5)


def exchange(port, request, origin=None):
    """Sends one HTTP request and returns the whole answer, or b"" when the connection ends without one."""
    with socket.create_connection(("127.0.0.1", port), PATIENCE) as connection:
        connection.sendall(f"GET {request} HTTP/1.1\r\n{f'Origin: {origin}' + chr(13) + chr(10) if origin else ''}"
                           "\r\n".encode())
        connection.shutdown(socket.SHUT_WR)
        return b"".join(iter(lambda: connection.recv(4096), b""))


class Fixture(unittest.TestCase):
    settings = {}

    def setUp(self):
        data = pathlib.Path(self.enterContext(tempfile.TemporaryDirectory()))
        self.manager = self.enterContext(Manager(QIV_DATA_DIR=data, **self.settings))
        self.camera = self.enterContext(Camera(clip=clip()))

    def own_core(self, port=None):
        """A page of ours on its core, playing. Returns the page and the live port."""
        self.core_port = port or ask_for_core(GROUP)
        page = self.enterContext(Page(self.core_port, origin=ORIGIN))
        page.command(20001, ip=self.camera.host, webPort=self.camera.web_port, usr=self.camera.user,
                     pwd=self.camera.password, connectType=1, timeout=PATIENCE * 100)
        live_port = page.until(50009)["livePort"]
        page.command(20007, timeout=PATIENCE * 100)
        self.assertEqual(page.until(50010)["result"], 0)
        return page, live_port

    def expect_alone(self, live_port):
        """Only our page's core is left, and it plays."""
        wait_until(lambda: len(self.manager.cores()) == 1, "the cores that no page uses to end", ORPHAN_PATIENCE)
        self.assertEqual(len(picture_hashes(f"http://127.0.0.1:{live_port}/live/mystream.flv", 5)), 5)


class PagesTest(Fixture):
    def test_pages_that_ask_and_leave_leave_no_core(self):
        for waits in [False] * 10 + [True] * 5:
            with Page(origin=ORIGIN) as page:
                page.send({"msgId": 20000, "groupId": GROUP})
                if waits:  # until its core is ready, and then it goes without connecting
                    page.receive()
        self.expect_alone(self.own_core()[1])

    def test_a_page_that_reloads_during_start_up_ends_with_one_core(self):
        for _ in range(5):
            with Page(origin=ORIGIN) as page:
                page.send({"msgId": 20000, "groupId": GROUP})
                time.sleep(0.05)
        self.expect_alone(self.own_core()[1])

    def test_thirty_asks_from_one_page_leave_one_core(self):
        with Page(origin=ORIGIN) as manager_page:
            for _ in range(30):
                manager_page.send({"msgId": 20000, "groupId": GROUP})
            ports = [manager_page.receive()["dstPort"] for _ in range(30)]
        self.expect_alone(self.own_core(ports[-1])[1])

    def test_forged_notices_are_refused(self):
        waiting = self.enterContext(Page(origin=ORIGIN))
        waiting.send({"msgId": 20000, "groupId": GROUP})
        for origin in FOREIGN, None:
            for command in "core", "core_out":
                answer = exchange(MANAGER_PORT, f"/R.cgi?cmd={command}&bindPort=1234&groupid={GROUP}", origin)
                self.assertTrue(answer.startswith(b"HTTP/1.1 403 "), answer)
        port = waiting.receive()["dstPort"]
        self.assertNotEqual(port, 1234)
        self.expect_alone(self.own_core(port)[1])


class ForeignPagesTest(Fixture):
    settings = {"QIV_ALLOWED_ORIGINS": ORIGIN}

    def test_strangers_on_a_cores_port_end_only_their_own_connections(self):
        page, live_port = self.own_core()
        port = self.core_port
        for target, origin, status in [("/x.cgi?a=1", None, b""), ("/x.cgi?a=1", FOREIGN, b"HTTP/1.1 403 "),
                                       ("/index.html", FOREIGN, b"HTTP/1.1 403 "),
                                       ("/R.cgi?cmd=core&bindPort=1234&groupid=7", FOREIGN, b"HTTP/1.1 403 ")]:
            self.assertTrue(exchange(port, target, origin).startswith(status), target)
        self.assertTrue(exchange(MANAGER_PORT, "/R.cgi?cmd=core&bindPort=1234&groupid=7", FOREIGN)
                        .startswith(b"HTTP/1.1 403 "))
        with self.assertRaisesRegex(Exception, "403"):
            Page(port, origin=FOREIGN)
        socket.create_connection(("127.0.0.1", port)).close()  # a port scan

        page.command(20015)  # the record path: the core still answers
        self.assertEqual(page.until(50021)["result"], 0)
        self.expect_alone(live_port)

    def test_idle_live_connections_hold_no_player_place(self):
        _, live_port = self.own_core()
        idle = [socket.create_connection(("127.0.0.1", live_port)) for _ in range(12)]
        idle[0].sendall(b"GET /live/mystream.flv HTTP/1.1\r\n")  # never ends its request
        for connection in idle:
            connection.settimeout(PATIENCE)
            with contextlib.suppress(ConnectionResetError):
                self.assertEqual(connection.recv(1), b"")
            connection.close()

        # Ten players at once, and each gets its pictures.
        with concurrent.futures.ThreadPoolExecutor(10) as pool:
            counts = pool.map(lambda _: len(picture_hashes(f"http://127.0.0.1:{live_port}/live/mystream.flv", 10)),
                              range(10))
            self.assertEqual(list(counts), [10] * 10)
        self.expect_alone(live_port)


if __name__ == "__main__":
    unittest.main()
