"""lumbra's stage after the module: --refine, --dither and indexed PNG output.
The module's palette and indices are polished and lumbra writes OUTPUT
itself, as a BMP of the module's layout or a palette PNG, by the same rules
as the module's own output: every thread count gives the same bytes, an
image of few colors comes back exactly, and a failure or a signal while
polishing leaves OUTPUT as it was and nothing behind."""
import os
import random
import signal
import subprocess
import tempfile
import unittest

from PIL import Image

from e2e_support import (LUMBRA, TempDirTest, file_size_limit, make_sample, read_checked_bmp,
                         run_lumbra, under_sanitizer)

FLAG_SETS = [[], ["--refine"], ["--dither"], ["--refine", "--dither"], ["--dither=0.3"]]


def write_ppm(path, width, height, pixels):
    with open(path, "wb") as handle:
        handle.write(b"P6\n%d %d\n255\n" % (width, height) + bytes(pixels))
    return path


def rgb_of(path):
    with Image.open(path) as image:
        return image.convert("RGB").tobytes()


def index_runs(path):
    """The lengths of the runs of one index along each row."""
    with Image.open(path) as image:
        width, height = image.size
        indices = image.tobytes()
    runs = []
    for y in range(height):
        row = indices[y * width:(y + 1) * width]
        length = 1
        for x in range(1, width + 1):
            if x < width and row[x] == row[x - 1]:
                length += 1
            else:
                runs.append(length)
                length = 1
    return runs


class Polish(TempDirTest):
    def setUp(self):
        super().setUp()
        # $TMPDIR, where the module's bitmap is finished, is watched too.
        self.tmp = tempfile.mkdtemp(prefix="lumbra-e2e-tmp-")
        self.environment = dict(os.environ, TMPDIR=self.tmp)

    def tearDown(self):
        super().tearDown()
        os.rmdir(self.tmp)  # fails when something was left in it

    def lumbra(self, *arguments, **settings):
        return run_lumbra(*arguments, environment=self.environment, **settings)

    def assertWritten(self, completed):
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertEqual(completed.stderr, "")
        self.assertEqual(os.listdir(self.tmp), [])

    def test_the_png_is_the_bmp_of_the_same_run(self):
        source = make_sample(self.path("in.ppm"), 90, 70)
        plain = self.path("plain.bmp")
        self.assertWritten(self.lumbra(source, plain))
        for flags in FLAG_SETS:
            with self.subTest(flags=flags):
                bmp, png = self.path("out.bmp"), self.path("OUT.PNG")
                self.assertWritten(self.lumbra(source, bmp, "-y", *flags))
                self.assertWritten(self.lumbra(source, png, "-y", *flags))
                # The polished BMP has the module's layout, resolution and all.
                table, indices = read_checked_bmp(self, bmp, 90, 70)
                with Image.open(png) as image:
                    self.assertEqual((image.format, image.mode), ("PNG", "P"))
                    self.assertAlmostEqual(image.info["dpi"][0], 72, delta=1)
                    self.assertEqual(image.tobytes(), indices)
                    self.assertEqual(len(image.getpalette()) // 3, max(indices) + 1)
                self.assertEqual(rgb_of(png), rgb_of(bmp))
                if flags:
                    self.assertNotEqual(rgb_of(bmp), rgb_of(plain), "nothing was polished")

    def test_the_same_bytes_at_one_and_eight_threads(self):
        # Eight threads take an image of at least 8 x 64K pixels.
        source = make_sample(self.path("in.ppm"), 1024, 512)
        written = []
        for threads in ("1", "8"):
            out = self.path("out-%s.png" % threads)
            self.assertWritten(self.lumbra(source, out, "--refine", "--dither", "--threads", threads))
            with open(out, "rb") as handle:
                written.append(handle.read())
        self.assertEqual(written[0], written[1])

    def test_an_image_of_no_more_colors_than_asked_comes_back_exactly(self):
        # Flat patches of nine colors (the module alone turns 128 gray into
        # 124,130,130), and sixteen colors in noise.
        card = [(0, 0, 0), (255, 255, 255), (128, 128, 128), (255, 0, 0), (0, 255, 0),
                (0, 0, 255), (255, 255, 0), (0, 255, 255), (200, 100, 50)]
        pixels = bytearray()
        for y in range(60):
            for x in range(90):
                pixels += bytes(card[(x // 10) % 9 if y < 30 else (x // 10 + 4) % 9])
        write_ppm(self.path("card.ppm"), 90, 60, pixels)
        random.seed(16)
        sixteen = [bytes(random.randrange(256) for _ in range(3)) for _ in range(16)]
        write_ppm(self.path("sixteen.ppm"), 64, 64,
                  b"".join(random.choice(sixteen) for _ in range(64 * 64)))
        cases = [
            ("nine colors, 256 asked", "card.ppm", []),
            ("nine colors, nine asked", "card.ppm", ["--colors", "9"]),
            ("nine colors, dithered too", "card.ppm", ["--colors", "9", "--dither"]),
            ("sixteen colors in noise, sixteen asked", "sixteen.ppm", ["--colors", "16"]),
        ]
        for name, source, flags in cases:
            with self.subTest(name):
                out = self.path("out.png")
                self.assertWritten(self.lumbra(self.path(source), out, "-y", "--refine", *flags))
                self.assertEqual(rgb_of(out), rgb_of(self.path(source)))

    def test_a_dithered_gradient_has_no_run_as_long_as_the_bands(self):
        # A smooth two-color sweep at 16 colors: without dithering it comes
        # out in bands; dithered, no run of one index is as long as the
        # longest band, and the rows change index many times more often.
        width, height = 1024, 64
        pixels = bytearray()
        for _ in range(height):
            for x in range(width):
                v = x * 255 // (width - 1)
                pixels += bytes((30 + v * 180 // 255, 60 + v * 120 // 255, 200 - v * 150 // 255))
        source = write_ppm(self.path("sweep.ppm"), width, height, pixels)
        banded = self.path("banded.png")
        self.assertWritten(self.lumbra(source, banded, "--colors", "16"))
        bands = index_runs(banded)
        for flags in (["--dither"], ["--refine", "--dither"]):
            with self.subTest(flags=flags):
                out = self.path("dithered.png")
                self.assertWritten(self.lumbra(source, out, "-y", "--colors", "16", *flags))
                runs = index_runs(out)
                self.assertLess(max(runs), max(bands))
                self.assertGreater(len(runs), 10 * len(bands))

    def test_a_batch_writes_pngs_with_format_png(self):
        inputs = [make_sample(self.path(name), 40, 30) for name in ("a.ppm", "b.ppm")]
        os.mkdir(self.path("out"))
        completed = self.lumbra(*inputs, "-o", self.path("out"), "--format", "png", "--refine",
                                "--jobs", "2")
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["a.png", "b.png"])
        for name in ("a", "b"):
            single = self.path(name + "-single.png")
            self.assertWritten(self.lumbra(self.path(name + ".ppm"), single, "--refine"))
            with open(single, "rb") as one, open(self.path("out/%s.png" % name), "rb") as batch:
                self.assertEqual(one.read(), batch.read())
        self.assertEqual(os.listdir(self.tmp), [])

    def test_the_flags_reach_print_options_and_bad_values_are_usage_errors(self):
        source = make_sample(self.path("in.ppm"), 40, 30)
        for flags, line in [([], "refine off, dither off, format bmp"),
                            (["--refine", "--dither"], "refine on, dither 1.00, format bmp"),
                            (["--dither=0.3", "--format", "PNG"], "refine off, dither 0.30, format png")]:
            with self.subTest(flags=flags):
                out = self.path("out")  # no extension: --format names it
                completed = self.lumbra(source, out, "-y", "--print-options", *flags)
                self.assertEqual(completed.returncode, 0, completed.stderr)
                self.assertEqual(completed.stdout.splitlines()[-1], "polishing      " + line)
                self.assertTrue(os.path.exists(out + (".png" if "png" in line else ".BMP")))
        for flags, message in [
                (["--dither=2"], "--dither: expected a strength from 0 to 1, not 2"),
                (["--dither=much"], "--dither: expected a strength from 0 to 1, not much"),
                (["--format", "gif"], "--format: expected png or bmp, not gif")]:
            with self.subTest(flags=flags):
                completed = self.lumbra(source, self.path("x.png"), *flags)
                self.assertEqual((completed.returncode, completed.stderr),
                                 (2, "lumbra: %s; see lumbra --help\n" % message))
        # "--dither OUTPUT": the value of --dither is only ever after "=".
        self.assertWritten(self.lumbra(source, "--dither", self.path("y.png")))

    def test_standard_output_takes_either_format(self):
        source = make_sample(self.path("in.ppm"), 40, 30)
        for flags, out in ([["--format", "png", "--dither"], "out.png"],
                           [["--dither"], "out.bmp"]):
            with self.subTest(flags=flags):
                self.assertWritten(self.lumbra(source, self.path(out), *flags))
                with open(source, "rb") as data:
                    piped = subprocess.run([LUMBRA, "-", "-", *flags], stdin=data,
                                           capture_output=True, env=self.environment)
                self.assertEqual(piped.returncode, 0, piped.stderr)
                with open(self.path(out), "rb") as handle:
                    self.assertEqual(piped.stdout, handle.read())
                self.assertEqual(os.listdir(self.tmp), [])


class PolishFailures(TempDirTest):
    """OUTPUT exists; each failure leaves it, its directory and $TMPDIR as
    they were."""

    def setUp(self):
        super().setUp()
        self.tmp = tempfile.mkdtemp(prefix="lumbra-e2e-tmp-")
        self.environment = dict(os.environ, TMPDIR=self.tmp)
        self.out = self.path("out.png")
        Image.new("RGB", (5, 4), (1, 2, 3)).save(self.out)  # an older PNG of the user's

    def tearDown(self):
        super().tearDown()
        os.rmdir(self.tmp)

    def assertFailedLeavingAll(self, completed, before, status, *reason):
        self.assertEqual(completed.returncode, status, completed.stderr)
        self.assertOneLineMessage(completed, *reason, self.out + " was not touched")
        self.assertNothingTouched(before)
        self.assertEqual(os.listdir(self.tmp), [])

    def test_memory_runs_out_while_polishing(self):
        if under_sanitizer():
            self.skipTest("AddressSanitizer needs more address space than these limits")
        # Half a megapixel: its indices alone pass the limit.
        source = make_sample(self.path("in.ppm"), 1024, 512)
        for name, flags in [("refining, one thread", ["--refine", "--threads", "1"]),
                            ("refining, threads", ["--refine", "--threads", "8"]),
                            ("dithering", ["--dither"])]:
            with self.subTest(name):
                before = self.snapshot()
                completed = run_lumbra(source, self.out, "-y", *flags,
                                       "--test-polish-memory-limit", "100000",
                                       environment=self.environment)
                self.assertFailedLeavingAll(completed, before, 5,
                                            "There was not enough memory to polish")

    def test_the_file_size_limit_while_polishing(self):
        # 256 colors in noise at 16 x 8000: the refined palette keeps each
        # and the indices do not compress, so the PNG (a filter byte a row)
        # is larger than the module's BMP and a limit between the two fails
        # the PNG alone.
        random.seed(256)
        palette = [bytes(random.randrange(256) for _ in range(3)) for _ in range(256)]
        source = write_ppm(self.path("noise.ppm"), 16, 8000,
                           b"".join(palette[i] for i in os.urandom(16 * 8000)))
        bitmap_bytes = 1078 + 16 * 8000
        unlimited = self.path("unlimited.png")
        completed = run_lumbra(source, unlimited, "--refine", environment=self.environment)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        png_bytes = os.path.getsize(unlimited)
        os.unlink(unlimited)
        self.assertGreater(png_bytes, bitmap_bytes + 4096)
        limit = (bitmap_bytes + png_bytes) // 2
        before = self.snapshot()
        completed = run_lumbra(source, self.out, "-y", "--refine", environment=self.environment,
                               preexec_fn=file_size_limit(limit))
        self.assertFailedLeavingAll(completed, before, 6, "writing the PNG failed",
                                    "file size limit (ulimit -f)")

    def test_an_existing_file_of_another_format_and_the_input_are_refused(self):
        source = make_sample(self.path("in.ppm"), 40, 30)
        with open(self.path("notes.png"), "wb") as handle:
            handle.write(b"my notes, not a picture\n")
        Image.new("RGB", (40, 30), (10, 20, 30)).save(self.path("photo.png"))
        make_sample(self.path("old.bmp"), 8, 6)
        cases = [
            ("a .png that is not a PNG", source, "notes.png", ["-y"], 4, "is not a PNG"),
            ("a .png name with --format bmp", source, "photo.png", ["-y", "--format", "bmp"], 2,
             "its name ends in .png and --format asks for bmp"),
            ("the input itself", self.path("photo.png"), "photo.png", ["-y", "--refine"], 4,
             "it is the input file"),
            ("a .bmp that is not a BMP, refined", source, "old.bmp", ["-y", "--refine"], 4,
             "is not a BMP"),
        ]
        for name, input_path, out, flags, status, reason in cases:
            with self.subTest(name):
                before = self.snapshot()
                completed = run_lumbra(input_path, self.path(out), *flags,
                                       environment=self.environment)
                self.assertEqual(completed.returncode, status, completed.stderr)
                self.assertOneLineMessage(completed, reason)
                self.assertNothingTouched(before)
                self.assertEqual(os.listdir(self.tmp), [])

    def test_a_signal_while_the_new_file_waits_leaves_output_as_it_was(self):
        source = make_sample(self.path("in.ppm"), 40, 30)
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number):
                before = self.snapshot()
                process = subprocess.Popen([LUMBRA, source, self.out, "-y", "--refine",
                                            "--test-pause-before-commit", "5000"],
                                           stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                           text=True, env=self.environment)
                self.assertIn("pausing", process.stderr.readline())
                # The polished file waits beside OUTPUT, the module's
                # directory in $TMPDIR.
                new = sorted(set(self.snapshot()) - set(before))
                self.assertEqual(len(new), 1)
                self.assertRegex(os.path.basename(new[0]), r"^\.lumbra-[a-z0-9]{8}\.tmp$")
                self.assertEqual(len(os.listdir(self.tmp)), 1)
                process.send_signal(number)
                rest = process.communicate(timeout=3)[1]
                self.assertEqual(process.returncode, 4, rest)
                self.assertEqual(rest.strip().splitlines()[-1],
                                 "lumbra: interrupted: cancelled; " + self.out + " was not touched")
                self.assertNothingTouched(before)
                self.assertEqual(os.listdir(self.tmp), [])


if __name__ == "__main__":
    unittest.main()
