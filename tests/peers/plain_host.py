"""A host that is no camera: it answers whatever a connection sends first with a web page, and keeps all it sent.

    with PlainHost() as host:              # or PlainHost(port), to take a port that a camera was to have
        ...                                # name 127.0.0.1, host.port as a camera
        host.heard                         # one entry a connection, its bytes so far
        host.wait_until_closed(timeout)    # until every connection so far has been closed by its peer
"""

import pathlib
import socket
import threading
import time

_BODY = b"<html>Not a camera</html>"
PAGE = b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s" % (
    len(_BODY), _BODY)


class PlainHost:
    def __init__(self, port=0):
        self._listener = socket.create_server(("127.0.0.1", port))
        self.port = self._listener.getsockname()[1]
        self._lock = threading.Condition()
        self._heard = []
        self._open = 0
        threading.Thread(target=self._accept, daemon=True).start()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self._listener.shutdown(socket.SHUT_RDWR)  # which wakes the accept

    @property
    def heard(self):
        with self._lock:
            return [bytes(entry) for entry in self._heard]

    def wait_until_closed(self, timeout):
        end = time.monotonic() + timeout
        with self._lock:
            # A connection that the system has taken and this host not yet accepted counts too: one that its peer gave
            # up before sending anything is heard only once accepted.
            while self._open or self._unaccepted():
                if time.monotonic() > end:
                    raise TimeoutError(f"{self._open} connections are still open, {self._unaccepted()} not accepted")
                self._lock.wait(0.005)

    def _unaccepted(self):
        """Connections to this host's port that the system holds but no served socket stands for: still on their way,
        or waiting to be accepted."""
        rows = [line.split() for line in pathlib.Path("/proc/net/tcp").read_text().splitlines()[1:]]
        port = f":{self.port:04X}"
        on_the_way = sum(row[2].endswith(port) and row[3] == "02" for row in rows)  # the peer's SYN sent
        held = sum(row[1].endswith(port) and row[3] in ("01", "03", "08") for row in rows)  # this end not closed
        return on_the_way + max(0, held - self._open)

    def _accept(self):
        with self._listener:
            while True:
                try:
                    sock, _ = self._listener.accept()
                except OSError:
                    return
                with self._lock:
                    self._heard.append(bytearray())
                    entry = self._heard[-1]
                    self._open += 1
                threading.Thread(target=self._serve, args=(sock, entry), daemon=True).start()

    def _serve(self, sock, entry):
        with sock:
            try:
                first = sock.recv(65536)
                with self._lock:
                    entry += first
                sock.sendall(PAGE)
                sock.shutdown(socket.SHUT_WR)
                while chunk := sock.recv(65536):
                    with self._lock:
                        entry += chunk
            except OSError:
                pass
        with self._lock:
            self._open -= 1
            self._lock.notify_all()
