"""The demo as a newcomer starts, reads and stops it, and its player's fetch without a network."""

import contextlib
import ctypes
import json
import os
import pathlib
import re
import select
import socket
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from page import Page
from programs import MANAGER_PORT, PATIENCE, listening_ports, wait_until

ROOT = pathlib.Path(__file__).resolve().parents[2]
DEMO = pathlib.Path(__file__).parent / "demo.py"
PR_SET_CHILD_SUBREAPER = 36
ENDINGS = signal.SIGINT, signal.SIGTERM, signal.SIGHUP


def start_demo(**environment):
    """Starts the demo with the ending signals held back until it handles them: the interpreter may lose one that
    comes while it starts, before the demo's own code runs."""
    folder = tempfile.mkdtemp(prefix="qiv-")
    held = signal.pthread_sigmask(signal.SIG_BLOCK, ENDINGS)
    try:
        demo = subprocess.Popen([sys.executable, "-B", DEMO], env={**os.environ, "QIV_DATA_DIR": folder, **environment},
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, held)
    demo.folder = folder
    return demo


def printed(demo, until):
    """What the demo printed up to a line that holds `until`, or up to its silence for PATIENCE seconds."""
    text = b""
    while until.encode() not in text and select.select([demo.stdout], [], [], PATIENCE)[0]:
        if not (piece := os.read(demo.stdout.fileno(), 4096)):
            break
        text += piece
    return text.decode()


def strays():
    """What the demo left: orphans come to this process, which adopts them."""
    left = []
    # A glob would look at each process's folder, which may be gone by then.
    for stat in (pathlib.Path("/proc", entry, "stat") for entry in os.listdir("/proc") if entry.isdigit()):
        try:
            pid, rest = stat.read_text().split(" (", 1)
            name, fields = rest.rsplit(") ", 1)
        except OSError:
            continue
        if int(fields.split()[1]) == os.getpid():
            left.append((int(pid), name))
    return left


class DemoTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

    def test_an_ending_signal_at_any_moment_of_the_start_leaves_nothing(self):
        endings = [signal.SIGINT] * 50 + [signal.SIGTERM, signal.SIGHUP]
        for n, ending in enumerate(endings):
            moment = 3.0 * (n % 50) / 50 + (1.5 if n >= 50 else 0)
            demo = start_demo()
            time.sleep(moment)
            demo.send_signal(ending)
            output, errors = demo.communicate(timeout=PATIENCE)
            ran = "Ctrl-C ends the demo" in output
            where = f"{ending.name} {moment:.2f} s after the start"
            if ran:
                self.assertEqual((demo.returncode, errors), (0, ""), where)
            else:  # killed by the signal itself, before Python could catch it, or stopped during the start
                self.assertIn(demo.returncode, (-ending, 1), f"{where}: {errors}")
            left = list(strays())
            for pid, _ in left:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            self.assertEqual((left, listening_ports()), ([], set()), where)
            shutil.rmtree(demo.folder, ignore_errors=True)

    def test_a_page_of_ones_own_follows_what_it_prints_and_finds_the_camera(self):
        origin = "http://127.0.0.1:8123"
        demo = start_demo(QIV_ALLOWED_ORIGINS=origin)
        self.addCleanup(lambda: (demo.send_signal(signal.SIGINT), demo.communicate(timeout=PATIENCE)))
        text = printed(demo, "const camera")
        self.assertIn(f"ws://127.0.0.1:{MANAGER_PORT}", text)
        self.assertIn(origin, text)
        camera = json.loads(re.search(r"const camera = (\{.*\});", text)[1])
        self.assertIn(f"address {camera['ip']}, web and media port {camera['webPort']}", text)
        self.assertIn(f"user '{camera['usr']}', password '{camera['pwd']}'", text)

        with Page(origin=origin) as manager:
            manager.send({"msgId": 20000, "groupId": 5})
            port = manager.until(50000)["dstPort"]
        with Page(port, origin=origin) as core:
            core.send({"msgId": 20001, "cmdObject": {**camera, "timeout": 1000}})
            self.assertEqual(core.until(50001)["result"], 0)
            core.send({"msgId": 20012, "cmdObject": {"timeout": 20000}})
            self.assertEqual(core.until(50018), {"ver": "1", "msgid": 50018, "ip": camera["ip"],
                                                 "port": camera["webPort"]})


def npm_config(name):
    return subprocess.run(["npm", "config", "get", name], capture_output=True, text=True, check=True).stdout.strip()


def group_members(group):
    """The processes of a process group that still run."""
    members = []
    for stat in (pathlib.Path("/proc", entry, "stat") for entry in os.listdir("/proc") if entry.isdigit()):
        try:
            pid, rest = stat.read_text().split(" (", 1)
        except OSError:
            continue
        state, _, process_group = rest.rsplit(") ", 1)[1].split()[:3]
        if int(process_group) == group and state != "Z":
            members.append(int(pid))
    return members


class SilentRegistry:
    """A registry that takes each connection and never answers, as one behind a stalled link: it counts them. One that
    trickles starts each answer and then sends a byte a second, forever, as a link that has all but stalled."""

    def __init__(self, trickles=False):
        self.server = socket.create_server(("127.0.0.1", 0))
        self.url = f"http://127.0.0.1:{self.server.getsockname()[1]}/"
        self.connections = []
        self.trickles = trickles
        self.closed = threading.Event()
        threading.Thread(target=self._take, daemon=True).start()

    def _take(self):
        with contextlib.suppress(OSError):
            while True:
                self.connections.append(self.server.accept()[0])
                if self.trickles:
                    threading.Thread(target=self._trickle, args=(self.connections[-1],), daemon=True).start()

    def _trickle(self, connection):
        with contextlib.suppress(OSError):
            connection.recv(1 << 16)
            connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{")
            while not self.closed.wait(1):
                connection.sendall(b" ")

    def close(self):
        self.closed.set()
        self.server.close()
        for connection in self.connections:
            connection.close()


class PlayerFetchTest(unittest.TestCase):
    """The fetch of the demo page's player, in a copy of the scripts and the lock file, with no network."""

    def setUp(self):
        self.tree = pathlib.Path(self.enterContext(tempfile.TemporaryDirectory()))
        for name in ("scripts/install-npm-packages", "scripts/common.sh", "tests/e2e/demo/package.json",
                     "tests/e2e/demo/package-lock.json"):
            (self.tree / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(ROOT / name, self.tree / name)
        self.player = self.tree / "tests/e2e/demo/node_modules/mpegts.js/dist/mpegts.js"
        self.empty_cache = self.tree / "empty-cache"
        self.empty_cache.mkdir()
        self.registry = SilentRegistry()
        self.addCleanup(self.registry.close)

    def fetch(self, cache, **settings):
        """Starts the fetch as a terminal would, in a process group of its own, with these settings of npm."""
        settings = {"npm_config_cache": str(cache), "npm_config_logs_dir": str(self.tree / "logs"),
                    **{f"npm_config_{name}": value for name, value in settings.items()}}
        return subprocess.Popen([self.tree / "scripts/install-npm-packages"], stdin=subprocess.DEVNULL, text=True,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True,
                                env={**os.environ, **settings})

    def assertToldPlainly(self, output):
        self.assertNotRegex(output, r"line [0-9]+:|Killed|Terminated")

    def test_the_player_in_npms_cache_is_taken_from_there_without_asking_the_registry(self):
        cache = npm_config("cache")
        # What the fetch before the tests put in npm's cache, as the registry served it. npm would reach the registry
        # through the silent one, as through a proxy on a link that has stalled.
        held = subprocess.run(["npm", "cache", "ls", "--cache", cache, "mpegts.js"], capture_output=True, text=True)
        self.assertIn("mpegts.js-1.8.2.tgz", held.stdout,
                      f"npm's cache ({cache}) lacks the player: fetch it again with a network, after"
                      " rm -r tests/e2e/demo/node_modules")
        fetch = self.fetch(cache, proxy=self.registry.url, https_proxy=self.registry.url)
        output = fetch.communicate(timeout=120)[0]
        self.assertEqual(fetch.returncode, 0, output)
        self.assertTrue(self.player.exists(), output)
        self.assertEqual(self.registry.connections, [], output)
        self.assertToldPlainly(output)

    def test_without_a_registry_or_the_player_in_npms_cache_it_says_what_is_missing(self):
        # npm gives up by itself, once its lookups of the registry's name have failed, and says nothing meanwhile.
        fetch = self.fetch(self.empty_cache)
        output = fetch.communicate(timeout=120)[0]
        self.assertNotEqual(fetch.returncode, 0, output)
        self.assertIn("mpegts.js", output)
        missing = (rf"could not install [^:]*mpegts.js[^:]*: npm's cache \({re.escape(str(self.empty_cache))}\) lacks them,"
                   rf" and {re.escape(npm_config('registry'))} did not serve them")
        self.assertRegex(output, missing)
        self.assertRegex(output, r"\n.*network.*\n.*npm config set registry URL")
        self.assertToldPlainly(output)
        self.assertFalse(self.player.exists())

    def test_a_fetch_that_stalls_is_stopped_and_says_so(self):
        registry = SilentRegistry(trickles=True)
        self.addCleanup(registry.close)
        fetch = self.fetch(self.empty_cache, registry=registry.url)
        self.addCleanup(lambda: fetch.poll() is None and (os.killpg(fetch.pid, signal.SIGKILL), fetch.wait()))
        # npm's time-outs do not cover an answer that keeps coming: it would wait for ever.
        output = fetch.communicate(timeout=120)[0]
        self.assertTrue(registry.connections, output)
        self.assertNotEqual(fetch.returncode, 0, output)
        self.assertIn("npm said nothing for 30 s, and was stopped.\n", output)
        self.assertRegex(output, r"\n.*network.*\n.*npm config set registry URL")
        self.assertToldPlainly(output)
        self.assertFalse(self.player.parent.parent.parent.exists(), output)
        self.assertEqual(group_members(fetch.pid), [], "npm outlived the fetch")

    def test_ctrl_c_ends_the_fetch_at_once_and_leaves_nothing(self):
        fetch = self.fetch(self.empty_cache, registry=self.registry.url)
        self.addCleanup(lambda: fetch.poll() is None and (os.killpg(fetch.pid, signal.SIGKILL), fetch.wait()))
        wait_until(lambda: self.registry.connections, "npm's first request")
        interrupted = time.monotonic()
        os.killpg(fetch.pid, signal.SIGINT)
        output = fetch.communicate(timeout=120)[0]
        # npm would give up by itself only after its 15 s time-out for each request.
        self.assertLess(time.monotonic() - interrupted, 10, output)
        self.assertEqual(fetch.returncode, -signal.SIGINT, output)
        self.assertNotIn("could not", output)
        self.assertToldPlainly(output)
        self.assertFalse(self.player.parent.parent.parent.exists(), output)
        self.assertEqual(group_members(fetch.pid), [], "npm outlived the fetch")


if __name__ == "__main__":
    unittest.main()
