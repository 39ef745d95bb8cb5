"""STUN messages (RFC 5389, RFC 5766) with the P2P methods and attributes of docs/p2p.md."""

import hashlib
import hmac
import os
import socket
import struct

COOKIE = b"\x21\x12\xa4\x42"

BINDING, ALLOCATE, REFRESH, SEND, DATA_METHOD, CREATE_PERMISSION, CHANNEL_BIND = 1, 3, 4, 6, 7, 8, 9
CONNECT, EXCHANGE, DISCONNECT, CLOSE_RELAYED, REPORT = range(0x1001, 0x1006)
INDICATION, SUCCESS, ERROR = 0x0010, 0x0100, 0x0110

USERNAME, INTEGRITY, ERROR_CODE, CHANNEL_NUMBER, LIFETIME = 0x06, 0x08, 0x09, 0x0C, 0x0D
XOR_PEER, DATA, REALM, NONCE, XOR_RELAYED, XOR_MAPPED, FINGERPRINT = 0x12, 0x13, 0x14, 0x15, 0x16, 0x20, 0x8028
P2P_ATTRIBUTES = range(0x31, 0x3D)
(ASSIST, LOCAL_USER, REMOTE_USER, CONN_ID, INITIATIVE, LOCAL_INFO, REMOTE_INFO, TYPE, GUID, CONN_TIME, CONN_RESULT,
 TRANSMIT_COUNT) = P2P_ATTRIBUTES


def number(value):
    return struct.pack("!I", value)


def long_term_key(user, realm, password):
    return hashlib.md5(b":".join((user, realm, password))).digest()


def family_of(host):
    return socket.AF_INET6 if ":" in host else socket.AF_INET


def xor_address(address, transaction):
    """An IPv6 address is masked with the transaction id too."""
    family = family_of(address[0])
    plain = struct.pack("!H", address[1]) + socket.inet_pton(family, address[0])
    mask = COOKIE[:2] + COOKIE + transaction
    return (b"\0\2" if family == socket.AF_INET6 else b"\0\1") + bytes(a ^ b for a, b in zip(plain, mask))


def plain_address(value, transaction):
    plain = bytes(a ^ b for a, b in zip(value[2:], COOKIE[:2] + COOKIE + transaction))
    family = socket.AF_INET6 if value[1] == 2 else socket.AF_INET
    return socket.inet_ntop(family, plain[2:]), struct.unpack("!H", plain[:2])[0]


def channel_data(channel, data):
    return struct.pack("!HH", channel, len(data)) + data + bytes(-len(data) % 4)


def is_channel_data(packet):
    return packet[0] & 0xC0 == 0x40


def take_packets(buffer):
    """Removes the whole packets from the front of a bytearray filled from TCP, and yields them."""
    while len(buffer) >= 4:
        length = struct.unpack_from("!H", buffer, 2)[0]
        size = 4 + length + -length % 4 if is_channel_data(buffer) else 20 + length
        if len(buffer) < size:
            return
        packet = bytes(buffer[:size])
        del buffer[:size]
        yield packet


class Message:
    """A message: its type, its transaction id and its attributes as a list of (type, bytes)."""

    def __init__(self, kind, attributes=(), transaction=None):
        self.kind = kind
        self.attributes = list(attributes)
        self.transaction = transaction or os.urandom(12)

    @staticmethod
    def parse(packet):
        message = Message(struct.unpack_from("!H", packet)[0], transaction=packet[8:20])
        offset = 20
        while offset < len(packet):
            kind, length = struct.unpack_from("!HH", packet, offset)
            message.attributes.append((kind, packet[offset + 4:offset + 4 + length]))
            offset += 4 + length + -length % 4
        return message

    def get(self, kind):
        return next((value for other, value in self.attributes if other == kind), None)

    def number(self, kind):
        value = self.get(kind)
        return None if value is None else struct.unpack("!i", value)[0]

    def only(self, keep):
        """A copy with the attributes whose type passes the test."""
        return Message(self.kind, [item for item in self.attributes if keep(item[0])], self.transaction)

    def success(self, *attributes):
        return Message(self.kind | SUCCESS, attributes, self.transaction)

    def error(self, code, *attributes):
        return Message(self.kind | ERROR, [(ERROR_CODE, bytes((0, 0, code // 100, code % 100))), *attributes],
                       self.transaction)

    def encode(self, key=None):
        body = b"".join(struct.pack("!HH", kind, len(value)) + value + bytes(-len(value) % 4)
                        for kind, value in self.attributes)
        packet = struct.pack("!HH", self.kind, len(body) + (24 if key else 0)) + COOKIE + self.transaction + body
        if key:
            packet += struct.pack("!HH", INTEGRITY, 20) + hmac.digest(key, packet, "sha1")
        return packet

    def unsigned(self):
        return self.only(lambda kind: kind not in (INTEGRITY, FINGERPRINT))

    def is_signed_with(self, key):
        return self.unsigned().encode(key)[-20:] == self.get(INTEGRITY)
