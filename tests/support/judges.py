"""What FFmpeg's tools make of a stream or a file."""

import subprocess

from programs import PATIENCE


def picture_hashes(source, count=None):
    """The MD5 of each picture decoded from a path, a URL or Annex B bytes. Any complaint of the decoder fails."""
    piped = isinstance(source, bytes)
    command = ["ffmpeg", "-v", "error", "-xerror", "-analyzeduration", "500000", "-i", "-" if piped else str(source),
               "-an", *(["-frames:v", str(count)] if count else []), "-fps_mode", "passthrough", "-f", "framemd5", "-"]
    result = subprocess.run(command, input=source if piped else b"", capture_output=True, timeout=PATIENCE, check=False)
    assert result.returncode == 0 and not result.stderr, result.stderr.decode()
    return [line.split()[-1] for line in result.stdout.decode().splitlines() if not line.startswith("#")]


def sound(source, seconds):
    """The first seconds of the sound, as 8 kHz 16-bit PCM."""
    command = ["ffmpeg", "-nostdin", "-v", "error", "-analyzeduration", "500000", "-i", str(source), "-vn",
               "-t", str(seconds), "-ar", "8000", "-f", "s16le", "-"]
    return subprocess.check_output(command, timeout=PATIENCE)
