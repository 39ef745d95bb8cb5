"""The commands that go to the camera, and what every command answers without one."""

import base64
import contextlib
import random
import socket
import struct
import threading
import time
import unittest

from camera_parts import wire
from fixture import *
from plain_host import PlainHost


def ids(replies):
    return [message["msgid"] for message in replies]


def login_text(code, privilege=""):
    return (f"<CGI_Result><result>0</result><logInResult>{code}</logInResult>"
            f"<privilege>{privilege}</privilege></CGI_Result>")


class CommandsTest(CoreTest):
    def setUp(self):
        super().setUp()
        (self.folder / "alsa.conf").write_text("")
        self.start(ALSA_CONFIG_PATH=self.folder / "alsa.conf")

    def cgi(self, text):
        [answer] = self.ask(CGI, cgi=text)
        self.assertEqual([answer], [reply(50006, result=answer["result"], response=answer["response"])])
        return answer["result"], answer["response"]

    def check_local_commands(self):
        file = coded(self.folder / "alsa.conf")
        for command, arguments, expected in [
            (AUDIO, {"operation": 1}, []),
            (TALK, {"operation": 1}, [reply(50005, result=1, operation=1)]),  # there is no microphone
            (SELECT_FILE, {}, [reply(50013, result=1, path="")]),
            (FILE_SIZE, {"path": file}, [reply(50014, result=0, fileSize=0)]),
            (SAVE_PATH, {"path": coded(self.data)}, [reply(50020, result=-1)]),
            (GET_PATH, {}, [reply(50021, result=0, path=coded(self.data))]),
            (OPEN_PATH, {"path": "no%20such"}, [reply(50021, result=0, path="no such")]),
            (RECORD, {"operation": 5}, [reply(50023, result=0, operation=5)]),
            (SELECT_PATH, {}, [reply(50024, result=0, path=coded(self.data))]),
            *((silent, {}, []) for silent in (1000001, 1000002, 1000003, 20000, 20021, 30006)),
        ]:
            self.assertEqual(self.ask(command, **arguments), expected, command)
        self.page.command(SD_CARD, ip="x" * 100)
        self.assertEqual([self.page.receive()], [reply(50025, result=0)])

    def check_commands_without_a_device(self, log_out=True, login=""):
        file = coded(self.folder / "alsa.conf")
        for command, arguments, expected in [
            *([(LOGOUT, {}, [])] if log_out else []),
            (TALK, {"operation": 2}, [reply(50005, result=NO_HANDLE, operation=2)]),
            (CGI, {"cgi": "cmd=getDevName"}, [reply(50006, result=NO_HANDLE, response="")]),
            (CGI, {"cgi": "cmd=logIn"}, [reply(50006, result=0, response=login)]),
            (SNAP, {}, [reply(50007, result=7, img="")]),
            (OPEN_VIDEO, {}, [reply(50010, result=NO_HANDLE, recordState=0)]),
            (CLOSE_VIDEO, {}, [reply(50011, result=NO_HANDLE)]),
            (UPGRADE, {"path": file}, [reply(50015, result=NO_HANDLE)]),
            (IMPORT, {"path": file}, [reply(50019, result=NO_HANDLE)]),
            (RECORD, {"operation": 1}, [reply(50023, result=1, operation=1)]),
        ]:
            self.assertEqual(self.ask(command, **arguments), expected, command)

    def test_before_a_login_after_it_and_after_the_logout(self):
        self.check_commands_without_a_device()
        self.check_local_commands()
        self.log_in()
        self.check_local_commands()
        self.assertEqual(self.ask(LOGOUT), [])
        self.camera.wait(lambda: self.camera.sessions == 0)
        self.check_commands_without_a_device()
        self.check_local_commands()
        self.assertEqual(list(self.data.glob("*/*")), [])
        self.assertEqual(self.camera.payloads(wire.OPEN_TALK), [])

    def test_a_login_describes_the_camera_before_any_event(self):
        block = self.camera.init_block
        block[4:9] = 1, 2, 203, 4, 5
        block[553], block[810:814] = 6, b"tour"
        block[842:934] = struct.pack("<2B20i10B", 7, 8, *range(-1, 19), *range(21, 31))
        block[947:955] = struct.pack("<2i", 31, -32)
        self.camera.replies["getProductAllInfo"] = product = "<CGI_Result><result>0</result>é\"\\</CGI_Result>"
        self.camera.fault("getProductAllInfo", delay=0.2)  # the events are queued by then

        self.page.command(LOGIN, **self.account())
        messages = [self.page.receive() for _ in range(3)]
        ports = {key: messages[2][key] for key in ("rtmpPort", "livePort")}
        state = reply(50009, result=0, recordState=1, isMute=2, volume=203, ledState=4, presetPointCnt=5,
                      presetPointList="", cruiseMapCnt=6, cruiseMap="", cruCruiseMap="tour", mainStreamType=7,
                      subStreamType=8, streamParams="".join(f"{n}, " for n in range(-1, 19)), brightness=21,
                      contrast=22, hue=23, saturation=24, sharpness=25, isMirror=26, isFlip=27, isAlarming=28,
                      alarmType=29, pwrFreq=30, infraLedMode=31, infraLedState=-32, usrPrivilege=2, **ports)
        self.assertEqual(messages, [reply(50001, result=0), reply(50008, response=product), state])
        self.assertIn(ports["livePort"], range(20000, 26000))
        self.assertIn(ports["rtmpPort"], range(30000, 36000))
        self.assertEqual(self.page.until(50009)["volume"], 203)

        self.assertEqual(ids(self.log_in(command=LOGIN_AGAIN)), [50008, 50009, 50026, 50009])
        self.camera.wait(lambda: self.camera.sessions == 1)

    def test_each_refusal_has_its_code(self):
        for changes, refusal, code in [({"pwd": "wrong"}, None, -5), ({}, 2, -2), ({}, 9, -7),
                                       ({"webPort": 1, "mediaPort": 1, "timeout": 20}, None, -3),
                                       ({"usr": "u" * 128}, None, -1), ({"ddns": "d" * 128}, None, -1),
                                       ({"ip": "127.0.0.1\0.example"}, None, -1)]:
            for command, msgid in (LOGIN, 50001), (LOGIN_AGAIN, 50026):
                if refusal:
                    self.camera.fault(wire.LOGIN, result=refusal)
                self.assertEqual(self.ask(command, **self.account(**changes)), [reply(msgid, result=code)], changes)
            self.assertEqual(self.cgi("cmd=logIn"), (0, login_text(code)))
        # The log says why each failed, with the address, and without the password.
        address = f"{self.camera.host}:{self.camera.web_port}"
        for cause in (f"{address} refused the login: wrong user name or password",
                      f"{address} refused the login: too many users are logged in", f"{address} refused the login",
                      "Nothing answered at 127.0.0.1:1", "The login was not tried: its host, user name or password is "
                                                         "too long, or holds a NUL"):
            self.assertIn(cause, self.log())

    def test_a_failed_login_leaves_nothing_that_reaches_the_named_host(self):
        self.log_in()  # which leaves an address to record under
        host = self.enterContext(PlainHost())
        camera_heard = lambda: (list(self.camera.frames), list(self.camera.http_targets))
        for account, code, heard, settled in [
                (self.account(pwd="wrong"), -5, camera_heard, lambda: None),
                (self.account(webPort=host.port, mediaPort=host.port, timeout=300), -3, lambda: host.heard,
                 lambda: host.wait_until_closed(PATIENCE))]:
            self.assertEqual(self.ask(LOGIN, **account), [reply(50001, result=code)], code)
            settled()  # what the login itself sent may still be on its way
            before = heard()
            self.check_commands_without_a_device(log_out=False, login=login_text(code))
            self.assertEqual(heard(), before, code)
        self.assertEqual(list(self.data.glob("*/*")), [])

    def test_a_camera_that_still_starts_is_logged_in_once_it_answers(self):
        with socket.socket() as free:  # a port that nothing listens on, as while the camera boots
            free.bind(("127.0.0.1", 0))
            port = free.getsockname()[1]
        account = self.account(webPort=port, mediaPort=port, timeout=300)
        self.assertEqual(self.ask(LOGIN, **account), [reply(50001, result=-3)])
        # Until the camera has taken a login, the page's commands reach nobody.
        self.check_commands_without_a_device(log_out=False, login=login_text(-3))

        camera = self.new_camera(web_port=port)
        # As after a login of the page's own, the camera is described before any of its events, so that a page that
        # acts on 50009 finds its commands reaching the camera.
        messages = [self.page.receive()]
        while messages[-1]["msgid"] != 50009:
            messages.append(self.page.receive())
        self.assertEqual(set(ids(messages[:-2])), {60024}, ids(messages))
        self.assertEqual((ids(messages[-2:]), messages[-1]["result"]), ([50008, 50009], 0))
        self.page.command(CGI, cgi="cmd=getDevName", timeout=TIMEOUT)  # while the camera's events still come
        self.assertEqual(self.page.until(50006)["result"], 0)
        camera.notify(205, bytes(4))  # whose event comes after those of the login
        self._replies_before(60026)
        self.open_video()
        self.assertTrue(camera.payloads(wire.OPEN_VIDEO))

    def test_a_host_that_comes_up_during_the_tries_ends_them_as_it_would_have_ended_the_first_login(self):
        seed = random.randrange(1 << 32)
        print(f"seed {seed}")
        rng = random.Random(seed)
        password = "not-the-camera's-" + str(seed)
        for kind, code, cause in [("camera", -5, "refused the login: wrong user name or password"),
                                  ("plain host", -3, "answered, but took no login: it is no camera")]:
            with self.subTest(kind):
                with socket.socket() as free:  # a port that nothing listens on, as while the camera boots
                    free.bind(("127.0.0.1", 0))
                    port = free.getsockname()[1]
                account = self.account(webPort=port, mediaPort=port, pwd=password, timeout=100)
                self.assertEqual(self.ask(LOGIN, **account), [reply(50001, result=-3)])
                time.sleep(rng.uniform(0, 4))  # into a try, or a pause between two
                messages = []  # (when it came, what)

                def read():
                    with contextlib.suppress(TimeoutError):  # which the checks below tell
                        while (not messages or messages[-1][1]["msgid"] != 50001) and time.monotonic() < end:
                            message = self.page.receive()
                            messages.append((time.monotonic(), message))

                end = time.monotonic() + PATIENCE
                reader = threading.Thread(target=read)
                reader.start()
                if kind == "camera":
                    camera = self.new_camera(web_port=port)
                    heard = lambda: (list(camera.frames), list(camera.http_targets))
                    answered = lambda: any(heard())
                else:
                    host = self.enterContext(PlainHost(port))
                    heard = answered = lambda: host.heard
                unheard = time.monotonic()
                while not answered() and time.monotonic() < end:
                    unheard = time.monotonic()  # the host had not answered before this
                    time.sleep(0.002)
                reader.join()
                self.assertTrue(messages, "no message came")
                told = messages[-1][0] - unheard
                messages = [message for _, message in messages]
                print(f"{kind}: {len(messages) - 1} tries, the page told within {told:.3f} s of its answer")
                self.assertEqual(messages[-1], reply(50001, result=code))
                self.assertLess(told, 1.0)
                self.assertEqual({message["msgid"] for message in messages[:-1]}, {60024})  # no lost connection
                self.assertEqual({message["isOnline"] for message in messages[:-1]}, {0})

                # Nothing more goes there, for longer than the longest pause between tries.
                before = heard()
                time.sleep(9)
                self.assertEqual(heard(), before)
                self.assertEqual(self.page.drain(), [])
                self.check_commands_without_a_device(log_out=False, login=login_text(code))
                self.assertIn(f"127.0.0.1:{port} {cause}", self.log())
        self.assertNotIn(password, self.log())

    def test_a_new_login_leaves_nothing_of_the_old_camera(self):
        self.log_in()
        self.open_video()
        self.ask(RECORD, operation=1)
        other = self.new_camera(host="127.0.0.2", user="other", password="hidden", privilege=1)
        other.fault("getProductAllInfo", close=True)

        self.assertEqual(ids(self.log_in(other)), [50001, 50009])
        self.camera.wait(lambda: self.camera.sessions == 0)
        self.assertEqual([self.open_video()],
                         [reply(50012, channel=0, devName="DevName not implement", privilege=1, enableTalk=0,
                                enableAudio=0, modelName="", ip="127.0.0.2", webPort=other.web_port, usr="other",
                                pwd="hidden", productAllInfo="")])
        self.ask(RECORD, operation=1)
        self.assertEqual(sorted(file.parent.name for file in self.data.glob("*/*.avi")), ["127.0.0.1", "127.0.0.2"])

    def test_replies_follow_the_latest_frame_but_the_password_does_not(self):
        self.log_in()
        first, self.page = self.page, Page(self.port)
        self.addCleanup(first.close)
        details = self.open_video()
        self.assertEqual((details["ip"], details["usr"], details["pwd"]), ("127.0.0.1", "", ""))

        self.camera.fault("getHeld", hold=True)
        self.page.command(CGI, cgi="cmd=getHeld&pwd=secret", timeout=TIMEOUT)
        self.page.drain()
        first.send(b"anything")
        self.assertEqual(first.drain(), [])
        self.camera.wait(lambda: self.camera.commands("getHeld"))
        self.camera.release()
        self.assertEqual(first.receive()["msgid"], 50006)
        self.assertNotIn("secret", self.log())

    def test_cgi(self):
        self.log_in()
        known = len(self.camera.commands())
        self.assertEqual(self.cgi("usrName=a&cmd=logIn"), (0, login_text(0, 2)))
        self.assertEqual(self.cgi("cmd=setDevName&devName=".ljust(1024, "x")), (7, ""))
        self.assertEqual(self.cgi("cmd=setDevName\0&devName=x"), (7, ""))
        self.assertEqual(self.cgi("cmd=snapPicture"), (5, ""))
        self.assertEqual(self.camera.commands()[known:], [])

        self.assertEqual(self.cgi("cmd=setDevName&devName=logInRoom")[0], 0)
        self.assertIn("<devName>logInRoom</devName>", self.cgi("cmd=getDevName")[1])
        self.camera.replies["getDevName"] = b"<CGI_Result>caf\xe9</CGI_Result>"
        self.assertEqual(self.cgi("cmd=getDevName"), (0, "<CGI_Result>caf\ufffd</CGI_Result>"))

    def test_snapshot(self):
        self.log_in()
        self.camera.snapshot = b"\xff\xd8" + random.Random(1).randbytes(1_000_000) + b"\xff\xd9"
        self.assertTrue(self.ask(SNAP) == [reply(50007, result=0, img=base64.b64encode(self.camera.snapshot).decode())])
        self.camera.snapshot += bytes(100_000)
        self.assertEqual(self.ask(SNAP), [reply(50007, result=1, img="")])

    def test_wrong_types_and_garbage_never_end_the_core(self):
        keys = ("ip webPort mediaPort ddns ddnsMedia usr pwd connectType ipcType streamType serviceType timeout type "
                "operation cgi path").split()
        for text in b"", b"word", b"[1]", b"null", b'{"msgId":', b"[" * 100_000, b'{"msgId":"20001"}', b"\xff\x00\xfe":
            self.page.send(text)
        for logged_in in False, True:
            if logged_in:
                self.log_in()
            # The logins come last, so that the others meet a device. A search would only sleep.
            for command in [*range(AUDIO, SEARCH), *range(IMPORT, SD_CARD), LOGIN_AGAIN, LOGIN, LOGOUT]:
                for value in None, "%00%", [1], {"a": 1}, 1.5, -1, 1 << 40, 1e300, True:
                    if command in (LOGIN, LOGIN_AGAIN):  # without a time-out, each would look for a camera for 30 s
                        self.page.command(command, **{**dict.fromkeys(keys, value), "timeout": 1})
                    else:
                        self.page.send({"msgId": command, "cmdObject": value})
                        self.page.command(command, **dict.fromkeys(keys, value))
            self.replies()
        self.assertIn("Core unknow cmd", self.log())
        self.page.send({"msgId": LOGIN, "cmdObject": [1]})  # the quit ends this one


if __name__ == "__main__":
    unittest.main()
