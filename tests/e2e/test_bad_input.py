"""Input files lumbra cannot use: truncated and damaged files of every format
it reads (made here from generated images), images refused from their header,
and files that are no image.  Each ends with one line naming the file and the
reason, its exit status, and nothing new in the directory."""
import os
import struct
import unittest

from PIL import Image

from e2e_support import TempDirTest, run_lumbra, sample_rgb

# Saved by Pillow; each format's damage is made from these bytes.
FORMATS = [
    ("png", {}),
    ("jpg", {"quality": 90}),
    ("tif", {}),
    ("webp", {"lossless": True}),
    ("gif", {}),
    ("bmp", {}),
    ("ppm", {}),
]


def flipped(data, offset):
    damaged = bytearray(data)
    damaged[offset] ^= 0xFF
    return bytes(damaged)


class BadInput(TempDirTest):
    def write(self, name, data):
        with open(self.path(name), "wb") as handle:
            handle.write(data)
        return self.path(name)

    def encoded(self, extension, settings, image):
        path = self.path("good." + extension)
        image.save(path, **settings)
        with open(path, "rb") as handle:
            data = handle.read()
        os.remove(path)
        return data

    def assertRefused(self, path, status, *reason, options=()):
        before = set(os.listdir(self.directory))
        completed = run_lumbra(path, self.path("out.bmp"), "-y", *options)
        self.assertEqual(completed.returncode, status, completed.stderr)
        self.assertOneLineMessage(completed, "cannot read " + path, *reason)
        self.assertEqual(set(os.listdir(self.directory)), before)

    def test_truncated_files_of_each_format(self):
        image = sample_rgb(200, 150)
        for extension, settings in FORMATS:
            data = self.encoded(extension, settings, image)
            for name, cut in (("header only", 40), ("half", len(data) // 2),
                              ("one byte short", len(data) - 1)):
                if extension in ("gif", "jpg", "webp", "png") and name == "one byte short":
                    # A final marker or checksum byte the decoders do not need.
                    continue
                with self.subTest(extension=extension, cut=name):
                    path = self.write("cut." + extension, data[:cut])
                    self.assertRefused(path, 3)
                    os.remove(path)

    def test_damaged_files(self):
        image = sample_rgb(200, 150)
        png = self.encoded("png", {}, image)
        jpeg = self.encoded("jpg", {"quality": 90}, image)
        bmp = self.encoded("bmp", {}, image)
        idat = png.index(b"IDAT")
        big_header = (b"BM" + struct.pack("<IHHI", 54 + 20000 * 20000 * 3, 0, 0, 54) +
                      struct.pack("<iiiHHIIiiII", 40, 20000, 20000, 1, 24, 0, 20000 * 20000 * 3,
                                  2835, 2835, 0, 0))
        cases = [
            ("PNG with a bad CRC in its pixels", "bad.png", flipped(png, idat + 200),
             "CRC error"),
            ("PNG with a bad CRC in its header", "badhead.png", flipped(png, 20), ""),
            ("JPEG without its start of scan", "noscan.jpg",
             jpeg.replace(b"\xff\xda", b"\xff\x00"), ""),
            ("BMP whose header claims 20000 x 20000", "huge.bmp", big_header, ""),
            ("BMP with a damaged header", "badhead.bmp", flipped(bmp, 14), ""),
            ("PNG signature, then noise", "noise.png", png[:8] + bytes(range(256)) * 4,
             "not a readable image"),
            ("JPEG marker, then zeros", "zeros.jpg", b"\xff\xd8\xff\x00" + bytes(500),
             "not a readable image"),
        ]
        for name, file_name, data, reason in cases:
            with self.subTest(name):
                self.assertRefused(self.write(file_name, data), 3, reason)

    def test_a_recovered_jpeg_warns_and_strict_refuses_it(self):
        jpeg = self.encoded("jpg", {"quality": 90}, sample_rgb(200, 150))
        # Stray bytes before the start of scan: libjpeg skips them and warns.
        scan = jpeg.index(b"\xff\xda")
        damaged = self.write("damaged.jpg", jpeg[:scan] + b"\x12\x34\x56" + jpeg[scan:])
        out = self.path("out.bmp")
        completed = run_lumbra(damaged, out, "-y")
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertIn("lumbra: " + damaged + ": warning: VipsJpeg: Corrupt JPEG data: 3 "
                      "extraneous bytes before marker 0xda", completed.stderr)
        os.remove(out)
        self.assertRefused(damaged, 3, "Corrupt JPEG data", options=("--strict",))

    def test_images_refused_from_their_header(self):
        wide = self.path("wide.png")
        Image.new("RGB", (32768, 1)).save(wide)
        big = self.path("big.png")
        Image.new("RGB", (2000, 1500)).save(big)
        cases = [
            ("a side above 32767", wide, 3, (), "32768 x 1 pixels",
             "sides above 32767 cannot be exported"),
            ("more memory than the budget", big, 5, ("--memory", "10M"),
             "2000 x 1500 pixels", "needs about 93M of memory and --memory 10M allows less"),
        ]
        for name, path, status, options, *reason in cases:
            with self.subTest(name):
                self.assertRefused(path, status, *reason, options=options)

    def test_files_that_are_no_image(self):
        tga = self.path("picture.tga")
        Image.new("RGB", (8, 8), (1, 2, 3)).save(tga)
        svg = self.write("drawing.svg", b'<svg xmlns="http://www.w3.org/2000/svg" '
                                        b'width="8" height="8"/>')
        os.mkdir(self.path("folder.png"))
        cases = [
            ("missing", self.path("nothing-here.png"), "No such file or directory"),
            ("empty", self.write("empty.png", b""), "the file is empty"),
            ("text", self.write("notes.png", b"just some words\n"), "not a readable image"),
            ("a format not read", tga, "not a readable image"),
            ("a drawing, not a picture", svg, "svg files are not read"),
            # Found by a plugin module of libvips, loaded for it.
            ("a document, not a picture", self.write("letter.png", b"%PDF-1.4\n"),
             "pdf files are not read"),
            ("directory", self.path("folder.png"), "Is a directory"),
        ]
        for name, path, reason in cases:
            with self.subTest(name):
                self.assertRefused(path, 3, reason)


if __name__ == "__main__":
    unittest.main()
