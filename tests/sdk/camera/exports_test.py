"""The installed library shows the C interface, and nothing else."""

import os
import re
import subprocess
import unittest
from pathlib import Path

HEADER = Path(__file__).parents[3] / "include/qiv/sdk.h"
LIBRARY = Path(os.environ["QIV_BIN_DIR"]).parent / "lib/libQivSdk.so"


class Exports(unittest.TestCase):
    def test_are_the_c_interface(self):
        exported = set(subprocess.check_output(["nm", "-Dj", "--defined-only", LIBRARY], text=True).split())
        declared = set(re.findall(r"^\w+ (QivSdk_\w+)\(", HEADER.read_text(), re.MULTILINE))
        self.assertIn("QivSdk_Login", declared)
        self.assertEqual(declared - exported, set())
        self.assertEqual([name for name in exported if not re.match("Qiv|QIV_|ScalePicture", name)], [])


if __name__ == "__main__":
    unittest.main()
