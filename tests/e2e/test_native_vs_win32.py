"""The same generated image exported through the Windows module under Wine
and through the native module must give the same BMP, byte for byte.  When
they differ, the test names every differing header byte, palette entry and
pixel count, so the cause can be found."""
import os
import subprocess
import sys
import unittest

from e2e_support import ROW_OFFSET, TempDirTest, make_sample, read_checked_bmp, windows_path

WIN32HOST = os.environ.get("WIN32HOST", "")
MODULE = os.environ.get("MODULE", "")
NATIVE_LUMBRA = os.environ.get("NATIVE_LUMBRA", "")
WINE = os.environ.get("WINE", "wine")
SKIPPED = 77

def write_noise(path, width, height):
    """Every byte from a fixed linear congruential sequence: many colours, so
    the power function is called on many different inputs."""
    state, data = 12345, bytearray()
    for _ in range(width * height * 3):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        data.append(state >> 23)
    with open(path, "wb") as handle:
        handle.write(b"P6\n%d %d\n255\n" % (width, height) + bytes(data))
    return path


INPUTS = [  # name, width, height, how it is made
    ("sample", 320, 240, make_sample),
    ("sample", 61, 37, make_sample),
    ("noise", 128, 96, write_noise),
]


def describe_difference(native, windows):
    lines = []
    header = [i for i in range(min(len(native), len(windows), 54)) if native[i] != windows[i]]
    if len(native) != len(windows):
        lines.append("sizes: native %d, Windows %d" % (len(native), len(windows)))
    if header:
        lines.append("header bytes differ at offsets %s" % header)
    for entry in range(256):
        a = native[54 + 4 * entry:58 + 4 * entry]
        b = windows[54 + 4 * entry:58 + 4 * entry]
        if a != b:
            lines.append("palette entry %d: native BGR %s, Windows BGR %s" % (
                entry, tuple(a[:3]), tuple(b[:3])))
    pixels = sum(1 for a, b in zip(native[ROW_OFFSET:], windows[ROW_OFFSET:]) if a != b)
    lines.append("%d pixel bytes differ" % pixels)
    return "\n".join(lines)


class NativeAgainstWindows(TempDirTest):
    def test_the_same_image_gives_the_same_bytes(self):
        environment = dict(os.environ, WINEDEBUG="-all")
        for name, width, height, make in INPUTS:
            with self.subTest(name=name, size=(width, height)):
                stem = "%s-%dx%d" % (name, width, height)
                source = make(self.path(stem + ".ppm"), width, height)
                native = self.path("native-" + stem + ".bmp")
                windows = self.path("windows-" + stem + ".bmp")
                completed = subprocess.run([NATIVE_LUMBRA, source, native],
                                           stdin=subprocess.DEVNULL, capture_output=True,
                                           text=True, timeout=300)
                self.assertEqual(completed.returncode, 0, completed.stderr)
                completed = subprocess.run([WINE, WIN32HOST, windows_path(MODULE),
                                            windows_path(source), windows_path(windows)],
                                           capture_output=True, text=True, timeout=300,
                                           env=environment)
                self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)
                read_checked_bmp(self, native, width, height)
                read_checked_bmp(self, windows, width, height)
                with open(native, "rb") as a, open(windows, "rb") as b:
                    native_bytes, windows_bytes = a.read(), b.read()
                if native_bytes != windows_bytes:
                    self.fail("the BMPs differ:\n" +
                              describe_difference(native_bytes, windows_bytes))


if __name__ == "__main__":
    if not os.access(NATIVE_LUMBRA, os.X_OK):
        print("skipped: no native lumbra at %r; build the native configuration first (or set "
              "LUMBRA_NATIVE_BUILD_DIR)" % NATIVE_LUMBRA)
        sys.exit(SKIPPED)
    unittest.main()
