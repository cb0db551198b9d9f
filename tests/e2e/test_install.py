"""cmake --install puts lumbra, the module and the desktop library where the
installed lumbra finds them, and the installed program exports."""
import os
import subprocess
import unittest

from e2e_support import TempDirTest, make_sample, read_checked_bmp

BUILD_DIR = os.environ.get("BUILD_DIR", "")
CMAKE = os.environ.get("CMAKE", "cmake")


class Install(TempDirTest):
    def test_installed_lumbra_runs_the_installed_module(self):
        prefix = self.path("prefix")
        subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", prefix], check=True,
                       capture_output=True)
        for name in ("bin/lumbra", "lib/lumbra/LumbraColor.8BE",
                     "lib/lumbra/liblumbra-desktop.so"):
            self.assertTrue(os.path.isfile(os.path.join(prefix, name)), name)
        source = make_sample(self.path("in.ppm"), 20, 10)
        out = self.path("out.bmp")
        completed = subprocess.run([os.path.join(prefix, "bin", "lumbra"), source, out],
                                   stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                   timeout=120)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        read_checked_bmp(self, out, 20, 10)


if __name__ == "__main__":
    unittest.main()
