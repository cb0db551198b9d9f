"""Input files lumbra cannot use: each ends with one line naming the file and
the reason, exit status 3, and no output file."""
import os
import unittest

from PIL import Image

from e2e_support import TempDirTest, run_lumbra


class BadInput(TempDirTest):
    def write(self, name, data):
        with open(self.path(name), "wb") as handle:
            handle.write(data)
        return self.path(name)

    def png_bytes(self, size=(16, 8)):
        path = self.path("good.png")
        Image.new("RGB", size, (10, 200, 30)).save(path)
        with open(path, "rb") as handle:
            data = handle.read()
        os.remove(path)
        return data

    def test_unusable_inputs(self):
        png = self.png_bytes()
        tiff = self.path("picture.tif")
        Image.new("RGB", (8, 8), (1, 2, 3)).save(tiff)
        wide = self.path("wide.png")
        Image.new("RGB", (32768, 1)).save(wide)
        os.mkdir(self.path("folder.png"))
        cases = [
            ("missing", self.path("nothing-here.png"), "No such file or directory"),
            ("empty", self.write("empty.png", b""), "the file is empty"),
            ("truncated", self.write("truncated.png", png[:len(png) // 2]), "cannot decode"),
            ("corrupt", self.write("corrupt.png", png[:8] + bytes(range(256)) * 4),
             "not a readable image"),
            ("corrupt JPEG", self.write("corrupt.jpg", b"\xff\xd8\xff\x00" + bytes(500)),
             "not a readable image"),
            ("unsupported", tiff, "not a readable image"),
            ("text", self.write("notes.png", b"just some words\n"), "not a readable image"),
            ("directory", self.path("folder.png"), "Is a directory"),
            ("too wide", wide, "sides above 32767 cannot be exported"),
        ]
        before = set(os.listdir(self.directory))
        for name, path, reason in cases:
            with self.subTest(name):
                out = self.path("out.bmp")
                completed = run_lumbra(path, out, "-y")
                self.assertEqual(completed.returncode, 3, completed.stderr)
                self.assertOneLineMessage(completed, "cannot read " + path, reason)
                self.assertEqual(set(os.listdir(self.directory)), before)


if __name__ == "__main__":
    unittest.main()
