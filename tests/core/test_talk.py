"""Talk, with a pipe behind ALSA's default device."""

import os
import pathlib
import threading
import time
import unittest

from camera_parts import stream, wire
from fixture import *

TONE = stream.tone(hertz=437, seconds=1)  # it loops without a seam, and no stretch of it repeats
PIECE = 320


class TalkTest(CoreTest):
    def setUp(self):
        super().setUp()
        pipe, config = self.folder / "microphone", self.folder / "alsa.conf"
        os.mkfifo(pipe)
        config.write_text(f'pcm.default {{ type file; slave.pcm {{ type null }} file "/dev/null"; infile "{pipe}" }}')
        self.quiet = threading.Event()
        speaker = threading.Thread(target=self.speak, args=(os.open(pipe, os.O_RDWR | os.O_NONBLOCK),))
        speaker.start()
        self.addCleanup(speaker.join)
        self.addCleanup(self.quiet.set)
        self.start(ALSA_CONFIG_PATH=config)
        self.log_in()

    def speak(self, pipe):
        position = 0
        while not self.quiet.wait(0.01):
            try:
                position += os.write(pipe, TONE[position % len(TONE):][:PIECE])
            except BlockingIOError:
                pass
        os.close(pipe)

    def captures(self):
        """How many times the core has the microphone open."""
        descriptors = pathlib.Path(f"/proc/{self.core.pid}/fd").iterdir()
        return sum(os.path.realpath(descriptor).endswith("/microphone") for descriptor in descriptors)

    def talk(self, operation, result=0):
        self.assertEqual(self.ask(TALK, operation=operation), [reply(50005, result=result, operation=operation)])

    def test_the_tone_reaches_the_camera_in_whole_blocks_until_the_close(self):
        self.talk(1)
        self.camera.wait(lambda: len(self.camera.talk) >= 12)
        self.assertEqual(self.open_video()["enableTalk"], 1)
        self.talk(0)
        heard = list(self.camera.talk)
        self.assertEqual({len(block) for block in heard}, {960})
        self.assertIn(b"".join(heard), TONE * (len(heard) // 16 + 2))

        self.assertEqual(self.captures(), 0)
        time.sleep(0.2)  # a block that is wrongly on its way gets its chance
        self.assertEqual(self.open_video()["enableTalk"], 0)
        self.assertEqual(len(self.camera.talk), len(heard))

    def test_the_microphone_runs_once_and_only_while_talk_is_wanted(self):
        self.camera.fault(wire.OPEN_TALK, result=2)
        self.talk(1, result=3)
        self.assertEqual(self.captures(), 0)

        self.talk(1)
        self.talk(1)
        self.assertEqual(self.captures(), 1)
        self.camera.fault(wire.CLOSE_TALK, result=1)
        self.talk(2, result=1)
        self.assertEqual(self.captures(), 0)

        for end in lambda: self.ask(LOGOUT), self.log_in:
            self.log_in()
            self.talk(1)
            end()
            self.assertEqual(self.captures(), 0)
        self.talk(1)  # and the quit finds it running


if __name__ == "__main__":
    unittest.main()
