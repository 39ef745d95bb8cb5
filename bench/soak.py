#!/usr/bin/python3
"""Endurance: one core plays and records while its camera fails again and again, and then while strangers come to every
port. Then pages come and go.

Each round kills, stalls and resizes the camera, in a random order. After each of these, picture and sound must reach a
player that stays throughout, while other players come and go. The first check that fails ends the run.
"""

import argparse
import collections
import concurrent.futures
import os
import pathlib
import random
import shutil
import subprocess
import tempfile
import time

from core import open_video, resident_mib
from judges import picture_hashes
from page import Page, ask_for_core
from programs import MANAGER_PORT, PATIENCE, Manager, listening_ports, wait_until
from soak_parts import strangers
from soak_parts.camera import GOP, SIZES, FrailCamera, Repertoire
from soak_parts.viewer import AUDIO, VIDEO, Viewer
from sync import judge_file, missing

SHORT = bool(os.environ.get("QIV_BENCH_SHORT"))  # scripts/bench --short: only whether it still works
RECORD, RECORD_REPLY, CONNECTION_LOST = 20017, 50023, 60000
WARM_UP_ROUNDS = 10  # enough for every ring to go round and every player's slot to be used
VISITORS = 6
LONG_STALL = 5.5  # seconds; the core waits 5 for video, and as long for the probe that begins a login
CYCLE, ASKED_AFTER, GIVEN_UP = 50, 3, 5  # the two rounds in every fifty whose stall is long
MEMORY_SLACK_MIB = 2
# An AVI declares 30 pictures a second, and puts each picture in the chunk nearest its time: at most half a chunk off,
# and half a ms more where a block's stamp in whole ms rounds its start (a block of 1000 bytes lasts 62.5 ms).
# Its two tracks may differ in length by one of its pictures and one block of the camera's sound.
AVI_FPS, AVI_LIMIT_MS = 30, 17.5
BEEP_MS = 60
LENGTHS_APART_S = 1 / AVI_FPS + 0.0625  # one block of the longest that the camera sends
STRAY_GROUP, STRAY_EVERY = 1_000_000, 10  # a page that is told its core's port, and goes without connecting
# How the camera shapes its sound: blocks of 60 ms on its clock's grid; blocks of 1000 bytes (62.5 ms) whose sessions
# begin with a beep; or stamps in steps of 120 ms, so that two blocks share each.
SOUNDS = {"usual": {}, "long-blocks": {"beep_block": 1000, "beep_first": True}, "coarse": {"sound_stamp_step": 120}}

Usage = collections.namedtuple("Usage", "descriptors threads mib kinds")


def descriptor_kinds(pid):
    """What a process's descriptors are: "socket", "eventfd", "pipe", "file"..., with how many of each."""
    kinds = collections.Counter()
    for name in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{name}")
        except FileNotFoundError:
            continue
        kinds["file" if target.startswith("/") else target.removeprefix("anon_inode:").split(":[")[0].strip("[]")] += 1
    return kinds


def usage(pid):
    kinds = descriptor_kinds(pid)
    return Usage(sum(kinds.values()), len(os.listdir(f"/proc/{pid}/task")), resident_mib(pid), kinds)


def usage_at_rest(pid):
    """The least of each figure in two seconds, which leaves out a player that is just being removed."""
    samples = []
    for _ in range(20):
        samples.append(usage(pid))
        time.sleep(0.1)
    fewest = min(samples, key=lambda sample: sample.descriptors)
    return Usage(fewest.descriptors, min(sample.threads for sample in samples), min(sample.mib for sample in samples),
                 fewest.kinds)


def expect_steady(who, before, after, sanitized):
    print(f"{who}: {before.descriptors} descriptors, {before.threads} threads and {before.mib:.1f} MiB after warm-up; "
          f"{after.descriptors}, {after.threads} and {after.mib:.1f} at the end.", flush=True)
    if after.kinds != before.kinds:
        print(f"{who}: descriptors gained {dict(after.kinds - before.kinds)}, lost {dict(before.kinds - after.kinds)}.",
              flush=True)
    assert after.descriptors == before.descriptors and after.threads == before.threads, f"{who} leaks"
    # A sanitizer holds freed memory back.
    assert sanitized or after.mib <= before.mib + MEMORY_SLACK_MIB, f"{who} grows"


class Ordeal:
    """One page with its core, its recording and its players."""

    def __init__(self, camera, repertoire, dice):
        self.camera, self.repertoire, self.dice = camera, repertoire, dice
        self.page, self.live_port = open_video(camera, 1)
        self.resident, self.visitors = Viewer(self.live_port, repertoire), []
        self.slowest = 0  # seconds from the end of a fault until all is well
        self.record(1)
        self.expect_resumed()

    def record(self, operation):
        self.page.command(RECORD, operation=operation)
        self.expect_record_reply(operation)

    def expect_record_reply(self, operation):
        reply = self.page.until(RECORD_REPLY)
        assert (reply["result"], reply["operation"]) == (0, operation), reply

    def warm_up(self):
        # Some roads are met only now and then, such as asking after a camera that has stalled and does not encrypt,
        # as ours does not yet: the warm-up takes them once.
        self.stall(ASKED_AFTER)
        self.expect_resumed()
        for _ in range(WARM_UP_ROUNDS):
            self.run_round(0)

    def run_round(self, number):
        for fault in self.dice.sample([self.kill, self.stall, self.resize], 3):
            try:
                fault(number)
                self.expect_resumed()
            except Exception as failure:
                failure.add_note(f"in round {number}, at the {fault.__name__}")
                raise

    def kill(self, _):
        """A power cut. Now and then the next one comes in the middle of the new login. The camera comes back with
        encryption on or off, but not changed between two cuts: the core's probe for it in the first may be all that it
        asks before its login in the second."""
        encrypted = self.dice.random() < 0.7
        for cut in range(self.dice.choice([1, 1, 2])):
            time.sleep(cut * self.dice.uniform(0, 0.05))
            self.camera.kill()
            time.sleep(self.dice.uniform(0, 0.2))
            if self.dice.random() < 0.5:
                self.camera.reset_clock()
            self.camera.encrypted = encrypted
            self.camera.restart()
        self.page.until(CONNECTION_LOST)

    def stall(self, number):
        """Mostly brief. Some stalls last until the core asks after the camera, and some into its next login."""
        logins = len(self.camera.commands("getSWFlag"))
        self.camera.freeze()
        if number % CYCLE == GIVEN_UP:
            wait_until(lambda: len(self.camera.commands("getSWFlag")) > logins, "a new login")
        time.sleep(LONG_STALL if number % CYCLE in (ASKED_AFTER, GIVEN_UP) else self.dice.uniform(0.05, 0.3))
        self.camera.thaw()

    def resize(self, _):
        size = self.dice.choice([size for size in SIZES if size != self.camera.clip.size])
        self.camera.clip = self.repertoire.clips[size]
        self.expect_record_reply(0)
        self.expect_record_reply(1)

    def expect_resumed(self):
        start, resident = time.monotonic(), self.resident
        pictures, sounds = resident.pictures + GOP + 2, resident.sounds + 2
        newcomer = Viewer(self.live_port, self.repertoire)
        wait_until(lambda: newcomer.check().pictures, "a picture at a new player")
        wait_until(lambda: resident.check().pictures >= pictures and resident.sounds >= sounds and
                   resident.latest[0] == self.camera.clip.size, "picture and sound at the player that stays")
        self.slowest = max(self.slowest, time.monotonic() - start)

        if self.dice.random() < 0.2:
            newcomer.stop_reading()
        self.visitors.append(newcomer)
        self.dismiss_visitors(self.dice.randint(0, VISITORS))

    def dismiss_visitors(self, but=0):
        while len(self.visitors) > but:
            self.visitors.pop(self.dice.randrange(len(self.visitors))).leave(abruptly=self.dice.random() < 0.5)


def judge_recording(path, repertoire):
    """Returns the number of pictures, the beeps, the worst lag of one behind its picture in ms, by how many seconds the
    two tracks differ in length, and what is wrong with the file."""
    try:
        assert path.suffix == ".avi", "a file was left behind"
        pictures = [repertoire.of_hash(digest) for digest in picture_hashes(path)]
        assert pictures, "no picture"
        for last, picture in zip([None, *pictures], pictures):
            repertoire.check_order(last, picture)
        probe = ["ffprobe", "-v", "error", "-show_entries", "stream=nb_frames", "-of", "csv=p=0", path]
        chunks, samples = (int(count) if count.isdigit() else 0 for count in subprocess.check_output(probe).split())
    except Exception as failure:
        failure.add_note(f"in {path.name}")
        raise
    apart = abs(chunks / AVI_FPS - samples / 8000)
    # PCM needs no decoder to start, and a beep is judged wherever the whole of it lies in the file's sound. A beep that
    # the camera did not send, because it lost power in between, is not. Where a cut gap joins two beeps, each is
    # heard where it begins.
    beeps = judge_file(path, margins_ms=(0, BEEP_MS), only_sent=True, beep_ms=BEEP_MS)
    lag = max((abs(offset) for _, offset in beeps if offset is not None), default=0)
    faults = [f"sound and picture differ in length by {apart:.3f} s"] if apart > LENGTHS_APART_S else []
    faults += [f"{missing(beeps)} of {len(beeps)} beeps are not heard"] if missing(beeps) else []
    faults += [f"a beep {lag:.1f} ms from its picture"] if lag > AVI_LIMIT_MS else []
    return len(pictures), len(beeps), lag, apart, [f"{path.name}: {fault}" for fault in faults]


def judge_recordings(folder, repertoire, files, pictures_shown, keep):
    paths = sorted(folder.iterdir())
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        judged = list(pool.map(lambda path: judge_recording(path, repertoire), paths))
    pictures, beeps, lags, apart, faults = zip(*judged)
    if keep:
        keep.mkdir(parents=True, exist_ok=True)
        for path, found in zip(paths, faults):
            if found:
                shutil.copy(path, keep)
    faults = sum(faults, [])
    print(f"{len(pictures)} recordings decode to {sum(pictures)} pictures, without a gap in any. Of their "
          f"{sum(beeps)} beeps, the farthest is {max(lags):.1f} ms from its picture, and sound and picture differ in "
          f"length by at most {max(apart) * 1000:.0f} ms.", *faults, sep="\n", flush=True)
    assert len(pictures) == files, f"there should be {files} recordings"
    # A new file waits for a key frame, and the stream goes on while the old one is closed.
    assert pictures_shown - sum(pictures) <= files * 2 * GOP, "pictures are missing between the recordings"
    assert not faults, "sound and picture parted in a recording"


def endure_faults(manager, camera, repertoire, folder, options):
    ordeal = Ordeal(camera, repertoire, random.Random(options.seed))
    [core] = manager.cores()
    ordeal.warm_up()
    ordeal.dismiss_visitors()
    before = usage_at_rest(core)
    for number in range(1, options.rounds + 1):
        ordeal.run_round(number)
        if number % 25 == 0:
            print(f"round {number}: {resident_mib(core):.1f} MiB", flush=True)
    ordeal.dismiss_visitors()
    after = usage_at_rest(core)
    faults = endure_strangers(manager, core, after, ordeal, options)

    resident = ordeal.resident
    resident.leave()
    ordeal.record(0)
    ordeal.page.close()
    wait_until(lambda: not manager.cores(), "the core to end")
    print(f"The stream resumed after {options.rounds} kills, stalls and resizes each, within {ordeal.slowest:.2f} s. "
          f"One player saw {resident.pictures} pictures, in order.")
    apart = abs(resident.times[VIDEO] - resident.times[AUDIO]) / 1000
    print(f"Its sound and picture ended {apart:.2f} s apart.")
    assert apart < 1, "sound and picture drift apart"
    faults += attempt(expect_steady, "The core", before, after, options.sanitized)
    faults += attempt(judge_recordings, folder / camera.host, repertoire, 1 + WARM_UP_ROUNDS + options.rounds,
                      resident.pictures, options.keep)
    return faults


def attempt(check, *arguments):
    """Returns what a check found wrong, so that one run judges every phase and every figure."""
    try:
        check(*arguments)
        return []
    except AssertionError as fault:
        print(f"Failed: {fault}", flush=True)
        return [str(fault)]


def endure_strangers(manager, core, core_before, ordeal, options):
    """While the page plays and records, strangers come to the manager, the core and the live port. Neither program may
    keep anything of them."""
    manager_before = usage_at_rest(manager.process.pid)
    [core_port] = [port for port in listening_ports() if port in range(6024, 11024)]
    wrong = strangers.come_all(MANAGER_PORT, core_port, ordeal.live_port)
    assert not wrong, f"strangers were answered wrongly: {wrong[:5]}"
    ordeal.expect_resumed()
    ordeal.dismiss_visitors()
    return [*attempt(expect_steady, "The core, after the strangers", core_before, usage_at_rest(core),
                     options.sanitized),
            *attempt(expect_steady, "The manager, after the strangers", manager_before,
                     usage_at_rest(manager.process.pid), options.sanitized)]


def cores_of(manager, group):
    """The manager's cores for a group. One that has ended and is not yet reaped counts too."""
    def group_of(pid):
        try:
            return int(pathlib.Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[2])
        except (OSError, IndexError, ValueError):
            return group
    return [pid for pid in manager.cores() if group_of(pid) == group]


def visit(manager, camera, repertoire, group, strays=True):
    """A page opens, plays and is closed. Every other one leaves its recording and its player running.

    Before it, the same page reloads while its core starts; now and then, another is told its core's port and leaves.
    """
    if strays:
        with Page() as reloaded:
            reloaded.send({"msgId": 20000, "groupId": group})
        if group % STRAY_EVERY == 0:
            ask_for_core(STRAY_GROUP)
    page, live_port = open_video(camera, group)
    viewer = Viewer(live_port, repertoire)
    page.command(RECORD, operation=group % 2)
    wait_until(lambda: viewer.check().pictures, "a picture")
    viewer.stop_reading() if group % 2 else viewer.leave()
    page.close()
    wait_until(lambda: not cores_of(manager, group) and not camera.links, f"the cores of page {group} to end")
    if group % 2:
        viewer.leave()


def endure_pages(manager, camera, repertoire, options):
    for group in range(1, WARM_UP_ROUNDS + 1):
        visit(manager, camera, repertoire, group, strays=False)
    before = usage_at_rest(manager.process.pid)
    for group in range(1, options.rounds + 1):
        visit(manager, camera, repertoire, group)
    # A core that no page connects to ends 30 s after it has reported.
    wait_until(lambda: not manager.cores(), "the cores that no page came for to end", 30 + PATIENCE)
    assert listening_ports() == {MANAGER_PORT, camera.web_port}, "a port was left open"
    print(f"{options.rounds} pages came and went, reloading and leaving early, and left no process, port or "
          "connection to the camera.")
    expect_steady("The manager", before, usage_at_rest(manager.process.pid), options.sanitized)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    rounds = 6 if SHORT else 200
    parser.add_argument("rounds", type=int, nargs="?", default=rounds, help=f"of faults, and of pages (default: {rounds})")
    parser.add_argument("--seed", type=int, default=random.randrange(10000), help="repeats a run's faults")
    parser.add_argument("--keep", type=pathlib.Path, help="a folder to copy the recordings that fail into")
    parser.add_argument("--sound", choices=SOUNDS, default="usual",
                        help="how the camera shapes its sound: blocks of 60 ms on its clock's grid, blocks of 1000 "
                             "bytes whose sessions begin with a beep, or stamps in steps of 120 ms")
    options = parser.parse_args()
    options.sanitized = os.environ.get("QIV_FLAVOUR", "plain") != "plain"
    print(f"Seed {options.seed}, {options.sound} sound.", flush=True)

    repertoire = Repertoire()
    with tempfile.TemporaryDirectory() as name, FrailCamera(clip=repertoire.clips[SIZES[0]], beeps=True,
                                                                **SOUNDS[options.sound]) as camera:
        folder = pathlib.Path(name)
        # Only the manager sees how a core ends, so the sanitizers report to files.
        reporting = {variable: f"{os.environ.get(variable, '')} log_path={folder}/finding"
                     for variable in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS")}
        try:
            with Manager(QIV_DATA_DIR=folder, QIV_ALLOWED_ORIGINS=strangers.ORIGIN, **reporting) as manager:
                faults = endure_faults(manager, camera, repertoire, folder, options)
                endure_pages(manager, camera, repertoire, options)
                assert not faults, "; ".join(faults)
        finally:
            findings = "".join(path.read_text() for path in folder.glob("finding.*"))
            assert not findings, findings


if __name__ == "__main__":
    main()
