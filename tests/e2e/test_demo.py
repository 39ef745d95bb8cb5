"""The demo as a newcomer starts, reads and stops it, and its player's fetch without a network."""

import ctypes
import json
import os
import pathlib
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from page import Page
from programs import MANAGER_PORT, PATIENCE, listening_ports

ROOT = pathlib.Path(__file__).resolve().parents[2]
DEMO = pathlib.Path(__file__).parent / "demo.py"
PR_SET_CHILD_SUBREAPER = 36


def start_demo(**environment):
    folder = tempfile.mkdtemp(prefix="qiv-")
    demo = subprocess.Popen([sys.executable, "-B", DEMO], env={**os.environ, "QIV_DATA_DIR": folder, **environment},
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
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


class PlayerFetchTest(unittest.TestCase):
    def test_without_a_registry_it_fails_within_30_s_and_says_what_to_do(self):
        tree = pathlib.Path(self.enterContext(tempfile.TemporaryDirectory()))
        for name in ("scripts/install-npm-packages", "scripts/common.sh", "tests/e2e/demo/package.json",
                     "tests/e2e/demo/package-lock.json"):
            (tree / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(ROOT / name, tree / name)
        cache = tree / "empty-cache"
        cache.mkdir()
        started = time.monotonic()
        done = subprocess.run([tree / "scripts/install-npm-packages"], stdin=subprocess.DEVNULL, text=True,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120,
                              env={**os.environ, "npm_config_cache": str(cache)})
        took = time.monotonic() - started
        self.assertNotEqual(done.returncode, 0, done.stdout)
        self.assertLess(took, 30, done.stdout)
        self.assertIn("mpegts.js", done.stdout)
        self.assertIn("registry.npmjs.org", done.stdout)
        self.assertRegex(done.stdout, r"(?i)could not fetch.*\n.*network")
        self.assertFalse((tree / "tests/e2e/demo/node_modules/mpegts.js").exists())


if __name__ == "__main__":
    unittest.main()
