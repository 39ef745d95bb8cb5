"""What a test tells the camera to do wrong."""

import threading
import time
from dataclasses import dataclass


@dataclass
class Fault:
    """What happens to a request in place of its ordinary answer. The fields combine."""

    delay: float = 0  # seconds before anything else happens
    hold: bool = False  # wait for Camera.release() first
    drop: bool = False  # never answer
    close: bool = False  # close the connection
    result: int = None  # the result to answer with: a frame's first word, or a CGI reply's "result"
    reply: object = None  # the whole answer: text for CGI, bytes for a frame
    times: int = 1  # how many requests meet it; None for all


class Script:
    """The faults that wait for each kind of request, in order."""

    def __init__(self):
        self._lock = threading.Lock()
        self._faults = {}
        self._released = threading.Event()

    def add(self, what, fault):
        with self._lock:
            self._faults.setdefault(what, []).append(fault)

    def clear(self):
        with self._lock:
            self._faults.clear()
        self.release()

    def release(self):
        with self._lock:
            released, self._released = self._released, threading.Event()
        released.set()

    def meet(self, what, record):
        """Calls record(), then waits as the request's fault says, and returns it. A close raises ConnectionError."""
        with self._lock:
            waiting, released = self._faults.get(what), self._released
            fault = waiting[0] if waiting else Fault()
            if waiting and fault.times is not None:
                fault.times -= 1
                if fault.times == 0:
                    waiting.pop(0)
        record()
        if fault.hold:
            released.wait()
        if fault.delay:
            time.sleep(fault.delay)
        if fault.close:
            raise ConnectionError("scripted close")
        return fault
