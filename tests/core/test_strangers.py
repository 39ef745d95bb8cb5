"""Strangers on a core's port: what their connections leave behind, and whether the page is still served after them."""

import concurrent.futures
import os
import pathlib
import socket

from fixture import *
from judges import picture_hashes

ORIGIN, FOREIGN = "http://camera.example", "http://other.example"
KEY = "dGhlIHNhbXBsZSBub25jZQ=="


def descriptors(pid):
    return len(list(pathlib.Path(f"/proc/{pid}/fd").iterdir()))


def resident(pid):
    """The process's resident memory, in bytes."""
    [line] = [line for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines() if line.startswith("VmRSS")]
    return int(line.split()[1]) * 1024


def visit(port, data):
    """Sends the bytes on a connection of their own, then no more, and returns what came back before the connection
    ended. Nothing sent is a port scan."""
    with socket.create_connection(("127.0.0.1", port), PATIENCE) as connection:
        try:
            connection.sendall(data)
            connection.shutdown(socket.SHUT_WR)
            return b"".join(iter(lambda: connection.recv(65536), b""))
        except TimeoutError:
            raise
        except OSError:  # the core ended it before all was sent: a head that outgrew its bound
            return b""


class StrangersTest(CoreTest):
    def test_fifteen_hundred_strangers_leave_the_core_as_it_was(self):
        self.start(QIV_ALLOWED_ORIGINS=ORIGIN)
        self.log_in()
        self.open_video()

        def page_works():
            [answer] = self.ask(CGI, cgi="cmd=getDevName")
            self.assertEqual(answer["result"], 0)
            self.assertEqual(len(picture_hashes(self.live, 5)), 5)
            self.assertEqual(self.ask(RECORD, operation=1), [reply(50023, result=0, operation=1)])
            self.assertEqual(self.ask(RECORD, operation=0), [reply(50023, result=0, operation=0)])

        page_works()  # so that what the page's own work takes is counted before
        fds, memory = descriptors(self.core.pid), resident(self.core.pid)

        kinds = [  # (bytes sent, what the answer begins with)
            (f"GET / HTTP/1.1\r\nOrigin: {FOREIGN}\r\nConnection: Upgrade\r\nSec-WebSocket-Key: {KEY}\r\n\r\n"
             .encode(), b"HTTP/1.1 403 "),
            (b"GET /missing.html HTTP/1.1\r\n\r\n", b"HTTP/1.1 404 "),
            (b"GET /a.cgi?b=1 HTTP/1.1\r\n\r\n", b""),
            (b"", b""),
        ]
        strangers = kinds * 365 + [(b"GET /" + b"x" * (1 << 20) + b" HTTP/1.1\r\n\r\n", b"")] * 40
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            answers = list(pool.map(lambda stranger: visit(self.port, stranger[0]), strangers))
        for (_, expected), answer in zip(strangers, answers):
            self.assertTrue(answer.startswith(expected), answer[:40])

        wait_until(lambda: descriptors(self.core.pid) <= fds + 10, "the strangers' descriptors to be closed")
        if os.environ["QIV_FLAVOUR"] == "plain":  # a sanitizer holds freed memory back
            self.assertLess(resident(self.core.pid) - memory, 16 << 20)
        page_works()


if __name__ == "__main__":
    unittest.main()
