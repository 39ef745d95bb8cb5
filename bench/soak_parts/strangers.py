"""Strangers at every port: connections that a hostile page, a program on this machine or a peer on the LAN could make.

None of them may leave anything behind, nor keep the page's stream, its recording or a new player from going on.
"""

import concurrent.futures
import contextlib
import socket
import threading
import time

ORIGIN, FOREIGN = "http://camera.example", "http://other.example"
KEY = "dGhlIHNhbXBsZSBub25jZQ=="
HUGE_HEAD = b"GET /" + b"x" * (1 << 20) + b" HTTP/1.1\r\n\r\n"
TRICKLED_HEAD = b"GET / HTTP/1.1\r\n" + b"\r" * (96 << 10)  # sent 16 bytes a write
ROUNDS_OF_EACH = 60
HUGE_HEADS = TRICKLED_HEADS = 10
ASKERS, SILENT_PLAYERS = 12, 10
ASKING_EVERY, ASKING_FOR = 4, 10  # seconds


def visit(port, data, piece=None):
    """Sends the bytes on a connection of their own, `piece` bytes a write, then no more, and returns what came back
    before the connection ended. Nothing sent is a port scan."""
    with socket.create_connection(("127.0.0.1", port), 30) as connection:
        try:
            for at in range(0, len(data), piece or len(data) or 1):
                connection.sendall(data[at:at + (piece or len(data))])
            connection.shutdown(socket.SHUT_WR)
            return b"".join(iter(lambda: connection.recv(65536), b""))
        except TimeoutError:
            raise
        except OSError:  # the server has ended the connection
            return b""


def web_strangers(port, cgi_target):
    """What the manager and a core must refuse or answer and then forget: (bytes, piece size, the answer's start).
    A head too large is answered too, but the answer may be lost to the reset of a connection that still sends."""
    def request(target, *headers):
        return "".join([f"GET {target} HTTP/1.1\r\n", *(f"{header}\r\n" for header in headers), "\r\n"]).encode()

    kinds = [
        (request("/", f"Origin: {FOREIGN}", "Connection: Upgrade", f"Sec-WebSocket-Key: {KEY}"), None, b"HTTP/1.1 403 "),
        (request("/missing.html"), None, b"HTTP/1.1 404 "),
        (request(cgi_target), None, b""),
        (request(cgi_target, "Sec-Fetch-Site: cross-site"), None, b"HTTP/1.1 403 "),
        (request("/missing.html", "Sec-Fetch-Site: same-site"), None, b"HTTP/1.1 403 "),
        (b"", None, b""),
        (b"\x81\x05Hello", None, b"\x88\x02\x03\xea"),  # a frame before any handshake
    ]
    return kinds * ROUNDS_OF_EACH + [(HUGE_HEAD, None, b"")] * HUGE_HEADS + [(TRICKLED_HEAD, 16, b"")] * TRICKLED_HEADS


def live_strangers():
    """The same at the live port. What it answers is its own affair here: only what it leaves behind counts."""
    kinds = [
        (b"GET /missing HTTP/1.1\r\n\r\n", None, b""),
        (f"GET /live/mystream.flv HTTP/1.1\r\nOrigin: {FOREIGN}\r\n\r\n".encode(), None, b""),
        (b"", None, b""),
    ]
    return kinds * ROUNDS_OF_EACH + [(HUGE_HEAD, None, b"")] * HUGE_HEADS + [(TRICKLED_HEAD, 16, b"")] * TRICKLED_HEADS


def ask_for_nothing(port, stop):
    """A connection that asks for a missing path every few seconds, as long as it is let."""
    with socket.create_connection(("127.0.0.1", port), 30) as connection:
        with contextlib.suppress(OSError):
            while not stop.wait(0):
                connection.sendall(b"GET /missing HTTP/1.1\r\n\r\n")
                if stop.wait(ASKING_EVERY):
                    break


def come_all(manager_port, core_port, live_port):
    """Sends every kind of stranger to the three ports at once, and returns a list of what was answered wrongly."""
    stop = threading.Event()
    silent = []
    for _ in range(SILENT_PLAYERS):  # ask for the stream and never read it
        player = socket.create_connection(("127.0.0.1", live_port), 30)
        player.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        player.sendall(b"GET /live/mystream.flv HTTP/1.1\r\n\r\n")
        silent.append(player)
    askers = [threading.Thread(target=ask_for_nothing, args=(live_port, stop), daemon=True) for _ in range(ASKERS)]
    for asker in askers:
        asker.start()

    visits = [(manager_port, *kind) for kind in web_strangers(manager_port, "/R.cgi?cmd=core&bindPort=1&groupid=1")]
    visits += [(core_port, *kind) for kind in web_strangers(core_port, "/a.cgi?b=1")]
    visits += [(live_port, *kind) for kind in live_strangers()]
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(16) as pool:
        answers = list(pool.map(lambda visit_: visit(visit_[0], visit_[1], visit_[2]), visits))
    wrong = [(port, data[:40], answer[:40]) for (port, data, _, expected), answer in zip(visits, answers)
             if not answer.startswith(expected)]

    time.sleep(max(0, ASKING_FOR - (time.monotonic() - started)))
    stop.set()
    for asker in askers:
        asker.join()
    for player in silent:
        player.close()
    print(f"{len(visits)} strangers came to the manager, the core and the live port, beside {ASKERS} connections "
          f"that asked for nothing every {ASKING_EVERY} s and {SILENT_PLAYERS} players that read nothing.", flush=True)
    return wrong
