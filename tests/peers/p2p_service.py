#!/usr/bin/python3
"""A stand-in for the P2P service of docs/p2p.md: one dispatch server and one P2P server (UDP and TCP).

It prints "ready DISPATCH_PORT P2P_PORT", then a line for each thing that a test may want to see.
"""

import argparse
import concurrent.futures
import os
import selectors
import socket
import struct

import stun_wire as stun

REALM = b"p2p.test"
UNKNOWN_UID = 404
MAX_REQUEST = 800

# A test that reads none of the output must not bring the servers to a halt.
PRINTER = concurrent.futures.ThreadPoolExecutor(1)


def say(*words):
    PRINTER.submit(print, *(word.decode() if isinstance(word, bytes) else word for word in words), flush=True)


def udp_socket(host, port):
    sock = socket.socket(stun.family_of(host), socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    sock.bind((host, port))
    return sock


def send_to(sock, packet, address):
    try:
        sock.sendto(packet, address)
    except OSError:
        pass  # No route to a private address: a lost packet like any other.


class Client:
    """One transport address of a user, and the allocation made from it, if any."""

    def __init__(self, address, send):
        self.address = address
        self.send = send
        self.user = None
        self.relay = None
        self.relaying = True
        self.call = None  # (caller, callee, connection id) for a data allocation
        self.initiative = False
        self.permitted = set()
        self.channels = {}

    def on_peer_packet(self):
        data, peer = self.relay.recvfrom(65536)
        peer = peer[:2]
        if not self.relaying or peer[0] not in self.permitted:
            return
        channel = next((number for number, address in self.channels.items() if address == peer), None)
        if channel:
            self.send(stun.channel_data(channel, data))
        else:
            transaction = os.urandom(12)
            attributes = [(stun.XOR_PEER, stun.xor_address(peer, transaction)), (stun.DATA, data)]
            self.send(stun.Message(stun.DATA_METHOD | stun.INDICATION, attributes, transaction).encode())

    def relay_to(self, peer, data):
        if self.relay and self.relaying and peer and peer[0] in self.permitted:
            send_to(self.relay, data, peer)


class Service:
    def __init__(self, options):
        self.options = options
        self.nonce = os.urandom(8).hex().encode()
        self.selector = selectors.DefaultSelector()
        self.udp_clients = {}
        self.users = {}  # name -> signalling allocation
        self.calls = {}  # (call, initiative) -> data allocation
        self.forwarded = {}  # transaction id -> who awaits the answer
        self.reports = 0
        self.dispatch = udp_socket(options.host, options.dispatch_port)
        self.udp = udp_socket(options.host, options.port)
        self.port = self.udp.getsockname()[1]
        self.listener = socket.create_server((options.host, self.port), family=stun.family_of(options.host))
        self.watch(self.dispatch, self.on_dispatch)
        self.watch(self.udp, self.on_datagram)
        self.watch(self.listener, self.on_tcp_client)
        self.handlers = {
            stun.REFRESH: self.refresh, stun.CREATE_PERMISSION: self.permit, stun.CHANNEL_BIND: self.bind_channel,
            stun.CONNECT: self.connect, stun.EXCHANGE: self.exchange, stun.CLOSE_RELAYED: self.close_relayed,
            stun.REPORT: self.report}

    def watch(self, sock, handler):
        self.selector.register(sock, selectors.EVENT_READ, handler)

    def run(self):
        say("ready", self.dispatch.getsockname()[1], self.port)
        while True:
            for key, _ in self.selector.select():
                if key.fileobj.fileno() >= 0:
                    key.data()

    def on_dispatch(self):
        packet, sender = self.dispatch.recvfrom(1024)
        header = struct.unpack_from("!BHBHH", packet)
        if header not in ((3, 136, 3, 0xACDF, 0), (3, 200, 1, 0xACDF, 0)) or len(packet) != header[1]:
            return
        name = packet[8:136].rstrip(b"\0")
        is_query = header[2] == 3
        say("query" if is_query else "register", name, *([] if is_query else [packet[136:].rstrip(b"\0")]))
        result = UNKNOWN_UID if is_query and name not in self.users else 0
        reply = struct.pack("!BHBHH", 3, 82, header[2] + 1, 0xACDF, 0) + struct.pack("=I", result)
        send_to(self.dispatch, reply + struct.pack("!64sHI", self.options.host.encode(), self.port, 77), sender)

    def on_datagram(self):
        packet, sender = self.udp.recvfrom(65536)
        if sender not in self.udp_clients:
            self.udp_clients[sender] = Client(sender, lambda data: send_to(self.udp, data, sender))
        self.on_packet(self.udp_clients[sender], packet)

    def on_tcp_client(self):
        sock, address = self.listener.accept()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        buffer = bytearray()

        def send(data):
            try:
                sock.sendall(data)
            except OSError:
                pass  # The next read sees the end.

        def read():
            try:
                data = sock.recv(65536)
            except OSError:
                data = b""
            buffer.extend(data)
            for packet in stun.take_packets(buffer):
                self.on_packet(client, packet)
            if not data:
                self.release(client)
                self.selector.unregister(sock)
                sock.close()

        client = Client(address, send)
        self.watch(sock, read)

    def on_packet(self, client, packet):
        if stun.is_channel_data(packet):
            channel, length = struct.unpack_from("!HH", packet)
            client.relay_to(client.channels.get(channel), packet[4:4 + length])
            return
        message = stun.Message.parse(packet)
        if message.kind == stun.SEND | stun.INDICATION:
            client.relay_to(stun.plain_address(message.get(stun.XOR_PEER), message.transaction), message.get(stun.DATA))
        elif message.kind & stun.SUCCESS:
            if message.transaction in self.forwarded:
                self.forwarded.pop(message.transaction).send(self.edited(message).encode())
        elif len(packet) <= MAX_REQUEST:
            answer = self.on_request(client, message)
            if answer:
                client.send(answer.encode())

    def on_request(self, client, request):
        if request.kind == stun.BINDING:
            return request.success((stun.XOR_MAPPED, stun.xor_address(client.address, request.transaction)))
        challenge = (stun.REALM, REALM), (stun.NONCE, self.nonce)
        user = request.get(stun.USERNAME)
        if not user or not request.is_signed_with(stun.long_term_key(user, REALM, self.options.password.encode())):
            return request.error(401, *challenge)
        if request.get(stun.NONCE) != self.nonce:
            return request.error(438, *challenge)
        if request.kind == stun.ALLOCATE:
            return self.allocate(client, request)
        return self.handlers[request.kind](client, request) if client.relay else request.error(437)

    def allocate(self, client, request):
        if not client.relay:
            client.user = request.get(stun.USERNAME)
            client.relay = udp_socket(self.options.host, 0)
            self.watch(client.relay, client.on_peer_packet)
            if request.number(stun.ASSIST):
                self.users[client.user] = client
            else:
                client.initiative = request.number(stun.INITIATIVE) == 1
                names = client.user, request.get(stun.REMOTE_USER)
                client.call = (*(names if client.initiative else names[::-1]), request.number(stun.CONN_ID))
                self.calls[client.call, client.initiative] = client
            say("allocate", "data" if client.call else "signalling", client.user)
        relayed, mapped = client.relay.getsockname(), client.address
        return request.success((stun.XOR_RELAYED, stun.xor_address(relayed, request.transaction)),
                               (stun.LIFETIME, stun.number(600)),
                               (stun.XOR_MAPPED, stun.xor_address(mapped, request.transaction)))

    def partner(self, client):
        return self.calls.get((client.call, not client.initiative))

    def release(self, client):
        if not client.relay:
            return
        self.selector.unregister(client.relay)
        client.relay.close()
        client.relay = None
        if self.users.get(client.user) is client:
            del self.users[client.user]
        self.calls.pop((client.call, client.initiative), None)
        if self.partner(client):
            self.partner(client).send(stun.Message(stun.DISCONNECT).encode())
        say("release", "data" if client.call else "signalling", client.user)

    def refresh(self, client, request):
        if request.number(stun.LIFETIME) == 0:
            self.release(client)
            return request.success((stun.LIFETIME, stun.number(0)))
        say("refresh", client.user)
        return request.success((stun.LIFETIME, stun.number(600)))

    def permit(self, client, request):
        client.permitted.add(stun.plain_address(request.get(stun.XOR_PEER), request.transaction)[0])
        return request.success()

    def bind_channel(self, client, request):
        peer = stun.plain_address(request.get(stun.XOR_PEER), request.transaction)
        client.channels[request.number(stun.CHANNEL_NUMBER) >> 16] = peer
        return self.permit(client, request)

    def forward(self, sender, receiver, request):
        self.forwarded[request.transaction] = sender
        receiver.send(self.edited(request).encode())

    def edited(self, message):
        """The message as the other side gets it: without credentials, and without the lines that are to be hidden."""
        message = message.only(lambda kind: kind in stun.P2P_ATTRIBUTES or kind == stun.ERROR_CODE)
        if message.get(stun.LOCAL_INFO):
            lines = message.get(stun.LOCAL_INFO).splitlines(keepends=True)
            text = b"".join(line for line in lines if not any(word.encode() in line for word in self.options.hide))
            message.attributes = [(stun.LOCAL_INFO, text)]
        return message

    def connect(self, client, request):
        if client.call or request.get(stun.LOCAL_USER) != client.user:
            return request.error(400)
        say("connect", request.get(stun.REMOTE_USER))
        callee = self.users.get(request.get(stun.REMOTE_USER))
        if callee and self.options.repeat_connect:
            self.forward(client, callee, request)
        return self.forward(client, callee, request) if callee else request.error(404)

    def exchange(self, client, request):
        if not client.call:
            return request.error(400)
        # Until the callee has allocated, the request is dropped, and the caller sends it again.
        return self.partner(client) and self.forward(client, self.partner(client), request)

    def close_relayed(self, client, request):
        client.relaying = False
        say("closerelayed", "data" if client.call else "signalling", client.user)
        return request.success()

    def report(self, client, request):
        self.reports += 1
        details = [request.number(stun.TYPE), request.get(stun.REMOTE_USER), request.get(stun.LOCAL_INFO),
                   request.get(stun.REMOTE_INFO)] if request.get(stun.TYPE) else []
        say("report", request.number(stun.CONN_RESULT), *details, request.number(stun.CONN_ID), request.get(stun.GUID))
        return request.success((stun.TRANSMIT_COUNT, stun.number(self.reports + 1)))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=3478)
    parser.add_argument("--dispatch-port", type=int, default=9999)
    parser.add_argument("--password", required=True, help="of every user")
    parser.add_argument("--hide", action="append", default=[], metavar="TEXT",
                        help="drop the lines with this text from ICE descriptions")
    parser.add_argument("--repeat-connect", action="store_true",
                        help="pass each p2pconnect on twice, as a caller's retransmission over a slow path would be")
    Service(parser.parse_args()).run()


if __name__ == "__main__":
    main()
