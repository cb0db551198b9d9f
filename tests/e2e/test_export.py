"""Whole exports through lumbra and the native module, every BMP read back by
Pillow and checked against its own colour table."""
import os
import unittest

from PIL import Image

from e2e_support import (TempDirTest, bmp_row_bytes, make_sample, read_checked_bmp,
                         run_lumbra, sample_rgb)


def mean_abs_error(image, table, indices):
    original = image.convert("RGB").tobytes()
    total = 0
    for k, index in enumerate(indices):
        total += sum(abs(a - b) for a, b in zip(original[3 * k:3 * k + 3], table[index]))
    return total / len(original)


class Export(TempDirTest):
    def export(self, source, name="out.bmp", *options):
        out = self.path(name)
        completed = run_lumbra(source, out, "-y", *options)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertEqual(completed.stderr, "")  # quiet on success, no bar off a terminal
        return out

    def test_the_sample_image_comes_out_close_to_the_original(self):
        # 61 columns: every row carries three bytes of padding.
        width, height = 61, 37
        out = self.export(make_sample(self.path("in.ppm"), width, height))
        table, indices = read_checked_bmp(self, out, width, height)
        self.assertLess(mean_abs_error(sample_rgb(width, height), table, indices), 12.0)
        self.assertGreater(len(set(indices)), 32)

    def test_the_file_resolution_reaches_the_bmp(self):
        image = sample_rgb(16, 12)
        cases = [
            ("no resolution.png", {}, (2808, 2808)),
            ("72 dpi.png", {"dpi": (72, 72)}, (2808, 2808)),  # pHYs 2835 per metre
            ("300 dpi.jpg", {"dpi": (300, 300), "quality": 95}, (11700, 11700)),
            ("1200 dpi.jpg", {"dpi": (1200, 1200), "quality": 95}, (46800, 46800)),
            ("150 x 600 dpi.jpg", {"dpi": (150, 600), "quality": 95}, (5850, 23400)),
            ("72 dpi.bmp", {"dpi": (72, 72)}, (2808, 2808)),
        ]
        for name, settings, expected in cases:
            with self.subTest(name):
                source = self.path(name)
                image.save(source, **settings)
                out = self.export(source)
                read_checked_bmp(self, out, 16, 12, pixels_per_metre=expected)

    def test_gray_and_alpha_images_export_as_their_rgb_colours(self):
        rgb = sample_rgb(24, 16)
        gray = rgb.convert("L")
        rgba = rgb.copy()
        rgba.putalpha(Image.linear_gradient("L").resize(rgb.size))
        cases = [
            ("gray", gray, gray.convert("RGB")),
            ("alpha discarded, not composited", rgba, rgb),
        ]
        for name, image, same_as in cases:
            with self.subTest(name):
                image.save(self.path("image.png"))
                same_as.save(self.path("rgb.png"))
                with open(self.export(self.path("image.png"), "a.bmp"), "rb") as a, \
                        open(self.export(self.path("rgb.png"), "b.bmp"), "rb") as b:
                    self.assertEqual(a.read(), b.read())

    def test_an_existing_output_is_replaced_with_y(self):
        source = make_sample(self.path("in.ppm"), 8, 5)
        out = self.path("out.bmp")
        with open(out, "wb") as handle:
            handle.write(b"x" * 5000)
        self.export(source)
        read_checked_bmp(self, out, 8, 5)
        self.assertEqual(os.path.getsize(out), 1078 + bmp_row_bytes(8) * 5)


if __name__ == "__main__":
    unittest.main()
