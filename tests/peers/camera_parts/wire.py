"""Frames and their encryption, as docs/camera-protocol.md describes them."""

import secrets
import string
import struct

MAGIC = b"QIVC"
HEADER = struct.Struct("<I4sI")
MEDIA_HEADER = struct.Struct("<QIBBBxHHI")
REQUEST_HEAD = struct.Struct("<64s64sI")
INIT_BLOCK_SIZE = 2219
DEVICE_ID = slice(934, 947)  # of the init block: the ID in upper case, as the LAN search gives it

TALK_DATA, LOGIN, LOGIN_ANSWER, CGI, CGI_ANSWER, PICTURE = 6, 12, 100, 114, 115, 116
PUBLIC_KEY, IMPORT_RESULT, HEARTBEAT, IMPORT_PIECE, SESSION_KEY = 600, 605, 1001, 1030, 2000
OPEN_VIDEO, CLOSE_VIDEO, OPEN_AUDIO, CLOSE_AUDIO, OPEN_TALK, CLOSE_TALK = range(1002, 1008)
OPEN_PLAYBACK, SEEK, PAUSE, RESUME, CLOSE_PLAYBACK = range(1010, 1015)
PICTURE_FILE, PICTURE_FILE_NEW, PICTURE_FILE_END = 1020, 1021, 2020
LIVE_VIDEO, LIVE_AUDIO, PLAYBACK_VIDEO, PLAYBACK_AUDIO, PICTURE_FILE_DATA = range(3001, 3006)
ANSWER = 1000

BULK = {PICTURE, *range(LIVE_VIDEO, PICTURE_FILE_DATA + 1)}
CODECS = {"h264": 14, "h265": 25, "g726": 19, "pcm": 21}
AUDIO_BLOCK = {"g726": 120, "pcm": 960}
AUDIO_BLOCK_MS = 60


def frame(command, payload=b""):
    return HEADER.pack(command, MAGIC, len(payload)) + payload


def words(*values):
    return struct.pack(f"<{len(values)}I", *values)


def text(field):
    """The text in a zero-filled field."""
    return field.split(b"\0")[0].decode(errors="surrogateescape")


class SessionKey:
    """A connection's AES key."""

    def __init__(self):
        # Imported here, so that a camera without encryption starts sooner.
        from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

        self.key = "".join(secrets.choice(string.ascii_letters + string.digits) for _ in range(16)).encode()
        self._cipher = Cipher(algorithms.AES(self.key), modes.CBC(bytes(16)))

    def sealed_for(self, public_key):
        """The key under raw RSA, for the holder of a 512-bit PKCS#1 public key."""
        from cryptography.hazmat.primitives.serialization import load_der_public_key

        numbers = load_der_public_key(public_key).public_numbers()
        message = int.from_bytes(self.key.ljust(64, b"\0"), "big")
        return pow(message, numbers.e, numbers.n).to_bytes(64, "big")

    def decrypt(self, payload):
        return self._cipher.decryptor().update(payload)

    def encrypt(self, command, payload):
        if command not in BULK:
            return self._cipher.encryptor().update(payload + bytes(-len(payload) % 16))
        sealed = bytearray(payload)
        for start in range(0, len(payload), 4096):
            end = start + min(128, len(payload) - start) // 16 * 16
            sealed[start:end] = self._cipher.encryptor().update(payload[start:end])
        return bytes(sealed)
