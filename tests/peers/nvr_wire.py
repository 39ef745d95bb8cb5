"""The recorder's side of the wire in docs/nvr-protocol.md: frames, keys and the RDT relay."""

import random
import secrets
import socket
import struct
import threading

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

ROLES = {
    b"SVRPUSH__CTRL": "control",
    b"SVRPUSH_MEIDA": "live",
    b"SVRPUSH_PBACK": "playback",
    b"SVRPUSH__DOWN": "download",
    b"SVRPUSH___CGI": "cgi",
}
MAGIC_SIZE = 13
HEADER = struct.Struct("<BBHB3s4sI")
MEDIA_HEADER = struct.Struct("<6xcb4xIQQhhIIxI3x")
CLEAR_TYPES = {272, 276, 1286, 1287, 1299, 1300, 1301, 1322}


def spawn(function, *arguments):
    """Runs a function on a thread of its own, until it returns or its connection goes."""

    def run():
        try:
            function(*arguments)
        except (OSError, EOFError):
            pass

    threading.Thread(target=run, daemon=True).start()


def listen(address, port, serve):
    """Calls serve(socket) for each connection, and returns the listener."""
    listener = socket.create_server((address, port), backlog=128)

    def accept():
        while True:
            client, _ = listener.accept()
            client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            spawn(serve, client)

    spawn(accept)
    return listener


def read_exactly(sock, size):
    data = b""
    while len(data) < size:
        piece = sock.recv(size - len(data))
        if not piece:
            raise EOFError
        data += piece
    return data


def hang_up(sock):
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass


def text(field):
    return field.split(b"\0")[0].decode("latin-1")


def media(tag, channel, data, sequence=0, time=0, size=(0, 0)):
    """The payload of a media frame."""
    width, height, rate = (8000, 0, 16) if tag == "A" else (*size, 25)
    header = MEDIA_HEADER.pack(tag.encode(), channel, len(data), time, time, width, height, rate, 0, sequence)
    return header + data


class Request:
    """One frame from the client, decrypted."""

    def __init__(self, connection, header, payload):
        self.connection = connection
        self.role = connection.role
        self.flags, self.key_byte, self.type, self.pad, sub_header, _, _ = HEADER.unpack(header)
        self.sub_header = int.from_bytes(sub_header, "little")
        self.payload = payload

    def words(self, count=None):
        return list(struct.unpack_from(f"<{count or len(self.payload) // 4}i", self.payload))

    def reply(self, message_type, payload=b""):
        self.connection.send(message_type, payload, self.key_byte)


class Connection:
    """One connection of a client, from its role magic on."""

    def __init__(self, sock, recorder):
        self.sock = sock
        self.recorder = recorder
        self.role = ROLES[read_exactly(sock, MAGIC_SIZE)]
        self.key = None
        self.channel = None
        self.is_open = True
        self.send_lock = threading.Lock()
        self.random = random.Random(len(recorder.connections))

    def cipher(self):
        return Cipher(algorithms.AES(self.key.encode()), modes.ECB())

    def make_key(self, modulus):
        """Draws this connection's key, and returns it as the key reply carries it."""
        self.key = f"{secrets.randbelow(15 << 60) + (1 << 60):X}"
        sealed = pow(int(self.key, 16), 65537, int.from_bytes(modulus, "little"))
        return f"{sealed:X}".encode().ljust(256, b"\0")

    def receive(self):
        header = read_exactly(self.sock, HEADER.size)
        _, _, message_type, pad, _, magic, length = HEADER.unpack(header)
        if magic != b"QVNR":
            raise ValueError(f"not a frame: {header.hex()}")
        body = read_exactly(self.sock, length + pad)
        if message_type not in CLEAR_TYPES:
            body = self.cipher().decryptor().update(body)
        if any(body[length:]) or len(body) != length + pad:
            raise ValueError(f"bad padding in type {message_type}")
        return Request(self, header, body[:length])

    def frame(self, message_type, payload=b"", key_byte=0):
        length, pad = len(payload), 0
        if message_type not in CLEAR_TYPES:
            pad = -length % 16
            payload = self.cipher().encryptor().update(payload + bytes(pad))
        flags = self.recorder.version << 1 | 1
        return HEADER.pack(flags, key_byte, message_type, pad, bytes(3), b"QVNR", length) + payload

    def send(self, message_type, payload=b"", key_byte=0):
        self.send_raw(self.frame(message_type, payload, key_byte))

    def send_raw(self, data):
        with self.send_lock:
            while data and not self.recorder.silent:
                size = self.random.choice((1, 7, 16, 61, 700, 3000)) if self.recorder.fragments else len(data)
                self.sock.sendall(data[:size])
                data = data[size:]

    def close(self):
        self.is_open = False
        hang_up(self.sock)


class RelayChannel:
    """The far end of one RDT channel, here a TCP connection: it turns each (role, channel) into a connection."""

    FRAME = struct.Struct("<4siibbH4x")
    HEARTBEAT, RESOCKET, CLOSED = 6, 7, -2

    def __init__(self, sock, recorder):
        self.sock = sock
        self.recorder = recorder
        self.send_lock = threading.Lock()
        self.streams = {}

    def run(self):
        try:
            while True:
                self.take_frame()
        finally:
            for stream in list(self.streams.values()):
                hang_up(stream)

    def take_frame(self):
        magic, length, _, kind, channel, zero = self.FRAME.unpack(read_exactly(self.sock, self.FRAME.size))
        if magic != b"QP2P" or zero:
            raise ValueError("not a relay frame")
        data = read_exactly(self.sock, length)
        if kind in (self.HEARTBEAT, self.RESOCKET):
            self.recorder.relay_notes.append(kind)
            return
        if data[:MAGIC_SIZE] in ROLES and data[MAGIC_SIZE : MAGIC_SIZE + 1] == b"\0":
            self.open_stream(kind, channel)
            data = data[:MAGIC_SIZE] + data[MAGIC_SIZE + 1 :]
        try:
            self.streams[kind, channel].sendall(data)
        except OSError:
            pass

    def open_stream(self, kind, channel):
        near, far = socket.socketpair()
        replaced = self.streams.get((kind, channel))
        self.streams[kind, channel] = near
        if replaced:
            hang_up(replaced)
        self.recorder.relay_streams.append((kind, channel))
        spawn(self.recorder.serve, far)
        spawn(self.pump, near, kind, channel)

    def pump(self, stream, kind, channel):
        while data := stream.recv(65536):
            self.send(kind, channel, data)
        if self.streams[kind, channel] is stream:
            self.send(kind, channel, b"", self.CLOSED)

    def send(self, kind, channel, data, event=0):
        with self.send_lock:
            self.sock.sendall(self.FRAME.pack(b"QP2P", len(data), event, kind, channel, 0) + data)
