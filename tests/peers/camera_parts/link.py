"""One connection that carries frames: the control connection, or the media connection."""

import socket
import struct
import threading
import time
from collections import namedtuple

from . import cgi, stream, wire

Frame = namedtuple("Frame", "command payload encrypted")
# written_ns is time.monotonic_ns() just before the write.
Media = namedtuple("Media", "command index time_ms key data written_ns")

ACCEPTED, WRONG_CREDENTIALS = 0, 1
FILE_PIECE = 50000


class Link:
    def __init__(self, camera, sock):
        self.camera, self.sock = camera, sock
        self.role = None  # "control" or "media", once a frame has shown which
        self.key = None
        self.players = {}  # by the command of the frames that they send
        self._turns = stream.Turns()
        self.beeps_sent = []  # by the sound, until a picture tells of them
        self._write_lock = threading.Lock()
        self._imported = bytearray()

    def serve(self):
        try:
            with self.sock.makefile("rb") as reader:
                while len(header := reader.read(wire.HEADER.size)) == wire.HEADER.size:
                    command, magic, length = wire.HEADER.unpack(header)
                    payload = reader.read(length)
                    if magic != wire.MAGIC or len(payload) < length:
                        break
                    self._take(command, payload)
        finally:
            self.close()
            self._stop(*self.players)

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def send(self, command, payload=b""):
        self.write(self._frame(command, payload))

    def write(self, data):
        with self._write_lock:
            self.camera.write(self.sock, data)

    def send_media(self, command, data, codec, time_ms, index, key=False, fps=0, size=(0, 0)):
        header = wire.MEDIA_HEADER.pack(time_ms, index, wire.CODECS[codec], key, fps, *size, len(data))
        frame = self._frame(command, header + data)
        written_ns = time.monotonic_ns()
        self.write(frame)
        self.camera.record(self.camera.sent, Media(command, index, time_ms, key, data, written_ns))

    def _frame(self, command, payload):
        return wire.frame(command, self.key.encrypt(command, payload) if self.key else payload)

    def _take(self, command, payload):
        camera = self.camera
        if command != wire.PUBLIC_KEY:
            self.role = "control" if command in _CONTROL else "media"
            if self.role == "media" and camera.shared_key and not self.key:
                self.key = camera.latest_key
            payload = self.key.decrypt(payload) if self.key else payload
        frame = Frame(command, payload, bool(self.key))
        fault = camera.script.meet(command, lambda: camera.record(camera.frames, frame))
        if fault.drop:
            return
        if fault.reply is not None:
            self.send(wire.LOGIN_ANSWER if command == wire.LOGIN else command + wire.ANSWER, fault.reply)
        elif handler := _CONTROL.get(command) or _MEDIA.get(command):
            handler(self, command, payload, fault)
        camera.changed()

    def _result(self, payload, fault):
        """The result for a request that begins with credentials."""
        user, password, _ = wire.REQUEST_HEAD.unpack_from(payload)
        if fault.result is not None:
            return fault.result
        if self.camera.encrypted and not (self.key or self.camera.accepts_clear):
            return WRONG_CREDENTIALS
        return ACCEPTED if self.camera.accepts(wire.text(user), wire.text(password)) else WRONG_CREDENTIALS

    def _answer(self, command, payload, fault, *more):
        result = self._result(payload, fault)
        self.send(command + wire.ANSWER, wire.words(result, *more))
        return result == ACCEPTED

    def _play(self, command, steps):
        self._stop(command)
        self.players[command] = stream.Player(steps if self.camera.autoplay else iter(()), self._turns)

    def _stop(self, *commands):
        for command in commands:
            if player := self.players.pop(command, None):
                player.pause()

    # The control connection

    def _on_public_key(self, _, payload, __):
        key = wire.SessionKey()
        self.camera.latest_key = key
        self.send(wire.SESSION_KEY, key.sealed_for(payload))
        self.key = key

    def _on_login(self, _, payload, fault):
        result = self._result(payload, fault)
        self.send(wire.LOGIN_ANSWER, self.camera.login_answer(result))
        if result == ACCEPTED and self.camera.hang_up_after is not None:
            threading.Timer(self.camera.hang_up_after, self.camera.hang_up).start()

    def _on_heartbeat(self, command, *_):
        self.send(command + wire.ANSWER)

    def _on_cgi(self, _, payload, __):
        camera, request = self.camera, cgi.parse("frame", wire.text(payload))
        own = {
            "snapPicture": lambda: camera.snapshot_page() if camera.snapshot_by_link else camera.snapshot,
            "importConfig": lambda: cgi.reply(flag="importConfig", importResult=0).encode(),
        }
        answer = camera.answer_cgi(request, own.get(request.cmd))
        if answer is not None:
            is_picture = request.cmd == "snapPicture" and not answer.startswith(b"<CGI_Result>")
            self.send(wire.PICTURE if is_picture else wire.CGI_ANSWER, answer)

    def _on_import_piece(self, _, payload, __):
        size, offset, length = struct.unpack_from("<III", payload)
        self._imported[offset:] = payload[12:12 + length]
        if len(self._imported) == size:
            self.camera.store_upload("importConfig", "", bytes(self._imported))
            self.send(wire.IMPORT_RESULT, struct.pack("<I32s", 0, b"imported"))

    # The media connection

    def _on_open_video(self, command, payload, fault):
        if self._answer(command, payload, fault, self.camera.codec == "h265"):
            self._play(wire.LIVE_VIDEO, stream.video_steps(self.camera, self, wire.LIVE_VIDEO))

    def _on_open_audio(self, command, payload, fault):
        if self._answer(command, payload, fault):
            self._play(wire.LIVE_AUDIO, stream.audio_steps(self.camera, self, wire.LIVE_AUDIO))

    def _on_close(self, command, *_):
        self._stop(*_CLOSES[command])

    def _on_talk_data(self, _, payload, __):
        (length,) = struct.unpack_from("<I", payload)
        self.camera.record(self.camera.talk, payload[4:4 + length])

    def _on_open_playback(self, command, payload, fault):
        clip = self.camera.clip
        if self._answer(command, payload, fault, len(clip.pictures) // clip.fps):
            self._play(wire.PLAYBACK_VIDEO, stream.video_steps(self.camera, self, wire.PLAYBACK_VIDEO))
            self._play(wire.PLAYBACK_AUDIO, stream.audio_steps(self.camera, self, wire.PLAYBACK_AUDIO))

    def _on_seek(self, command, payload, fault):
        """Goes on from the key frame at or before the position."""
        clip = self.camera.clip
        (seconds,) = struct.unpack_from("<I", payload, wire.REQUEST_HEAD.size)
        first = max(n for n, picture in enumerate(clip.pictures) if picture.key and n <= seconds * clip.fps)
        self._stop(wire.PLAYBACK_VIDEO)
        if self._answer(command, payload, fault, first // clip.fps):
            self._play(wire.PLAYBACK_VIDEO, stream.video_steps(self.camera, self, wire.PLAYBACK_VIDEO, first))

    def _on_pause_or_resume(self, command, *_):
        for player in filter(None, map(self.players.get, _CLOSES[wire.CLOSE_PLAYBACK])):
            player.pause() if command == wire.PAUSE else player.resume()

    def _on_picture_file(self, _, payload, fault):
        status = self._result(payload, fault)
        picture = self.camera.snapshot if status == ACCEPTED else b""
        for start in range(0, len(picture), FILE_PIECE):
            self.send(wire.PICTURE_FILE_DATA, picture[start:start + FILE_PIECE])
        self.send(wire.PICTURE_FILE_END, wire.words(status))


_CLOSES = {
    wire.CLOSE_VIDEO: [wire.LIVE_VIDEO],
    wire.CLOSE_AUDIO: [wire.LIVE_AUDIO],
    wire.CLOSE_PLAYBACK: [wire.PLAYBACK_VIDEO, wire.PLAYBACK_AUDIO],
}
_CONTROL = {
    wire.PUBLIC_KEY: Link._on_public_key,
    wire.LOGIN: Link._on_login,
    wire.HEARTBEAT: Link._on_heartbeat,
    wire.CGI: Link._on_cgi,
    wire.IMPORT_PIECE: Link._on_import_piece,
}
_MEDIA = {
    wire.OPEN_VIDEO: Link._on_open_video,
    wire.OPEN_AUDIO: Link._on_open_audio,
    wire.OPEN_TALK: Link._answer,
    wire.CLOSE_TALK: Link._answer,
    wire.TALK_DATA: Link._on_talk_data,
    wire.OPEN_PLAYBACK: Link._on_open_playback,
    wire.SEEK: Link._on_seek,
    wire.PAUSE: Link._on_pause_or_resume,
    wire.RESUME: Link._on_pause_or_resume,
    wire.PICTURE_FILE: Link._on_picture_file,
    wire.PICTURE_FILE_NEW: Link._on_picture_file,
    **dict.fromkeys(_CLOSES, Link._on_close),
}
