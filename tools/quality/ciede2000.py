"""Color-difference figures between an original image and its reduction.

CIEDE2000 as Sharma, Wu and Dalal (2005) write it out, on sRGB images
(the standard transfer function, D65 white, the white point being the sum of
each row of the RGB-to-XYZ matrix, as the polishing library uses), plus PSNR
and a blurred CIEDE2000: both images blurred by a Gaussian of sigma 1 pixel
in linear light before the difference, which shows what a viewer's eye makes
of a dither pattern.

numpy only, and fast enough for a benchmark table of 16-megapixel photos:

- Images go through in bands of rows, in single precision, with each channel
  a plane of its own.  A band's arrays stay in the processor's caches and a
  16-megapixel pair needs a few hundred megabytes, not gigabytes.  Single
  precision moves a figure by less than 0.001 (the tests hold it to that);
  the published pairs are checked in double precision, which every function
  here keeps when it is given doubles.
- The cube root of L*a*b* is a power (numpy vectorises powf, not cbrtf: four
  times faster).
- The mean hue and the hue difference come from the two chroma vectors (their
  bisector, their cross and dot products), which is the paper's case analysis
  of angles without it: one arctangent a pair instead of two.
- `Reference` holds what depends only on the original (its L*a*b*, blurred
  and not), so a table of many reductions of one photo converts it once.
"""
import numpy as np

TO_XYZ = np.array([[0.4124564, 0.3575761, 0.1804375],
                   [0.2126729, 0.7151522, 0.0721750],
                   [0.0193339, 0.1191920, 0.9503041]])
WHITE = TO_XYZ.sum(axis=1)
DELTA = 6.0 / 29.0
BAND_PIXELS = 1 << 17
BLUR_SIGMA = 1.0

_CODES = np.arange(256) / 255.0
LINEAR_OF_CODE = np.where(_CODES <= 0.04045, _CODES / 12.92, ((_CODES + 0.055) / 1.055) ** 2.4)


def linear_from_srgb8(rgb8, dtype=np.float64):
    """Linear light of 8-bit sRGB values, any shape (C order: a transposed
    view of H x W x 3 gives contiguous planes)."""
    return LINEAR_OF_CODE.astype(dtype)[np.asarray(rgb8, dtype=np.uint8)]


def _cube_root(t):
    """t^(1/3) for t > 0 as exp(log(t) / 3): numpy vectorises both, not cbrt,
    and the result is within a few units of the last place."""
    return np.exp(np.log(t) * t.dtype.type(1 / 3))


def _lab_planes(r, g, b):
    """L*, a*, b* planes of linear-light planes, in their precision."""
    dtype = np.result_type(r, g, b)
    k = dtype.type
    matrix = (TO_XYZ / WHITE[:, None]).astype(dtype)
    f = []
    for row in matrix:
        t = r * row[0]
        t += g * row[1]
        t += b * row[2]
        # The linear segment below DELTA^3, blended in by a 0/1 factor: a
        # select costs ten times a multiplication here.
        small = t <= k(DELTA ** 3)
        root = _cube_root(np.maximum(t, k(DELTA ** 3)))
        root += (t * k(1 / (3 * DELTA * DELTA)) + k(4 / 29) - root) * small
        f.append(root)
    return 116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])


def lab_from_linear(linear):
    """L*a*b* triples (last axis) of linear-light RGB triples."""
    linear = np.asarray(linear)
    return np.stack(_lab_planes(linear[..., 0], linear[..., 1], linear[..., 2]), axis=-1)


def _seventh_power_ratio(c):
    """sqrt(c^7 / (c^7 + 25^7)), the weight of chroma in G and R_C."""
    c2 = c * c
    c7 = c2 * c2 * c2 * c
    return np.sqrt(c7 / (c7 + c.dtype.type(25.0 ** 7)))


def _delta_e_planes(l1, a1, b1, l2, a2, b2):
    """CIEDE2000 of planes of L*, a*, b*, kL = kC = kH = 1."""
    dtype = np.result_type(l1, a1, b1, l2, a2, b2)
    k = dtype.type
    degrees = k(180 / np.pi)
    c_mean = (np.sqrt(a1 * a1 + b1 * b1) + np.sqrt(a2 * a2 + b2 * b2)) * k(0.5)
    g = k(0.5) * (1 - _seventh_power_ratio(c_mean))
    a1p, a2p = (1 + g) * a1, (1 + g) * a2
    c1p, c2p = np.sqrt(a1p * a1p + b1 * b1), np.sqrt(a2p * a2p + b2 * b2)
    chroma_product = c1p * c2p

    # The hue difference dH' = 2 sqrt(C1' C2') sin(dh'/2), dh' in (-180, 180]:
    # squared it is 2 (C1'C2' - v1.v2), and its sign is that of v1 x v2.  Near
    # dh' = 0 the same value is (v1 x v2) / sqrt((C1'C2' + v1.v2) / 2), which
    # does not lose its digits to the subtraction; near 180 degrees the first
    # form does not.  A zero chroma gives 0 / tiny = 0.
    dot = a1p * a2p + b1 * b2
    cross = a1p * b2 - b1 * a2p
    with np.errstate(divide="ignore", invalid="ignore"):
        dhp_big = np.where(dot >= 0,
                           cross / np.sqrt(np.maximum((chroma_product + dot) * k(0.5), np.finfo(dtype).tiny)),
                           np.copysign(np.sqrt(2 * (chroma_product - dot)), cross))

    # The mean hue is the direction that halves the smaller angle between
    # the two hues: v1/|v1| + v2/|v2|, or, scaled by C1'C2', v1 C2' + v2 C1'.
    # (Where a chroma is 0 that is 0, where the paper takes the other hue;
    # but dH' is 0 there, and the mean hue weighs only dH'.)
    mean_a = a1p * c2p + a2p * c1p
    mean_b = b1 * c2p + b2 * c1p
    # Hues exactly 180 degrees apart have no smaller angle: the paper's mean
    # is then the lower hue + 90 (the lower vector turned a quarter left),
    # and dh' is +180 when the first hue is the lower.
    opposite = (cross == 0) & (dot < 0)
    if opposite.any():
        first_lower = (b1 > 0) | ((b1 == 0) & (a1p > 0))
        mean_a = np.where(opposite, -np.where(first_lower, b1, b2), mean_a)
        mean_b = np.where(opposite, np.where(first_lower, a1p, a2p), mean_b)
        dhp_big = np.where(opposite, np.copysign(dhp_big, np.where(first_lower, k(1), k(-1))), dhp_big)
    h = np.arctan2(mean_b, mean_a)
    h += k(2 * np.pi) * (h < 0)
    hp_mean = h * degrees

    lp_mean = (l1 + l2) * k(0.5)
    cp_mean = (c1p + c2p) * k(0.5)
    t = (1 - k(0.17) * np.cos(h - k(np.radians(30))) + k(0.24) * np.cos(2 * h)
         + k(0.32) * np.cos(3 * h + k(np.radians(6))) - k(0.20) * np.cos(4 * h - k(np.radians(63))))
    d_theta = 30 * np.exp(-(((hp_mean - 275) * k(1 / 25)) ** 2))
    r_c = 2 * _seventh_power_ratio(cp_mean)
    lp50 = (lp_mean - 50) ** 2
    s_l = 1 + k(0.015) * lp50 / np.sqrt(20 + lp50)
    s_c = 1 + k(0.045) * cp_mean
    s_h = 1 + k(0.015) * cp_mean * t
    r_t = -np.sin(d_theta * k(2 / degrees)) * r_c
    dl = (l2 - l1) / s_l
    dc = (c2p - c1p) / s_c
    dh = dhp_big / s_h
    return np.sqrt(np.maximum(dl * dl + dc * dc + dh * dh + r_t * dc * dh, 0))


def ciede2000(lab1, lab2):
    """CIEDE2000 of arrays of L*a*b* triples (last axis), kL = kC = kH = 1,
    in the inputs' precision."""
    lab1, lab2 = np.asarray(lab1), np.asarray(lab2)
    if lab1.dtype.kind != "f" or lab2.dtype.kind != "f":
        lab1, lab2 = lab1.astype(np.float64), lab2.astype(np.float64)
    return _delta_e_planes(lab1[..., 0], lab1[..., 1], lab1[..., 2],
                           lab2[..., 0], lab2[..., 1], lab2[..., 2])


def _gaussian_kernel(sigma):
    radius = int(np.ceil(4 * sigma))
    x = np.arange(-radius, radius + 1)
    kernel = np.exp(-x * x / (2 * sigma * sigma))
    return kernel / kernel.sum()


KERNEL = _gaussian_kernel(BLUR_SIGMA)
RADIUS = len(KERNEL) // 2


def _convolve_valid(planes, axis, kernel):
    """The kernel (symmetric, odd length) along one axis, only where it fits:
    the result is len(kernel) - 1 shorter on that axis."""
    radius = len(kernel) // 2
    n = planes.shape[axis] - 2 * radius

    def shifted(i):
        index = [slice(None)] * planes.ndim
        index[axis] = slice(i, i + n)
        return planes[tuple(index)]

    out = shifted(radius) * planes.dtype.type(kernel[radius])
    pair = np.empty_like(out)
    for i in range(radius):
        np.add(shifted(i), shifted(2 * radius - i), out=pair)
        pair *= planes.dtype.type(kernel[i])
        out += pair
    return out


def _mirrored(i, n):
    """Index i of a line of n samples mirrored at both ends (the end sample
    not repeated), as numpy's "reflect" padding."""
    period = 2 * (n - 1) if n > 1 else 1
    i = np.abs(i) % period
    return np.where(i >= n, period - i, i)


def _blurred_linear_band(image, band):
    """The sigma-1 Gaussian blur in linear light of rows band of an H x W x 3
    uint8 image, as planes (3, rows, W) of float32, edges mirrored: the band
    is read with the rows around it, so bands join as one blur of the whole."""
    height, width = image.shape[:2]
    rows = _mirrored(np.arange(band.start - RADIUS, band.stop + RADIUS), height)
    columns = _mirrored(np.arange(-RADIUS, width + RADIUS), width)
    planes = linear_from_srgb8(image[rows][:, columns].transpose(2, 0, 1), np.float32)
    return _convolve_valid(_convolve_valid(planes, 1, KERNEL), 2, KERNEL)


def _bands(height, width):
    rows = max(1, BAND_PIXELS // max(1, width))
    for top in range(0, height, rows):
        yield slice(top, min(height, top + rows))


def _lab_of_band(image, band):
    planes = linear_from_srgb8(image[band].transpose(2, 0, 1), np.float32)
    return np.stack(_lab_planes(*planes))


class Reference:
    """An original image with what every comparison against it needs: its
    L*a*b* planes, plain and blurred, in single precision."""

    def __init__(self, original):
        self.image = np.asarray(original, dtype=np.uint8)
        height, width = self.image.shape[:2]
        self.lab = np.empty((3, height, width), dtype=np.float32)
        self.blurred_lab = np.empty((3, height, width), dtype=np.float32)
        for band in _bands(height, width):
            self.lab[:, band] = _lab_of_band(self.image, band)
            self.blurred_lab[:, band] = _lab_planes(*_blurred_linear_band(self.image, band))


def compare(original, quantized, reference=None):
    """The figures for two H x W x 3 uint8 sRGB arrays: mean and 95th
    percentile CIEDE2000, PSNR in dB, and the mean CIEDE2000 after a
    sigma-1 Gaussian blur in linear light.  A Reference of the original may
    be passed in to save converting it again."""
    if original.shape != quantized.shape:
        raise ValueError(f"the images differ in size: {original.shape} and {quantized.shape}")
    if reference is None:
        reference = Reference(original)
    height, width = original.shape[:2]
    differences = np.empty((height, width), dtype=np.float32)
    squared = 0
    blurred_sum = 0.0
    for band in _bands(height, width):
        o, q = original[band], quantized[band]
        differences[band] = _delta_e_planes(*reference.lab[:, band], *_lab_of_band(quantized, band))
        step = o.astype(np.int32) - q
        squared += int(np.einsum("ijk,ijk->", step, step, dtype=np.int64))
        blurred = _delta_e_planes(*reference.blurred_lab[:, band],
                                  *_lab_planes(*_blurred_linear_band(quantized, band)))
        blurred_sum += float(np.sum(blurred, dtype=np.float64))
    mse = squared / (height * width * 3)
    return {
        "mean": float(np.mean(differences, dtype=np.float64)),
        "p95": float(np.percentile(differences, 95)),
        "psnr": float("inf") if mse == 0 else float(10 * np.log10(255.0 ** 2 / mse)),
        "blurred": blurred_sum / (height * width),
    }
