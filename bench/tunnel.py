#!/usr/bin/python3
"""The P2P tunnel between two processes: its speed beside plain TCP, and a camera's stream under loss."""

import contextlib
import os
import socket
import statistics
import struct
import subprocess
import sys
import threading
import time

import p2p_service
from programs import BIN_DIR

SHORT = bool(os.environ.get("QIV_BENCH_SHORT"))  # scripts/bench --short: only whether it still works
SERVER, PASSWORD = "127.0.0.2", "standinpass1"
BULK_SECONDS = 3
STREAM_SECONDS, FRAME_RATE, STREAM_BITS = 5 if SHORT else 20, 25, 4_000_000
LOSS_PERCENT = 2


def start(stack, *command):
    """Returns once the program has printed its first line."""
    process = stack.enter_context(subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True))
    stack.callback(process.kill)
    process.stdout.readline()
    return process


@contextlib.contextmanager
def connection(listener, port, write):
    """Yields a client's input, while write(socket) runs at the service's end."""
    def serve():
        with listener.accept()[0] as served:
            served.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            write(served)

    writer = threading.Thread(target=serve)
    writer.start()
    with socket.create_connection(("127.0.0.1", port)) as client:
        yield client.makefile("rb")
    writer.join()


def bulk_megabits(listener, port):
    def write(served):
        block, end = bytes(1 << 18), time.monotonic() + BULK_SECONDS
        while time.monotonic() < end:
            served.sendall(block)

    begun = time.monotonic()
    with connection(listener, port, write) as source:
        total = sum(map(len, iter(lambda: source.read1(1 << 20), b"")))
    return total * 8 / (time.monotonic() - begun) / 1e6


def frame_delays(listener, port):
    """How many milliseconds after it was due each frame arrived."""
    size = STREAM_BITS // 8 // FRAME_RATE

    def write(served):
        begun = time.monotonic()
        for number in range(STREAM_SECONDS * FRAME_RATE):
            due = begun + number / FRAME_RATE
            time.sleep(max(0, due - time.monotonic()))
            served.sendall(struct.pack("d", due).ljust(size))

    with connection(listener, port, write) as source:
        return [(time.monotonic() - struct.unpack_from("d", frame)[0]) * 1000
                for frame in iter(lambda: source.read(size), b"")]


def main():
    with contextlib.ExitStack() as stack:
        listener = stack.enter_context(socket.create_server(("127.0.0.1", 0)))
        service_port = listener.getsockname()[1]
        start(stack, sys.executable, p2p_service.__file__, "--host", SERVER, "--password", PASSWORD)
        start(stack, BIN_DIR / "p2p-peer", SERVER, "device", PASSWORD, "serve", "127.0.0.1")
        caller = start(stack, BIN_DIR / "p2p-peer", SERVER, "caller", PASSWORD, "call", "device", str(service_port))
        port = int(caller.stdout.readline().split()[1])

        tcp, tunnel = bulk_megabits(listener, service_port), bulk_megabits(listener, port)
        print(f"clean loopback: tunnel {tunnel:.0f} Mbit/s (target: 100 or more), "
              f"TCP {tcp:.0f} Mbit/s, ratio {tunnel / tcp:.3f}")

        subprocess.run(["nft", "table ip loss { chain c { type filter hook input priority 0; "
                        f"ip protocol udp numgen random mod 100 < {LOSS_PERCENT} drop; }}; }}"], check=True)
        delays = frame_delays(listener, port)
        print(f"4 Mbit/s at {LOSS_PERCENT} % loss each way: {len(delays)} of {STREAM_SECONDS * FRAME_RATE} frames, "
              f"delay median {statistics.median(delays):.1f} ms, worst {max(delays):.0f} ms, "
              f"last {delays[-1]:.0f} ms (target: all frames, and no growing delay)")


if __name__ == "__main__":
    main()
