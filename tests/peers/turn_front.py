#!/usr/bin/python3
"""Stands before a stock TURN server, which would refuse the P2P attributes: it strips them and signs again.

It serves one client, over UDP or TCP, and prints "ready" when it listens.
"""

import argparse
import select
import socket

import stun_wire as stun


def stripped(packet, password):
    if stun.is_channel_data(packet):
        return packet
    message = stun.Message.parse(packet)
    if message.kind != stun.ALLOCATE:
        return packet
    key = None
    if message.get(stun.USERNAME):
        key = stun.long_term_key(message.get(stun.USERNAME), message.get(stun.REALM), password)
        # A wrong signature must stay wrong, for the server to judge.
        key = key if message.is_signed_with(key) else b"wrong"
    return message.unsigned().only(lambda kind: kind not in stun.P2P_ATTRIBUTES).encode(key)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("protocol", choices=("udp", "tcp"))
    parser.add_argument("port", type=int)
    parser.add_argument("server_port", type=int)
    parser.add_argument("password", type=str.encode)
    options = parser.parse_args()

    kind = socket.SOCK_STREAM if options.protocol == "tcp" else socket.SOCK_DGRAM
    client, server = socket.socket(type=kind), socket.socket(type=kind)
    client.bind(("127.0.0.1", options.port))
    server.connect(("127.0.0.1", options.server_port))
    if kind == socket.SOCK_STREAM:
        client.listen()
    print("ready", flush=True)
    if kind == socket.SOCK_STREAM:
        client, _ = client.accept()
    else:
        client.connect(client.recvfrom(1, socket.MSG_PEEK)[1])

    buffer = bytearray()
    while data := (source := select.select([client, server], [], [])[0][0]).recv(65536):
        if source is server:
            client.sendall(data)
            continue
        buffer += data
        for packet in stun.take_packets(buffer):
            server.sendall(stripped(packet, options.password))


if __name__ == "__main__":
    main()
