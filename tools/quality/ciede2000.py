"""Color-difference figures between an original image and its reduction.

CIEDE2000 as Sharma, Wu and Dalal (2005) write it out, on sRGB images
(the standard transfer function, D65 white, the white point being the sum of
each row of the RGB-to-XYZ matrix, as the polishing library uses), plus PSNR
and a blurred CIEDE2000: both images blurred by a Gaussian of sigma 1 pixel
in linear light before the difference, which shows what a viewer's eye makes
of a dither pattern.  numpy only; images go through in bands of rows so a
16-megapixel pair fits in a few hundred megabytes.
"""
import numpy as np

TO_XYZ = np.array([[0.4124564, 0.3575761, 0.1804375],
                   [0.2126729, 0.7151522, 0.0721750],
                   [0.0193339, 0.1191920, 0.9503041]])
WHITE = TO_XYZ.sum(axis=1)
DELTA = 6.0 / 29.0
BAND_PIXELS = 1 << 20


def linear_from_srgb8(rgb8):
    v = np.asarray(rgb8, dtype=np.float64) / 255.0
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def lab_from_linear(linear):
    xyz = linear @ TO_XYZ.T / WHITE
    f = np.where(xyz > DELTA ** 3, np.cbrt(xyz), xyz / (3 * DELTA * DELTA) + 4.0 / 29.0)
    return np.stack([116 * f[..., 1] - 16, 500 * (f[..., 0] - f[..., 1]),
                     200 * (f[..., 1] - f[..., 2])], axis=-1)


def ciede2000(lab1, lab2):
    """CIEDE2000 of arrays of L*a*b* triples (last axis), kL = kC = kH = 1."""
    lab1 = np.asarray(lab1, dtype=np.float64)
    lab2 = np.asarray(lab2, dtype=np.float64)
    l1, a1, b1 = lab1[..., 0], lab1[..., 1], lab1[..., 2]
    l2, a2, b2 = lab2[..., 0], lab2[..., 1], lab2[..., 2]
    c_mean = (np.hypot(a1, b1) + np.hypot(a2, b2)) / 2
    g = 0.5 * (1 - np.sqrt(c_mean ** 7 / (c_mean ** 7 + 25.0 ** 7)))
    a1p, a2p = (1 + g) * a1, (1 + g) * a2
    c1p, c2p = np.hypot(a1p, b1), np.hypot(a2p, b2)
    # Hue angles in degrees, 0 where the chroma is 0.
    h1p = np.where(c1p == 0, 0.0, np.degrees(np.arctan2(b1, a1p)) % 360)
    h2p = np.where(c2p == 0, 0.0, np.degrees(np.arctan2(b2, a2p)) % 360)

    dlp = l2 - l1
    dcp = c2p - c1p
    dh = h2p - h1p
    dhp = np.where(c1p * c2p == 0, 0.0,
                   np.where(dh > 180, dh - 360, np.where(dh < -180, dh + 360, dh)))
    dhp_big = 2 * np.sqrt(c1p * c2p) * np.sin(np.radians(dhp) / 2)

    lp_mean = (l1 + l2) / 2
    cp_mean = (c1p + c2p) / 2
    h_sum = h1p + h2p
    hp_mean = np.where(c1p * c2p == 0, h_sum,
                       np.where(np.abs(h1p - h2p) <= 180, h_sum / 2,
                                np.where(h_sum < 360, (h_sum + 360) / 2, (h_sum - 360) / 2)))
    t = (1 - 0.17 * np.cos(np.radians(hp_mean - 30)) + 0.24 * np.cos(np.radians(2 * hp_mean))
         + 0.32 * np.cos(np.radians(3 * hp_mean + 6)) - 0.20 * np.cos(np.radians(4 * hp_mean - 63)))
    d_theta = 30 * np.exp(-(((hp_mean - 275) / 25) ** 2))
    r_c = 2 * np.sqrt(cp_mean ** 7 / (cp_mean ** 7 + 25.0 ** 7))
    s_l = 1 + 0.015 * (lp_mean - 50) ** 2 / np.sqrt(20 + (lp_mean - 50) ** 2)
    s_c = 1 + 0.045 * cp_mean
    s_h = 1 + 0.015 * cp_mean * t
    r_t = -np.sin(np.radians(2 * d_theta)) * r_c
    return np.sqrt((dlp / s_l) ** 2 + (dcp / s_c) ** 2 + (dhp_big / s_h) ** 2
                   + r_t * (dcp / s_c) * (dhp_big / s_h))


def gaussian_blur(image, sigma=1.0):
    """A separable Gaussian over the first two axes, radius 4 sigma, edges
    mirrored."""
    radius = int(np.ceil(4 * sigma))
    x = np.arange(-radius, radius + 1)
    kernel = np.exp(-x * x / (2 * sigma * sigma))
    kernel /= kernel.sum()
    out = image
    for axis in (0, 1):
        padded = np.pad(out, [(radius, radius) if a == axis else (0, 0) for a in range(out.ndim)],
                        mode="reflect")
        acc = np.zeros_like(out)
        n = out.shape[axis]
        for i, w in enumerate(kernel):
            acc += w * np.take(padded, np.arange(i, i + n), axis=axis)
        out = acc
    return out


def _bands(height, width):
    rows = max(1, BAND_PIXELS // max(1, width))
    for top in range(0, height, rows):
        yield slice(top, min(height, top + rows))


def compare(original, quantized):
    """The figures for two H x W x 3 uint8 sRGB arrays: mean and 95th
    percentile CIEDE2000, PSNR in dB, and the mean CIEDE2000 after a
    sigma-1 Gaussian blur in linear light."""
    if original.shape != quantized.shape:
        raise ValueError(f"the images differ in size: {original.shape} and {quantized.shape}")
    height, width = original.shape[:2]
    differences = np.empty((height, width), dtype=np.float32)
    squared = 0.0
    for band in _bands(height, width):
        o, q = original[band], quantized[band]
        differences[band] = ciede2000(lab_from_linear(linear_from_srgb8(o)),
                                      lab_from_linear(linear_from_srgb8(q)))
        squared += float(np.sum((o.astype(np.float64) - q) ** 2))
    mse = squared / (height * width * 3)
    psnr = float("inf") if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)

    blurred_sum = 0.0
    margin = 4
    for band in _bands(height, width):
        top = max(0, band.start - margin)
        bottom = min(height, band.stop + margin)
        inner = slice(band.start - top, band.stop - top)
        # Each band blurred with its neighbours' rows around it, so the
        # bands join as one blur of the whole image.
        o = gaussian_blur(linear_from_srgb8(original[top:bottom]))[inner]
        q = gaussian_blur(linear_from_srgb8(quantized[top:bottom]))[inner]
        blurred_sum += float(np.sum(ciede2000(lab_from_linear(o), lab_from_linear(q)), dtype=np.float64))
    return {
        "mean": float(np.mean(differences, dtype=np.float64)),
        "p95": float(np.percentile(differences, 95)),
        "psnr": psnr,
        "blurred": blurred_sum / (height * width),
    }
