"""Whole exports through lumbra and the native module, every BMP read back by
Pillow and checked against its own colour table."""
import os
import subprocess
import unittest

from PIL import Image, ImageCms, ImageOps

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

    def assertSameExport(self, source, expected_rgb, *options):
        """`source` exports to the same BMP as the RGB image it should be read
        as, saved as a PPM."""
        reference = self.path("expected.ppm")
        expected_rgb.save(reference)
        a = self.export(source, "a.bmp", *options)
        b = self.export(reference, "b.bmp", *options)
        read_checked_bmp(self, b, *expected_rgb.size)
        with open(a, "rb") as first, open(b, "rb") as second:
            # The same but for the resolution, which a PPM does not record.
            first, second = first.read(), second.read()
            self.assertEqual(first[:38] + first[46:], second[:38] + second[46:])

    def test_lossless_formats_are_read_as_their_pixels(self):
        rgb = sample_rgb(24, 16)
        gray = rgb.convert("L")
        palette = rgb.quantize(64)
        cases = [
            ("PNG", "png", rgb, {}, rgb),
            ("gray PNG", "png", gray, {}, gray.convert("RGB")),
            ("16-bit gray PNG", "png", gray.point(lambda v: v * 257, "I").convert("I;16"), {},
             gray.convert("RGB")),
            ("palette PNG", "png", palette, {}, palette.convert("RGB")),
            ("TIFF", "tif", rgb, {}, rgb),
            ("lossless WebP", "webp", rgb, {"lossless": True}, rgb),
            ("GIF", "gif", palette, {}, palette.convert("RGB")),
            ("BMP", "bmp", rgb, {}, rgb),
            ("PGM", "pgm", gray, {}, gray.convert("RGB")),
        ]
        for name, extension, image, settings, expected in cases:
            with self.subTest(name):
                source = self.path("image." + extension)
                image.save(source, **settings)
                self.assertSameExport(source, expected)

    def test_formats_of_the_decoder_modules_are_read(self):
        # BMP and JPEG XL are read by plugin modules of libvips, which lumbra
        # loads only once an image needs them; each export is a process of its
        # own, so each image is the first of its process.
        rgb = sample_rgb(24, 16)
        bmp = self.path("image.bmp")
        rgb.save(bmp)
        self.assertSameExport(bmp, rgb)
        png = self.path("source.png")
        rgb.save(png)
        jxl = self.path("image.jxl")
        subprocess.run(["vips", "jxlsave", png, jxl, "--lossless"], check=True)
        read_checked_bmp(self, self.export(jxl, "jxl.bmp"), 24, 16)

    def test_transparency_is_flattened_onto_the_background(self):
        rgb = sample_rgb(24, 16)
        alpha = Image.linear_gradient("L").resize(rgb.size)
        rgba = rgb.copy()
        rgba.putalpha(alpha)
        gray_alpha = rgb.convert("L").convert("LA")
        gray_alpha.putalpha(alpha)

        def flattened(image, background):
            # out = (colour x alpha + background x (255 - alpha)) / 255, rounded down
            colour = image.convert("RGB").tobytes()
            alphas = alpha.tobytes()
            pixels = bytes((colour[3 * k + c] * a + background[c] * (255 - a)) // 255
                           for k, a in enumerate(alphas) for c in range(3))
            return Image.frombytes("RGB", image.size, pixels)

        cases = [
            ("RGBA onto white", rgba, (), (255, 255, 255)),
            ("RGBA onto a colour", rgba, ("--background", "#204060"), (0x20, 0x40, 0x60)),
            ("gray and alpha onto black", gray_alpha, ("--background", "black"), (0, 0, 0)),
        ]
        for name, image, options, background in cases:
            with self.subTest(name):
                source = self.path("alpha.png")
                image.save(source)
                self.assertSameExport(source, flattened(image, background), *options)

    def test_exif_orientations_come_out_upright(self):
        upright = sample_rgb(24, 16)
        # What a camera stores for each orientation: the upright picture
        # turned back, so that turning it by the tag makes it upright again.
        stored = {
            1: upright,
            2: upright.transpose(Image.FLIP_LEFT_RIGHT),
            3: upright.transpose(Image.ROTATE_180),
            4: upright.transpose(Image.FLIP_TOP_BOTTOM),
            5: upright.transpose(Image.TRANSPOSE),
            6: upright.transpose(Image.ROTATE_90),
            7: upright.transpose(Image.TRANSVERSE),
            8: upright.transpose(Image.ROTATE_270),
        }
        for orientation, image in stored.items():
            with self.subTest(orientation=orientation):
                source = self.path("oriented.tif")
                image.save(source, tiffinfo={274: orientation})
                self.assertSameExport(source, upright)
        # The camera's own format, read back by Pillow and turned as it turns it.
        source = self.path("oriented.jpg")
        exif = Image.Exif()
        exif[274] = 6
        stored[6].save(source, quality=95, exif=exif.tobytes())
        with Image.open(source) as image:
            self.assertSameExport(source, ImageOps.exif_transpose(image).convert("RGB"))

    def test_an_embedded_icc_profile_is_converted_to_srgb(self):
        profile = "/usr/share/color/icc/ghostscript/a98.icc"
        rgb = sample_rgb(24, 16)
        source = self.path("wide-gamut.png")
        with open(profile, "rb") as handle:
            rgb.save(source, icc_profile=handle.read())
        expected = ImageCms.profileToProfile(rgb, profile, ImageCms.createProfile("sRGB"),
                                             renderingIntent=ImageCms.Intent.RELATIVE_COLORIMETRIC)
        converted = self.path("converted.bmp")
        untagged = self.path("untagged.bmp")
        reference = self.path("expected.ppm")
        rgb.save(self.path("plain.ppm"))
        expected.save(reference)
        for source_path, out in ((source, converted), (self.path("plain.ppm"), untagged),
                                 (reference, self.path("reference.bmp"))):
            self.export(source_path, os.path.basename(out))

        def decoded(path):
            read_checked_bmp(self, path, 24, 16)
            with Image.open(path) as image:
                return image.convert("RGB").tobytes()

        def mean_difference(a, b):
            return sum(abs(x - y) for x, y in zip(a, b)) / len(a)

        # Two colour engines round differently; the profile's effect is far
        # larger than that.
        self.assertLess(mean_difference(decoded(converted), decoded(self.path("reference.bmp"))),
                        1.5)
        self.assertGreater(mean_difference(decoded(converted), decoded(untagged)), 6)

    def test_lossy_formats_come_out_close_to_what_pillow_decodes(self):
        rgb = sample_rgb(61, 37)
        cmyk_profile = "/usr/share/color/icc/ghostscript/default_cmyk.icc"
        cmyk = ImageCms.profileToProfile(rgb, ImageCms.createProfile("sRGB"), cmyk_profile,
                                         outputMode="CMYK")
        with open(cmyk_profile, "rb") as handle:
            cmyk_settings = {"quality": 95, "icc_profile": handle.read()}
        # Printing inks do not reach the sample's brightest colours: the CMYK
        # picture is compared with what its profile makes of it.
        cmyk_as_rgb = ImageCms.profileToProfile(cmyk, cmyk_profile,
                                                ImageCms.createProfile("sRGB"), outputMode="RGB")
        cases = [
            ("JPEG", "jpg", rgb, {"quality": 95}, rgb),
            ("CMYK JPEG with its profile", "jpg", cmyk, cmyk_settings, cmyk_as_rgb),
            ("WebP", "webp", rgb, {"quality": 90}, rgb),
        ]
        for name, extension, image, settings, expected in cases:
            with self.subTest(name):
                source = self.path("lossy." + extension)
                image.save(source, **settings)
                table, indices = read_checked_bmp(self, self.export(source), 61, 37)
                self.assertLess(mean_abs_error(expected, table, indices), 14.0)

    def test_an_existing_output_is_replaced_with_y(self):
        source = make_sample(self.path("in.ppm"), 8, 5)
        out = self.path("out.bmp")
        with open(out, "wb") as handle:
            handle.write(b"BM" + b"x" * 5000)
        self.export(source)
        read_checked_bmp(self, out, 8, 5)
        self.assertEqual(os.path.getsize(out), 1078 + bmp_row_bytes(8) * 5)


if __name__ == "__main__":
    unittest.main()
