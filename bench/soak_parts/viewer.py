"""A player of the live stream that checks every tag as it comes."""

import contextlib
import socket
import struct
import threading

AUDIO, VIDEO = 8, 9
SEQUENCE_HEADER = 0
FLV_HEADER_SIZE, TAG_HEADER_SIZE = 13, 11


class Viewer:
    def __init__(self, port, repertoire):
        self.pictures = self.sounds = 0
        self.latest = None  # picture
        self.times = {AUDIO: 0, VIDEO: 0}  # of each track's latest tag
        self._repertoire, self._sps, self._failure, self._reading = repertoire, None, None, True
        self._socket = socket.create_connection(("127.0.0.1", port))
        self._socket.sendall(b"GET /live/mystream.flv HTTP/1.1\r\n\r\n")
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def check(self):
        """Raises what has gone wrong so far, and otherwise returns the viewer."""
        if self._failure:
            raise self._failure
        return self

    def stop_reading(self):
        self._reading = False

    def leave(self, abruptly=False):
        """Closes the connection, or resets it."""
        self.check().stop_reading()
        with contextlib.suppress(OSError):
            self._socket.shutdown(socket.SHUT_RD)
        self._thread.join()
        self._socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", abruptly, 0))
        self._socket.close()

    def _run(self):
        try:
            with self._socket.makefile("rb") as stream:
                while stream.readline().strip():
                    pass
                assert stream.read(FLV_HEADER_SIZE).startswith(b"FLV"), "a player was turned away"
                while self._reading:
                    self._read_tag(stream)
        except (AssertionError, OSError) as failure:
            if self._reading:
                self._failure = failure

    def _read_tag(self, stream):
        head = stream.read(TAG_HEADER_SIZE)
        assert len(head) == TAG_HEADER_SIZE, "a player was disconnected"
        kind, size, time = head[0], int.from_bytes(head[1:4], "big"), int.from_bytes(head[7:8] + head[4:7], "big")
        data = stream.read(size)
        assert kind in self.times and int.from_bytes(stream.read(4), "big") == TAG_HEADER_SIZE + size, "a broken tag"
        assert time >= self.times[kind], f"time falls from {self.times[kind]} to {time}"
        self.times[kind] = time
        if kind == AUDIO:
            self.sounds += 1
        elif data[1] == SEQUENCE_HEADER:
            self._sps = data[13:13 + int.from_bytes(data[11:13], "big")]
        else:
            # The slice, and behind it the camera's stamp.
            self._take_picture(self._repertoire.of_slice(data[9:9 + int.from_bytes(data[5:9], "big")]))

    def _take_picture(self, picture):
        self._repertoire.check_order(self.latest, picture)
        first = self._repertoire.clips[picture[0]].pictures[0].data
        assert self._sps and self._sps in first, f"{picture} comes without its sequence header"
        self.latest = picture
        self.pictures += 1
