"""A stand-in page: a blocking WebSocket client over the protocol layer of the websockets package."""

import collections
import json
import socket

from websockets.client import ClientConnection
from websockets.frames import Opcode
from websockets.uri import parse_uri

from programs import MANAGER_PORT, PATIENCE


class Page:
    def __init__(self, port=MANAGER_PORT, origin=None):
        self._socket = socket.create_connection(("127.0.0.1", port), PATIENCE)
        self._socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self._protocol = ClientConnection(parse_uri(f"ws://127.0.0.1:{port}"), origin=origin, max_size=None)
        self._arrived = collections.deque()
        self._protocol.send_request(self._protocol.connect())
        self._flush()
        self._next()
        if self._protocol.handshake_exc:
            self._socket.close()
            raise self._protocol.handshake_exc

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        self._socket.close()

    def send(self, message):
        """Sends bytes as they are, and anything else as JSON."""
        self._protocol.send_text(message if isinstance(message, bytes) else json.dumps(message).encode())
        self._flush()

    def command(self, msg_id, **arguments):
        self.send({"msgId": msg_id, "cmdObject": arguments})

    def receive_bytes(self):
        """The next message's payload. Raises EOFError when the connection ends instead."""
        frame = self._next()
        assert frame.opcode is Opcode.BINARY and frame.fin, frame
        return frame.data

    def receive(self):
        return json.loads(self.receive_bytes())

    def until(self, msgid):
        """Skips messages up to the next with this id, and returns it."""
        while (message := self.receive())["msgid"] != msgid:
            pass
        return message

    def drain(self):
        """The messages that arrive before the answer to a ping: all that earlier frames caused at once."""
        self._protocol.send_ping(b"")
        self._flush()
        return [json.loads(frame.data) for frame in iter(self._next_before_pong, None)]

    def _next_before_pong(self):
        frame = self._next()
        return None if frame.opcode is Opcode.PONG else frame

    def _flush(self):
        self._socket.sendall(b"".join(self._protocol.data_to_send()))

    def _next(self):
        while not self._arrived:
            data = self._socket.recv(1 << 16)
            if not data:
                raise EOFError("the connection has ended")
            self._protocol.receive_data(data)
            self._arrived.extend(self._protocol.events_received())
        return self._arrived.popleft()


def ask_for_core(group):
    """Asks the manager for a core, and returns its port."""
    with Page() as manager:
        manager.send({"msgId": 20000, "groupId": group})
        return manager.receive()["dstPort"]
