"""The manager program, with shell scripts as its cores."""

import pathlib
import signal
import socket
import subprocess
import tempfile
import unittest

from websockets.exceptions import InvalidStatus

from page import Page
from programs import BIN_DIR, MANAGER_PORT, PATIENCE, Manager, wait_until

OK = b"HTTP/1.1 200 OK\r\nServer: vrk\r\nContent-Length: 2\r\nConnection: Close\r\n\r\nok"


def notify(query):
    """Plays a core's notice, and returns the manager's whole answer."""
    with socket.create_connection(("127.0.0.1", MANAGER_PORT), PATIENCE) as core:
        core.sendall(f"GET /R.cgi?{query} HTTP/1.1\r\n\r\n".encode())
        core.shutdown(socket.SHUT_WR)
        return b"".join(iter(lambda: core.recv(1024), b""))


class ManagerTest(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(self.enterContext(tempfile.TemporaryDirectory()))
        self.core = self.folder / "core"

    def start(self, script="", **settings):
        self.core.write_text(f"#!/bin/sh\n{script}\n")
        self.core.chmod(0o755)
        return self.enterContext(Manager(QIV_CORE_PATH=self.core, **settings))

    def ask(self, group):
        page = self.enterContext(Page())
        page.send({"msgId": 20000, "groupId": group})
        self.assertEqual(page.drain(), [])
        return page

    def ports(self, page):
        return [reply["dstPort"] for reply in page.drain()]

    def test_ten_groups_at_once_get_their_own_ports_and_leave_no_zombie(self):
        manager = self.start('curl -s --noproxy "*" '
                             '"http://127.0.0.1:$1/R.cgi?cmd=core&bindPort=$((7000 + $2))&groupid=$2"')
        pages = {group: self.enterContext(Page()) for group in range(1, 11)}
        for group, page in pages.items():
            page.send({"msgId": 20000, "groupId": group})
        for group, page in pages.items():
            self.assertEqual(page.receive_bytes().decode(),
                             f'{{\n   "dstPort" : {7000 + group},\n   "groupid" : {group},\n   "msgid" : 50000,\n'
                             '   "seviceVer" : "5.2.0.1",\n   "ver" : "1"\n}\n')
        wait_until(lambda: not manager.cores(), "the cores to be reaped")

    def test_each_request_is_answered_once_on_its_own_connection(self):
        self.start()
        first, second = self.ask(7), self.ask(7)
        for port in 6100, 6200, 6300:
            self.assertEqual(notify(f"cmd=core&bindPort={port}&groupid=7"), OK)
        self.assertCountEqual([self.ports(first), self.ports(second)], [[6100], [6200]])

    def test_a_reloaded_page_is_answered_whatever_became_of_the_old_core(self):
        self.start()
        old = self.ask(7)
        notify("cmd=core&bindPort=6100&groupid=7")
        old.close()
        self.ask(7)  # its core never reports
        reloaded = self.ask(7)
        for _ in range(2):
            self.assertEqual(notify("cmd=core_out&bindPort=6100&groupid=7"), OK)
        notify("cmd=core&bindPort=6200&groupid=7")
        self.assertEqual(self.ports(reloaded), [6200])

    def test_bad_requests_and_notices_start_and_send_nothing(self):
        manager = self.start("exec sleep 100")
        page = self.enterContext(Page())
        for message in (b"not json", b"[" * 5000, b"", [20000], {"msgId": 20001, "groupId": 7}, {"msgId": 20000},
                        {"msgId": "20000", "groupId": 7}, {"msgId": 20000, "groupId": -7},
                        {"msgId": 20000, "groupId": [7]}, {"msgId": 20000, "groupId": 1 << 32}):
            page.send(message)
        self.assertEqual(page.drain(), [])
        self.assertEqual(manager.cores(), [])

        waiting = self.ask(7)
        for query in "cmd=core&bindPort=0&groupid=7", "cmd=core&bindPort=6100", "cmd=stop&bindPort=6100&groupid=7":
            self.assertEqual(notify(query), b"", query)
        self.assertEqual(notify("cmd=core&bindPort=6100&groupid=8"), OK)
        self.assertEqual(waiting.drain(), [])

    def test_a_failed_launch_leaves_no_record(self):
        self.start()
        self.core.unlink()
        page = self.ask(7)
        notify("cmd=core&bindPort=6100&groupid=7")
        self.assertEqual(page.drain(), [])

    def test_a_core_inherits_no_descriptor_and_no_blocked_signal(self):
        manager = self.enterContext(Manager(QIV_CORE_PATH="/bin/sleep"))
        self.ask(7)
        core = pathlib.Path("/proc", str(manager.cores()[0]))
        wait_until(lambda: (core / "cmdline").read_text() == "/bin/sleep\0" "50000\0" "7\0", "the arguments")
        wait_until(lambda: {entry.name for entry in (core / "fd").iterdir()} == {"0", "1", "2"}, "three descriptors")
        self.assertIn("SigBlk:\t0000000000000000", (core / "status").read_text())

    def test_foreign_origins_are_refused(self):
        self.start(QIV_ALLOWED_ORIGINS="http://camera.example")
        Page(origin="http://camera.example").close()
        with self.assertRaisesRegex(InvalidStatus, "403"):
            Page(origin="http://other.example")

    def test_a_second_manager_fails_and_the_first_ends_in_order(self):
        manager = self.start()
        second = subprocess.run([BIN_DIR / "QivIPCCoreManager"], capture_output=True, text=True, timeout=PATIENCE)
        self.assertEqual(second.returncode, 1)
        self.assertIn("cannot listen on 127.0.0.1:50000", second.stderr)

        page = self.ask(7)
        manager.process.send_signal(signal.SIGINT)
        self.assertEqual(manager.process.wait(PATIENCE), 0)
        self.assertRaises(EOFError, page.receive)


if __name__ == "__main__":
    unittest.main()
