#!/usr/bin/python3
"""A stand-in network video recorder.

A test drives it in Python through standard input, with the recorder's attributes as variables: it sets a fault with
`silent = True`, and asks what arrived with `words(256)`.
"""

import argparse
import hashlib
import random
import struct
import threading
import time
import urllib.parse

from camera_parts import discovery, remote
from nvr_wire import Connection, RelayChannel, hang_up, listen, media, spawn, text

PLAYBACK_TOKEN, DOWNLOAD_TOKEN, CGI_TOKEN, LIVE_TOKEN = 71001, 71002, 71003, 72000
LOGIN_WORD = 3
FRAME_MS = 40
PAUSE, RESUME = 267, 268
MAC = b"00626E4F1A2B"


def ints(*values):
    return struct.pack(f"<{len(values)}i", *values)


def entry(size, channel, salt):
    """A channel's entry in a table: its number, then letters that differ by table and channel."""
    return ints(channel) + bytes(65 + (salt + channel + i) % 26 for i in range(size - 4))


def video_states(version, channels):
    states = [ints(1, c, 640, 360) if c < channels else bytes(16) for c in range(32 if version >= 3 else 4)]
    return b"".join(state.ljust(116 if version >= 4 else 16, b"\0") for state in states) + ints(99)


def init_info(version, channels):
    """The same recorder, described in the layout of a protocol version."""
    slots = 32 if version >= 3 else 4

    def table(size, salt):
        return b"".join(entry(size, c, salt) for c in range(min(channels, slots))).ljust(size * slots, b"\0")

    pairs = b"".join(entry(101, c, 3) * 2 for c in range(min(channels, slots))).ljust(202 * slots, b"\0")
    status = ints(21, 22, 23, 24, 25, 26, 27)
    tables = table(549, 1) + table(293, 2) + pairs + table(9, 4) + table(6, 5) + table(12, 6) + ints(28) + table(320, 7)
    tail = MAC + b"\0" + ints(29) + (ints(channels, 0) if version >= 3 else b"")
    return video_states(version, channels) + status + tables + tail


class Clip:
    """Pictures, each a tag and its bytes, that repeat for ever."""

    def __init__(self, size, pictures):
        self.size = size
        self.pictures = pictures

    def frame(self, channel, index):
        tag, data = self.pictures[index % len(self.pictures)]
        return media(tag, channel, data, index + 1, 1000 + index * FRAME_MS, self.size)


class Playback:
    """Plays the clips of some channels side by side, as fast as the client reads."""

    def __init__(self, recorder, connection, mask, first):
        self.recorder = recorder
        self.connection = connection
        self.channels = [c for c in range(32) if mask >> c & 1]
        self.changed = threading.Condition()
        self.seek_to = first
        self.paused = False
        self.stopped = False
        self.position = first

    def command(self, message_type, position):
        with self.changed:
            self.paused = message_type == PAUSE
            self.stopped = message_type == 265
            if message_type not in (PAUSE, RESUME):
                self.seek_to = position
            self.changed.notify()

    def has_work(self):
        playing = not self.paused and self.position < self.recorder.playback_frames
        return self.stopped or self.seek_to is not None or playing

    def run(self):
        while True:
            with self.changed:
                self.changed.wait_for(self.has_work)
                if self.stopped:
                    return
                seek_to, self.seek_to = self.seek_to, None
            self.step(seek_to)

    def step(self, seek_to):
        if seek_to is not None:
            self.position = seek_to
        for channel in self.channels:
            if seek_to is not None:
                self.connection.send(1299, media("S", channel, b"mark"))
            self.connection.send(1299, self.recorder.clips[channel].frame(channel, self.position))
        self.position += 1
        if self.position == self.recorder.playback_frames:
            for channel in self.channels:
                self.connection.send(1299, media("E", channel, b"mark"))


class Recorder:
    def __init__(self, host="127.0.0.1", port=0, discoverable=False, uid=""):
        # What a LAN search learns. Nothing listens on the media port.
        self.host, self.mac, self.name, self.uid, self.media_port = host, MAC.decode(), "recorder", uid, 1
        self.discoverable = discoverable

        # What a test may set.
        self.version = 4
        self.channels = 4
        self.user, self.password = "admin", "s3cret-pass"
        self.login_result = 0
        self.silent = False  # reads on, and sends nothing
        self.fragments = False  # sends in pieces of random size
        self.unanswered = set()  # request types that are noted and no more
        self.open_results = {}  # by channel
        self.talk_result = 0
        self.confirms_playback = True
        self.playback_frames = 50
        self.cgi_delay = 0  # the longest random wait before a CGI reply, in seconds
        self.cgi_reply = None  # a text to answer every CGI command with
        self.camera_cgi_status = 0
        self.recordings = []  # (id, channel, start, end, type, pictures)
        self.announced_count = None  # the total that a search claims
        self.announced_cameras = None  # the total that the camera list claims
        self.flood = 0  # copies of one node that a search or the camera list sends after its own
        self.cut_downloads = {}  # by id: the pictures to send before hanging up
        self.stalled_downloads = {}  # by id: the pictures to send before falling silent
        self.cameras = 0
        self.clips = {}

        # What a test may look at.
        self.connections = []
        self.requests = []
        self.clock = {}
        self.firmware = bytearray()
        self.playback = None
        self.stalls = 0  # downloads that have fallen silent
        self.relay_streams = []
        self.relay_notes = []
        self.faults = []  # what the client did wrong

        self.listener = listen(host, port, self.serve)
        self.web_port = self.listener.getsockname()[1]
        if discoverable:
            discovery.Responder(self)

    def seen(self, message_type):
        return [request for request in self.requests if request.type == message_type]

    def last(self, message_type):
        return self.seen(message_type)[-1]

    def of(self, role, channel=None):
        """The newest connection of a role."""
        return [c for c in self.connections if c.role == role and channel in (None, c.channel)][-1]

    def words(self, message_type, count=None):
        """The words of the last request of a type, as one line."""
        return " ".join(map(str, self.last(message_type).words(count)))

    def count(self, role):
        return sum(c.role == role for c in self.connections)

    def send_live(self, channel, first, count, interval=0, audio=False):
        """Sends pictures of a channel's clip in the background."""
        connection, clip, start = self.of("live", channel), self.clips[channel], time.monotonic()

        def run():
            for index in range(first, first + count):
                connection.send(1286, clip.frame(channel, index))
                if audio:
                    pcm = bytes([index % 256]) * (16 * FRAME_MS)
                    connection.send(1286, media("A", channel, pcm, index + 1, 1000 + index * FRAME_MS))
                time.sleep(max(0, start + (index - first + 1) * interval - time.monotonic()))

        spawn(run)

    def stop_listening(self):
        hang_up(self.listener)

    def firmware_hash(self):
        return hashlib.sha256(self.firmware).hexdigest()

    def open_relay(self):
        """A port whose connections each carry one RDT channel."""
        return listen("127.0.0.1", 0, lambda sock: self.guarded(RelayChannel(sock, self).run)).getsockname()[1]

    def guarded(self, function):
        try:
            function()
        except (ValueError, KeyError, IndexError, struct.error) as fault:
            self.faults.append(repr(fault))

    def serve(self, sock):
        self.guarded(lambda: self.converse(Connection(sock, self)))

    def converse(self, connection):
        self.connections.append(connection)
        try:
            while True:
                request = connection.receive()
                if request.type in (256, 297):
                    connection.channel = request.key_byte - 4
                self.requests.append(request)
                handler = self.HANDLERS.get(request.type)
                if handler and request.type not in self.unanswered:
                    handler(self, request)
        finally:
            connection.close()

    def expect(self, request, role, token=None, at=0):
        if request.role != role or token not in (None, request.words()[at]):
            raise ValueError(f"type {request.type} on {request.role} with {request.payload[:24].hex()}")

    def on_key(self, request):
        request.reply(1301, request.connection.make_key(request.payload))

    def on_login(self, request):
        self.expect(request, "control")
        known = (text(request.payload[:32]), text(request.payload[32:])) == (self.user, self.password)
        result = self.login_result if known else -2
        tokens = ints(PLAYBACK_TOKEN, DOWNLOAD_TOKEN, CGI_TOKEN, *range(LIVE_TOKEN, LIVE_TOKEN + 32))
        request.reply(1302, ints(result, self.channels, LOGIN_WORD) + tokens)
        if result != 0:
            raise EOFError
        request.reply(1304, init_info(self.version, self.channels))
        request.reply(1338, ints(*range(31, 40)))

    def on_cgi_login(self, request):
        self.expect(request, "cgi", CGI_TOKEN)
        request.reply(2308)

    def on_open_live(self, request):
        channel = request.connection.channel
        self.expect(request, "live", LIVE_TOKEN + channel, at=1)
        request.reply(1280, ints(self.open_results.get(channel, 0), channel))

    def on_talk(self, request):
        self.expect(request, "live")
        request.reply(request.type + 1024, ints(request.words()[0], self.talk_result))

    def on_search(self, request):
        request.reply(1288, ints(0, self.announced_count or len(self.recordings)))
        for record_id, channel, start, end, kind, pictures in self.recordings:
            if request.type == 301:
                request.reply(1347, struct.pack("<IIB16s128s", start, end, kind, request.payload[24:], b"x" * 128))
                continue
            clip = self.clips[channel].pictures
            size = sum(len(clip[index % len(clip)][1]) for index in range(pictures))
            request.reply(1289, struct.pack("<BIIIIxB2x", channel, size, start, end, record_id, kind))
        self.send_flood(request, 1289, struct.pack("<BIIIIxB2x", 0, 1, 2, 3, 4, 5))
        request.reply(1290, b"\0")

    def on_play(self, request):
        self.expect(request, "playback", PLAYBACK_TOKEN)
        _, first, _, _, mask = request.words(5)
        if self.confirms_playback:
            request.reply(1291)
        self.playback = Playback(self, request.connection, mask, first)
        spawn(self.playback.run)

    def on_playback_command(self, request):
        self.expect(request, "playback")
        self.playback.command(request.type, request.words()[1])
        request.reply(1292)

    def on_download(self, request):
        self.expect(request, "download", DOWNLOAD_TOKEN)
        record_id = request.words()[4]
        _, channel, _, _, _, pictures = next(r for r in self.recordings if r[0] == record_id)
        early_end = {**self.cut_downloads, **self.stalled_downloads}.get(record_id)
        request.reply(1322, media("S", channel, b"mark"))
        for index in range(pictures if early_end is None else early_end):
            request.reply(1322, self.clips[channel].frame(channel, index))
            request.reply(1322, media("A", channel, bytes(16 * FRAME_MS), index + 1, 1000 + index * FRAME_MS))
            request.reply(1322, media("Z", channel, b"\0\0\0\1\x65 not a picture"))
        if early_end is None:
            request.reply(1322, media("E", channel, b"mark"))
        if record_id not in self.stalled_downloads:
            raise EOFError
        self.stalls += 1

    def answer_cgi(self, command):
        fields = dict(urllib.parse.parse_qsl(command, keep_blank_values=True))
        name = fields.pop("cmd", "")
        if name == "setSystemTime":
            self.clock, fields = fields, {}
        elif name == "getSystemTime":
            fields = self.clock
        elif name == "getSearchRecDay":
            fields = {"recRet": int(fields["year"]) * 100 + int(fields["month"])}
        elements = "".join(f"<{key}>{str(value).replace('&', '&amp;')}</{key}>" for key, value in fields.items())
        return (self.cgi_reply or f"<CGI_Result><result>0</result>{elements}</CGI_Result>").encode()

    def reply_later(self, request, message_type, payload):
        delay = random.uniform(0, self.cgi_delay)
        spawn(lambda: (time.sleep(delay), request.reply(message_type, payload)))

    def on_cgi(self, request):
        self.expect(request, "control")
        self.reply_later(request, 1315, self.answer_cgi(text(request.payload)).ljust(1024, b"\0"))

    def on_camera_cgi(self, request):
        self.expect(request, "cgi")
        answer = self.answer_cgi(text(request.payload[8:])).ljust(2048, b"\0")
        self.reply_later(request, 1337, ints(self.camera_cgi_status, request.words()[1]) + answer)

    def send_flood(self, request, message_type, node):
        if self.flood:
            request.connection.send_raw(request.connection.frame(message_type, node, request.key_byte) * self.flood)

    @staticmethod
    def camera_node(n):
        fields = (b"camera%d" % n, b"12345678", b"abcdefgh", 4, 5, b"host%d" % n, 7, 8, 9, 10, 11, 12, 13, 14)
        return struct.pack("<64s8s8sIB128sIHHBBIII", *fields)

    def on_camera_list(self, request):
        request.reply(1318, ints(0, self.cameras if self.announced_cameras is None else self.announced_cameras))
        for n in range(self.cameras):
            request.reply(1319, self.camera_node(n))
        self.send_flood(request, 1319, self.camera_node(self.cameras))
        request.reply(1320, b"\0")

    def on_file_data(self, request):
        _, _, offset, length, _ = request.words(5)
        if offset != len(self.firmware) or request.sub_header != 20:
            raise ValueError(f"chunk at {offset}")
        self.firmware += request.payload[20 : 20 + length]

    HANDLERS = {
        256: on_open_live,
        257: lambda self, request: request.reply(1281, ints(0, request.words()[0])),
        260: on_talk,
        261: on_talk,
        263: on_search,
        264: on_play,
        **dict.fromkeys(range(265, 272), on_playback_command),
        272: on_key,
        273: on_login,
        276: lambda self, request: request.reply(1303),
        286: on_cgi_login,
        287: on_cgi,
        288: on_file_data,
        289: on_camera_list,
        290: on_download,
        291: on_camera_cgi,
        297: on_open_live,
        301: on_search,
        302: on_play,
    }


def main():
    parser = argparse.ArgumentParser(description="A stand-in network video recorder.")
    parser.add_argument("--remote", metavar="ARGUMENTS", default="", help="be Recorder(ARGUMENTS)")
    remote.serve(parser.parse_args().remote, globals(), "Recorder")


if __name__ == "__main__":
    main()
