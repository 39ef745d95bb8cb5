"""What a stranger can send to a client or a device: cut, mutated and forged packets of every type."""

import random
import socket
import struct
import time

import idlink_wire as wire
from idlink_wire import words

TYPES = [0x0008, 0x000A, 0x000B, 0x000C, 0x000D, 0x0102, 0x0103, 0x0105, 0x0106, 0x0108, 0x0109, 0x010A, 0x0203, 0x0205,
         0x0206, 0x0209, 0x0211, 0x0212, 0x0213, 0x0227, 0x0301, 0x0303, 0x030C, 0x0401, 0x0402, 0x0404, 0x0407, 0x0408,
         0x0417, 0x0418, 0x0427, 0x0428, 0x0501, 0x0502, 0x0503, 0x0504, 0x0511, 0x0512, 0x0513, 0x0514, 0x0521, 0x0522,
         0x0523, 0x0524, 0x0601, 0x0602, 0x0603, 0x0801, 0x0802, 0x0803, 0x0804, 0x0805, 0x0A01, 0x0A02, 0x0A03, 0x0A07,
         0x0A08, 0x1001, 0x1005, 0x1006, 0x8001, 0x8003, 0x8004, 0x8005, 0xFFFF]
SIZES = [0, 1, 7, 8, 11, 12, 19, 20, 23, 24, 28, 31, 35, 36, 43, 44, 52, 55, 56, 72, 80, 88, 91, 92, 116, 168, 184, 272, 292]


def send(port, packets, host="127.0.0.9"):
    with socket.socket(type=socket.SOCK_DGRAM) as sock:
        sock.bind((host, 0))
        for index, data in enumerate(packets):
            sock.sendto(data, ("127.0.0.1", port))
            if index % 100 == 99:
                time.sleep(0.002)  # so that they are read, and not dropped by a full buffer


def forged(uid, seed):
    """Every type at every critical size. The UID is public, so most name it; the session's random id is not."""
    rng = random.Random(seed)
    for type_ in TYPES:
        for size in SIZES:
            filling = rng.choice([bytes(300), b"\xff" * 300, rng.randbytes(300)])
            data = wire.packet(type_, rng.choice([0x43, 0x233, 0x0C43]), (uid + filling)[:size],
                               flags=rng.randrange(16), version=rng.choice([0, 5, 9, 16]), channel=rng.choice([0, 1, 32, 255]),
                               kind=rng.choice([0, 4]), short_id=rng.choice([0, rng.randrange(0x1000)]))
            yield data
            yield data[:rng.randrange(len(data))]
            yield bytes(byte ^ (rng.random() < 0.05) << rng.randrange(8) for byte in data)


def malformed(client_id):
    """Packets that do name the session, and lie about a length, a count or a channel."""
    def rdt(kind, length, data=b"", sequence=1 << 20):
        return struct.pack("<IBBHII4x", 0xF1C2975A, kind, 5, length, sequence, 0) + data

    prefix = words(12) + client_id
    for type_ in (0x0407, 0x0408, 0x0501, 0x0503):
        for channel, flags, body in [
            (32, 8, prefix + rdt(32, 0)),
            (0, 8, words(0xFFFFFFF0) + client_id + rdt(32, 0)),
            (0, 8, words(1400) + client_id),
            (0, 8, prefix + rdt(2, 1300, bytes(1300))),
            (0, 8, prefix + rdt(2, 1280, bytes(10))),
            (0, 8, prefix + rdt(32, 0)[:19]),
            (1, 8, prefix + rdt(69, 72, words(0, 0xFFFFFFF, 0, 0, -1, -1) + bytes(48))),
            (255, 12, words(1) + client_id[:4] + bytes(4) + client_id[4:]),
        ]:
            yield wire.packet(type_, 0x43, body, flags=flags, channel=channel)
    for type_ in (0x0417, 0x0418, 0x0511, 0x0513):
        yield wire.packet(type_, 0x43, client_id[:7], flags=8)
        yield wire.packet(type_, 0x43, client_id, flags=8, channel=32)
        yield wire.packet(type_, 0x24, client_id, flags=8)
        yield wire.packet(type_, 0x43, client_id, flags=8) + b"\0"
