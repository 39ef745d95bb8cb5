"""Media that plays on a connection, in real time."""

import itertools
import math
import struct
import threading
import time

from . import wire


def tone(hertz=400, seconds=0.6):
    """A sine as 8 kHz 16-bit PCM."""
    samples = [round(8000 * math.sin(2 * math.pi * hertz * n / 8000)) for n in range(round(8000 * seconds))]
    return struct.pack(f"<{len(samples)}h", *samples)


BEEP_PERIOD_MS = 1500
# A NAL unit of type 30, which H.264 leaves unspecified and decoders pass over: "t=" and the picture's stamp in ms.
STAMP_UNIT = b"\x00\x00\x00\x01\x1et="
# Another, behind it: "b=" and the stamp of the beep that the connection sent since the picture before.
BEEP_UNIT = b"\x00\x00\x00\x01\x1eb="


def stamped(data, time_ms, beep_ms=None):
    """A picture with its stamp behind its slices, where it travels with the picture into streams and files."""
    beep = b"" if beep_ms is None else BEEP_UNIT + str(beep_ms).encode()
    return data + STAMP_UNIT + str(time_ms).encode() + beep


def video_steps(camera, link, command, first=0):
    """Sends a picture a step, from picture `first` on. A clip that is switched starts at its key frame."""
    clip, position, time_ms = camera.clip, first, camera.now_ms()
    for index in itertools.count(first):
        if camera.clip is not clip:
            clip, position = camera.clip, 0
        if position >= len(clip.pictures) and not (camera.loop and command == wire.LIVE_VIDEO):
            return
        data, key = clip.pictures[position % len(clip.pictures)]
        if camera.beeps:
            data = stamped(data, round(time_ms), link.beeps_sent.pop() if link.beeps_sent else None)
        link.send_media(command, data, clip.codec, round(time_ms), index, key, clip.fps, clip.size)
        position, time_ms = position + 1, time_ms + 1000 / clip.fps
        yield 1 / clip.fps


def audio_steps(camera, link, command):
    """Sends 60 ms of the camera's sound a step, each block once it has been heard."""
    if camera.beeps:
        yield from beep_steps(camera, link, command)
        return
    size = wire.AUDIO_BLOCK[camera.audio_codec]
    blocks = [camera.sound[start:start + size] for start in range(0, len(camera.sound) - size + 1, size)]
    start_ms = camera.now_ms()
    yield wire.AUDIO_BLOCK_MS / 1000
    for index, block in enumerate(itertools.cycle(blocks) if camera.loop else blocks):
        time_ms = start_ms + index * wire.AUDIO_BLOCK_MS
        stamp_ms = time_ms // camera.sound_stamp_step * camera.sound_stamp_step
        link.send_media(command, block, camera.audio_codec, stamp_ms, index)
        yield wire.AUDIO_BLOCK_MS / 1000


def beep_steps(camera, link, command):
    """Silence but for a beep whenever the camera's clock passes a multiple of BEEP_PERIOD_MS, in PCM, and as the
    sound begins when the camera says so. A beep fills one block. As a camera does, it sends a block once it has been
    heard, when its last sample was."""
    block_ms = camera.beep_block / 16
    # Blocks on a grid of the clock that their stamps and whole ms share, so that a beep fills one and begins on a ms.
    step = max(block_ms, camera.sound_stamp_step)
    while step % 1:
        step *= 2
    silence, sound = bytes(camera.beep_block), tone(1000, block_ms / 1000)
    now = camera.now_ms()
    start_ms = -(-now // step) * step
    yield (start_ms + block_ms - now) / 1000
    for index in itertools.count():
        time_ms = start_ms + index * block_ms
        beeps = time_ms % BEEP_PERIOD_MS == 0 or (camera.beep_first and index == 0)
        stamp_ms = int(time_ms) // camera.sound_stamp_step * camera.sound_stamp_step
        link.send_media(command, sound if beeps else silence, "pcm", stamp_ms, index)
        if beeps:
            link.beeps_sent.append(int(time_ms))
        yield block_ms / 1000


class Turns:
    """The players of one connection send in the order that their steps fall due, as a camera sends what it captures.
    Without it, two players that are behind after a stall would take turns, and one stream would run ahead."""

    def __init__(self):
        self._changed = threading.Condition()
        self._due = {}

    def expect(self, player, due):
        """Tells when the player's next step falls due, which lets the others go before it."""
        with self._changed:
            self._due[player] = due
            self._changed.notify_all()

    def take(self, player, due, stop):
        """Returns once no other player has a step due earlier, or False once `stop` is set."""
        self.expect(player, due)
        with self._changed:
            while not stop.is_set():
                if all(due <= theirs for other, theirs in self._due.items() if other is not player):
                    return True
                self._changed.wait()
            return False

    def wake(self):
        """Lets a player whose stop was set see it."""
        with self._changed:
            self._changed.notify_all()

    def leave(self, player):
        with self._changed:
            self._due.pop(player, None)
            self._changed.notify_all()


class Player:
    """Runs steps on a thread of its own. Each step yields the seconds until the next is due."""

    def __init__(self, steps, turns=None):
        self._steps = steps
        self._turns = turns or Turns()
        self._thread = None
        self.resume()

    def resume(self):
        if self._thread is None:
            self._stop = threading.Event()
            self._thread = threading.Thread(target=self._run, daemon=True)
            self._thread.start()

    def pause(self):
        """Returns once nothing more will be sent."""
        if self._thread is not None:
            self._stop.set()
            self._turns.wake()
            self._thread.join()
            self._thread = None

    def _run(self):
        due = time.monotonic()
        steps = iter(self._steps)
        try:
            while self._turns.take(self, due, self._stop):
                seconds = next(steps, None)  # sends the step that is due
                if seconds is None:
                    return
                due += seconds
                self._turns.expect(self, due)
                if self._stop.wait(max(0, due - time.monotonic())):
                    return
        except OSError:
            pass  # The connection is gone, and its own thread sees to that.
        finally:
            self._turns.leave(self)
