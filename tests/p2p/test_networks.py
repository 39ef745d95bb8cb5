"""curl fetches through the tunnel, on one host and across NATs made of network namespaces and nftables."""

import contextlib
import hashlib
import os
import pathlib
import random
import re
import socket
import sys
import tempfile
import time
import unittest

import p2p_service
from networks import host_behind_nat, make_internet
from programs import BIN_DIR, PATIENCE, wait_until

SERVER = "192.0.2.1"
PASSWORD = "standinpass1"
WEB_PORT = "8080"
FILE_SERVER = f"""
import functools, http.server, socketserver, sys
http.server.SimpleHTTPRequestHandler.log_message = lambda *_: None
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = socketserver.ThreadingTCPServer(("127.0.0.1", {WEB_PORT}), handler)
print()
server.serve_forever()
"""
# Takes one connection, and says on each line of its input how many bytes came.
SINK = f"""
import socket, sys, threading
server = socket.create_server(("127.0.0.1", {WEB_PORT}))
print(flush=True)
received = 0
def take():
    global received
    connection = server.accept()[0]
    while chunk := connection.recv(1 << 16):
        received += len(chunk)
threading.Thread(target=take, daemon=True).start()
for _ in sys.stdin:
    print(received, flush=True)
"""
SOURCE = """
import socket, sys
block = bytes(1 << 16)
with socket.create_connection(("127.0.0.1", int(sys.argv[1]))) as client:
    while True:
        client.sendall(block)
"""


class Tunnel(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(self.enterContext(tempfile.TemporaryDirectory()))
        self.internet = make_internet(self, SERVER)
        self.service = self.internet.start(sys.executable, "-B", p2p_service.__file__, "--host", SERVER, "--password",
                                           PASSWORD)
        self.service.stdout.readline()

    def host_behind_nat(self, number, flags, extra_addresses=0):
        return host_behind_nat(self.internet, number, flags, extra_addresses)

    def open_tunnel(self, caller_host, device_host, service_port=WEB_PORT):
        """Returns the local port, "direct" or "relayed", and the two hosts of the selected pair."""
        device = device_host.start(BIN_DIR / "p2p-peer", SERVER, "device", PASSWORD, "serve", "127.0.0.1")
        self.assertEqual(device.stdout.readline(), "ready\n")
        caller = caller_host.start(BIN_DIR / "p2p-peer", SERVER, "caller", PASSWORD, "call", "device", service_port)
        self.assertEqual(caller.stdout.readline(), "ready\n")
        words = caller.stdout.readline().split()
        self.assertEqual(words[0], "tunnel", words)
        for peer in caller, device:
            self.addCleanup(self.expect_clean_exit, peer)
        return [word.split(":")[0] for word in words[1:]]

    def serve_files(self, host):
        host.start(sys.executable, "-uc", FILE_SERVER, self.folder).stdout.readline()
        return host

    def expect_clean_exit(self, peer):
        peer.stdin.close()
        self.assertEqual(peer.wait(PATIENCE), 0)

    def fetch_at_once(self, host, port, size, count=4):
        contents = [random.Random(seed).randbytes(size) for seed in range(count)]
        for number, content in enumerate(contents):
            (self.folder / f"file{number}").write_bytes(content)
        fetches = [host.start("curl", "-sSf", "--noproxy", "*", "-m", "150", "-o", self.folder / f"copy{number}",
                              f"http://127.0.0.1:{port}/file{number}") for number in range(count)]
        for number, content in enumerate(contents):
            self.assertEqual(fetches[number].wait(), 0)
            self.assertEqual(hashlib.sha256((self.folder / f"copy{number}").read_bytes()).hexdigest(),
                             hashlib.sha256(content).hexdigest())

    def test_direct(self):
        port, kind, _, _ = self.open_tunnel(self.internet, self.serve_files(self.internet))
        self.assertEqual(kind, "direct")
        self.fetch_at_once(self.internet, port, 10_000_000)

    def test_through_ordinary_nats(self):
        """The hosts have more addresses than a description can hold."""
        caller_host = self.host_behind_nat(11, "", extra_addresses=12)
        port, *path = self.open_tunnel(caller_host, self.serve_files(self.host_behind_nat(12, "", extra_addresses=12)))
        self.assertEqual(path, ["direct", "192.0.2.11", "192.0.2.12"])
        self.fetch_at_once(caller_host, port, 1_000_000)

    def test_between_symmetric_nats(self):
        caller_host = self.host_behind_nat(11, "fully-random")
        port, kind, _, _ = self.open_tunnel(caller_host, self.serve_files(self.host_behind_nat(12, "fully-random")))
        self.assertEqual(kind, "relayed")
        self.fetch_at_once(caller_host, port, 3_000_000)

    def delay(self, number):
        """Puts a wirefilter on the link of router N to the internet, and returns a function that sets how many
        milliseconds it delays each direction."""
        folder = self.folder / f"wire{number}"
        folder.mkdir()
        self.internet.run(f"""ip link add wire{number} type bridge; ip link set wire{number} up
            ip link set up{number} master wire{number}
            ip tuntap add dev near{number} mode tap; ip tuntap add dev far{number} mode tap
            ip link set near{number} master wire{number} up; ip link set far{number} master internet up""")
        self.addCleanup(self.internet.run, f"ip link del wire{number}; ip link del near{number}; ip link del far{number}")
        for side in "near", "far":
            self.internet.start("vde_switch", "--hub", "--tap", f"{side}{number}", "--sock", folder / side)
            wait_until(lambda: (folder / side / "ctl").exists(), "vde_switch")
        self.internet.start("wirefilter", "-v", f"{folder / 'near'}:{folder / 'far'}", "-M", folder / "mgmt")

        def connect():
            """A connection to the filter's management socket, once it listens: the socket is there a moment before."""
            manager = socket.socket(socket.AF_UNIX)
            try:
                manager.connect(str(folder / "mgmt"))
                return manager
            except (FileNotFoundError, ConnectionRefusedError):
                manager.close()
                return None

        def set_delay(milliseconds):
            with wait_until(connect, "wirefilter's management socket") as manager:
                manager.sendall(f"delay {milliseconds}\n".encode())
                answer = b""
                while b"1000 Success" not in answer:
                    answer += manager.recv(4096)

        return set_delay

    def test_relayed_path_that_gets_longer(self):
        """A bulk upload over a relayed path of 4 Mbit/s keeps its rate when the round trip grows from 10 to 100 ms,
        where a 64-segment window still carries 860 KB/s."""
        # The router sends 4 Mbit/s, with 64 KiB queued.
        before, after = self.upload_while_the_path_gets_longer("tbf rate 4mbit burst 4kb limit 65536")
        self.assertGreaterEqual(after, before * 2 / 3, f"{before:.0f}, then {after:.0f} bytes a second")

    def test_fast_relayed_path_that_gets_longer(self):
        """The same upload with no limit but the window's: over the longer path it carries at least half of what 64
        segments of 1344 bytes carry in 100 ms (a quarter under a sanitizer)."""
        before, after = self.upload_while_the_path_gets_longer(None)
        window = 64 * 1344 / 0.1
        # Under a sanitizer the peers answer each segment later, which the window's round trip counts.
        share = 2 if os.environ["QIV_FLAVOUR"] == "plain" else 4
        self.assertGreaterEqual(after, min(before, window) / share, f"{before:.0f}, then {after:.0f} bytes a second")

    def upload_while_the_path_gets_longer(self, shaper):
        """Returns the rates of a bulk upload from the caller, relayed, before and after its path's delay steps from 5
        to 50 ms each way; SHAPER, if any, is the caller's router's queueing discipline."""
        caller_host, device_host = self.host_behind_nat(11, "fully-random"), self.host_behind_nat(12, "fully-random")
        if shaper:
            caller_host.router.run(f"tc qdisc add dev wan root {shaper}")
        set_delay = self.delay(11)
        set_delay(5)
        sink = device_host.start(sys.executable, "-uc", SINK)
        sink.stdout.readline()
        port, kind, _, _ = self.open_tunnel(caller_host, device_host)
        self.assertEqual(kind, "relayed")
        caller_host.start(sys.executable, "-c", SOURCE, port)

        def rate_over(seconds):
            sink.stdin.write("\n")
            sink.stdin.flush()
            before = int(sink.stdout.readline())
            time.sleep(seconds)
            sink.stdin.write("\n")
            sink.stdin.flush()
            return (int(sink.stdout.readline()) - before) / seconds

        time.sleep(2)
        before = rate_over(6)
        set_delay(50)
        time.sleep(4)  # the window grows by a segment a round trip to what the longer path holds
        after = rate_over(6)
        print(f"relayed, {shaper or 'no limit'}, 5 then 50 ms each way: {before:.0f}, then {after:.0f} bytes a second",
              file=sys.stderr)
        return before, after

    def test_ports_are_mapped_by_miniupnpd(self):
        host = self.host_behind_nat(12, "")
        host.router.run("""nft 'table inet filter { chain miniupnpd { }; chain prerouting_miniupnpd { }
                                                    chain postrouting_miniupnpd { }; }'""")
        # A gateway with a reserved address counts as not connected. Nothing is sent to the one it claims here.
        (self.folder / "conf").write_text("ext_ifname=wan\nlistening_ip=lan\next_ip=1.2.3.4\nsecure_mode=yes\n"
                                          "uuid=00000000-0000-0000-0000-000000000001\n")
        host.router.start("sh", "-c", f"cd {self.folder} && exec miniupnpd -d -f conf -P pid 2>log")
        wait_until(lambda: ":1900" in host.router.run("ss -Hlun"), "miniupnpd")
        host.start(BIN_DIR / "p2p-peer", SERVER, "device", PASSWORD, "serve", "127.0.0.1")

        def forwarded_ports():
            rules = host.router.run("nft list chain inet filter prerouting_miniupnpd")
            return re.findall(r"dport (\d+) .*dnat ip to 10\.12\.0\.2:\1\b", rules)

        wait_until(lambda: len(forwarded_ports()) == 3, "three mappings")

    def test_stalled_reader(self):
        """While the client reads nothing, the service can write no more than the buffers on the way hold."""
        usual = {kind: self.internet.run(f"cat /proc/sys/net/ipv4/tcp_{kind}mem").strip() for kind in "rw"}
        self.internet.run("for kind in r w; do echo 4096 65536 65536 >/proc/sys/net/ipv4/tcp_${kind}mem; done")
        for kind, values in usual.items():
            self.addCleanup(self.internet.run, f"echo '{values}' >/proc/sys/net/ipv4/tcp_{kind}mem")
        listener = self.enterContext(socket.create_server(("127.0.0.1", 0)))
        port, *_ = self.open_tunnel(self.internet, self.internet, str(listener.getsockname()[1]))
        client = self.enterContext(socket.create_connection(("127.0.0.1", port)))
        served = self.enterContext(listener.accept()[0])

        content = os.urandom(32_000_000)
        sent = 0
        served.settimeout(1)
        with contextlib.suppress(TimeoutError):
            while sent < len(content):
                sent += served.send(content[sent:sent + 65536])
        self.assertLess(sent, 2_000_000)

        served.close()
        client.settimeout(PATIENCE)
        self.assertTrue(client.makefile("rb").read() == content[:sent], "bytes were lost in the stall")


if __name__ == "__main__":
    unittest.main()
