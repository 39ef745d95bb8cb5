#!/usr/bin/python3
"""One 1080p stream at 25 frames/s and 4 Mbit/s through the core, against the same through a bare TCP relay.

One loop sends each picture down three roads in turn, so that all meet the same noise: a core with one player, the
relay, and a core with ten. Each player is a process of its own that only reads and notes the time. Delay is from the
camera's write to the read of the picture's last byte.
"""

import bisect
import contextlib
import multiprocessing
import pathlib
import socket
import statistics
import subprocess
import tempfile
import time

from camera import Camera, Clip
from camera_parts import wire
from page import Page, ask_for_core
from programs import Manager, listening_ports, wait_until

FPS = 25
RELAY_PORT = 7000
FRAMES, WARM_UP_FRAMES = 500, 200
IDLE_SECONDS = 4
MS = 1e6  # nanoseconds


class Player:
    """Sends a request, and keeps what it then reads, with the time of each read."""

    def __init__(self, port, request):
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
        data, ends, times = self._results.recv()
        delays, position = [], ends[bisect.bisect(times, sent[0].written_ns) - 1]
        for media in sent:
            tail = media.data[-1024:]
            position = data.index(tail, position) + len(tail)
            delays.append((times[bisect.bisect_left(ends, position)] - media.written_ns) / MS)
        return delays


def scheduled(pid):
    """A process's processor time in ns and the times its threads were put on a processor, as the kernel counts."""
    rows = [path.read_text().split() for path in pathlib.Path(f"/proc/{pid}/task").glob("*/schedstat")]
    return sum(int(row[0]) for row in rows), sum(int(row[2]) for row in rows)


def resident_mib(pid):
    return int(pathlib.Path(f"/proc/{pid}/statm").read_text().split()[1]) * 4096 / 2**20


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


def measure_start(manager, camera):
    times = []
    for group in range(1, 8):
        elapsed, (page, _) = timed(lambda: open_video(camera, group))
        times.append(elapsed)
        page.close()
        wait_until(lambda: not manager.cores())
    report("from the manager to reply 50010", statistics.median(times), 250, "ms", f"slowest of 7: {max(times):.0f} ms")


def play(live_port):
    return Player(live_port, b"GET /live/mystream.flv HTTP/1.1\r\n\r\n")


def measure_stream(core, relay, cameras, players, clip):
    """`cameras` and `players` are by road: a core with one player, the relay, a core with ten."""
    # Until a core's rings have gone round once, each picture also pays for fresh memory.
    stream(cameras, clip, WARM_UP_FRAMES, 4 * FPS)
    before = [scheduled(pid)[0] for pid in (core, relay)]
    sent = stream(cameras, clip, FRAMES)
    cpu = [(scheduled(pid)[0] - start) / MS for pid, start in zip((core, relay), before)]
    memory = resident_mib(core)

    delays = [[delay for player in road for delay in player.delays(pictures)] for road, pictures in zip(players, sent)]
    median = [statistics.median(road) for road in delays]
    p99 = [statistics.quantiles(road, n=100)[98] for road in delays]
    report("delay, median, over the relay's", median[0] / median[1], 2, "x", "{:.3f} and {:.3f} ms".format(*median))
    report("delay, 99th percentile, above it", p99[0] - p99[1], 2, "ms", "{:.3f} and {:.3f} ms".format(*p99))
    report("CPU, one player, over the relay's", cpu[0] / cpu[1], 3, "x", "{:.0f} and {:.0f} ms".format(*cpu))
    report("ten players' delay over one's", median[2] / median[0], 2, "x", f"{median[2]:.3f} ms")
    report("resident memory, one player", memory, 50, "MiB")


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


def main():
    clip = Clip.generate(size=(1920, 1080), fps=FPS, frames=250, bit_rate=4_000_000)
    print(f"The clip has {len(clip.stream) * 8 * FPS / len(clip.pictures) / 1e6:.2f} Mbit/s.")
    with contextlib.ExitStack() as running:
        cameras = [running.enter_context(Camera(clip=clip, autoplay=False)) for _ in range(3)]
        for camera in cameras:
            camera.settings["ProductAllInfo"]["audioFlag"] = 0
        manager = running.enter_context(Manager(QIV_DATA_DIR=running.enter_context(tempfile.TemporaryDirectory())))
        # With a buffer that takes any picture at once: socat's own 8 KiB would flatter the core.
        relay = running.enter_context(subprocess.Popen(["socat", "-b", "1048576", f"TCP-LISTEN:{RELAY_PORT},nodelay",
                                                        f"TCP:127.0.0.1:{cameras[1].web_port},nodelay"]))
        running.callback(relay.kill)
        wait_until(lambda: RELAY_PORT in listening_ports())

        measure_start(manager, cameras[0])
        page, live_port = open_video(cameras[0], 100)
        [core] = manager.cores()
        _crowded_page, crowded_port = open_video(cameras[2], 101)
        credentials = wire.REQUEST_HEAD.pack(cameras[1].user.encode(), cameras[1].password.encode(), 0)
        players = [[play(live_port)], [Player(RELAY_PORT, wire.frame(wire.OPEN_VIDEO, credentials + wire.words(0)))],
                   [play(crowded_port) for _ in range(10)]]
        measure_stream(core, relay.pid, cameras, players, clip)
        measure_idle(core, page, cameras[0])


if __name__ == "__main__":
    main()
