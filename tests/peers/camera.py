#!/usr/bin/python3
"""A stand-in network camera. It speaks docs/camera-protocol.md and shares no code with the SDK.

    with Camera(encrypted=True, clip=Clip.generate("h265")) as camera:
        camera.fault(wire.OPEN_VIDEO, result=2)      # refuse the next open
        camera.fault("getDevName", drop=True)        # never answer the next such command
        ...                                          # log in at camera.host, camera.web_port
        camera.wait(lambda: camera.streaming)
        camera.notify(110, bytes([1, 2, 3, 4, 5]))

Run as a program it serves until it is interrupted. C++ tests use tests/support/StandInCamera.h.
"""

import argparse
import collections
import signal
import socket
import struct
import threading
import time

from camera_parts import cgi, discovery, remote, stream, web, wire
from camera_parts.clip import Clip
from camera_parts.faults import Fault, Script
from camera_parts.link import Link

Upload = collections.namedtuple("Upload", "cmd name data")

_HISTORY = 100_000


class Camera:
    """Listens from its construction until kill(). Every attribute may be read and set while it runs."""

    def __init__(self, host="127.0.0.1", web_port=0, media_port=None, **attributes):
        """A port of 0 is a free one. Without `media_port`, frames and HTTP share the web port."""
        self.host, self.web_port, self.media_port = host, web_port, media_port
        self.user, self.password, self.privilege = "admin", "secret", 2
        self.mac, self.name, self.uid = "00626e4a1b2c", "Stand-in", ""
        self.encrypted = False
        self.accepts_clear = False  # though it encrypts, it serves a client whose probe for that went unanswered
        self.shared_key = False  # the media connection uses the control connection's key, as over RDT
        self.discoverable = False
        self.silent = False  # reads on, but sends nothing
        self.hang_up_after = None  # seconds after it took a login that it closes every connection, as a faulty one may
        self.split = 0  # writes this many bytes at a time
        self.autoplay = True  # an open starts the clip or the sound; otherwise see send_video()
        self.loop = True
        self.audio_codec, self.sound = "pcm", stream.tone()  # or "g726", with coded bytes
        # Silence but for a 60 ms beep every 1.5 s of the camera's clock, and each picture carries its stamp.
        self.beeps = False
        # How it shapes that sound: the bytes of a block, a beep as each session's sound begins, and stamps in steps
        # of this many ms (a coarse clock, which stamps its other sound too), the sound of a session beginning on such
        # a step.
        self.beep_block, self.beep_first, self.sound_stamp_step = wire.AUDIO_BLOCK["pcm"], False, 1
        self.snapshot_by_link, self.snapshot_link = False, "/snapPic/Snap_1.jpg"
        self.init_block = bytearray(wire.INIT_BLOCK_SIZE)  # result and privilege are filled in at each login
        self.settings = {}
        self.replies = {}  # by command name: a reply's fields, or its whole text
        self._clip = self._snapshot = None
        for name, value in attributes.items():
            if name not in dir(self):
                raise TypeError(f"a camera has no {name}")
            setattr(self, name, value)
        self.accounts = {self.user: self.password}
        self.settings = {**cgi.settings(self), **self.settings}
        if not any(self.init_block[wire.DEVICE_ID]):  # the ID that the LAN search knows it by
            self.init_block[wire.DEVICE_ID] = self.mac.upper().encode().ljust(13, b"\0")[:13]

        # What happened, oldest first.
        self.requests = collections.deque(maxlen=_HISTORY)  # CGI commands of both roads: cgi.Request
        self.frames = collections.deque(maxlen=_HISTORY)  # frames received, decrypted: link.Frame
        self.sent = collections.deque(maxlen=_HISTORY)  # video and audio written: link.Media
        self.http_targets = collections.deque(maxlen=_HISTORY)
        self.talk, self.uploads = [], []

        self.script, self.links, self.latest_key = Script(), [], None
        self._changed = threading.Condition()
        self._sockets, self._listeners = set(), []
        self._born = time.monotonic()
        self.restart()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.kill()

    # Life

    def kill(self):
        """Closes every port and connection, as a power cut would."""
        with self._changed:
            sockets, self._listeners = [*self._listeners, *self._sockets], []
        for sock in sockets:
            _shut(sock)
        self._responder.close()
        self.script.release()
        for thread in self._acceptors:
            thread.join()

    def hang_up(self):
        """Closes every connection, and listens on."""
        with self._changed:
            sockets = list(self._sockets)
        for sock in sockets:
            _shut(sock)

    def restart(self):
        """Listens again on the same ports."""
        one_port = self.media_port is None or (self.media_port == self.web_port != 0)
        ports = [self.web_port] if one_port else [self.web_port, self.media_port]
        self._listeners = [socket.create_server((self.host, port)) for port in ports]
        self.web_port, self.media_port = (self._listeners[n].getsockname()[1] for n in (0, -1))
        self._responder = discovery.Responder(self)
        self._acceptors = [threading.Thread(target=self._accept, args=(s,), daemon=True) for s in self._listeners]
        for thread in self._acceptors:
            thread.start()

    # Scripting

    def fault(self, what, **fault):
        """Scripts a Fault for the next request of a kind: a frame's number, or a CGI command's name."""
        self.script.add(what, Fault(**fault))

    def release(self):
        """Lets the requests go on that a fault holds."""
        self.script.release()

    def notify(self, command, payload=b""):
        """Sends a frame on the control connection."""
        self.link("control").send(command, payload)

    def send_video(self, data, key=True, index=0, time_ms=0, command=wire.LIVE_VIDEO, size=(320, 180), fps=25):
        self.link("media").send_media(command, data, self.codec, time_ms, index, key, fps, size)

    def send_audio(self, data, index=0, time_ms=0, command=wire.LIVE_AUDIO):
        self.link("media").send_media(command, data, self.audio_codec, time_ms, index)

    @property
    def clip(self):
        """What plays as video. Setting it switches a running stream."""
        with self._changed:
            self._clip = self._clip or Clip.generate()
        return self._clip

    @clip.setter
    def clip(self, clip):
        self._clip = clip

    @property
    def snapshot(self):
        """The picture that snapshots give: the clip's first, unless one is set."""
        self._snapshot = self._snapshot or self.clip.jpeg()
        return self._snapshot

    @snapshot.setter
    def snapshot(self, picture):
        self._snapshot = picture

    # Watching

    def wait(self, condition, seconds=20):
        """Returns once `condition()` holds, which is tested whenever something happens. Raises TimeoutError."""
        with self._changed:
            if not self._changed.wait_for(condition, seconds):
                raise TimeoutError("the camera waited in vain")

    def link(self, role):
        """The newest "control" or "media" connection. The latter is known by its first request."""
        return [link for link in self.links if link.role == role][-1]

    def payloads(self, command):
        """The payloads of the frames received under a number."""
        return [frame.payload for frame in list(self.frames) if frame.command == command]

    def commands(self, cmd=None):
        """The texts of the CGI commands received under a name, or of all but the probe for encryption."""
        return [r.text for r in list(self.requests) if r.cmd == cmd or (cmd is None and r.cmd != "getSWFlag")]

    @property
    def sessions(self):
        return sum(link.role == "control" for link in self.links)

    @property
    def streaming(self):
        """The numbers of the media frames whose streams are open."""
        return sorted(command for link in self.links for command in list(link.players))

    # For the connections

    @property
    def codec(self):
        return self._clip.codec if self._clip else "h264"

    def now_ms(self):
        return 1000 + round((time.monotonic() - self._born) * 1000)

    def accepts(self, user, password):
        return user in self.accounts and self.accounts[user] == password

    def login_answer(self, result):
        return wire.words(result) + self.init_block[4:2215] + struct.pack("<h", self.privilege) + self.init_block[2217:]

    def snapshot_page(self):
        return f'<html><body><img src="..{self.snapshot_link}"/></body></html>'.encode()

    def answer_cgi(self, request, own_answer=None):
        """The bytes that answer a command, or None. `own_answer()` gives those that depend on the road."""
        fault = self.script.meet(request.cmd, lambda: self.record(self.requests, request))
        answer = self.replies.get(request.cmd) if fault.reply is None else fault.reply
        if fault.drop:
            return None
        if fault.result is not None:
            answer = cgi.reply(fault.result)
        elif isinstance(answer, dict):
            answer = cgi.reply(**answer)
        elif answer is None:
            is_own = own_answer and self.accepts(request.user, request.password)
            answer = own_answer() if is_own else cgi.answer(self, request)
        return answer.encode(errors="surrogateescape") if isinstance(answer, str) else answer

    def store_upload(self, cmd, name, data):
        self.record(self.uploads, Upload(cmd, name, data))

    def record(self, history, entry):
        with self._changed:
            history.append(entry)
            self._changed.notify_all()

    def changed(self):
        with self._changed:
            self._changed.notify_all()

    def write(self, sock, data):
        step = self.split or len(data)
        for start in range(0, 0 if self.silent else len(data), step):
            sock.sendall(data[start:start + step])

    def _accept(self, listener):
        with listener:
            while True:
                try:
                    sock, _ = listener.accept()
                except OSError:
                    return
                with self._changed:
                    self._sockets.add(sock)
                    if listener not in self._listeners:
                        _shut(sock)
                threading.Thread(target=self._serve, args=(sock,), daemon=True).start()

    def _serve(self, sock):
        link = Link(self, sock)
        try:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            with self._changed:
                self.links = [*self.links, link]
            start = sock.recv(4, socket.MSG_PEEK | socket.MSG_WAITALL)
            web.serve(self, sock) if start in (b"GET ", b"POST") else link.serve()
        except OSError:
            pass  # The client left, or a fault closed the connection.
        finally:
            with self._changed:
                self.links = [other for other in self.links if other is not link]
                self._sockets.discard(sock)
                sock.close()
                self._changed.notify_all()


def _shut(sock):
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass


def main():
    parser = argparse.ArgumentParser(description="A stand-in network camera.")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--web-port", type=int, default=0)
    parser.add_argument("--media-port", type=int)
    parser.add_argument("--user", default="admin")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--encrypted", action="store_true")
    parser.add_argument("--discoverable", action="store_true")
    parser.add_argument("--beeps", action="store_true", help="silence but for a beep every 1.5 s; stamped pictures")
    parser.add_argument("--clip", help="an H.264 or H.265 Annex B file; a test picture by default")
    parser.add_argument("--remote", metavar="ARGUMENTS", help="be Camera(ARGUMENTS), driven through standard input")
    options = vars(parser.parse_args())
    clip, arguments = options.pop("clip"), options.pop("remote")
    if arguments is not None:
        remote.serve(arguments, {"Camera": Camera, "Clip": Clip, "wire": wire, "cgi": cgi, "struct": struct,
                                "stream": stream})
        return
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    camera = Camera(clip=Clip.load(clip) if clip else Clip.generate(size=(1280, 720), frames=250), **options)
    print(f"camera at {camera.host}, web port {camera.web_port}, media port {camera.media_port},"
          f" user {camera.user}, password {camera.password}", flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
