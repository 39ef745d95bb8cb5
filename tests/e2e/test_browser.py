"""The whole road, as a newcomer meets it: the demo in Chromium with mpegts.js.

With QIV_SCREENSHOT set to a path, this also takes the picture for the README.
"""

import contextlib
import functools
import http.server
import json
import os
import pathlib
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

from browser import Browser, Tab
from camera import Camera, Clip
from demo import PageHandler
from judges import picture_hashes
from plain_host import PlainHost
from programs import MANAGER_PORT, PATIENCE, Manager, children_of, listening_ports, wait_until

ROOT = pathlib.Path(__file__).resolve().parents[2]
STATUS = "document.querySelector('#status').textContent"
PICTURES = "picture.getVideoPlaybackQuality().totalVideoFrames"
SOUND = "picture.webkitAudioDecodedByteCount"
WEB_ROOT = "E:/OpenSource/pepper_45/examples/www"  # where the manager and the cores serve files from, below their cwd


def established(port):
    """The connections of this machine's port."""
    rows = [line.split() for line in pathlib.Path("/proc/net/tcp").read_text().splitlines()[1:]]
    return [row for row in rows if int(row[1].split(":")[1], 16) == port and row[3] == "01"]


def readmes_client(camera_line=None):
    """The client of the README as it stands, or with its camera line replaced."""
    client = re.search(r"A whole client.*?```js\n(.*?)```", (ROOT / "README.md").read_text(), re.S)[1]
    return client if camera_line is None else re.sub(r"^const camera = .*$", camera_line, client, count=1, flags=re.M)


class ClientPages(http.server.BaseHTTPRequestHandler):
    """Serves each of the server's `clients`, by path, on a page with a video and the player."""

    PAGE = b"<!doctype html><video muted autoplay></video><script src='mpegts.js'></script><script>%s</script>"

    def do_GET(self):
        if self.path == "/mpegts.js":
            body = (ROOT / "tests/e2e/demo/node_modules/mpegts.js/dist/mpegts.js").read_bytes()
        elif self.path in self.server.clients:
            body = self.PAGE % self.server.clients[self.path].encode()
        else:
            return self.send_error(404)
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *_):
        pass


class EmptyPage(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.end_headers()
        self.wfile.write(b"<!DOCTYPE html><title>another site</title>")

    def log_message(self, *_):
        pass


class BrowserTest(unittest.TestCase):
    def test_the_demo_plays_and_leaves_nothing_behind(self):
        data = pathlib.Path(self.enterContext(tempfile.TemporaryDirectory(prefix="qiv-")))
        errors = self.enterContext(tempfile.TemporaryFile("w+"))
        demo = self.enterContext(subprocess.Popen([sys.executable, "-B", pathlib.Path(__file__).parent / "demo.py"],
                                                  env={**os.environ, "QIV_DATA_DIR": data}, text=True,
                                                  stdout=subprocess.PIPE, stderr=errors))
        self.addCleanup(demo.terminate)
        browser = self.enterContext(Browser())
        url = re.search(r"http://\S+", demo.stdout.readline())[0]
        [manager], idle_ports = children_of(demo.pid), listening_ports()

        tab = Tab(browser, url)
        tab.wait(f"{STATUS} == 'Live'")
        self.assertEqual(len(listening_ports() - idle_ports), 2)
        tab.evaluate("snapshot.click(), record.click()")
        tab.wait("still.naturalWidth == 1280 && record.textContent == 'Stop'")
        time, pictures = tab.evaluate(f"[picture.currentTime, {PICTURES}]")
        tab.wait(f"picture.currentTime > {time} + 2 && {PICTURES} > {pictures} + 40")
        self.assertEqual(tab.evaluate(f"[{STATUS}, picture.error, picture.videoWidth]"), ["Live", None, 1280])
        self.assertGreater(tab.evaluate("picture.webkitAudioDecodedByteCount"), 0)
        if path := os.environ.get("QIV_SCREENSHOT"):
            pathlib.Path(path).write_bytes(tab.screenshot())

        # Closing the tab ends the core, which closes the recording.
        tab.close()
        wait_until(lambda: not children_of(manager), "the core to end")
        self.assertEqual(listening_ports(), idle_ports)
        [recording] = data.glob("127.0.0.1/*")
        self.assertEqual(len(picture_hashes(recording, 25)), 25)

        # A page that reloads while its core starts, again and again, leaves only its last core running.
        tab = Tab(browser, url)
        for _ in range(5):
            tab.wait(f"{STATUS} == 'Asking for a core'")
            tab.reload()
        tab.wait(f"{STATUS} == 'Live'")
        wait_until(lambda: len(children_of(manager)) == 1, "the cores of the reloaded pages to end", 30 + PATIENCE)

        # Ctrl-C ends everything, also a core that is playing.
        self.assertEqual(browser.exceptions, [])
        demo.send_signal(signal.SIGINT)
        self.assertEqual(demo.wait(PATIENCE), 0)
        self.assertEqual(listening_ports(), set())
        log = (data / "IPCWARNING.log").read_text()
        self.assertEqual(log.count("~CCoreWorker end"), log.count("    CCoreWorker begin\n"))
        self.assertGreaterEqual(log.count("~CCoreWorker end"), 2)
        errors.seek(0)
        self.assertEqual(errors.read(), "")

    def test_the_readmes_client_on_a_page_of_ones_own_plays_the_demos_camera(self):
        """The client copied as it stands, with the camera line that the demo prints, served from another port."""
        own = self.enterContext(http.server.ThreadingHTTPServer(("127.0.0.1", 0), ClientPages))
        threading.Thread(target=own.serve_forever, daemon=True).start()
        self.addCleanup(own.shutdown)
        origin = f"http://127.0.0.1:{own.server_port}"
        data = self.enterContext(tempfile.TemporaryDirectory(prefix="qiv-"))
        demo = self.enterContext(subprocess.Popen([sys.executable, "-B", pathlib.Path(__file__).parent / "demo.py"],
                                                  env={**os.environ, "QIV_DATA_DIR": data,
                                                       "QIV_ALLOWED_ORIGINS": origin},
                                                  text=True, stdout=subprocess.PIPE))
        self.addCleanup(demo.terminate)
        printed = b""
        while b"const camera" not in printed and select.select([demo.stdout], [], [], PATIENCE)[0]:
            printed += os.read(demo.stdout.fileno(), 4096) or b"(the end)"
        self.assertIn(origin, printed.decode())
        line = re.search(r"^ *(const camera = .*;)$", printed.decode(), re.M)[1]
        own.clients = {"/": readmes_client(line)}
        self.assertNotEqual(own.clients["/"], readmes_client())

        browser = self.enterContext(Browser())
        tab = Tab(browser, origin + "/")
        tab.wait("document.querySelector('video').getVideoPlaybackQuality().totalVideoFrames > 25")
        self.assertEqual(tab.evaluate("[...document.querySelectorAll('p')].map(p => p.textContent)"),
                         ["Playing the picture alone: this client leaves the camera's sound out"])

        # A page that the manager does not admit is told so.
        stranger = self.enterContext(http.server.ThreadingHTTPServer(("127.0.0.1", 0), ClientPages))
        stranger.clients = own.clients
        threading.Thread(target=stranger.serve_forever, daemon=True).start()
        self.addCleanup(stranger.shutdown)
        tab = Tab(browser, f"http://127.0.0.1:{stranger.server_port}/")
        tab.wait("document.querySelectorAll('p').length > 0")
        self.assertIn("Port 50000 refused the connection", tab.evaluate("document.querySelector('p').textContent"))
        self.assertEqual(browser.exceptions, [])

    def test_the_readmes_client_says_what_became_of_a_login_that_nothing_answered_and_of_its_core(self):
        """A camera that comes up with another password after the login began, and a web server that takes its
        address instead: the client says what the core found, and then that the core has gone."""
        web = self.enterContext(http.server.ThreadingHTTPServer(("127.0.0.1", 0), ClientPages))
        web.clients = {}
        threading.Thread(target=web.serve_forever, daemon=True).start()
        self.addCleanup(web.shutdown)
        origin = f"http://127.0.0.1:{web.server_port}"
        data = pathlib.Path(self.enterContext(tempfile.TemporaryDirectory(prefix="qiv-")))
        manager = self.enterContext(Manager(QIV_DATA_DIR=data, QIV_ALLOWED_ORIGINS=origin))
        browser = self.enterContext(Browser())
        paragraphs = "[...document.querySelectorAll('p')].map(p => p.textContent)"
        for kind, result in ("camera", -5), ("web server", -3):
            with socket.socket() as free:  # a port that nothing listens on, as while the camera boots
                free.bind(("127.0.0.1", 0))
                port = free.getsockname()[1]
            line = (f'const camera = {{ ip: "127.0.0.1", webPort: {port}, mediaPort: {port}, usr: "admin", '
                    f'pwd: "not the password", connectType: 1, timeout: 100 }};')
            web.clients[f"/{port}"] = readmes_client(line)
            tab = Tab(browser, f"{origin}/{port}")
            tab.wait(f"{paragraphs}.length == 2")
            self.assertEqual(tab.evaluate(paragraphs), [
                "The login failed with -3: the core's log says why",
                "Where nothing answered at all, the core goes on trying, and the camera is shown once it takes the login"])
            with Camera(web_port=port) if kind == "camera" else PlainHost(port):
                tab.wait(f"{paragraphs}.length == 3")
                self.assertEqual(tab.evaluate(f"{paragraphs}[2]"), f"The login failed with {result}: the core's log says why")
            [core] = manager.cores()
            os.kill(core, signal.SIGTERM)
            tab.wait(f"{paragraphs}.length == 4")
            lost = tab.evaluate(f"{paragraphs}[3]")
            self.assertRegex(lost, r"^Lost the connection to port \d+: reload the page to start again$")
            self.assertNotIn("port 50000", lost)  # the core's, not the manager's
            tab.close()
            wait_until(lambda: not manager.cores(), "the core to end")
        log = (data / "IPCWARNING.log").read_text()
        self.assertIn("refused the login: wrong user name or password", log)
        self.assertIn("answered, but took no login: it is no camera", log)
        self.assertEqual(browser.exceptions, [])

    def serve(self, handler):
        """Serves pages on a port of their own, and returns their origin."""
        web = self.enterContext(http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler))
        threading.Thread(target=web.serve_forever, daemon=True).start()
        self.addCleanup(web.shutdown)
        return f"http://127.0.0.1:{web.server_port}"

    def play_beside_a_foreign_page(self, flags=()):
        """The demo playing from an admitted origin, and an empty page of another origin in a tab beside it, in a
        Chromium with `flags`. Returns both tabs, the core's process, and its port and live port."""
        data = self.enterContext(tempfile.TemporaryDirectory(prefix="qiv-"))
        camera = self.enterContext(Camera(clip=Clip.generate(size=(640, 360), frames=50)))
        origin, foreign = self.serve(functools.partial(PageHandler, camera)), self.serve(EmptyPage)
        manager = self.enterContext(Manager(QIV_DATA_DIR=data, QIV_ALLOWED_ORIGINS=origin))
        idle_ports = listening_ports()
        browser = self.enterContext(Browser(flags))
        tab = Tab(browser, origin + "/")
        tab.wait(f"{STATUS} == 'Live'")
        [core] = manager.cores()
        port, live_port = sorted(listening_ports() - idle_ports)
        stranger = Tab(browser, foreign + "/")
        stranger.wait("document.readyState == 'complete'")
        return tab, stranger, core, port, live_port

    def test_a_foreign_page_cannot_wear_a_core_down(self):
        tab, stranger, core, port, _ = self.play_beside_a_foreign_page()
        descriptors = len(os.listdir(f"/proc/{core}/fd"))

        # What a page of any site may send anywhere without asking: no-cors requests, images and WebSockets (of which
        # Chromium slows a run that fails).
        stranger.evaluate(f"""window.done = false; (async () => {{
            const core = '127.0.0.1:{port}';
            const ending = target => new Promise(end => {{ target.onload = target.onerror = target.onclose = end; }});
            for (let i = 0; i < 200; ++i) {{
                const image = new Image();
                image.src = `http://${{core}}/i.cgi?n=${{i}}`;
                await Promise.all([fetch(`http://${{core}}/a.cgi?n=${{i}}`, {{mode: 'no-cors'}}).catch(() => 0),
                                   fetch(`http://${{core}}/page${{i}}.html`, {{mode: 'no-cors'}}).catch(() => 0),
                                   ending(image), ...(i < 10 ? [ending(new WebSocket(`ws://${{core}}/`))] : [])]);
            }}
            window.done = true;
        }})()""")
        stranger.wait("window.done")
        wait_until(lambda: len(os.listdir(f"/proc/{core}/fd")) <= descriptors + 10, "the core's descriptors")

        # And the page, in front again, plays on.
        stranger.close()
        time, pictures = tab.evaluate(f"[picture.currentTime, {PICTURES}]")
        tab.wait(f"picture.currentTime > {time} + 2 && {PICTURES} > {pictures} + 40")
        self.assertEqual(tab.evaluate(f"[{STATUS}, picture.error]"), ["Live", None])

    def test_a_foreign_page_cannot_read_the_live_stream(self):
        tab, stranger, _, _, live_port = self.play_beside_a_foreign_page()
        read = f"""window.read = null; fetch('http://127.0.0.1:{live_port}/live/mystream.flv')
                   .then(answer => answer.body.getReader().read())
                   .then(part => {{ window.read = part.value.length; }}, () => {{ window.read = 0; }})"""
        stranger.evaluate(read)
        self.assertEqual(stranger.wait("window.read !== null && String(window.read)"), "0")
        tab.evaluate(read)  # while the page of the admitted origin reads it
        self.assertNotEqual(tab.wait("window.read !== null && String(window.read)"), "0")

    @unittest.skipUnless(shutil.which("chromium"), "needs Chromium, which scripts/install-packages installs")
    def test_a_foreign_page_is_refused_by_every_name_that_reaches_this_machine(self):
        """Chromium marks nothing that it sends to a host that it does not trust, and these all reach 127.0.0.1."""
        hosts = ["0.0.0.0", "[::ffff:127.0.0.1]", "rebind.example"]
        # A script that the manager and the cores serve to whoever they admit: a page sees whether it came.
        served = pathlib.Path(self.enterContext(tempfile.TemporaryDirectory(prefix="qiv-")))
        (served / WEB_ROOT).mkdir(parents=True)
        (served / WEB_ROOT / "probe.js").write_text("")
        self.addCleanup(os.chdir, os.getcwd())
        os.chdir(served)
        tab, stranger, core, port, live_port = self.play_beside_a_foreign_page(
            ["--host-resolver-rules=MAP rebind.example 127.0.0.1"])
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/probe.js", timeout=PATIENCE) as answer:
            self.assertEqual(answer.status, 200)  # to a program
        descriptors = len(os.listdir(f"/proc/{core}/fd"))

        targets = [f"{host}:{server}" for host in hosts for server in (MANAGER_PORT, port)]
        stranger.evaluate(f"""window.scripts = {{}}; for (const target of {json.dumps(targets)}) {{
            const script = Object.assign(document.createElement('script'), {{src: `http://${{target}}/probe.js`}});
            script.onload = script.onerror = ({{type}}) => {{ window.scripts[target] = type; }};
            document.head.append(script);
        }}""")
        stranger.wait(f"Object.keys(window.scripts).length == {len(targets)}")
        self.assertEqual(stranger.evaluate("window.scripts"), {target: "error" for target in targets})
        # Nor does a WebSocket open there.
        stranger.evaluate(f"""window.sockets = {{}}; for (const target of {json.dumps(targets)}) {{
            const socket = new WebSocket(`ws://${{target}}/`);
            socket.onopen = socket.onclose = ({{type}}) => {{ window.sockets[target] ??= type; }};
        }}""")
        stranger.wait(f"Object.keys(window.sockets).length == {len(targets)}")
        self.assertEqual(stranger.evaluate("window.sockets"), {target: "close" for target in targets})

        # Twelve streams asked for by each name, and twelve in the bodies of POSTs by the trusted one: none keeps a
        # place.
        streams = [f"http://{host}:{live_port}/live/mystream.flv" for host in hosts]
        carried = json.dumps(f"GET /live/mystream.flv HTTP/1.1\r\nHost: 127.0.0.1:{live_port}\r\n\r\n")
        stranger.evaluate(f"""window.asked = 0; for (let i = 0; i < 12; ++i) {{
            for (const url of {json.dumps(streams)})
                fetch(url, {{mode: 'no-cors', cache: 'no-store'}}).finally(() => ++window.asked);
            fetch('http://127.0.0.1:{live_port}/live/playlist.json',
                  {{method: 'POST', mode: 'no-cors', body: {carried}}}).finally(() => ++window.asked);
        }}""")
        stranger.wait(f"window.asked == {12 * (len(hosts) + 1)}")
        wait_until(lambda: len(established(live_port)) <= 2, "the stranger's streams to end")
        read = f"""window.read = null; fetch('http://127.0.0.1:{live_port}/live/mystream.flv')
                   .then(answer => answer.body.getReader().read())
                   .then(part => {{ window.read = part.value.length; }}, () => {{ window.read = 0; }})"""
        tab.evaluate(read)
        self.assertNotEqual(tab.wait("window.read !== null && String(window.read)"), "0")
        wait_until(lambda: len(os.listdir(f"/proc/{core}/fd")) <= descriptors + 10, "the core's descriptors")

        # And the page, in front again, plays on.
        stranger.close()
        time, pictures = tab.evaluate(f"[picture.currentTime, {PICTURES}]")
        tab.wait(f"picture.currentTime > {time} + 2 && {PICTURES} > {pictures} + 40")
        self.assertEqual(tab.evaluate(f"[{STATUS}, picture.error]"), ["Live", None])

    def test_sound_plays_on_through_a_camera_loss(self):
        data = self.enterContext(tempfile.TemporaryDirectory(prefix="qiv-"))
        camera = self.enterContext(Camera(beeps=True, clip=Clip.generate(size=(640, 360), frames=50)))
        origin = self.serve(functools.partial(PageHandler, camera))
        self.enterContext(Manager(QIV_DATA_DIR=data, QIV_ALLOWED_ORIGINS=origin))
        browser = self.enterContext(Browser())
        tab = Tab(browser, origin + "/")

        def plays_with_sound(seconds):
            tab.wait(f"{STATUS} == 'Live'")
            time, pictures, sound = tab.evaluate(f"[picture.currentTime, {PICTURES}, {SOUND}]")
            tab.wait(f"picture.currentTime > {time} + {seconds} && {PICTURES} > {pictures} + {seconds} * 20 && "
                     f"{SOUND} > {sound}")
            self.assertEqual(tab.evaluate(f"[{STATUS}, picture.error]"), ["Live", None])

        plays_with_sound(3)
        camera.kill()
        tab.wait(f"{STATUS} != 'Live'")
        camera.restart()
        plays_with_sound(3)
        self.assertEqual(browser.exceptions, [])


if __name__ == "__main__":
    unittest.main()
