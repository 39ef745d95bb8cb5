"""IDLINK sessions punched through NATs of nftables, between hosts in network namespaces of their own."""

import unittest

import idlink_server
from networks import host_behind_nat, make_internet
from programs import BIN_DIR, PATIENCE

SERVERS = ("192.0.2.1", "192.0.2.2")  # the first is also the master
# A NAT keeps a host's port where it can. One that draws a port for each new destination from a range makes the other
# side guess, and its own side knock from many sockets.
KEEPS_PORT = None
CHANGES_PORT = "20000-20299"


class Punch(unittest.TestCase):
    def setUp(self):
        self.internet = make_internet(self, *SERVERS)
        # With no relay, a session is punched or there is none.
        self.service = idlink_server.Server(hosts=SERVERS, relays=False)

    def start(self, host, *arguments):
        peer = host.start("env", f"QIV_IDLINK_MASTERS={SERVERS[0]}", BIN_DIR / "idlink-peer", *arguments)
        self.addCleanup(peer.wait, PATIENCE)
        self.addCleanup(peer.stdin.close)
        return peer

    def expect_punched(self, uid, caller_nat, device_nat):
        """Returns the caller's NAT type, as its library found it."""
        caller_host = host_behind_nat(self.internet, 11, udp_ports=caller_nat)
        device_host = host_behind_nat(self.internet, 12, udp_ports=device_nat)
        device = self.start(device_host, "device", uid)
        self.assertEqual(device.stdout.readline(), "ready\n")
        caller = self.start(caller_host, "client", uid, "1000000")
        words = caller.stdout.readline().split()
        self.assertEqual(words[:3] + words[4:], ["session", "p2p", "0", "192.0.2.12"])
        self.assertEqual(caller.stdout.readline(), "echoed\n")
        return int(words[3])

    def test_between_nats_that_keep_ports(self):
        self.assertEqual(self.expect_punched("CAMERA00000000000001", KEEPS_PORT, KEEPS_PORT), 2)

    def test_a_caller_whose_nat_changes_ports_sweeps_and_its_device_guesses(self):
        self.assertEqual(self.expect_punched("CAMERA00000000000002", CHANGES_PORT, KEEPS_PORT), 3)

    def test_a_caller_guesses_the_port_of_a_device_whose_nat_changes_it(self):
        self.assertEqual(self.expect_punched("CAMERA00000000000003", KEEPS_PORT, CHANGES_PORT), 2)


if __name__ == "__main__":
    unittest.main()
