"""The LAN search. Its first look comes after 15 s of real time."""

import unittest

from fixture import *


class SearchTest(CoreTest):
    def test_it_finds_the_camera_of_the_login_and_no_other(self):
        self.new_camera(host="127.0.0.3", mac="", discoverable=True)
        self.start()
        self.page.command(SEARCH, timeout=20000)
        self.page.command(SD_CARD)
        first_core, without_login = self.core, self.enterContext(self.page)

        wanted = self.new_camera(host="127.0.0.2", mac="00626e000002", discoverable=True)
        self.camera.init_block[934:946] = b"00626E000002"
        self.start()
        self.log_in()
        self.assertEqual(self.ask(SEARCH, timeout=25000), [reply(50018, ip="127.0.0.2", port=wanted.web_port)])
        self.assertIn(" function = DoCmdSearchDevIPAndPort    Discovery again, size:", self.log())

        self.assertEqual(without_login.receive()["msgid"], 50025)
        without_login.close()
        self.assertEqual(first_core.wait(PATIENCE), 0)


if __name__ == "__main__":
    unittest.main()
