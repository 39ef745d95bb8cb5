"""A stand-in camera that can also freeze, and the clips that it plays."""

import threading
import time

from camera import Camera, Clip
from judges import picture_hashes

FPS, GOP = 20, 4
SIZES = (320, 180), (640, 360), (480, 272)


class FrailCamera(Camera):
    def __init__(self, **attributes):
        self._running = threading.Event()
        self._running.set()
        super().__init__(**attributes)

    def freeze(self):
        """Every connection stops in the middle of its next frame, and stays open."""
        self._running.clear()

    def thaw(self):
        self._running.set()

    def reset_clock(self):
        self._born = time.monotonic()

    def write(self, sock, data):
        if not self._running.is_set():
            half = len(data) // 2
            super().write(sock, data[:half])
            self._running.wait()
            data = data[half:]
        if data:
            super().write(sock, data)


class Repertoire:
    """A clip of each size. A picture is known as (size, position), by its one slice or by what FFmpeg makes of it."""

    LENGTH = 15 * FPS

    def __init__(self):
        self.clips = {size: Clip.generate(size=size, fps=FPS, frames=self.LENGTH, gop=GOP, bit_rate=2_000_000)
                      for size in SIZES}
        self._by_slice, self._by_hash = {}, {}
        for size, clip in self.clips.items():
            for position, (picture, digest) in enumerate(zip(clip.pictures, picture_hashes(clip.stream))):
                self._by_slice[picture.data.rpartition(b"\0\0\0\1")[2]] = self._by_hash[digest] = size, position
        assert len(self._by_slice) == len(self._by_hash) == len(SIZES) * self.LENGTH, "two pictures are alike"

    def of_slice(self, unit):
        return self._by_slice.get(unit)

    def of_hash(self, digest):
        return self._by_hash.get(digest)

    def check_order(self, last, picture):
        """A viewer begins at a key frame. It then misses nothing, but the camera may start a clip anew."""
        assert picture, f"a picture that the camera never sent, after {last}"
        if last is None:
            assert picture[1] % GOP == 0, f"{picture} comes first, and is no key frame"
        else:
            assert picture == (last[0], last[1] + 1) or picture[1] == 0, f"{picture} follows {last}"
