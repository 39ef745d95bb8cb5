"""Video clips, cut into the pictures that a camera sends."""

import re
import subprocess
from collections import namedtuple
from pathlib import Path

Picture = namedtuple("Picture", "data key")

_START_CODE = re.compile(b"\0?\0\0\1")


def _classify(codec, nal):
    """(is a slice, is of a key frame, can begin a picture) for a NAL unit."""
    if codec == "h264":
        kind = nal[0] & 31
        is_slice = 1 <= kind <= 5
        return is_slice, kind == 5, nal[1] >= 0x80 if is_slice else 6 <= kind <= 9
    kind = nal[0] >> 1 & 63
    is_slice = kind < 32
    return is_slice, 16 <= kind <= 21, nal[2] >= 0x80 if is_slice else kind in (32, 33, 34, 35, 39)


def split_pictures(codec, stream):
    """The access units of an Annex B stream, every NAL unit behind a four-byte start code."""
    pictures, units, has_slice, key = [], [], False, False
    for nal in filter(None, _START_CODE.split(stream)):
        is_slice, is_key, begins = _classify(codec, nal)
        if begins and has_slice:
            pictures.append(Picture(b"".join(units), key))
            units, has_slice, key = [], False, False
        units.append(b"\0\0\0\1" + nal)
        has_slice, key = has_slice or is_slice, key or is_key
    return pictures + [Picture(b"".join(units), key)] if has_slice else pictures


class Clip:
    """An H.264 or H.265 clip whose key frames carry their parameter sets."""

    def __init__(self, stream, codec, size, fps=25):
        self.stream, self.codec, self.size, self.fps = stream, codec, size, fps
        self.pictures = split_pictures(codec, stream)

    @classmethod
    def load(cls, path, codec=None, size=None, fps=25):
        """Reads an Annex B file. ffprobe finds the codec and the size unless both are given."""
        if not (codec and size):
            probe = ["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0"]
            name, width, height = subprocess.check_output([*probe, path], text=True).strip().split(",")[:3]
            codec, size = "h265" if name == "hevc" else name, (int(width), int(height))
        return cls(Path(path).read_bytes(), codec, size, fps)

    @classmethod
    def generate(cls, codec="h264", size=(320, 180), fps=25, frames=50, gop=25, bit_rate=None):
        """Has FFmpeg encode its moving test picture, without B frames."""
        encoder = {
            "h264": ["-c:v", "libx264", "-x264-params", "scenecut=0", "-f", "h264"],
            "h265": ["-c:v", "libx265", "-x265-params", "log-level=none:scenecut=0:open-gop=0", "-f", "hevc"],
        }[codec]
        rate = ["-b:v", str(bit_rate)] if bit_rate else []
        command = ["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", f"testsrc2={size[0]}x{size[1]}:rate={fps}",
                   "-frames:v", str(frames), "-g", str(gop), "-bf", "0", "-pix_fmt", "yuv420p",
                   "-preset", "ultrafast", *rate, *encoder, "-"]
        return cls(subprocess.check_output(command), codec, size, fps)

    def jpeg(self):
        """The first picture as a JPEG."""
        command = ["ffmpeg", "-v", "error", "-f", "hevc" if self.codec == "h265" else "h264", "-i", "-",
                   "-frames:v", "1", "-f", "mjpeg", "-"]
        return subprocess.check_output(command, input=self.pictures[0].data)
