"""How a core starts and ends."""

import re
import signal
import socket
import subprocess
import unittest

from camera_parts import wire
from fixture import *
from judges import picture_hashes
from programs import listening_ports


class LifecycleTest(CoreTest):
    def test_it_fails_without_arguments_or_a_manager(self):
        for arguments, complaint in (["50000"], "needs the manager's port"), (["1", "7"], "no answer from the manager"):
            core = subprocess.run([BIN_DIR / "QivIPCCore", *arguments], capture_output=True, text=True,
                                  timeout=PATIENCE)
            self.assertEqual((core.returncode, core.stdout), (1, "-QivIPCCore launches now\n"))
            self.assertIn(complaint, core.stderr)

    def test_the_sdk_prints_nothing_after_its_start(self):
        self.start()
        self.log_in()
        self.finish()
        # The SDK's lines, the P2P transport's start among them, go to its log, which the core keeps silent.
        self.assertEqual(self.output.read_text(), "-QivIPCCore launches now\n")

    def raw(self, data):
        """Sends bytes on a connection of their own, and waits for the core to end it. Nothing is a port scan."""
        with socket.create_connection(("127.0.0.1", self.port), PATIENCE) as connection:
            if not data:
                return b""
            connection.sendall(data)
            return b"".join(iter(lambda: connection.recv(1024), b""))

    def test_each_way_to_end_tells_the_manager(self):
        # The action, and the connections or commands that then each bring a notice.
        for end, notices in [(lambda: self.page.close(), 1), (lambda: self.page.command(QUIT), 2),
                             (lambda: Page(self.port).close(), 2), (lambda: self.core.send_signal(signal.SIGINT), 2)]:
            self.manager.notices.clear()
            self.start(group=(1 << 32) + 1)
            end()
            self.expect_exit()
            self.page.close()
            self.assertIn(self.port, range(6024, 11024))
            self.assertEqual(self.manager.notices, [f"/R.cgi?cmd=core&bindPort={self.port}&groupid=4294967297"] +
                             [f"/R.cgi?cmd=core_out&bindPort={self.port}&groupid=1"] * notices)

    def test_each_quit_logs_its_steps_under_its_own_name(self):
        for end, quit in (lambda: self.page.close(), "Quit"), (lambda: self.page.command(QUIT), "WebTellQuit"):
            self.start()
            before = len(self.log())
            end()
            self.expect_exit()
            self.page.close()
            for step in "Deinit complete", "TellQuit complete", "WebSocketUserQuit":
                self.assertIn(f" function = {quit}    {step}\n", self.log()[before:])

    def test_strangers_end_only_their_own_connections(self):
        self.start(QIV_ALLOWED_ORIGINS="http://camera.example")
        for data, answer in [(b"GET /a.CGI?b HTTP/1.1\r\n\r\n", b""), (b"\x81\x02{}", b""), (b"", b""),
                             (b"GET / HTTP/1.1\r\nOrigin: http://other.example\r\nConnection: Upgrade\r\n"
                              b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n", b"HTTP/1.1 403 Forbidden\r\n"),
                             (b"GET /a.cgi?b HTTP/1.1\r\nOrigin: http://other.example\r\n\r\n",
                              b"HTTP/1.1 403 Forbidden\r\n")]:
            self.assertTrue(self.raw(data).startswith(answer), data)
        self.assertEqual(self.replies(), [])  # the page is still served
        self.finish()
        self.assertEqual(self.manager.notices[1:], [f"/R.cgi?cmd=core_out&bindPort={self.port}&groupid=7"])

    def test_a_core_that_no_page_comes_for_ends_by_itself(self):
        self.start(connect=False)
        self.raw(b"GET /a.cgi?b HTTP/1.1\r\n\r\n")  # a stranger is no page
        self.assertEqual(self.core.wait(PATIENCE + 30), 0, self.errors.read_text())
        self.assertEqual(self.manager.notices[1:], [f"/R.cgi?cmd=core_out&bindPort={self.port}&groupid=7"])
        self.assertIn("no page came, quit", self.log())
        self.assertIn("~CCoreWorker end", self.log())

    def test_it_draws_until_it_finds_free_ports(self):
        crowd = subprocess.Popen(["/usr/bin/python3", "-c", """
import resource, socket, sys
resource.setrlimit(resource.RLIMIT_NOFILE, (resource.getrlimit(resource.RLIMIT_NOFILE)[1],) * 2)
taken = [socket.create_server(("", p)) for p in [*range(6024, 11024), *range(20000, 26000)] if p % 10]
print(flush=True)
sys.stdin.read()"""], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.enterContext(crowd)
        self.assertEqual(crowd.stdout.readline(), b"\n")
        self.start()
        live_port = self.log_in()[2]["livePort"]
        self.assertEqual((self.port % 10, live_port % 10), (0, 0))
        self.assertIn(live_port, listening_ports())

    def test_a_quit_waits_for_no_camera_and_no_search_but_runs_what_is_queued(self):
        self.start()
        self.camera.fault(wire.LOGIN, hold=True, times=None)
        for _ in range(2):
            self.page.command(LOGIN, **self.account(timeout=100 * TIMEOUT))
        self.page.command(SEARCH, timeout=2_000_000_000)
        self.page.command(SAVE_PATH, path=coded(self.folder))
        self.camera.wait(lambda: self.camera.payloads(wire.LOGIN))
        self.finish()
        self.assertEqual((self.data / "defaultpath.text").read_text(), str(self.folder))

    def test_sigterm_closes_the_recording(self):
        self.start()
        self.log_in()
        self.open_video()
        self.ask(RECORD, operation=1)
        sent = len(self.camera.sent)
        self.camera.wait(lambda: len(self.camera.sent) > sent + 20)
        self.core.terminate()
        self.expect_exit()
        [file] = self.data.glob("127.0.0.1/*")
        self.assertIn(b"idx1", file.read_bytes())
        self.assertGreater(len(picture_hashes(file)), 4)

    def test_the_log_is_kept_until_it_reaches_11_mib(self):
        self.data.mkdir()
        for size, kept in (11_534_335, True), (11_534_336, False):
            (self.data / "IPCWARNING.log").write_bytes(b"\n" * size)
            self.start()
            self.finish()
            self.assertEqual(self.log().startswith("\n"), kept)
        self.assertRegex(self.log(), rf"^\d{{4}}-\d\d-\d\d \d\d:\d\d:\d\d PID = \[{self.core.pid}\] line = \d+ "
                                     "function = CCoreWorker    CCoreWorker begin\n")

    def test_live_video_needs_no_data_folder(self):
        (self.folder / "file").touch()
        self.start(QIV_DATA_DIR=self.folder / "file" / "data")
        self.log_in()
        self.open_video()
        self.assertEqual(self.ask(RECORD, operation=1), [reply(50023, result=1, operation=1)])
        self.assertEqual(len(picture_hashes(self.live, 5)), 5)
        self.finish()
        self.assertRegex(self.errors.read_text(), f"^QivIPCCore: cannot write to {re.escape(str(self.folder))}.*\n$")


if __name__ == "__main__":
    unittest.main()
