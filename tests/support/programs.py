"""Running the manager and watching its cores, for the Python tests and benchmarks."""

import contextlib
import os
import pathlib
import signal
import subprocess
import time

BIN_DIR = pathlib.Path(os.environ["QIV_BIN_DIR"])
MANAGER_PORT = 50000
PATIENCE = 30  # seconds; only a failing test waits this long


def wait_until(condition, what="the condition", patience=PATIENCE):
    """Returns the first true value of condition()."""
    end = time.monotonic() + patience
    while not (value := condition()):
        if time.monotonic() > end:
            raise TimeoutError(f"gave up waiting for {what}")
        time.sleep(0.005)
    return value


def listening_ports():
    rows = [line.split() for line in pathlib.Path("/proc/net/tcp").read_text().splitlines()[1:]]
    return {int(row[1].split(":")[1], 16) for row in rows if row[3] == "0A"}


def children_of(pid):
    """The process ids of a process's children, zombies included."""
    listing = subprocess.run(["ps", "-o", "pid=", "--ppid", str(pid)], stdout=subprocess.PIPE, check=False)
    return [int(word) for word in listing.stdout.split()]


class Manager:
    """The manager, with settings as keywords. Leaving the block ends its cores and then it, in order."""

    def __init__(self, **settings):
        environment = {**os.environ, "QIV_CORE_PATH": BIN_DIR / "QivIPCCore", **settings}
        self.process = subprocess.Popen([BIN_DIR / "QivIPCCoreManager"], env=environment, stdout=subprocess.DEVNULL,
                                        start_new_session=True)
        wait_until(lambda: MANAGER_PORT in listening_ports(), "the manager")

    def __enter__(self):
        return self

    def __exit__(self, *_):
        try:
            for core in self.cores():
                with contextlib.suppress(ProcessLookupError):
                    os.kill(core, signal.SIGTERM)
            wait_until(lambda: not self.cores(), "the cores to end")
            self.process.terminate()
            code = self.process.wait(PATIENCE)
            assert code == 0, f"the manager ended with {code}"
        finally:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.process.pid, signal.SIGKILL)

    def cores(self):
        return children_of(self.process.pid)
