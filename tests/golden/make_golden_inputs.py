#!/usr/bin/env python3
"""Writes the inputs of the golden exports as binary PPMs (P6) into a
directory: generated images from integer arithmetic alone, and crops of
photographs from Debian's mate-backgrounds package decoded once by Pillow.
The golden table holds the md5 of every file written here, so a generator or
a decoder that gives other pixels is told apart from a module that writes
other bytes.

    make_golden_inputs.py DIRECTORY [--list]
"""
import argparse
import os
import sys

PHOTO_DIRECTORY = "/usr/share/backgrounds/mate"


def lcg(seed):
    state = seed
    while True:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        yield state >> 23


def gradient(x, y, width, height):
    """Red across, green down, blue along the diagonal: smooth, every cell
    of the colour space near its neighbours."""
    return (x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1),
            (x + y) * 255 // max(width + height - 2, 1))


def hue_colour(position, span):
    sector, rest = divmod(position * 6 * 255 // span, 255)
    rising, falling = rest, 255 - rest
    return [(255, rising, 0), (falling, 255, 0), (0, 255, rising),
            (0, falling, 255), (rising, 0, 255), (255, 0, falling)][sector % 6]


def hues(x, y, width, height):
    """Saturated hues across, from white at the top through full colour to
    black at the bottom: every luma and colour-difference limit is crossed."""
    colour = hue_colour(x, width)
    half = height // 2
    if y < half:
        mix = y * 255 // max(half, 1)
        return tuple(255 - (255 - c) * mix // 255 for c in colour)
    fade = (height - 1 - y) * 255 // max(height - 1 - half, 1)
    return tuple(c * fade // 255 for c in colour)


FLAT_COLOURS = ((200, 40, 30), (30, 160, 60), (240, 220, 200), (20, 20, 90), (128, 128, 128))


def flat(x, y, width, height):
    """Five colours in bands: fewer occupied cells than most palettes."""
    return FLAT_COLOURS[(x * 3 // width + y * 2 // height * 3) % len(FLAT_COLOURS)]


def gray(x, y, width, height):
    level = x * 255 // max(width - 1, 1)
    return level, level, level


def strip(x, y, width, height):
    """Hues along a strip one pixel wide or high, darker towards its end."""
    position, span = x + y, width + height - 1
    light = 255 - position * 200 // span
    return tuple(c * light // 255 for c in hue_colour(position, span))


def image_of(function, width, height):
    data = bytearray()
    for y in range(height):
        for x in range(width):
            data.extend(function(x, y, width, height))
    return width, height, bytes(data)


def noise(width, height, seed=12345):
    """Every byte from a fixed linear congruential sequence: nearly every
    pixel a colour of its own."""
    numbers = lcg(seed)
    return width, height, bytes(next(numbers) for _ in range(width * height * 3))


def photo(path, box=None):
    """A photograph decoded by Pillow, cropped to `box` (left, top, right,
    bottom) when given: a crop moves no pixel, unlike a resampling."""
    from PIL import Image
    full = os.path.join(PHOTO_DIRECTORY, path)
    if not os.path.exists(full):
        sys.exit("make_golden_inputs: %s is missing: install mate-backgrounds "
                 "(tools/install-deps)" % full)
    with Image.open(full) as image:
        image = image.convert("RGB")
        if box:
            image = image.crop(box)
        return image.width, image.height, image.tobytes()


INPUTS = {
    "gradient-256x192": lambda: image_of(gradient, 256, 192),
    "hues-181x97": lambda: image_of(hues, 181, 97),
    "noise-199x101": lambda: noise(199, 101),
    "flat-64x48": lambda: image_of(flat, 64, 48),
    "gray-256x3": lambda: image_of(gray, 256, 3),
    "column-1x300": lambda: image_of(strip, 1, 300),
    "row-300x1": lambda: image_of(strip, 300, 1),
    "dot-1x1": lambda: (1, 1, bytes((90, 150, 210))),
    "black-7x5": lambda: (7, 5, bytes(7 * 5 * 3)),
    "white-5x7": lambda: (5, 7, b"\xff" * (5 * 7 * 3)),
    "ladybird-1024x640": lambda: photo("nature/LadyBird.jpg", (768, 480, 1792, 1120)),
    "twowings-800x600": lambda: photo("nature/TwoWings.jpg", (900, 500, 1700, 1100)),
    "storm-901x601": lambda: photo("nature/Storm.jpg", (500, 300, 1401, 901)),
    "dune-1680x1050": lambda: photo("nature/Dune.jpg"),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory")
    parser.add_argument("--list", action="store_true", help="print the inputs' names")
    arguments = parser.parse_args()
    if arguments.list:
        print("\n".join(INPUTS))
        return
    os.makedirs(arguments.directory, exist_ok=True)
    for name, make in INPUTS.items():
        width, height, pixels = make()
        path = os.path.join(arguments.directory, name + ".ppm")
        with open(path + ".part", "wb") as handle:
            handle.write(b"P6\n%d %d\n255\n" % (width, height) + pixels)
        os.replace(path + ".part", path)


if __name__ == "__main__":
    main()
