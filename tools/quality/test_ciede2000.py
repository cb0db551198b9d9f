#!/usr/bin/python3
"""The metric against the published CIEDE2000 test data (Sharma, Wu and
Dalal 2005, Table 1: 34 pairs, differences to four decimals) and the image
figures on pictures whose answers are known."""
import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ciede2000 as metric  # noqa: E402

# L1 a1 b1, L2 a2 b2, dE00
PAIRS = [
    (50.0000, 2.6772, -79.7751, 50.0000, 0.0000, -82.7485, 2.0425),
    (50.0000, 3.1571, -77.2803, 50.0000, 0.0000, -82.7485, 2.8615),
    (50.0000, 2.8361, -74.0200, 50.0000, 0.0000, -82.7485, 3.4412),
    (50.0000, -1.3802, -84.2814, 50.0000, 0.0000, -82.7485, 1.0000),
    (50.0000, -1.1848, -84.8006, 50.0000, 0.0000, -82.7485, 1.0000),
    (50.0000, -0.9009, -85.5211, 50.0000, 0.0000, -82.7485, 1.0000),
    (50.0000, 0.0000, 0.0000, 50.0000, -1.0000, 2.0000, 2.3669),
    (50.0000, -1.0000, 2.0000, 50.0000, 0.0000, 0.0000, 2.3669),
    (50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0009, 7.1792),
    (50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0010, 7.1792),
    (50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0011, 7.2195),
    (50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0012, 7.2195),
    (50.0000, -0.0010, 2.4900, 50.0000, 0.0009, -2.4900, 4.8045),
    (50.0000, -0.0010, 2.4900, 50.0000, 0.0010, -2.4900, 4.8045),
    (50.0000, -0.0010, 2.4900, 50.0000, 0.0011, -2.4900, 4.7461),
    (50.0000, 2.5000, 0.0000, 50.0000, 0.0000, -2.5000, 4.3065),
    (50.0000, 2.5000, 0.0000, 73.0000, 25.0000, -18.0000, 27.1492),
    (50.0000, 2.5000, 0.0000, 61.0000, -5.0000, 29.0000, 22.8977),
    (50.0000, 2.5000, 0.0000, 56.0000, -27.0000, -3.0000, 31.9030),
    (50.0000, 2.5000, 0.0000, 58.0000, 24.0000, 15.0000, 19.4535),
    (50.0000, 2.5000, 0.0000, 50.0000, 3.1736, 0.5854, 1.0000),
    (50.0000, 2.5000, 0.0000, 50.0000, 3.2972, 0.0000, 1.0000),
    (50.0000, 2.5000, 0.0000, 50.0000, 1.8634, 0.5757, 1.0000),
    (50.0000, 2.5000, 0.0000, 50.0000, 3.2592, 0.3350, 1.0000),
    (60.2574, -34.0099, 36.2677, 60.4626, -34.1751, 39.4387, 1.2644),
    (63.0109, -31.0961, -5.8663, 62.8187, -29.7946, -4.0864, 1.2630),
    (61.2901, 3.7196, -5.3901, 61.4292, 2.2480, -4.9620, 1.8731),
    (35.0831, -44.1164, 3.7933, 35.0232, -40.0716, 1.5901, 1.8645),
    (22.7233, 20.0904, -46.6940, 23.0331, 14.9730, -42.5619, 2.0373),
    (36.4612, 47.8580, 18.3852, 36.2715, 50.5065, 21.2231, 1.4146),
    (90.8027, -2.0831, 1.4410, 91.1528, -1.6435, 0.0447, 1.4441),
    (90.9257, -0.5406, -0.9208, 88.6381, -0.8985, -0.7239, 1.5381),
    (6.7747, -0.2908, -2.4247, 5.8714, -0.0985, -2.2286, 0.6377),
    (2.0776, 0.0795, -1.1350, 0.9033, -0.0636, -0.5514, 0.9082),
]


class PublishedPairs(unittest.TestCase):
    def test_every_pair_both_ways_to_four_decimals(self):
        table = np.array(PAIRS)
        forward = metric.ciede2000(table[:, 0:3], table[:, 3:6])
        backward = metric.ciede2000(table[:, 3:6], table[:, 0:3])
        for row, got, back in zip(PAIRS, forward, backward):
            self.assertAlmostEqual(got, row[6], places=4, msg=str(row))
            self.assertAlmostEqual(back, row[6], places=4, msg=f"reversed {row}")


class ImageFigures(unittest.TestCase):
    def test_white_is_lab_100_and_gray_is_neutral(self):
        lab = metric.lab_from_linear(metric.linear_from_srgb8([[255, 255, 255], [119, 119, 119]]))
        np.testing.assert_allclose(lab[0], [100, 0, 0], atol=1e-9)
        np.testing.assert_allclose(lab[1, 1:], [0, 0], atol=1e-9)

    def test_identical_images_and_a_one_step_offset(self):
        rng = np.random.default_rng(1)
        image = rng.integers(1, 255, size=(40, 30, 3), dtype=np.uint8)
        same = metric.compare(image, image.copy())
        self.assertEqual((same["mean"], same["p95"], same["blurred"]), (0, 0, 0))
        self.assertEqual(same["psnr"], float("inf"))
        # Every channel one step off: MSE 1.
        self.assertAlmostEqual(metric.compare(image, image + 1)["psnr"], 20 * np.log10(255), places=9)

    def test_the_blur_mixes_light_not_code_values(self):
        # A black and white checkerboard averages to half the light, sRGB
        # 187.5: close to a flat 188 once blurred, far from a flat 128.
        y, x = np.mgrid[0:64, 0:64]
        checker = np.where(((x + y) & 1)[..., None] == 1, 255, 0).astype(np.uint8).repeat(3, axis=2)
        light = metric.compare(checker, np.full_like(checker, 188))
        code = metric.compare(checker, np.full_like(checker, 128))
        self.assertGreater(light["mean"], 40)
        self.assertLess(light["blurred"], 0.5)
        self.assertGreater(code["blurred"], 15)

    def test_single_precision_bands_match_a_plain_double_computation(self):
        # The figures as the module computes them (single precision, bands of
        # rows, blends for the selects, exp-log cube roots, a valid-only
        # convolution of mirrored rows) against the plain formula in double
        # precision over the whole image, with np.convolve for the blur.
        rng = np.random.default_rng(3)
        original = rng.integers(0, 256, size=(37, 29, 3), dtype=np.uint8)
        original[:8] //= 16  # dark colors, below the linear segment's end
        original[8:12] = original[8:12, :, :1]  # grays: zero chroma
        quantized = np.clip(original.astype(int) + rng.integers(-12, 13, size=original.shape), 0, 255)
        quantized = quantized.astype(np.uint8)

        def lab_of_light(light):
            xyz = light @ metric.TO_XYZ.T / metric.WHITE
            f = np.where(xyz > (6 / 29) ** 3, np.cbrt(xyz), xyz * (29 / 6) ** 2 / 3 + 4 / 29)
            return np.stack([116 * f[..., 1] - 16, 500 * (f[..., 0] - f[..., 1]),
                             200 * (f[..., 1] - f[..., 2])], axis=-1)

        def lab(image):
            return lab_of_light(metric.linear_from_srgb8(image))

        def blurred_lab(image):
            light = metric.linear_from_srgb8(image)
            for axis in (0, 1):
                padded = np.pad(light, [(4, 4) if a == axis else (0, 0) for a in range(3)], mode="reflect")
                light = np.apply_along_axis(lambda line: np.convolve(line, metric.KERNEL, mode="valid"),
                                            axis, padded)
            return lab_of_light(light)

        plain = metric.ciede2000(lab(original), lab(quantized))
        expected = {
            "mean": plain.mean(),
            "p95": np.percentile(plain, 95),
            "psnr": 10 * np.log10(255.0 ** 2 / np.mean((original.astype(float) - quantized) ** 2)),
            "blurred": metric.ciede2000(blurred_lab(original), blurred_lab(quantized)).mean(),
        }
        saved = metric.BAND_PIXELS
        metric.BAND_PIXELS = 5 * 29  # bands of 5 rows, the last one of 2
        try:
            got = metric.compare(original, quantized)
        finally:
            metric.BAND_PIXELS = saved
        for key in expected:
            self.assertAlmostEqual(got[key], expected[key], delta=1e-3, msg=key)

    def test_single_precision_keeps_the_published_pairs(self):
        table = np.array(PAIRS)
        single = metric.ciede2000(table[:, 0:3].astype(np.float32), table[:, 3:6].astype(np.float32))
        self.assertEqual(single.dtype, np.float32)
        np.testing.assert_allclose(single, table[:, 6], atol=2e-3)

    def test_bands_join_as_one_blur(self):
        rng = np.random.default_rng(2)
        original = rng.integers(0, 256, size=(50, 20, 3), dtype=np.uint8)
        quantized = (original // 32 * 32).astype(np.uint8)
        whole = metric.compare(original, quantized)
        saved = metric.BAND_PIXELS
        metric.BAND_PIXELS = 7 * 20  # bands of 7 rows
        try:
            banded = metric.compare(original, quantized)
        finally:
            metric.BAND_PIXELS = saved
        for key in whole:
            self.assertAlmostEqual(whole[key], banded[key], places=9, msg=key)


if __name__ == "__main__":
    unittest.main()
