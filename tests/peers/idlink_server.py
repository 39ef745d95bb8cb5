"""A stand-in IDLINK service: master, introducer, and relay over UDP and TCP. docs/idlink.md has its messages.

It is one master and two servers. The attributes of Server say how it behaves, and may be changed while it runs.
"""

import collections
import itertools
import random
import selectors
import socket
import struct
import sys
import threading
import time
from dataclasses import dataclass, replace

import idlink_wire as wire
from camera_parts import remote
from idlink_wire import Header, words

HOSTS = ("127.0.0.2", "127.0.0.3")
MASTER_PORT, SERVER_PORT, TCP_PORT = 10240, 10001, 21047
GROUP = (11, 22, 33)
TO_DEVICE, TO_CLIENT, TO_EITHER = 0x41, 0x42, 0x43
RELAYED = {0x0504: 0x0501, 0x0514: 0x0511, 0x0524: 0x0521, 0x0502: 0x0503, 0x0512: 0x0513, 0x0522: 0x0523}


@dataclass(frozen=True)
class Peer:
    """A client or a device, as one socket of the service reaches it."""

    sock: socket.socket
    address: tuple
    host: str

    @property
    def over_tcp(self):
        return self.sock.type == socket.SOCK_STREAM

    def send(self, data):
        try:
            self.sock.sendall(data) if self.over_tcp else self.sock.sendto(data, self.address)
        except OSError:
            pass  # It has left.


@dataclass
class Device:
    peer: Peer
    login: bytes


@dataclass
class Relay:
    client: Peer
    device: Peer
    info: bytes


class Server:
    def __init__(self, **behaviour):
        self.hosts = HOSTS  # the first is also the master; set only when it is made
        self.version = 16  # below 10, clients fall back to the old messages
        self.introduces = True
        self.tells_device = True  # of an introduction; else only the client knocks
        self.hides_client = False  # tells the device a wrong public address of the client
        self.lan_ip = None  # the device's, for introductions, which hold no LAN address without it
        self.relays = True
        self.verdicts = {}  # host: the codes that it gives a relay request in place of asking the device
        self.deaf_udp = self.deaf_tcp = ()  # the types that go unanswered; True for all
        self.answers = {}  # type: the (type, rest of the body after the UID) that answers it instead
        self.options = 0x0400  # of the device record's route word
        self.device_nat = None  # reported in place of the device's own
        self.port_error = 0  # added to the device's port in an introduction
        self.changes_ports = False  # reports each peer as if behind a NAT that does
        self.bans = False
        self.loss = 0.0  # of relayed packets
        for name, value in behaviour.items():
            getattr(self, name)
            setattr(self, name, value)

        self.heard = collections.defaultdict(list)  # type: (header, body, peer), except for relayed packets
        self.relayed = 0
        self.last_relayed = b""
        self.clear_kinds = collections.defaultdict(set)  # by relay: the kinds of the packets it could read
        self.devices = {}  # by host and UID
        self._askers = {}  # by host, UID and client id
        self._relays = {}
        self._relay_ids = itertools.count(0x1200)
        self._ports = itertools.count(40000)
        self._random = random.Random(1)
        self._selector = selectors.DefaultSelector()
        self._handling = threading.Lock()
        self._listen()
        threading.Thread(target=self._run, daemon=True).start()

    def count(self, type_):
        return len(self.heard[type_])

    def asked(self, type_):
        """Over how many of UDP and TCP this type has come."""
        return len({peer.over_tcp for _, _, peer in list(self.heard[type_])})

    def forget(self):
        """Empties `heard`, also of what has been sent and is not yet read."""
        while self._selector.select(0):
            time.sleep(0.001)
        with self._handling:
            self.heard.clear()

    def last(self, type_):
        return self.heard[type_][-1][1]

    def send(self, peer, type_, route, body=b"", **fields):
        peer.send(wire.packet(type_, route, body, version=self.version, **fields))

    def drop_connections(self):
        for key in list(self._selector.get_map().values()):
            if key.data[0] == self._read_stream:
                key.fileobj.shutdown(socket.SHUT_RDWR)

    def _listen(self):
        for host, port in [(self.hosts[0], MASTER_PORT)] + [(host, SERVER_PORT) for host in self.hosts]:
            sock = socket.socket(type=socket.SOCK_DGRAM)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
            sock.bind((host, port))
            self._selector.register(sock, selectors.EVENT_READ, (self._read_datagram, host))
        for host in self.hosts:
            self._selector.register(socket.create_server((host, TCP_PORT)), selectors.EVENT_READ, (self._accept, host))

    def _run(self):
        while True:
            for key, _ in self._selector.select():
                with self._handling:
                    key.data[0](key.fileobj, *key.data[1:])

    def _read_datagram(self, sock, host):
        data, sender = sock.recvfrom(2048)
        self._handle(Header.from_wire(data), data, Peer(sock, sender, host))

    def _accept(self, listener, host):
        sock, sender = listener.accept()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self._selector.register(sock, selectors.EVENT_READ, (self._read_stream, Peer(sock, sender, host), bytearray()))

    def _read_stream(self, sock, peer, pending):
        try:
            data = sock.recv(65536)
        except OSError:
            data = b""
        if not data:
            self._selector.unregister(sock)
            sock.close()
        pending += data
        while len(pending) >= 16:
            header = Header.from_wire(pending)
            assert header, "a peer has broken its TCP stream"
            if len(pending) < 16 + header.length:
                break
            self._handle(header, bytes(pending[:16 + header.length]), peer)
            del pending[:16 + header.length]

    def _handle(self, header, data, peer):
        if not header:
            return
        deaf = self.deaf_tcp if peer.over_tcp else self.deaf_udp
        is_deaf = deaf is True or header.type in deaf
        if header.type in RELAYED:
            return None if is_deaf else self._forward(header, data)
        body = wire.unscramble(data)[16:]
        self.heard[header.type].append((header, body, peer))
        if is_deaf:
            return
        if header.type in self.answers:
            type_, rest = self.answers[header.type]
            self.send(peer, type_, TO_EITHER, body[:20] + rest)
        elif handler := getattr(self, f"_on_{header.type:04x}", None):
            handler(header, body, peer, self.devices.get((peer.host, body[:20])))

    def _forward(self, header, data):
        relay = self._relays.get(header.short_id)
        if not relay or self._random.random() < self.loss:
            return
        from_client = header.route & 0xFF == 0x24
        if header.route & 0x4000:
            data = wire.unwrap(data)
        else:
            onward = replace(header, type=RELAYED[header.type], route=TO_DEVICE if from_client else TO_CLIENT)
            data = wire.scramble(onward.pack()) + data[16:]
            self.clear_kinds[header.short_id].add(header.kind)
        self.relayed += 1
        self.last_relayed = data
        (relay.device if from_client else relay.client).send(data)

    def _seen(self, peer):
        return wire.address(peer.address[0], next(self._ports) if self.changes_ports else peer.address[1])

    def _nat(self, device):
        return device.login[36:40] if self.device_nat is None else words(self.device_nat)

    def _on_000b(self, _header, body, peer, _device):
        record = body[:20] + bytes(48) + struct.pack("<4H", *GROUP, len(self.hosts)) + self._seen(peer)
        servers = b"".join(wire.address(host, SERVER_PORT) for host in self.hosts)
        self.send(peer, 0x000C, 0x83 | self.options, record + servers)

    def _on_8003(self, _header, _body, peer, _device):
        self.send(peer, 0x8004, TO_EITHER, self._seen(peer) + bytes(8))

    def _on_8001(self, _header, _body, peer, _device):
        self.send(peer, 0x8005, TO_EITHER)

    def _on_0105(self, _header, body, peer, _device):
        self.devices[peer.host, body[:20]] = Device(peer, body)
        self.send(peer, 0x0106, TO_DEVICE, (body[:20] + self._seen(peer)).ljust(268, b"\0") + words(self.bans))

    def _on_0211(self, _header, body, peer, device):
        if device:
            details = wire.address(*device.peer.address) + self._nat(device) + device.login[40:44]
            self.send(peer, 0x0212, TO_CLIENT, body[:20] + details)
        else:
            self.send(peer, 0x0227, TO_CLIENT, body[:20])

    def _on_0203(self, _header, body, peer, device):
        if not (device and self.introduces):
            return
        ip, port = device.peer.address
        to_client = body[:20] + wire.address(ip, port + self.port_error)
        to_device = body[:20] + wire.address(peer.address[0], peer.address[1] + self.hides_client)
        if len(body) >= 96:
            both = body[84:96] + self._nat(device)
            to_client += (wire.address(self.lan_ip, port) if self.lan_ip else b"").ljust(64, b"\0") + both
            to_device += (body[20:84] if self.lan_ip else bytes(64)) + both
        if len(body) >= 272 and not (self.changes_ports or self.port_error or self.hides_client):
            to_client += device.login[44:204] + bytes(16)
            to_device += body[96:272]
        self.send(peer, 0x0301, TO_CLIENT, to_client)
        if self.tells_device:
            self.send(device.peer, 0x0301, TO_DEVICE, to_device)

    def _on_0205(self, header, body, peer, device):
        uid, client_id = body[:20], body[20:28]
        for verdict in self.verdicts.get(peer.host, ()):
            self.send(peer, 0x0206, TO_CLIENT, uid + words(verdict) + client_id)
        if device and self.relays and peer.host not in self.verdicts:
            self._askers[peer.host, uid, client_id] = peer
            self.send(device.peer, 0x0103, TO_DEVICE, uid + client_id, sequence=header.sequence)

    def _on_0103(self, header, body, peer, _device):
        if client := self._askers.get((peer.host, body[:20], body[24:32])):
            self.send(client, 0x0206, TO_CLIENT, body, sequence=header.sequence)

    def _on_0209(self, _header, body, peer, device):
        is_new = len(body) >= 44
        if not device or (is_new and body[28:32] != words(1)):
            return
        rest = wire.address(*peer.address) + wire.address(*device.peer.address)
        if is_new:
            rest += body[20:28] + body[32:36] + device.login[40:44] + body[36:40] + words(16)
            rest += body[40:44] + self._nat(device)
        known = (id_ for id_, relay in self._relays.items() if is_new and relay.info[24:] == rest)
        id_ = next(known, None) or next(self._relay_ids)
        self._relays[id_] = Relay(peer, device.peer, body[:20] + words(id_) + rest)
        self.send(device.peer, 0x0303, TO_DEVICE, self._relays[id_].info)

    def _on_030c(self, header, _body, _peer, _device):
        if header.route == 0x14 and (relay := self._relays.get(header.short_id)):
            self.send(relay.client, 0x0303, TO_CLIENT, relay.info)


if __name__ == "__main__":
    import idlink_attack
    remote.serve(sys.argv[1].removeprefix("--remote="),
                 {"Server": Server, "wire": wire, "words": words, "attack": idlink_attack}, kind="Server")
