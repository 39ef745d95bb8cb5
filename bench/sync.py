#!/usr/bin/python3
"""Sound against picture over minutes of live view, as a viewer meets it.

A stand-in camera beeps whenever its clock passes a multiple of 1.5 s and stamps each picture. It plays through a core
to a player that stays from the first second and one that joins 20 s later. Part way the camera is lost and comes
back, and later its picture changes size. The core records to AVI throughout, and the SDK alone records the minutes
up to the resize to MP4 and to AVI. FFmpeg decodes every stream and file, and each beep is compared with the picture
of its moment: where that picture is on the same time line.
"""

import argparse
import os
import pathlib
import socket
import subprocess
import tempfile
import threading
import time

from camera import Camera, Clip
from core import open_video, report
from judges import beep_offsets, file_pictures, flv_pictures, flv_sound_span, sound_onsets
from programs import BIN_DIR, PATIENCE, Manager, wait_until

SHORT = bool(os.environ.get("QIV_BENCH_SHORT"))  # scripts/bench --short: only whether it still works
RECORD, RECORD_REPLY = 20017, 50023
LATE_JOINER_SECONDS = 20
OUTAGE_SECONDS = 3
LIVE_LIMIT_MS, FILE_LIMIT_MS = 40, 20


class Player:
    """Reads /live/mystream.flv on a thread of its own until stop(), which returns the FLV stream."""

    def __init__(self, port):
        self._socket = socket.create_connection(("127.0.0.1", port))
        self._socket.sendall(b"GET /live/mystream.flv HTTP/1.1\r\n\r\n")
        self._data = bytearray()
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        while chunk := self._socket.recv(1 << 16):
            self._data += chunk

    def stop(self):
        self._socket.shutdown(socket.SHUT_RDWR)
        self._thread.join()
        self._socket.close()
        head, _, flv = bytes(self._data).partition(b"\r\n\r\n")
        assert head.startswith(b"HTTP/1.1 200"), head
        return flv


def judge_stream(flv, folder, name):
    path = folder / f"{name}.flv"
    path.write_bytes(flv)
    return beep_offsets(flv_pictures(flv), sound_onsets(path), flv_sound_span(flv))


def judge_file(path, margins_ms=None, only_sent=False, beep_ms=None):
    def probe(entries):
        command = ["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", entries, "-of", "csv=p=0",
                   str(path)]
        return float(subprocess.check_output(command, timeout=PATIENCE).strip(b"\n,")) * 1000

    return beep_offsets(file_pictures(path, beeps=only_sent), sound_onsets(path, beep_ms), (probe("stream=start_time"), probe("format=duration")),
                        margins_ms=margins_ms)


def worst(offsets):
    heard = [abs(offset) for _, offset in offsets if offset is not None]
    return max(heard, default=float("inf"))


def detail(offsets):
    heard = [(abs(offset), beep) for beep, offset in offsets if offset is not None]
    text = f"{len(offsets)} beeps, {missing(offsets)} missing"
    return text + (f", the worst at {max(heard)[1] / 1000:.1f} s" if heard else "")


def missing(offsets):
    return sum(offset is None for _, offset in offsets)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--minutes", type=float, default=1 if SHORT else 10)
    options = parser.parse_args()
    seconds = options.minutes * 60
    loss_at, resize_at = seconds * 0.4, seconds * 0.7

    with tempfile.TemporaryDirectory() as folder, Manager(QIV_DATA_DIR=folder) as manager:
        folder = pathlib.Path(folder)
        camera = Camera(beeps=True, clip=Clip.generate(size=(640, 360), frames=50))
        page, live_port = open_video(camera, 1)
        page.command(RECORD, operation=1, type=0)
        assert page.until(RECORD_REPLY)["result"] == 0
        sdk_seconds = round(resize_at - 5)
        recorders = [subprocess.Popen([BIN_DIR / "sdk-recorder", camera.host, str(camera.web_port), camera.user,
                                       camera.password, kind, str(folder / f"sdk.{kind}"), str(sdk_seconds)],
                                      stdout=subprocess.PIPE) for kind in ("mp4", "avi")]
        for recorder in recorders:
            assert recorder.stdout.readline() == b"recording\n", "the SDK could not record"

        start = time.monotonic()
        first = Player(live_port)
        events = {}

        def at(moment):
            time.sleep(max(0, start + moment - time.monotonic()))

        at(LATE_JOINER_SECONDS)
        second = Player(live_port)
        at(loss_at)
        events["a camera loss"] = camera.now_ms()
        camera.kill()
        time.sleep(OUTAGE_SECONDS)
        camera.restart()
        at(resize_at)
        events["a resize"] = camera.now_ms()
        camera.clip = Clip.generate(size=(480, 272), frames=50)
        at(seconds)
        streams = {"the first player": first.stop(), "the player that joined later": second.stop()}
        page.drain()  # the stops and starts of the resize
        page.command(RECORD, operation=0)
        stopped = page.until(RECORD_REPLY)
        assert (stopped["result"], stopped["operation"]) == (0, 0), stopped
        for recorder in recorders:
            assert recorder.wait(PATIENCE) == 0, "an SDK recording failed"
        page.close()
        wait_until(lambda: not manager.cores(), "the core to end")

        live = {name: judge_stream(flv, folder, name.replace(" ", "-")) for name, flv in streams.items()}
        whole = live["the first player"]
        print(f"{options.minutes:g} minutes of live view, {len(whole)} beeps while the picture played; "
              f"a loss at {loss_at:.0f} s and a resize at {resize_at:.0f} s.", flush=True)
        report("live: sound against picture", worst(whole), LIVE_LIMIT_MS, "ms", "every beep, first to last")
        for event, stamp in events.items():
            after = [(beep, offset) for beep, offset in whole if beep >= stamp]
            report(f"the same after {event}", worst(after), LIVE_LIMIT_MS, "ms", f"{len(after)} beeps after it")
        lost = sum(missing(offsets) for offsets in live.values())
        report("beeps that never reached a player", lost, 0, "", "of both players")
        joined = live["the player that joined later"]
        report("a player that joined 20 s later", worst(joined), LIVE_LIMIT_MS, "ms", f"{len(joined)} beeps")

        files = {"MP4 by the SDK": folder / "sdk.mp4", "AVI by the SDK": folder / "sdk.avi"}
        files |= {f"AVI by the core, {path.name}": path for path in sorted(folder.glob("127.0.0.1/*.avi"))}
        failed = lost > 0 or max(map(worst, live.values())) > LIVE_LIMIT_MS
        for name, path in files.items():
            offsets = judge_file(path)
            report(name, worst(offsets), FILE_LIMIT_MS, "ms", detail(offsets))
            if os.environ.get("QIV_SYNC_DETAIL"):
                print(offsets)
            failed = failed or worst(offsets) > FILE_LIMIT_MS or missing(offsets) > 0
        camera.kill()
        assert not failed, "sound and picture parted"


if __name__ == "__main__":
    main()
