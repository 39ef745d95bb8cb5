"""IDLINK packets as docs/idlink.md draws them, written apart from the library that they judge."""

import socket
import struct
from dataclasses import dataclass

KEY = b"Quiet herons watch the far bank."[:16]
ROTATE_IN = (6, 17, 26, 12)
PLACEMENT = (7, 14, 1, 8, 13, 4, 11, 2, 3, 10, 5, 12, 9, 0, 15, 6)
ROTATE_OUT = (21, 10, 29, 18)
SHUFFLES = {2: (1, 0), 4: (3, 2, 1, 0), 8: (5, 6, 7, 4, 3, 0, 1, 2)}

MAGIC = 0x0204
_HEADER = struct.Struct("<HBBHHHHHBB")
_WORDS = struct.Struct("<4I")
_UNPLACEMENT = tuple(PLACEMENT.index(i) for i in range(16))


def _rotate(block, amounts, sign):
    pairs = zip(_WORDS.unpack(block), (sign * amount % 32 for amount in amounts))
    return _WORDS.pack(*((word >> n | word << 32 - n) & 0xFFFFFFFF for word, n in pairs))


def _xor(data):
    return bytes(a ^ b for a, b in zip(data, KEY))


def _pick(data, order):
    return bytes(data[i] for i in order) if order else data


def _scramble_block(block):
    if len(block) < 16:
        return _pick(_xor(block), SHUFFLES.get(len(block)))
    return _rotate(_pick(_xor(_rotate(block, ROTATE_IN, 1)), PLACEMENT), ROTATE_OUT, 1)


def _unscramble_block(block):
    if len(block) < 16:
        return _xor(_pick(block, SHUFFLES.get(len(block))))
    return _rotate(_xor(_pick(_rotate(block, ROTATE_OUT, -1), _UNPLACEMENT)), ROTATE_IN, -1)


def _by_block(step, data, partial):
    span = min(len(data), 64) if partial else len(data)
    return b"".join(step(data[i:min(i + 16, span)]) for i in range(0, span, 16)) + data[span:]


def scramble(packet):
    return _by_block(_scramble_block, packet, len(packet) > 3 and packet[3] & 1)


def unscramble(wire):
    return _by_block(_unscramble_block, wire, _unscramble_block(wire[:16])[3] & 1)


def unwrap(wire):
    """A packet's payload, scrambled as the packet that it is."""
    if not (_unscramble_block(wire[:16])[3] | _unscramble_block(wire[16:32])[3]) & 1:
        return wire[16:]  # Blocks do not depend on their place, and Python is slow.
    return scramble(unscramble(wire)[16:])


@dataclass
class Header:
    type: int
    route: int
    sequence: int = 0
    short_id: int = 0
    channel: int = 0
    kind: int = 0
    flags: int = 2
    version: int = 16
    length: int = 0

    @classmethod
    def from_wire(cls, wire):
        """None unless the first 16 bytes are a header in the clear."""
        if len(wire) < 16:
            return None
        magic, version, flags, length, sequence, type_, route, *rest = _HEADER.unpack(_unscramble_block(wire[:16]))
        return cls(type_, route, sequence, *rest, flags, version, length) if magic == MAGIC else None

    def pack(self):
        return _HEADER.pack(MAGIC, self.version, self.flags, self.length, self.sequence, self.type, self.route,
                            self.short_id, self.channel, self.kind)


def packet(type_, route, body=b"", **fields):
    """The bytes on the wire."""
    return scramble(Header(type_, route, length=len(body), **fields).pack() + body)


def address(ip, port):
    return b"\x02\x00" + struct.pack(">H", port) + socket.inet_aton(ip) + bytes(8)


def words(*values):
    return b"".join(struct.pack("<I", value & 0xFFFFFFFF) for value in values)
