"""The manager program, with shell scripts as its cores."""

import os
import pathlib
import resource
import signal
import socket
import subprocess
import tempfile
import unittest

from websockets.exceptions import InvalidStatus

from page import Page
from programs import BIN_DIR, MANAGER_PORT, PATIENCE, Manager, wait_until

OK = b"HTTP/1.1 200 OK\r\nServer: vrk\r\nContent-Length: 2\r\nConnection: Close\r\n\r\nok"
FORBIDDEN = b"HTTP/1.1 403 Forbidden\r\nServer: vrk\r\nContent-Length: 0\r\nConnection: Close\r\n\r\n"
# How a core of these tests notifies, with the secret that the manager gave it.
CURL = 'curl -s --noproxy "*" -H "Qiv-Core-Secret: $QIV_CORE_SECRET"'


def notify(query, secret=None, origin=None):
    """Plays a core's notice, and returns the manager's whole answer."""
    headers = (f"Qiv-Core-Secret: {secret}\r\n" if secret else "") + (f"Origin: {origin}\r\n" if origin else "")
    with socket.create_connection(("127.0.0.1", MANAGER_PORT), PATIENCE) as core:
        core.sendall(f"GET /R.cgi?{query} HTTP/1.1\r\n{headers}\r\n".encode())
        core.shutdown(socket.SHUT_WR)
        return b"".join(iter(lambda: core.recv(1024), b""))


class ManagerTest(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(self.enterContext(tempfile.TemporaryDirectory()))
        self.core = self.folder / "core"
        self.secrets = []  # of the cores, in the order of the requests

    def write_core(self, script):
        """The cores run `script`, once they have left their secret where ask() finds it."""
        # Written beside and then moved, so that a secret is never seen half written.
        self.core.write_text(f'#!/bin/sh\nprintf %s "$QIV_CORE_SECRET" > "{self.folder}/$$.part"\n'
                             f'mv "{self.folder}/$$.part" "{self.folder}/$$.secret"\n{script}\n')
        self.core.chmod(0o755)

    def start(self, script="", **settings):
        self.write_core(script)
        return self.enterContext(Manager(QIV_CORE_PATH=self.core, **settings))

    def ask(self, group):
        page = self.enterContext(Page())
        page.send({"msgId": 20000, "groupId": group})
        self.assertEqual(page.drain(), [])
        if self.core.exists():
            files = wait_until(lambda: len(found := list(self.folder.glob("*.secret"))) > len(self.secrets) and found,
                               "the core's secret")
            known = set(self.secrets)
            self.secrets += [text for path in files if (text := path.read_text()) and text not in known]
        return page

    def ports(self, page):
        return [reply["dstPort"] for reply in page.drain()]

    def test_ten_groups_at_once_get_their_own_ports_and_leave_no_zombie(self):
        manager = self.start(f'{CURL} "http://127.0.0.1:$1/R.cgi?cmd=core&bindPort=$((7000 + $2))&groupid=$2"')
        pages = {group: self.enterContext(Page()) for group in range(1, 11)}
        for group, page in pages.items():
            page.send({"msgId": 20000, "groupId": group})
        for group, page in pages.items():
            self.assertEqual(page.receive_bytes().decode(),
                             f'{{\n   "dstPort" : {7000 + group},\n   "groupid" : {group},\n   "msgid" : 50000,\n'
                             '   "seviceVer" : "5.2.0.1",\n   "ver" : "1"\n}\n')
        wait_until(lambda: not manager.cores(), "the cores to be reaped")

    def test_each_request_is_answered_once_on_its_own_connection(self):
        self.start("exec sleep 100")
        first, second = self.ask(7), self.ask(7)
        for port, secret in (6100, self.secrets[0]), (6200, self.secrets[1]), (6300, self.secrets[0]):
            self.assertEqual(notify(f"cmd=core&bindPort={port}&groupid=7", secret), OK)
        self.assertCountEqual([self.ports(first), self.ports(second)], [[6100], [6200]])

    def test_a_reloaded_page_is_answered_whatever_became_of_the_old_core(self):
        self.start("exec sleep 100")
        old = self.ask(7)
        notify("cmd=core&bindPort=6100&groupid=7", self.secrets[0])
        old.close()
        self.ask(7)  # its core never reports
        reloaded = self.ask(7)
        for _ in range(2):
            self.assertEqual(notify("cmd=core_out&bindPort=6100&groupid=7", self.secrets[0]), OK)
        notify("cmd=core&bindPort=6200&groupid=7", self.secrets[2])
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
            self.assertEqual(notify(query, self.secrets[0]), b"", query)
        self.assertEqual(waiting.drain(), [])

    def test_notices_count_only_from_the_cores_that_it_started(self):
        self.start("exec sleep 100")
        waiting, other = self.ask(7), self.ask(8)
        for secret in None, "", "0" * 32, self.secrets[1], self.secrets[0][:-1], self.secrets[0] + "0":
            for command in "core", "core_out":
                self.assertEqual(notify(f"cmd={command}&bindPort=1234&groupid=7", secret), FORBIDDEN, secret)
        self.assertEqual(notify("cmd=core&bindPort=6100&groupid=7", self.secrets[0]), OK)
        self.assertEqual((self.ports(waiting), self.ports(other)), ([6100], []))

    def test_no_more_cores_start_for_a_group_than_requests_wait(self):
        manager = self.start("exec sleep 100")
        staying = self.ask(7)
        leaving = [self.ask(7), self.ask(7), self.ask(8)]
        self.assertEqual(len(manager.cores()), 4)
        for page in leaving:
            page.close()
        wait_until(lambda: len(manager.cores()) == 1, "the cores that no page waits for to end")

        # A core that has reported is no longer starting, and is not ended for the page that leaves.
        reported = self.ask(7)
        notify("cmd=core&bindPort=6100&groupid=7", self.secrets[-1])
        reported.close()
        self.assertEqual(notify("cmd=core&bindPort=6200&groupid=7", self.secrets[0]), OK)
        self.assertEqual(self.ports(staying), [6200])
        self.assertEqual(len(manager.cores()), 2)

    def test_one_page_starts_no_more_cores_than_the_bound(self):
        self.write_core("exec sleep 100")
        for bound, settings in (64, {}), (3, {"QIV_MAX_CORES": "3"}):
            with self.subTest(bound=bound), Manager(QIV_CORE_PATH=self.core, **settings) as manager, Page() as page:
                for group in range(1, 101):
                    page.send({"msgId": 20000, "groupId": group})
                # The manager reads a page's frames in order: once the ping is answered, every request has been.
                self.assertEqual(page.drain(), [])
                self.assertEqual(len(manager.cores()), bound)

                # A core that has been reaped makes room for one more.
                ended = manager.cores()[0]
                os.kill(ended, signal.SIGTERM)
                wait_until(lambda: ended not in manager.cores(), "the core to be reaped")
                wait_until(lambda: page.send({"msgId": 20000, "groupId": 999}) or page.drain() == [] and
                           len(manager.cores()) == bound, "a core in the room that one left")
                page.send({"msgId": 20000, "groupId": 999})
                self.assertEqual(page.drain(), [])
                self.assertEqual(len(manager.cores()), bound)

    def test_a_core_without_a_process_handle_is_kept_until_it_is_reaped(self):
        manager = self.start('[ "$2" = 7 ] || exit\nexec sleep 100')
        page = self.enterContext(Page())
        # Under a sanitizer, a check of a type that needs a descriptor would fail during the shortage: a request that
        # came before has made each check that the one during the shortage makes.
        page.send({"msgId": 20000, "groupId": 9})
        wait_until(lambda: len(list(self.folder.glob("*.secret"))) == 1 and not manager.cores(), "the first core")
        # The core inherits the limit that is set below: these leave the shell the descriptors that it needs.
        for _ in range(16):
            self.enterContext(Page())
        # The manager takes no descriptor more: none is left for the core's handle.
        pid = manager.process.pid
        taken = {int(name) for name in os.listdir(f"/proc/{pid}/fd")}
        soft, hard = resource.prlimit(pid, resource.RLIMIT_NOFILE)
        resource.prlimit(pid, resource.RLIMIT_NOFILE, (min(set(range(len(taken) + 1)) - taken), hard))
        page.send({"msgId": 20000, "groupId": 7})
        [core] = wait_until(manager.cores, "the core")
        secret = wait_until(lambda: (self.folder / f"{core}.secret").exists(), "its secret") and \
            (self.folder / f"{core}.secret").read_text()
        resource.prlimit(pid, resource.RLIMIT_NOFILE, (soft, hard))

        # Another core's end is no reason to forget this one, or to end any.
        self.enterContext(Page()).send({"msgId": 20000, "groupId": 8})
        wait_until(lambda: len(list(self.folder.glob("*.secret"))) == 3 and manager.cores() == [core],
                   "the other core to be reaped")
        self.assertEqual(notify("cmd=core&bindPort=6100&groupid=7", secret), OK)
        self.assertEqual(self.ports(page), [6100])
        self.assertEqual(manager.cores(), [core])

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
        # Its secret comes in the environment, one of its own, and only once.
        environment = (core / "environ").read_bytes().split(b"\0")
        secrets = [entry for entry in environment if entry.startswith(b"QIV_CORE_SECRET=")]
        self.assertRegex(b"".join(secrets), rb"^QIV_CORE_SECRET=[0-9a-f]{32}$")

    def test_foreign_origins_are_refused(self):
        self.start(QIV_ALLOWED_ORIGINS="http://camera.example")
        Page(origin="http://camera.example").close()
        with self.assertRaisesRegex(InvalidStatus, "403"):
            Page(origin="http://other.example")
        self.assertTrue(notify("cmd=core&bindPort=6100&groupid=7", origin="http://other.example")
                        .startswith(b"HTTP/1.1 403 Forbidden\r\n"))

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
