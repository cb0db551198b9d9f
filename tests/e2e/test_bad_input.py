"""Input files lumbra cannot use: truncated and damaged files of every format
it reads (made here from generated images), images refused from their header,
and files that are no image.  Each ends with one line naming the file and the
reason, its exit status, and nothing new in the directory."""
import os
import resource
import shutil
import struct
import subprocess
import unittest
import zlib

from PIL import Image

from e2e_support import LUMBRA, TempDirTest, run_lumbra, sample_rgb, under_sanitizer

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


def png_chunks(data):
    """The chunks of a PNG file as (type, body) pairs."""
    chunks, at = [], 8
    while at < len(data):
        length, = struct.unpack(">I", data[at:at + 4])
        chunks.append((data[at + 4:at + 8], data[at + 8:at + 8 + length]))
        at += 12 + length
    return chunks


def png_from_chunks(chunks):
    """A PNG file of these chunks, each with its CRC computed anew."""
    data = b"\x89PNG\r\n\x1a\n"
    for kind, body in chunks:
        data += (struct.pack(">I", len(body)) + kind + body +
                 struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    return data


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
                      "extraneous bytes before marker 0xda\n", completed.stderr)
        self.assertEqual(completed.stderr.count("Corrupt JPEG data"), 1, completed.stderr)
        os.remove(out)
        self.assertRefused(damaged, 3, "Corrupt JPEG data", options=("--strict",))

    def test_pnm_headers_whose_numbers_cannot_be_trusted(self):
        samples = bytes(range(256)) * 4
        cases = [
            # (header, the reason's words); every one refused even before --strict.
            (b"P6\n4 0\n255\n", "the PPM header's height 0 is not from 1 to 2147483647"),
            (b"P6\n4 -5\n255\n", 'the PPM header\'s height "-5" is not a whole number'),
            (b"P6\n4 abc\n255\n", 'the PPM header\'s height "abc" is not a whole number'),
            (b"P6\n4 4294967297\n255\n", "height 4294967297 is not from 1 to 2147483647"),
            (b"P6\n0 4\n255\n", "the PPM header's width 0"),
            (b"P6\n4 4\n0\n", "the PPM header's maximum value 0 is not from 1 to 65535"),
            (b"P6\n4 4\n70000\n", "maximum value 70000"),
            (b"P3\n2 0\n255\n", "the PPM header's height 0"),
            (b"P5\n4 0\n255\n", "the PGM header's height 0"),
            (b"P2\n4 -1\n255\n", 'the PGM header\'s height "-1"'),
            (b"P5\n4 4\n65536\n", "the PGM header's maximum value 65536"),
            (b"P4\n0 4\n", "the PBM header's width 0"),
            (b"P1\n8 x\n", 'the PBM header\'s height "x"'),
            (b"PF\n2 2\n0\n", 'the PFM header\'s scale "0" is not a number other than 0'),
            (b"Pf\n2 0\n-1.0\n", "the PFM header's height 0"),
            # No decoder of PAM files is used: refused as a format not read.
            (b"P7\nWIDTH 4\nHEIGHT 0\nDEPTH 3\nMAXVAL 255\nENDHDR\n", "not a readable image"),
        ]
        for header, reason in cases:
            with self.subTest(header=header):
                path = self.write("bad.pnm", header + samples)
                for options in ((), ("--strict",)):
                    before = set(os.listdir(self.directory))
                    completed = run_lumbra(path, self.path("out.bmp"), "-y", *options)
                    self.assertEqual(completed.returncode, 3, completed.stderr)
                    # One line: no GLib warning beside it.
                    self.assertEqual(len(completed.stderr.strip().splitlines()), 1,
                                     completed.stderr)
                    self.assertOneLineMessage(completed, "cannot read " + path, reason)
                    self.assertEqual(set(os.listdir(self.directory)), before)
                os.remove(path)

    def test_pnm_headers_that_are_sound_are_read(self):
        # Comments, any white space, and the smallest and largest numbers.
        cases = [
            ("P6 with comments", b"P6 # made by hand\n2\t# wide\n 1 255\n" + bytes(6), (2, 1)),
            ("P5 of 16 bits", b"P5\n2 2\n65535\n" + bytes(8), (2, 2)),
            ("P4", b"P4\n8 2\n\x0f\xf0", (8, 2)),
            ("P1", b"P1\n2 2\n0 1\n1 0\n", (2, 2)),
            ("P3 with maximum 1", b"P3\n1 1\n1\n1 0 1\n", (1, 1)),
            ("PF", b"PF\n1 1\n-1.0\n" + struct.pack("<3f", 0.25, 0.5, 1.0), (1, 1)),
        ]
        for name, data, size in cases:
            with self.subTest(name):
                path = self.write("good.pnm", data)
                completed = run_lumbra(path, self.path("out.bmp"), "-y", "--strict")
                self.assertEqual(completed.returncode, 0, completed.stderr)
                self.assertEqual(completed.stderr, "")
                with Image.open(self.path("out.bmp")) as image:
                    self.assertEqual(image.size, size)
                os.remove(self.path("out.bmp"))

    def test_a_batch_counts_a_bad_header_as_failed(self):
        os.mkdir(self.path("in"))
        os.mkdir(self.path("out"))
        good = self.path("in/good.ppm")
        sample_rgb(8, 6).save(good)
        bad = self.write("in/flat.ppm", b"P6\n4 0\n255\n" + bytes(48))
        completed = run_lumbra(good, bad, "-o", self.path("out"), "-y", "--strict")
        self.assertEqual(completed.returncode, 3, completed.stderr)
        self.assertIn("lumbra: cannot read " + bad + ": not a readable image (the PPM header's "
                      "height 0", completed.stderr)
        self.assertOneLineMessage(completed, "1 of 2 written", "failed: " + bad + " (status 3)")
        self.assertEqual(os.listdir(self.path("out")), ["good.bmp"])

    def test_png_damage_that_only_its_checksums_or_palette_show(self):
        image = sample_rgb(200, 150)
        # Stored, not compressed: a flipped sample byte leaves the deflate
        # stream valid, and only zlib's Adler-32 at its end tells.
        rows = b"".join(b"\x00" + image.crop((0, y, 16, y + 1)).tobytes() for y in range(16))
        rgb = [(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0)),
               (b"IDAT", zlib.compress(rows, 0)), (b"IEND", b"")]
        palette_image = image.quantize(16)
        indexed = png_chunks(self.encoded("png", {}, palette_image))
        interlaced = png_chunks(self.encoded("png", {"interlace": 1}, palette_image))

        def idat_flipped(chunks, where):
            changed = []
            for kind, body in chunks:
                if kind == b"IDAT":
                    body = flipped(body, where(len(body)))
                changed.append((kind, body))
            return changed

        def plte_cut(chunks, entries):
            return [(kind, body[:3 * entries] if kind == b"PLTE" else body)
                    for kind, body in chunks if kind != b"tRNS"]

        cases = [
            # The CRCs are computed anew over the flipped bytes.  The zlib
            # header and the stored block's take 7 bytes; then row 0's filter.
            ("a flipped byte in the pixels", idat_flipped(rgb, lambda n: 7 + 5),
             "IDAT: incorrect data check"),
            ("a flipped Adler-32", idat_flipped(rgb, lambda n: n - 1),
             "IDAT: incorrect data check"),
            ("PLTE shorter than the indices", plte_cut(indexed, 4),
             "a pixel names palette entry 15 and PLTE holds 4 entries"),
            ("interlaced, PLTE shorter than the indices", plte_cut(interlaced, 10),
             "a pixel names palette entry 15 and PLTE holds 10 entries"),
        ]
        for name, chunks, reason in cases:
            with self.subTest(name):
                path = self.write("damaged.png", png_from_chunks(chunks))
                for options in ((), ("--strict",)):
                    self.assertRefused(path, 3, "the file is damaged (libpng: " + reason + ")",
                                       options=options)
        # Compressed data past the end of the stream leaves the pixels whole:
        # a warning, said once, that --strict refuses.
        extra = self.write("extra.png", png_from_chunks(
            [(kind, body + b"more" if kind == b"IDAT" else body) for kind, body in rgb]))
        completed = run_lumbra(extra, self.path("out.bmp"), "-y")
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertEqual(completed.stderr,
                         "lumbra: " + extra + ": warning: IDAT: Extra compressed data\n")
        os.remove(self.path("out.bmp"))
        self.assertRefused(extra, 3, "the decoder warned (IDAT: Extra compressed data) and "
                           "--strict refuses warnings", options=("--strict",))
        # The same files undamaged are read.
        for name, chunks in (("RGB", rgb), ("palette", indexed), ("interlaced", interlaced)):
            with self.subTest(name + " undamaged"):
                path = self.write("sound.png", png_from_chunks(chunks))
                completed = run_lumbra(path, self.path("out.bmp"), "-y", "--strict")
                self.assertEqual(completed.returncode, 0, completed.stderr)
                os.remove(self.path("out.bmp"))

    def test_notes_about_metadata_are_no_warnings(self):
        vips = shutil.which("vips")
        avif = self.path("libvips.avif")
        if vips is None or subprocess.run(
                [vips, "copy", self.write("source.png", self.encoded("png", {},
                                                                     sample_rgb(64, 48))),
                 avif + "[compression=av1]"], capture_output=True).returncode != 0:
            self.skipTest("this machine's libvips cannot write AVIF")
        with open(avif, "rb") as handle:
            data = handle.read()
        colour = data.index(b"colrnclx") + 8
        # BT.2020 primaries, which libvips does not convert.
        wide = self.write("wide.avif", data[:colour] + b"\x00\x09" + data[colour + 2:])
        described = ("warning: the colours are described by code points (primaries 9, "
                     "transfer 2), which are not converted; they are taken as sRGB")
        cases = [
            # (file, options, status, what standard error holds)
            (avif, (), 0, ""),
            (avif, ("--strict",), 0, ""),
            (wide, (), 0, "lumbra: " + wide + ": " + described + "\n"),
        ]
        for path, options, status, stderr in cases:
            with self.subTest(path=os.path.basename(path), options=options):
                completed = run_lumbra(path, self.path("out.bmp"), "-y", *options)
                self.assertEqual(completed.returncode, status, completed.stderr)
                self.assertEqual(completed.stderr, stderr)
                os.remove(self.path("out.bmp"))
        self.assertRefused(wide, 3, "primaries 9", "--strict refuses warnings",
                           options=("--strict",))

    def test_running_out_of_memory_while_reading(self):
        if under_sanitizer():
            self.skipTest("AddressSanitizer needs more address space than these limits")
        # 24 megapixels: 69M of file and as much again of decoded pixels.
        width, height = 6000, 4000
        path = self.write("p24.ppm", b"P6\n%d %d\n255\n" % (width, height) +
                          bytes(range(256)) * (width * height * 3 // 256))

        def limited(kilobytes):
            return lambda: resource.setrlimit(resource.RLIMIT_AS, (kilobytes << 10,) * 2)

        ran = 0
        for kilobytes in (150000, 200000, 220000, 250000, 280000):
            # A limit below what lumbra needs to start tests nothing.
            if run_lumbra("--version", preexec_fn=limited(kilobytes)).returncode != 0:
                continue
            for source in ("file", "standard input"):
                with self.subTest(kilobytes=kilobytes, source=source), \
                        open(path, "rb") as data:
                    before = set(os.listdir(self.directory))
                    completed = subprocess.run(
                        [LUMBRA, path if source == "file" else "-", self.path("out.bmp"), "-y"],
                        stdin=data, capture_output=True, text=True, timeout=120,
                        preexec_fn=limited(kilobytes))
                    self.assertEqual(completed.returncode, 5, completed.stderr)
                    self.assertOneLineMessage(completed, "out of memory")
                    self.assertRegex(completed.stderr, r"\b\d+M\b")
                    self.assertNotIn("bad_alloc", completed.stderr)
                    self.assertEqual(set(os.listdir(self.directory)), before)
                    ran += 1
        if ran == 0:
            self.skipTest("lumbra does not start under any of the limits")

    def test_images_refused_from_their_header(self):
        wide = self.path("wide.png")
        Image.new("RGB", (32768, 1)).save(wide)
        big = self.path("big.png")
        Image.new("RGB", (2000, 1500)).save(big)
        cases = [
            ("a side above 32767", wide, 3, (), "32768 x 1 pixels",
             "sides above 32767 cannot be exported"),
            ("more memory than the budget", big, 5, ("--memory", "10M"),
             "2000 x 1500 pixels", "needs about 47M of memory and --memory 10M allows less"),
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
