"""Answers LAN searches."""

import socket
import struct
import threading

PORT = 10000
SEARCH = b"MO_I" + struct.pack("<HH", 1, 0)
NODE = struct.Struct("<16s24s4s4s4s4sIHH36s12x")


def answer(camera):
    addresses = map(socket.inet_aton, (camera.host, "255.0.0.0", "127.0.0.254", "127.0.0.53"))
    node = NODE.pack(camera.mac.encode(), camera.name.encode(), *addresses, 0,
                     camera.media_port, camera.web_port, camera.uid.encode())
    return b"MO_I" + struct.pack("<HH", 2, len(node)) + node


class Responder:
    """Shares the discovery port with other cameras, and answers while `camera.discoverable` is set."""

    def __init__(self, camera):
        self._camera = camera
        self._socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self._socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._socket.bind(("", PORT))
        threading.Thread(target=self._run, daemon=True).start()

    def close(self):
        try:
            self._socket.shutdown(socket.SHUT_RDWR)  # Wakes the thread, though it complains of having no peer.
        except OSError:
            pass

    def _run(self):
        with self._socket:
            while True:
                packet, sender = self._socket.recvfrom(1024)
                if sender is None:
                    return
                if packet == SEARCH and self._camera.discoverable and not self._camera.silent:
                    self._socket.sendto(answer(self._camera), sender)
