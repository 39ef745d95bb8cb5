#!/usr/bin/python3
"""A stranger's request head that never ends, sent a few bytes at a time: what it costs the manager and a core in
processor time, against what sending it costs the stranger.

Each head is a request line and then carriage returns, 16 bytes a write, until the server ends the connection or a
mebibyte has gone. The stranger pauses for some 50 microseconds after each write, so that the server reads each on its
own, as it would from a slow peer. The stranger's time is that of its own thread, interpreter and pauses included.
"""

import contextlib
import os
import pathlib
import socket
import sys
import tempfile
import threading
import time

from core import MS, report
from page import Page, ask_for_core
from programs import MANAGER_PORT, Manager

SHORT = bool(os.environ.get("QIV_BENCH_SHORT"))  # scripts/bench --short: only whether it still works
HEADS = 4 if SHORT else 16
PAUSE = 20e-6  # in seconds; the kernel adds its slack
PIECE = 16
MOST = 1 << 20


def own_time():
    return int(pathlib.Path(f"/proc/self/task/{threading.get_native_id()}/schedstat").read_text().split()[0])


def process_time(pid):
    """In ns, the threads that have ended included."""
    fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1_000_000_000 // os.sysconf("SC_CLK_TCK")


def send_heads(port):
    """Returns the bytes sent."""
    sent = 0
    piece = b"\r" * PIECE
    for _ in range(HEADS):
        with socket.create_connection(("127.0.0.1", port)) as connection:
            connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            with contextlib.suppress(ConnectionError):
                connection.sendall(b"GET / HTTP/1.1\r\n")
                for _ in range(MOST // PIECE):
                    connection.sendall(piece)
                    sent += PIECE
                    time.sleep(PAUSE)
    return sent


def measure(name, pid, port):
    before_server, before_client = process_time(pid), own_time()
    sent = send_heads(port)
    server, client = process_time(pid) - before_server, own_time() - before_client
    report(f"{name}'s CPU over the stranger's", server / client, 1, "x",
           f"{server / MS:.0f} ms against {client / MS:.0f} ms for {HEADS} heads, {sent / HEADS / 1024:.0f} KiB each")
    return server <= client


def main():
    with tempfile.TemporaryDirectory() as data, Manager(QIV_DATA_DIR=data) as manager:
        fine = measure("the manager", manager.process.pid, MANAGER_PORT)
        port = ask_for_core(1)
        with Page(port):  # so that the core does not end for want of a page
            [core] = manager.cores()
            fine &= measure("a core", core, port)
    return 0 if fine else 1


if __name__ == "__main__":
    sys.exit(main())
