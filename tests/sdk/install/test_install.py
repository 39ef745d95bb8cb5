"""The SDK installed under a prefix of its own, and the documented example built on it with pkg-config and with CMake."""

import os
import pathlib
import subprocess
import tempfile
import unittest

BUILD_DIR = pathlib.Path(os.environ["QIV_BIN_DIR"]).parent
EXAMPLES = pathlib.Path(__file__).resolve().parents[3] / "docs/examples"


def run(*command, **options):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False, **options)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, command))} gave {done.returncode}:\n{done.stdout}")
    return done


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.prefix = pathlib.Path(cls.folder.name) / "prefix"
        run("cmake", "--install", BUILD_DIR, "--prefix", cls.prefix, "--component", "sdk")

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def expect_runs(self, program):
        """Without its arguments the example says how to call it, which it can do only once the library is loaded."""
        environment = {key: value for key, value in os.environ.items() if key != "LD_LIBRARY_PATH"}
        done = subprocess.run([program], stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=environment)
        self.assertEqual((done.returncode, done.stderr), (2, "usage: camera ADDRESS PORT USER < password-file\n"))
        libraries = run("ldd", program).stdout
        self.assertIn(f"{self.prefix.resolve()}/", libraries)

    def test_only_what_can_be_linked_is_installed(self):
        headers = sorted(str(path.relative_to(self.prefix / "include")) for path in self.prefix.glob("include/**/*.h"))
        self.assertNotIn("qiv/live.h", headers)
        self.assertNotIn("qiv/websocket.h", headers)
        self.assertIn("qiv/sdk.h", headers)
        self.assertFalse((self.prefix / "bin").exists())
        self.assertEqual(sorted(path.name for path in self.prefix.glob("lib*/**/libQiv*")),
                         ["libQivSdk.so", "libQivSdk.so.5"])

    def test_pkg_config(self):
        (pc_file,) = self.prefix.glob("lib*/**/pkgconfig/qiv-sdk.pc")
        environment = {**os.environ, "PKG_CONFIG_PATH": str(pc_file.parent)}
        flags = run("pkg-config", "--cflags", "--libs", "qiv-sdk", env=environment).stdout.split()
        library_dir = run("pkg-config", "--variable=libdir", "qiv-sdk", env=environment).stdout.strip()
        program = pathlib.Path(self.folder.name) / "camera-pkg-config"
        run("cc", "-std=c11", EXAMPLES / "camera.c", *flags, f"-Wl,-rpath,{library_dir}", "-o", program)
        self.expect_runs(program)

    def test_cmake_package(self):
        build = pathlib.Path(self.folder.name) / "consumer"
        run("cmake", "-S", EXAMPLES, "-B", build, f"-DCMAKE_PREFIX_PATH={self.prefix}")
        run("cmake", "--build", build)
        self.expect_runs(build / "camera")


if __name__ == "__main__":
    unittest.main()
