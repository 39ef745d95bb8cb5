"""From the camera's notification to the page's message."""

import struct
import unittest

from fixture import *


def event(msgid, **members):
    return {"ver": 1, "msgid": msgid, **members}


def names(*texts, fields):
    return b"".join(text.ljust(32, b"\0") for text in texts).ljust(32 * fields, b"\0")


def stream_params(first):
    keys = "resolution", "bitRate", "frameRate", "gop", "isVBR"
    return {f"param{n}": dict(zip(keys, range(first + 5 * n, first + 20))) for n in range(4)}


def word(value):
    return struct.pack("<i", value)


PRESETS, CRUISES, MODEL = "door,,yard" + "," * 14, "home,gate,,,,,,,", "M" * 33

# The notification's number, its payload, and the message.
EVENTS = [
    (102, b"\x03", event(60021, state=3)),
    (105, word(1) + word(2), event(60007, mode=1, state=2)),
    (106, b"\x09" + names(b"door", b"", b"yard", fields=16) + names(b"yard", fields=1),
     event(60005, count=9, pointList=PRESETS, curPoint="yard")),
    (107, b"\x02" + names(b"home", b"gate", fields=9), event(60004, count=2, maplist=CRUISES)),
    (108, b"\x01\x02", event(60006, mirror=1, flip=2)),
    (113, b"\x03", event(60009, streamType=3)),
    (119, b"\x02", event(60013, streamType=2)),
    (109, struct.pack("<20i", *range(100, 120)), event(60008, mainStreamType=3, subStreamType=2, **stream_params(100))),
    (120, struct.pack("<20i", *range(-5, 15)), event(60014, mainStreamType=3, subStreamType=2, **stream_params(-5))),
    (110, bytes([1, 2, 3, 4, 205]), event(60003, brightness=1, contrast=2, hue=3, saturation=4, sharpness=205)),
    (111, bytes([1, 2, 3, 4]),
     event(60012, isAlarming=1, alarmType=2, isEnableLocalAlarmRecod=3, localAlarmRecordSecs=4)),
    (112, b"\x01", event(60011, pwrfreq=1)),
    (121, word(4), event(60018, autoAdjust=4)),
    (157, b"\x01\x50", event(60025, isMute=1, volume=80)),
    (159, b"\xc8", event(60023, result=200)),
    (200, struct.pack("<i33s49xii248x", 5001, MODEL.encode(), 6, 7),
     event(60015, model=5001, modelName=MODEL, productAllVersion=6, ambarellaFlag=7)),
    (202, word(5), event(60016, state=5)),
    (203, word(6), event(60017, state=6)),
    (204, word(7), event(60010, eptState=7)),
    (205, word(-8), event(60026, compressor=-8)),
    (303, b"g" * 32, event(60019, name="g" * 32)),
    (605, word(-1) + bytes(32), event(60022, result=-1)),
]


class EventsTest(CoreTest):
    def test_every_notification_gives_its_message(self):
        self.start()
        self.log_in()
        for silent in 103, 104, 151, 158, 160, 162, 300, 700:
            self.camera.notify(silent, bytes(200))
        for number, payload, expected in EVENTS:
            self.camera.notify(number, payload)
            self.assertEqual([self.page.receive()], [expected], number)
        self.assertIn("function = EventThreadWork    WIFI_EVENT_CHG\n", self.log())

        # Some are remembered for other messages.
        self.assertEqual(self.open_video()["modelName"], MODEL)
        self.ask(RECORD, operation=1, type=1)
        self.assertEqual(len(list(self.data.glob("127.0.0.1/io_alarm_*.avi"))), 1)
        state = self.log_in()[2]
        self.assertEqual((state["presetPointList"], state["cruiseMap"]), (PRESETS, CRUISES))

    def test_a_lost_camera_and_its_return(self):
        self.start()
        self.log_in()
        self.camera.kill()
        self.assertEqual([self.page.receive()], [reply(60000)])
        self.camera.restart()
        while (attempt := self.page.until(60024))["result"] != 0:
            pass
        self.assertEqual([attempt], [reply(60024, result=0, usrPrivilege=2, state=2, isOnline=1)])


if __name__ == "__main__":
    unittest.main()
