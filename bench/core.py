#!/usr/bin/python3
"""One 1080p stream at 25 frames/s and 4 Mbit/s through the core, against the same through a bare TCP relay and
through FFmpeg's own remux to HTTP-FLV.

One loop sends each picture down six roads in turn, so that all meet the same noise: a core with one player, the
relay, FFmpeg, a core with ten, and a bare fan-out to ten and to one. The fan-out's thread writes what it reads to each
player in turn and does nothing else, which shows what the sends alone cost ten players on this machine. Each player is a process of its own that only reads and notes the time. Delay is
from the camera's write to the read of the picture's last byte. Three rounds, each with fresh programs.
"""

import bisect
import collections
import contextlib
import multiprocessing
import os
import pathlib
import socket
import statistics
import subprocess
import tempfile
import time

from camera import Camera, Clip
from camera_parts import wire
from page import Page, ask_for_core
from programs import BIN_DIR, Manager, listening_ports, wait_until

SHORT = bool(os.environ.get("QIV_BENCH_SHORT"))  # scripts/bench --short: only whether it still works
FPS = 25
RELAY_PORT = 7000
REMUX_INPUT_PORT, REMUX_PORT = 7100, 7101
FAN_OUT_PORTS = 7200, 7201
CROWD = 10
ROUNDS = 1 if SHORT else 3
FRAMES, WARM_UP_FRAMES = 500, 200
IDLE_SECONDS = 4
MS = 1e6  # nanoseconds


class Dechunked:
    """The body of a reply in chunked transfer coding, and where each of its bytes came in the reply."""

    def __init__(self, reply):
        self.data, self._starts, self._sources = bytearray(), [], []
        at = reply.index(b"\r\n\r\n") + 4
        while (line_end := reply.find(b"\r\n", at)) >= 0 and (size := int(reply[at:line_end].split(b";")[0], 16)):
            self._starts.append(len(self.data))
            self._sources.append(line_end + 2)
            self.data += reply[line_end + 2:line_end + 2 + size]
            at = line_end + 2 + size + 2

    def source(self, position):
        """Where the body's byte before `position` stood in the reply, plus one."""
        chunk = bisect.bisect_right(self._starts, position - 1) - 1
        return self._sources[chunk] + position - self._starts[chunk]

    def position(self, source):
        """The body's first byte at or after this place in the reply."""
        if not self._starts or source <= self._sources[0]:
            return 0
        chunk = bisect.bisect_right(self._sources, source) - 1
        end = self._starts[chunk + 1] if chunk + 1 < len(self._starts) else len(self.data)
        return min(self._starts[chunk] + source - self._sources[chunk], end)


class Player:
    """Sends a request, and keeps what it then reads, with the time of each read."""

    def __init__(self, port, request, chunked=False):
        self._chunked = chunked
        self._socket = socket.create_connection(("127.0.0.1", port))
        self._socket.sendall(request)
        self._socket.recv(1, socket.MSG_PEEK)
        self._results, theirs = multiprocessing.Pipe()
        multiprocessing.Process(target=self._read, args=(theirs,), daemon=True).start()
        self._results.recv()

    def _read(self, results):
        data, ends, times = memoryview(bytearray(20 << 20)), [0], [0]
        results.send("ready")
        while count := self._socket.recv_into(data[ends[-1]:]):
            times.append(time.monotonic_ns())
            ends.append(ends[-1] + count)
        results.send((bytes(data[:ends[-1]]), ends, times))

    def delays(self, sent):
        """Stops, and returns the delay in ms of each of these pictures. One that is missing raises ValueError."""
        self._socket.shutdown(socket.SHUT_RDWR)
        reply, ends, times = self._results.recv()
        body = Dechunked(reply) if self._chunked else None
        data = body.data if body else reply
        delays, position = [], ends[bisect.bisect(times, sent[0].written_ns) - 1]
        position = body.position(position) if body else position
        for media in sent:
            tail = media.data[-1024:]
            position = data.index(tail, position) + len(tail)
            source = body.source(position) if body else position
            delays.append((times[bisect.bisect_left(ends, source)] - media.written_ns) / MS)
        return delays


def scheduled(pid):
    """A process's processor time in ns and the times its threads were put on a processor, as the kernel counts."""
    rows = [path.read_text().split() for path in pathlib.Path(f"/proc/{pid}/task").glob("*/schedstat")]
    return sum(int(row[0]) for row in rows), sum(int(row[2]) for row in rows)


def resident_mib(pid):
    return int(pathlib.Path(f"/proc/{pid}/statm").read_text().split()[1]) * 4096 / 2**20


Sent = collections.namedtuple("Sent", "data written_ns")


class Remux:
    """FFmpeg's remux of a camera's H.264 to HTTP-FLV, as fast as it goes: input that it need not buffer to probe, and
    each picture followed by an access unit delimiter, so that FFmpeg's parser knows at once that the picture is whole.
    It serves one player."""

    DELIMITER = b"\0\0\0\1\x09\xf0"

    def __init__(self, first_picture):
        self.process = subprocess.Popen(
            ["ffmpeg", "-nostdin", "-v", "error", "-fflags", "nobuffer", "-probesize", "32", "-analyzeduration", "0",
             "-f", "h264", "-framerate", str(FPS), "-i", f"tcp://127.0.0.1:{REMUX_INPUT_PORT}?listen=1",
             "-c", "copy", "-flush_packets", "1", "-f", "flv", "-listen", "1", f"http://127.0.0.1:{REMUX_PORT}/live.flv"])
        wait_until(lambda: REMUX_INPUT_PORT in listening_ports(), "FFmpeg's input")
        self._socket = socket.create_connection(("127.0.0.1", REMUX_INPUT_PORT))
        self._socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self._socket.sendall(first_picture + self.DELIMITER)
        wait_until(lambda: REMUX_PORT in listening_ports(), "FFmpeg's output")
        self.sent, self._born = [], time.monotonic()

    def send_video(self, data, _key, _index, _time_ms, size):
        written_ns = time.monotonic_ns()
        self._socket.sendall(data + self.DELIMITER)
        self.sent.append(Sent(data, written_ns))

    def now_ms(self):
        return 1000 + round((time.monotonic() - self._born) * 1000)

    def close(self):
        # Before the input ends, which would leave FFmpeg's parser a lone delimiter to complain of.
        self.process.kill()
        self.process.wait()
        self._socket.close()


def stream(cameras, clip, frames, fps=FPS):
    """Sends the clip from each camera in turn, and returns what each sent."""
    start = time.monotonic()
    for camera in cameras:
        camera.sent.clear()
    for index in range(frames):
        data, key = clip.pictures[index % len(clip.pictures)]
        for turn, camera in enumerate(cameras):
            time.sleep(max(0, start + (index + turn / len(cameras)) / fps - time.monotonic()))
            camera.send_video(data, key, index, camera.now_ms(), size=clip.size)
    time.sleep(0.3)
    return [list(camera.sent) for camera in cameras]


def timed(action):
    start = time.monotonic_ns()
    result = action()
    return (time.monotonic_ns() - start) / MS, result


def open_video(camera, group):
    """From asking the manager to reply 50010. Returns the page and the live port."""
    page = Page(ask_for_core(group))
    page.command(20001, ip=camera.host, webPort=camera.web_port, usr=camera.user, pwd=camera.password, connectType=1)
    live_port = page.until(50009)["livePort"]
    page.command(20007, timeout=1000)
    assert page.until(50010)["result"] == 0
    return page, live_port


def cgi_through(page):
    page.command(20005, cgi="cmd=getDevName", timeout=1000)
    assert page.until(50006)["result"] == 0


def cgi_directly(camera):
    with socket.create_connection((camera.host, camera.web_port)) as connection:
        connection.sendall(f"GET /cgi-bin/CGIProxy.fcgi?usr={camera.user}&pwd={camera.password}&cmd=getDevName "
                           "HTTP/1.1\r\n\r\n".encode())
        answer = b""
        while b"</CGI_Result>" not in answer:
            answer += connection.recv(4096)


def report(figure, value, limit, unit, detail=""):
    verdict = "ok" if value <= limit else "MISSED"
    print(f"{figure:<37}{value:8.2f} {unit:<4} at most {limit:<4}{verdict:<7} {detail}", flush=True)


# By road: the core, the relay, FFmpeg, the core with ten players, the fan-out to ten and to one.
Round = collections.namedtuple("Round", "median p99 cpu memory")


def measure_start(manager, camera):
    times = []
    for group in range(1, 8):
        elapsed, (page, _) = timed(lambda: open_video(camera, group))
        times.append(elapsed)
        page.close()
        wait_until(lambda: not manager.cores())
    report("from the manager to reply 50010", statistics.median(times), 250, "ms", f"slowest of 7: {max(times):.0f} ms")


def open_video_directly(camera):
    credentials = wire.REQUEST_HEAD.pack(camera.user.encode(), camera.password.encode(), 0)
    return wire.frame(wire.OPEN_VIDEO, credentials + wire.words(0))


def play(live_port):
    return Player(live_port, b"GET /live/mystream.flv HTTP/1.1\r\n\r\n")


def measure_stream(pids, cameras, players, clip):
    """`pids`, `cameras` and `players` are by road, as in a `Round`."""
    # Until a core's rings have gone round once, each picture also pays for fresh memory.
    stream(cameras, clip, WARM_UP_FRAMES, 4 * FPS)
    before = [scheduled(pid)[0] for pid in pids]
    sent = stream(cameras, clip, FRAMES)
    cpu = [(scheduled(pid)[0] - start) / MS for pid, start in zip(pids, before)]
    memory = [resident_mib(pid) for pid in pids]
    delays = [[delay for player in road for delay in player.delays(pictures)] for road, pictures in zip(players, sent)]
    median = [statistics.median(road) for road in delays]
    p99 = [statistics.quantiles(road, n=100)[98] for road in delays]
    def each(figures, form):
        return ", ".join(format(figure, form) for figure in figures)

    print(f"delay median {each(median, '.3f')} ms; p99 {each(p99, '.3f')} ms; CPU {each(cpu, '.0f')} ms; "
          f"memory {each(memory, '.1f')} MiB", flush=True)
    return Round(median, p99, cpu, memory)


def summarize(rounds):
    """Each figure is the median of the three rounds', each round's ratio taken within the round; but the ten players'
    must hold in every round."""
    def figure(name, road):
        return statistics.median(getattr(each, name)[road] for each in rounds)

    def ratio(name, over):
        return statistics.median(getattr(each, name)[0] / getattr(each, name)[over] for each in rounds)

    def difference(name, below):
        return statistics.median(getattr(each, name)[0] - getattr(each, name)[below] for each in rounds)

    core, relay, remux = (figure("median", road) for road in range(3))
    detail = f"core {core:.3f}, relay {relay:.3f}, FFmpeg {remux:.3f} ms"
    report("delay, median, over the relay's", ratio("median", 1), 1.2, "x", detail)
    report("delay, median, over FFmpeg's", ratio("median", 2), 1, "x", detail)
    core, relay, remux = (figure("p99", road) for road in range(3))
    detail = f"core {core:.3f}, relay {relay:.3f}, FFmpeg {remux:.3f} ms"
    report("delay, 99th percentile, above relay", difference("p99", 1), 0.3, "ms", detail)
    print(f"{'delay, 99th percentile, above FFmpeg':<37}{difference('p99', 2):8.2f} ms", flush=True)
    core, relay, remux = (figure("cpu", road) for road in range(3))
    detail = f"core {core:.0f}, relay {relay:.0f}, FFmpeg {remux:.0f} ms"
    report("CPU, one player, over FFmpeg's", ratio("cpu", 2), 1, "x", detail)
    print(f"{'CPU, one player, over the relay':<37}{ratio('cpu', 1):8.2f} x", flush=True)
    ten = [each.median[3] / each.median[0] for each in rounds]
    report("ten players' delay over one's, worst", max(ten), 1.2, "x",
           "in each round: " + ", ".join(f"{each:.2f}" for each in ten))
    bare = [each.median[4] / each.median[5] for each in rounds]
    print(f"{'the same, a bare fan-out':<37}{max(bare):8.2f} x    in each round: " +
          ", ".join(f"{each:.2f}" for each in bare), flush=True)
    core, relay, remux = (figure("memory", road) for road in range(3))
    report("resident memory, one player", core, 32, "MiB", f"relay {relay:.1f}, FFmpeg {remux:.1f} MiB")


def measure_idle(core, page, camera):
    page.command(20008, timeout=1000)
    page.until(50011)
    time.sleep(0.5)
    before = scheduled(core)[1]
    time.sleep(IDLE_SECONDS)
    report("wake-ups with video closed", (scheduled(core)[1] - before) / IDLE_SECONDS, 20, "/s")

    rounds = [(timed(lambda: cgi_through(page))[0], timed(lambda: cgi_directly(camera))[0]) for _ in range(200)]
    through, direct = map(statistics.median, zip(*rounds))
    report("a CGI command, above asking directly", through - direct, 2, "ms", f"{through:.3f} and {direct:.3f} ms")


def measure_round(clip, first):
    """The four roads with fresh programs. The first round also takes the figures of a core's start and idling."""
    with contextlib.ExitStack() as running:
        cameras = [running.enter_context(Camera(clip=clip, autoplay=False)) for _ in range(5)]
        for camera in cameras:
            camera.settings["ProductAllInfo"]["audioFlag"] = 0
        manager = running.enter_context(Manager(QIV_DATA_DIR=running.enter_context(tempfile.TemporaryDirectory())))
        # With a buffer that takes any picture at once: socat's own 8 KiB would flatter the core.
        relay = running.enter_context(subprocess.Popen(["socat", "-b", "1048576", f"TCP-LISTEN:{RELAY_PORT},nodelay",
                                                        f"TCP:127.0.0.1:{cameras[1].web_port},nodelay"]))
        running.callback(relay.kill)
        wait_until(lambda: RELAY_PORT in listening_ports())
        remux = Remux(clip.pictures[0].data)
        running.callback(remux.close)
        fan_outs = [running.enter_context(subprocess.Popen([BIN_DIR / "fan-out", str(port), str(camera.web_port),
                                                            str(count)]))
                    for port, camera, count in zip(FAN_OUT_PORTS, cameras[3:], (CROWD, 1))]
        for fan_out in fan_outs:
            running.callback(fan_out.kill)
        wait_until(lambda: set(FAN_OUT_PORTS) <= listening_ports())

        if first:
            measure_start(manager, cameras[0])
        page, live_port = open_video(cameras[0], 100)
        [core] = manager.cores()
        _crowded_page, crowded_port = open_video(cameras[2], 101)
        crowded = next(pid for pid in manager.cores() if pid != core)
        players = [[play(live_port)], [Player(RELAY_PORT, open_video_directly(cameras[1]))],
                   [Player(REMUX_PORT, b"GET /live.flv HTTP/1.1\r\n\r\n", chunked=True)],
                   [play(crowded_port) for _ in range(CROWD)],
                   [Player(FAN_OUT_PORTS[0], open_video_directly(cameras[3])) for _ in range(CROWD)],
                   [Player(FAN_OUT_PORTS[1], open_video_directly(cameras[4]))]]
        figures = measure_stream([core, relay.pid, remux.process.pid, crowded, *(each.pid for each in fan_outs)],
                                 [cameras[0], cameras[1], remux, cameras[2], *cameras[3:]], players, clip)
        if first:
            measure_idle(core, page, cameras[0])
        return figures


def main():
    clip = Clip.generate(size=(1920, 1080), fps=FPS, frames=250, bit_rate=4_000_000)
    print(f"The clip has {len(clip.stream) * 8 * FPS / len(clip.pictures) / 1e6:.2f} Mbit/s. By road: the core, the "
          "relay, FFmpeg, the core with ten players.")
    summarize([measure_round(clip, first=index == 0) for index in range(ROUNDS)])


if __name__ == "__main__":
    main()
