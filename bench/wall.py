#!/usr/bin/python3
"""A wall of 32 cameras, each with its own core and player, against one alone. The stream is that of bench/core.py."""

import collections
import contextlib
import os
import statistics
import sys
import tempfile

from camera import Camera, Clip
from core import FPS, MS, WARM_UP_FRAMES, open_video, play, report, resident_mib, scheduled, stream
from programs import Manager

SHORT = bool(os.environ.get("QIV_BENCH_SHORT"))  # scripts/bench --short: only whether it still works
WALL = 4 if SHORT else 32
FRAMES = 100 if SHORT else 300

Figures = collections.namedtuple("Figures", "cpu_ms mib delay_ms losers")  # the first two for each camera


def measure(count, clip):
    with contextlib.ExitStack() as running:
        cameras = [running.enter_context(Camera(clip=clip, autoplay=False)) for _ in range(count)]
        for camera in cameras:
            camera.settings["ProductAllInfo"]["audioFlag"] = 0
        manager = running.enter_context(Manager(QIV_DATA_DIR=running.enter_context(tempfile.TemporaryDirectory())))
        pages = [open_video(camera, group) for group, camera in enumerate(cameras, 1)]
        players = [play(live_port) for _, live_port in pages]
        cores = manager.cores()

        stream(cameras, clip, WARM_UP_FRAMES, 2 * FPS)
        before = sum(scheduled(core)[0] for core in cores)
        sent = stream(cameras, clip, FRAMES)
        cpu = sum(scheduled(core)[0] for core in cores) - before
        memory = statistics.mean(map(resident_mib, cores))

        delays, losers = [], 0
        for player, pictures in zip(players, sent):
            try:
                delays += player.delays(pictures)
            except ValueError:
                losers += 1
        return Figures(cpu / count / MS, memory, statistics.median(delays or [float("nan")]), losers)


def main():
    clip = Clip.generate(size=(1920, 1080), fps=FPS, frames=250, bit_rate=4_000_000)
    # One alone goes before and after, so that a change in the machine's load does not pass for the wall's doing.
    first, wall, last = (measure(count, clip) for count in (1, WALL, 1))
    alone, losers = (first.cpu_ms + last.cpu_ms) / 2, first.losers + wall.losers + last.losers
    report("players that lost a frame", losers, 0, "", f"{WALL} x {FRAMES} frames")
    report("CPU a camera, over one alone", wall.cpu_ms / alone, 1.5, "x",
           f"{wall.cpu_ms:.0f} ms; alone {first.cpu_ms:.0f} and {last.cpu_ms:.0f} ms")
    print(f"A core on the wall holds {wall.mib:.1f} MiB. The median delay is {wall.delay_ms:.3f} ms; "
          f"alone, {first.delay_ms:.3f} and {last.delay_ms:.3f} ms.")
    return 1 if losers else 0


if __name__ == "__main__":
    sys.exit(main())
