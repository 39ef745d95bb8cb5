"""The commands that name local files and folders."""

import os
import random
import unittest

from fixture import *
from programs import children_of

UPGRADED = reply(50016, response="<CGI_Result><result>0</result><flag>fwUpgrade</flag></CGI_Result>")


class FilesTest(CoreTest):
    def make(self, name, content=b"content"):
        path = self.folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
        return path

    def test_file_size(self):
        self.start()
        large = self.make("größe 1+1")
        os.truncate(large, 5 << 30)
        os.mkfifo(self.folder / "fifo")
        self.assertEqual(self.ask(FILE_SIZE, path=coded(large)), [reply(50014, result=0, fileSize=5 << 30)])
        for path in ("", coded(self.folder), coded(self.folder / "fifo"), coded(large) + "x", coded(large) + "%00x",
                     "%2F" * 700 + coded(large)):
            self.assertEqual(self.ask(FILE_SIZE, path=path), [reply(50014, result=1, fileSize=0)], path)

    def test_uploads(self):
        self.start()
        self.log_in()
        content = random.Random(1).randbytes(70_000)
        for command, name, expected in [
            (UPGRADE, "patches/固件.bin", [UPGRADED, reply(50015, result=0)]),
            (UPGRADE, "my_Patch.bin", [UPGRADED, reply(50017, result=0), reply(50015, result=0)]),
            (IMPORT, "config.bin", [reply(50019, result=0)]),
        ]:
            self.assertEqual(self.ask(command, path=coded(self.make(name, content + name.encode()))), expected, name)
            self.assertTrue(self.camera.uploads.pop().data == content + name.encode(), name)

        patch = coded(self.folder / "my_Patch.bin")
        for command, msgid in (UPGRADE, 50015), (IMPORT, 50019):
            for path, result in (patch + "x", 1), (patch + "%00x", 7), ("/" * 256 + patch, 7):
                self.assertEqual(self.ask(command, path=path), [reply(msgid, result=result)], path)
        self.assertEqual(self.camera.uploads, [])
        for handler in "DoCmdFirmwareUpgrade", "DoCmdImportConfigFile":
            self.assertIn(f" function = {handler}    upload ret=0 ", self.log())

    def test_the_record_folder(self):
        self.start()
        chosen = self.folder / "录像" / "a b"
        stored = self.data / "defaultpath.text"
        self.assertEqual(self.ask(SAVE_PATH, path=coded(chosen)), [reply(50020, result=-1)])
        self.assertTrue(chosen.is_dir())

        file = self.make("file")
        for path in (coded(file), coded(file / "below"), coded(chosen) + "%00x", coded(chosen) + "%FF",
                     coded(chosen) + "/x" * 128):
            self.assertEqual(self.ask(SAVE_PATH, path=path), [reply(50020, result=0)], path)
        self.assertEqual(stored.read_text(), str(chosen))
        self.assertEqual(list(chosen.parent.rglob("*")), [chosen])
        self.assertEqual(self.ask(GET_PATH), [reply(50021, result=0, path=coded(chosen))])

        self.assertEqual(self.ask(SAVE_PATH, path=""), [reply(50020, result=-1)])
        self.assertEqual(stored.read_text(), "")
        self.assertEqual(self.ask(SELECT_PATH), [reply(50024, result=0, path=coded(self.data))])

    def test_the_file_viewer_gets_existing_absolute_folders_only(self):
        shown = self.folder / "shown"
        self.make("bin/xdg-open", f'#!/bin/sh\necho "$# $1" >> {shown}\n'.encode()).chmod(0o755)
        self.start(PATH=f"{self.folder}/bin:{os.environ['PATH']}")
        odd = self.make("a $(b); c/file").parent

        for path in "bin", "--help", "http://camera.example", odd / "file", odd / "missing", f"{self.folder}\0x", odd:
            self.assertEqual(self.ask(OPEN_PATH, path=coded(path)), [reply(50021, result=0, path=str(path))])
        wait_until(lambda: shown.exists() and not children_of(self.core.pid), "the viewer to be reaped")
        self.assertEqual(shown.read_text(), f"1 {odd}\n")


if __name__ == "__main__":
    unittest.main()
