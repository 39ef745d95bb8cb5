"""A camera that cannot be reached: the core's log says why within a second, while the login tries on."""

import ctypes
import pathlib
import subprocess
import tempfile
import time
import unittest

from fixture import *

CLONE_NEWNS = 0x20000


class UnreachableTest(CoreTest):
    @classmethod
    def setUpClass(cls):
        # In a mount namespace of this test's own, a name server that knows no camera.example stands in for the
        # system's.
        cls.folder_of_class = tempfile.TemporaryDirectory()
        resolver = pathlib.Path(cls.folder_of_class.name) / "resolv.conf"
        resolver.write_text("nameserver 127.0.0.53\n")
        assert ctypes.CDLL(None, use_errno=True).unshare(CLONE_NEWNS) == 0, ctypes.get_errno()
        subprocess.run(["mount", "--make-rprivate", "/"], check=True)
        subprocess.run(["mount", "--bind", resolver, "/etc/resolv.conf"], check=True)
        cls.dnsmasq = subprocess.Popen(["dnsmasq", "--no-daemon", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
                                        "--bind-interfaces", "--listen-address=127.0.0.53", "--local=/example/"],
                                       stderr=subprocess.PIPE, text=True)
        assert "started" in cls.dnsmasq.stderr.readline()

    @classmethod
    def tearDownClass(cls):
        cls.dnsmasq.kill()
        cls.dnsmasq.wait()
        cls.folder_of_class.cleanup()

    def test_each_cause_is_logged_at_once(self):
        self.start()
        # Port 2 drops what comes, as a host that is off or a firewall would.
        subprocess.run(["nft", "add table ip silent; add chain ip silent c { type filter hook input priority 0; }; "
                               "add rule ip silent c tcp dport 2 drop"], check=True)
        self.addCleanup(subprocess.run, ["nft", "delete table ip silent"], check=True)
        for host, port, cause in (
                ("127.0.0.1", 1, "Connection to 127.0.0.1:1 refused: nothing listens on that port"),
                ("camera.example", 1, "Unknown host camera.example: no such name (127.0.0.53)"),
                ("127.0.0.1", 2, "No answer from 127.0.0.1:2")):
            started = time.monotonic()
            self.page.command(LOGIN, **self.account(ip=host, webPort=port, mediaPort=port), timeout=500)
            line = wait_until(lambda: [line for line in self.log().splitlines() if cause in line], cause)[0]
            told = time.monotonic() - started
            self.assertIn(" function = ConnectCamera    ", line)
            self.assertEqual(self.page.drain(), [], "the login gave up before its time-out")
            self.assertLess(told, 1.0, cause)  # long before the login gives up
            self.assertEqual(self.page.until(50001), reply(50001, result=-3))
            print(f"{host}: told after {told:.3f} s, result after {time.monotonic() - started:.3f} s")
            # A cause that repeats is told again now and then, with its count, and not at each try.
            self.assertLess(self.log().count(cause), 3)


if __name__ == "__main__":
    unittest.main()
