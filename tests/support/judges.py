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


# Sound against picture. The stand-in camera beeps whenever its clock passes a multiple of the beep period, and each
# picture carries its stamp in a NAL unit of type 30 ("t=" and the stamp), and then, in another, the beep that its
# connection sent since the picture before ("b=" and its stamp). A beep belongs where the picture of the same moment is
# on the time line.

BEEP_PERIOD_MS = 1500
_STAMP_UNIT, _BEEP_UNIT = b"\x1et=", b"\x1eb="
_QUIET_MS, _AUDIBLE = 100, 3000
_BETWEEN_BLOCKS_MS = 2  # longer than the quiet about a tone's zero crossing


def _stamp_of(units):
    for unit in units:
        if unit.startswith(_STAMP_UNIT):
            return int(unit[len(_STAMP_UNIT):])
    return None


def flv_pictures(flv):
    """(time, stamp) of each stamped picture of an FLV stream, in ms."""
    pictures, at = [], 13
    while at + 11 <= len(flv):
        kind, size = flv[at], int.from_bytes(flv[at + 1:at + 4], "big")
        time = int.from_bytes(flv[at + 7:at + 8] + flv[at + 4:at + 7], "big")
        data = flv[at + 11:at + 11 + size]
        at += 11 + size + 4
        if kind != 9 or len(data) < 5 or data[1] != 1 or at > len(flv):
            continue
        units, offset = [], 5
        while offset + 4 <= len(data):
            length = int.from_bytes(data[offset:offset + 4], "big")
            units.append(data[offset + 4:offset + 4 + length])
            offset += 4 + length
        if (stamp := _stamp_of(units)) is not None:
            pictures.append((time, stamp))
    return pictures


def flv_sound_span(flv):
    """Where the first audio frame of an FLV stream begins and the last ends, in ms."""
    start, end, at = None, 0, 13
    while at + 11 <= len(flv):
        size = int.from_bytes(flv[at + 1:at + 4], "big")
        if flv[at] == 8 and at + 11 + size <= len(flv) and size > 2 and flv[at + 12] == 1:
            end = int.from_bytes(flv[at + 7:at + 8] + flv[at + 4:at + 7], "big") + 128
            start = end - 128 if start is None else start
        at += 11 + size + 4
    return start or 0, end


def file_pictures(path, beeps=False):
    """(time, stamp) of each stamped picture of a recording, in ms, as FFmpeg shows them. With `beeps`, a third value
    is the stamp of the beep that the picture tells of, or None."""
    probe = ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=best_effort_timestamp_time",
             "-of", "csv=p=0", str(path)]
    lines = subprocess.check_output(probe, timeout=PATIENCE).decode().split()
    times = sorted(float(line.split(",")[0]) * 1000 for line in lines)
    annex_b = subprocess.check_output(["ffmpeg", "-nostdin", "-v", "error", "-i", str(path), "-map", "0:v:0", "-c",
                                       "copy", "-bsf:v", "h264_mp4toannexb", "-f", "h264", "-"], timeout=PATIENCE)
    units = annex_b.replace(b"\x00\x00\x00\x01", b"\x00\x00\x01").split(b"\x00\x00\x01")
    stamps, told = [], []
    for unit in units:
        if (stamp := _stamp_of([unit])) is not None:
            stamps.append(stamp)
            told.append(None)
        elif unit.startswith(_BEEP_UNIT) and told:
            told[-1] = int(unit[len(_BEEP_UNIT):])
    assert len(stamps) == len(times), f"{len(times)} pictures, {len(stamps)} stamps"
    return list(zip(times, stamps, told)) if beeps else list(zip(times, stamps))


def sound_onsets(path, beep_ms=None):
    """Where each sound that follows silence begins, in ms on the time line of the first audio track. FFmpeg decodes
    the track and lays it on that line: a gap is filled with silence, an overlap cut. With `beep_ms`, a sound as long
    as several beeps is taken for beeps one after another, each with its onset."""
    probe = ["ffprobe", "-v", "error", "-select_streams", "a:0", "-read_intervals", "%+#1", "-show_entries",
             "packet=pts_time", "-of", "csv=p=0", str(path)]
    first = float(subprocess.check_output(probe, timeout=PATIENCE))
    lay_out = f"aresample=8000:async=1:min_hard_comp=0.001:first_pts={round(first * 8000)}"
    pcm = subprocess.check_output(["ffmpeg", "-nostdin", "-v", "error", "-copyts", "-i", str(path), "-map", "0:a:0",
                                   "-ac", "1", "-af", lay_out, "-f", "s16le", "-"], timeout=10 * PATIENCE)
    import numpy
    loud = numpy.flatnonzero(numpy.abs(numpy.frombuffer(pcm, "<i2").astype(numpy.int32)) >= _AUDIBLE)
    # Beeps told apart by their length may follow each other closely: a third of one is quiet enough between them.
    quiet_ms = beep_ms / 3 if beep_ms else _QUIET_MS
    quiet = numpy.diff(loud, prepend=-quiet_ms * 8)
    follows_quiet = quiet >= quiet_ms * 8
    starts = list(loud[follows_quiet])
    if beep_ms and len(loud):
        sounds = numpy.append(numpy.flatnonzero(follows_quiet), len(loud))
        for first_loud, after in zip(sounds, sounds[1:]):
            starts += _beeps_within(loud[first_loud:after], quiet[first_loud:after], beep_ms)
    return sorted(first * 1000 + sample / 8 for sample in starts)


def _beeps_within(loud, quiet, beep_ms):
    """The onsets after the first of one sound that is longer than a beep, from its loud samples and the quiet before
    each. A beep fills a block, and the block after it may be another beep: where a few ms of quiet follow a whole beep,
    as between two sessions' beeps, the next begins there, and sound without a pause is taken for beeps end to end."""
    import numpy

    pieces = [0]
    for index in numpy.flatnonzero(quiet >= _BETWEEN_BLOCKS_MS * 8):
        if index and loud[index - 1] - loud[pieces[-1]] >= beep_ms * 8 * 0.9:
            pieces.append(index)
    starts = [loud[index] for index in pieces[1:]]
    for start, after in zip(pieces, pieces[1:] + [len(loud)]):
        starts += range(loud[start] + beep_ms * 8, loud[after - 1] - beep_ms * 4, beep_ms * 8)
    return starts


# A decoder makes its first frame without the one before it to complete it, so a beep there is heard late.
_DECODER_START_MS = 2 * 128
_TOLD_WITHIN_MS = 200  # after the pictures between which a beep began


def beep_offsets(pictures, onsets, sound_span, period_ms=BEEP_PERIOD_MS, margins_ms=None):
    """For each beep that the camera made while its picture played, within `sound_span` (start, end) on the time line
    and `margins_ms` (start, end) inside it, by default the decoder's start and half a period: (its stamp, the sound's
    lag behind the picture in ms, or None when it was never heard). Pictures that tell of the beeps sent, as
    file_pictures(beeps=True) gives them, leave out the beeps that the camera did not send."""
    sound_start, sound_end = sound_span
    start_margin, end_margin = margins_ms or (_DECODER_START_MS, period_ms / 2)
    results = []
    for index, ((time, stamp, *told), (_, next_stamp, *_)) in enumerate(zip(pictures, pictures[1:])):
        # A beep between this picture and the next, where the picture did not stop.
        if next_stamp - stamp > 200:
            continue
        # A camera may also beep as its sound begins, and a picture tells of that beep.
        beeps = set(range(-(-stamp // period_ms) * period_ms, next_stamp, period_ms))
        # A camera sends a block once it has been heard, and a picture up to a block or two later tells of its beep.
        # A picture of the next session tells of its own beeps only: its stamps go back where its clock was set back,
        # or where the last session's pictures ran ahead of their clock.
        if told:
            told, latest = [], stamp
            for later in pictures[index:]:
                if not latest <= later[1] <= next_stamp + _TOLD_WITHIN_MS:
                    break
                told.append(later[2])
                latest = later[1]
        beeps |= {beep for beep in told if beep is not None and stamp <= beep < next_stamp}
        for beep in sorted(beeps):
            if told and beep not in told:
                continue
            due = time + beep - stamp
            if due < sound_start + start_margin or due + end_margin > sound_end:
                continue
            # After a clock restart, a beep of the old clock may be heard close by.
            heard = min(onsets, key=lambda onset: abs(onset - due), default=None)
            results.append((beep, heard - due if heard is not None and abs(heard - due) < period_ms / 2 else None))
    return results
