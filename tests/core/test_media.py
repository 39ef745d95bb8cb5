"""Live video and recordings, judged by FFmpeg."""

import contextlib
import fcntl
import re
import resource
import shutil
import socket
import struct
import termios
import threading
import time
import unittest
import urllib.request

import numpy

from camera_parts import wire
from fixture import *
from judges import beep_offsets, flv_pictures, flv_sound_span, picture_hashes, sound, sound_onsets

STARTED, STOPPED = reply(50023, result=0, operation=1), reply(50023, result=0, operation=0)
REFUSED, FAILED = reply(50023, result=1, operation=1), reply(50023, result=1, operation=0)
_BEEP_BLOCK_MS = wire.AUDIO_BLOCK["pcm"] / 16  # a beep fills one block of 16-bit PCM at 8000 Hz
_KILL_SLACK_MS = 20  # between reading the camera's clock and its end


class Tap:
    """Takes in a live stream on a thread of its own, until stop()."""

    def __init__(self, response):
        self.bytes, self._response = bytearray(), response
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def stop(self):
        self._response.fp.raw._sock.shutdown(2)
        self._thread.join()
        self.bytes = bytes(self.bytes)

    def _run(self):
        with contextlib.suppress(OSError, ValueError):
            while chunk := self._response.read1(65536):
                self.bytes += chunk


class Asker:
    """Asks the live port for a missing path every 4 s, on one connection and a thread of its own, until stop()."""

    def __init__(self, port):
        self.answers, self.closed, self._stopping = 0, False, threading.Event()
        self._socket = socket.create_connection(("127.0.0.1", port), PATIENCE)
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def stop(self):
        self._stopping.set()
        self._thread.join()
        self._socket.close()

    def _run(self):
        with contextlib.suppress(OSError), self._socket.makefile("rb") as replies:
            while not self._stopping.is_set():
                self._socket.sendall(b"GET /missing HTTP/1.1\r\n\r\n")
                while (line := replies.readline()) not in (b"\r\n", b""):
                    pass
                if not line:
                    break
                self.answers += 1
                self._stopping.wait(4)
        self.closed = not self._stopping.is_set()


def ask_for_stream(port):
    sock = socket.create_connection(("127.0.0.1", port), PATIENCE)
    sock.sendall(b"GET /live/mystream.flv HTTP/1.1\r\n\r\n")
    return sock


def unread(sock):
    return struct.unpack("i", fcntl.ioctl(sock, termios.FIONREAD, bytes(4)))[0]


class MediaTest(CoreTest):
    def setUp(self):
        super().setUp()
        self.start()

    def expect_run_of(self, clip, hashes, at_least):
        """The pictures are the looping clip's, from a key frame on and without a gap."""
        source = picture_hashes(clip.stream)
        self.assertGreaterEqual(len(hashes), at_least)
        first = source.index(hashes[0])
        self.assertTrue(clip.pictures[first].key)
        self.assertEqual(hashes, [source[(first + n) % len(source)] for n in range(len(hashes))])

    def let_pass(self, pictures):
        def count():
            return sum(media.command == wire.LIVE_VIDEO for media in list(self.camera.sent))
        goal = count() + pictures
        self.camera.wait(lambda: count() >= goal)

    def open_stream(self, name="mystream.flv"):
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        return opener.open(urllib.parse.urljoin(self.live, name), timeout=PATIENCE)

    def recordings(self, folder):
        return sorted((folder / "127.0.0.1").iterdir(), key=lambda file: file.stem)

    def test_the_live_stream_is_the_cameras(self):
        self.camera.encrypted, self.camera.init_block[4] = True, 1
        product = self.log_in()[1]["response"]
        self.assertEqual(self.ask(OPEN_VIDEO, streamType=1), [
            reply(50010, result=0, recordState=1),
            reply(50012, channel=0, devName="DevName not implement", privilege=2, enableTalk=0, enableAudio=0,
                  modelName="", ip="127.0.0.1", webPort=self.camera.web_port, usr="admin", pwd="secret",
                  productAllInfo=product)])
        self.assertEqual(self.camera.payloads(wire.OPEN_VIDEO)[0][wire.REQUEST_HEAD.size], 1)
        self.expect_run_of(self.camera.clip, picture_hashes(self.live, 35), 35)
        spectrum = abs(numpy.fft.rfft(numpy.frombuffer(sound(self.live, 1), "<i2"), 8000))
        self.assertAlmostEqual(spectrum.argmax(), 400, delta=5)

        with self.open_stream() as player:
            self.assertEqual(self.ask(CLOSE_VIDEO), [reply(50011, result=0)])
            while player.read1():
                pass
        self.camera.wait(lambda: not self.camera.streaming)
        self.assertEqual([self.open_video()["enableAudio"] for _ in range(2)], [0, 1])
        self.expect_run_of(self.camera.clip, picture_hashes(self.live, 5), 5)

    def test_sound_stays_with_its_picture_through_a_loss_and_a_resize(self):
        self.camera.beeps, self.camera.clip = True, small_clip()
        self.log_in()
        self.open_video()
        with self.open_stream() as first:
            whole = Tap(first)
            self.let_pass(25 * 8)
            killed_ms = self.camera.now_ms()
            self.camera.kill()
            self.camera.wait(lambda: not self.camera.streaming)
            self.camera.restart()
            self.let_pass(25 * 6)
            self.camera.clip = small_clip((480, 272))
            self.let_pass(25 * 6)
            with self.open_stream() as second:
                late = Tap(second)
                self.let_pass(25 * 6)
                late.stop()
            whole.stop()
        for name, tap in ("the first player", whole), ("a player that came late", late):
            path = self.folder / "stream.flv"
            path.write_bytes(tap.bytes)
            offsets = beep_offsets(flv_pictures(tap.bytes), sound_onsets(path), flv_sound_span(tap.bytes))
            self.assertGreater(len(offsets), 2 if tap is late else 10, name)
            for beep, offset in offsets:
                # A camera sends a block once it has been heard: a beep it was still hearing when it died never left.
                if offset is None and beep - _KILL_SLACK_MS <= killed_ms < beep + _BEEP_BLOCK_MS + _KILL_SLACK_MS:
                    continue
                self.assertIsNotNone(offset, f"{name}: the beep at {beep} ms was never heard")
                self.assertLess(abs(offset), 40, f"{name}: the beep at {beep} ms")

    def test_strangers_keep_no_player_out_for_long(self):
        self.log_in()
        self.open_video()
        port = int(re.search(r":(\d+)/", self.live)[1])
        askers = [Asker(port) for _ in range(12)]
        silent = [self.enterContext(ask_for_stream(port)) for _ in range(10)]
        # Each is sent the stream, and takes nothing once its own buffer is full.
        for player in silent:
            wait_until(lambda: player.recv(12, socket.MSG_PEEK) == b"HTTP/1.1 200", "the stream's reply")

        def filled():
            before = [unread(player) for player in silent]
            time.sleep(0.3)
            return before == [unread(player) for player in silent] and before
        self.assertGreater(min(wait_until(filled, "the silent players' buffers to fill")), 30000)

        def plays():
            with ask_for_stream(port) as player, contextlib.suppress(OSError), player.makefile("rb") as stream:
                while (line := stream.readline()) not in (b"\r\n", b""):
                    pass
                return line and len(stream.read(13 + 11)) == 24  # the FLV header and a tag's
        wait_until(plays, "a new player to be let in", patience=6)
        for asker in askers:
            asker.stop()
        self.assertEqual([(asker.closed, asker.answers > 1) for asker in askers], [(False, True)] * 12)

    def test_players_that_leave_give_their_memory_back(self):
        process = pathlib.Path(f"/proc/{self.core.pid}")
        if re.search("lib[at]san", (process / "maps").read_text()):
            self.skipTest("a sanitizer holds freed memory back")
        self.log_in()
        self.open_video()

        def kib_after_players(count):
            threads = len(os.listdir(process / "task"))
            with contextlib.ExitStack() as players:
                streams = [players.enter_context(self.open_stream("mystream2.flv")) for _ in range(count)]
                for stream in streams:
                    stream.read(100)  # far enough to have an encoder
            wait_until(lambda: len(os.listdir(process / "task")) == threads, "the players to be removed")
            return int(re.search(r"RssAnon:\s*(\d+)", (process / "status").read_text())[1])

        before = kib_after_players(1)
        self.assertLess(kib_after_players(10) - before, 5000)

    def test_an_open_refused_without_a_reason_gets_one_new_login(self):
        self.camera.settings["ProductAllInfo"]["audioFlag"] = 0
        self.log_in()
        for refusal, times, result, logins in (2, 1, 3, 1), (9, None, 8, 2), (9, 1, 0, 3):
            self.camera.script.clear()
            self.camera.fault(wire.OPEN_VIDEO, result=refusal, times=times)
            replies = [message for message in self.ask(OPEN_VIDEO) if message["msgid"] != 50009]
            self.assertEqual((replies[0]["result"], len(replies)), (result, 1 if result else 2))
            self.assertEqual(len(self.camera.payloads(wire.LOGIN)), logins)
        self.assertEqual(self.camera.payloads(wire.OPEN_AUDIO), [])

    def test_restarts_and_a_new_size_leave_whole_files(self):
        folder = self.folder / "Aufnahmen für 摄像头"
        self.ask(SAVE_PATH, path=coded(folder))
        self.log_in()
        self.open_video()
        for _ in range(3):  # two of them in one second, at least
            self.page.command(RECORD, operation=1, type=1)
        self.assertEqual(self.replies(), [STARTED] * 3)
        self.let_pass(15)

        # A refused start changes neither the recording nor its kind.
        (self.data / "defaultpath.text").write_text("/" * 250)
        self.assertEqual(self.ask(RECORD, operation=1, type=0), [REFUSED])
        self.ask(SAVE_PATH, path=coded(folder))

        before, self.camera.clip = self.camera.clip, small_clip((480, 272))
        self.assertEqual([self.page.receive(), self.page.receive()], [STOPPED, STARTED])
        self.let_pass(20)
        self.assertEqual(self.ask(RECORD, operation=0), [STOPPED])

        files = self.recordings(folder)
        self.assertEqual([bool(re.fullmatch(r"alarm_\d{14}(_\d)?\.avi", file.name)) for file in files], [True] * 4)
        for file in files:
            content = file.read_bytes()
            self.assertEqual(int.from_bytes(content[4:8], "little") + 8, len(content), file)
        self.expect_run_of(before, picture_hashes(files[2]), 10)
        self.expect_run_of(self.camera.clip, picture_hashes(files[3]), 5)

    def test_the_page_hears_of_a_recording_that_cannot_go_on(self):
        self.log_in()
        self.open_video()
        self.assertEqual(self.ask(RECORD, operation=1), [STARTED])
        self.let_pass(10)
        shutil.rmtree(self.data / "127.0.0.1")
        (self.data / "127.0.0.1").touch()
        self.camera.clip = small_clip((480, 272))
        self.assertEqual([self.page.receive()], [FAILED])

        (self.data / "127.0.0.1").unlink()
        self.assertEqual(self.ask(RECORD, operation=1), [STARTED])
        resource.prlimit(self.core.pid, resource.RLIMIT_FSIZE, (100_000, 100_000))
        self.assertEqual([self.page.receive()], [FAILED])

    def test_a_recording_needs_the_video_open(self):
        self.log_in()
        self.assertEqual(self.ask(RECORD, operation=1), [REFUSED])
        self.open_video()
        self.assertEqual(self.ask(RECORD, operation=1), [STARTED])
        self.let_pass(5)
        self.assertEqual(self.ask(RECORD, operation=0), [STOPPED])
        self.ask(CLOSE_VIDEO)
        self.assertEqual(self.ask(RECORD, operation=1), [REFUSED])
        [file] = self.recordings(self.data)  # the one made while the video was open
        self.assertGreater(len(picture_hashes(file)), 0)

    def test_the_address_cannot_lead_out_of_the_record_folder(self):
        for address in "../escape", "..", str(self.folder / "escape"):
            self.log_in(ip=address, ddns=self.camera.host, ddnsMedia=self.camera.media_port)
            self.assertEqual(self.ask(RECORD, operation=1), [REFUSED], address)
        self.assertEqual({path.name for path in self.folder.rglob("*")}, {"data", "IPCWARNING.log", "stdout", "stderr"})


if __name__ == "__main__":
    unittest.main()
