"""Shared pieces of the end-to-end tests: running lumbra, making input files,
and reading the BMPs the module writes with a decoder that is not ours
(Pillow), checked against the file's own colour table."""
import os
import pty
import resource
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

LUMBRA = os.environ.get("LUMBRA", "")
SAMPLE_TOOL = os.environ.get("MAKE_SAMPLE_IMAGE", "")


def run_lumbra(*arguments, timeout=120, preexec_fn=None, environment=None, cwd=None):
    """Runs lumbra with standard input closed off (not a terminal)."""
    return subprocess.run([LUMBRA, *map(str, arguments)], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=timeout,
                          preexec_fn=preexec_fn, env=environment, cwd=cwd)


def run_lumbra_on_terminal(*arguments, answer=None, timeout=120):
    """Runs lumbra with a pseudo-terminal as its standard input, output and
    error; `answer` (a line) is typed when it asks "[y/N]".  Returns (exit
    status, everything it wrote, as text with the terminal's line endings)."""
    pid, terminal = pty.fork()
    if pid == 0:
        try:
            os.execv(LUMBRA, [LUMBRA, *map(str, arguments)])
        finally:
            os._exit(127)
    written = b""
    asked = False
    deadline = time.monotonic() + timeout
    try:
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([terminal], [], [], left)[0]:
                os.kill(pid, signal.SIGKILL)
                raise AssertionError("lumbra did not end on the terminal: %r" % written[-300:])
            try:
                chunk = os.read(terminal, 65536)
            except OSError:  # the terminal's other side closed: lumbra ended
                break
            if not chunk:
                break
            written += chunk
            if answer is not None and not asked and b"[y/N]" in written:
                os.write(terminal, answer.encode() + b"\n")
                asked = True
    finally:
        os.close(terminal)
        status = os.waitpid(pid, 0)[1]
    return os.waitstatus_to_exitcode(status), written.decode(errors="replace")


def under_sanitizer():
    """True for a lumbra built with AddressSanitizer, which reserves more
    address space than any memory limit leaves it."""
    with open(LUMBRA, "rb") as handle:
        return b"libasan.so" in handle.read()


def file_size_limit(limit):
    """Runs the child with its files limited to `limit` bytes; SIGXFSZ is
    ignored, so a write past the limit fails with EFBIG instead of killing."""
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


def make_sample(path, width=64, height=48):
    subprocess.run([sys.executable, SAMPLE_TOOL, str(path), "--width", str(width),
                    "--height", str(height)], check=True)
    return path


def sample_rgb(width, height):
    """The sample image as Pillow sees it."""
    with tempfile.TemporaryDirectory() as directory:
        path = make_sample(os.path.join(directory, "sample.ppm"), width, height)
        with Image.open(path) as image:
            return image.convert("RGB").copy()


class TempDirTest(unittest.TestCase):
    """A fresh directory per test, removed afterwards."""

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="lumbra-e2e-")

    def tearDown(self):
        for root, directories, _ in os.walk(self.directory):
            for name in directories:
                os.chmod(os.path.join(root, name), 0o755)
        shutil.rmtree(self.directory, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.directory, name)

    def assertOneLineMessage(self, completed, *fragments):
        """lumbra's last line on standard error says what happened."""
        lines = [line for line in completed.stderr.splitlines() if line.strip()]
        self.assertTrue(lines, "lumbra printed nothing on standard error")
        last = lines[-1]
        self.assertTrue(last.startswith("lumbra: "), last)
        for fragment in fragments:
            self.assertIn(fragment, last)

    def assertOnlyFiles(self, *names):
        self.assertEqual(sorted(os.listdir(self.directory)), sorted(names))

    def snapshot(self):
        """Every file in the directory with its bytes and permissions."""
        files = {}
        for root, _, names in os.walk(self.directory):
            for name in names:
                path = os.path.join(root, name)
                if os.path.islink(path):
                    files[path] = ("link", os.readlink(path))
                    continue
                with open(path, "rb") as handle:
                    files[path] = (handle.read(), stat.S_IMODE(os.stat(path).st_mode))
        return files

    def assertNothingTouched(self, before):
        after = self.snapshot()
        self.assertEqual(sorted(after), sorted(before))  # no temporary file either
        for path, state in before.items():
            self.assertEqual(after[path], state, path)


ROW_OFFSET = 1078


def bmp_row_bytes(width):
    return (width + 3) & ~3


def read_checked_bmp(test, path, width, height, pixels_per_metre=(2808, 2808)):
    """Checks the file's headers and colour table, decodes it with Pillow, and
    checks every decoded pixel against the table entry its index names.
    Returns (colour table, indices top-down as bytes)."""
    with open(path, "rb") as handle:
        raw = handle.read()
    row = bmp_row_bytes(width)
    test.assertEqual(raw[:2], b"BM")
    size, reserved1, reserved2, offset = struct.unpack_from("<IHHI", raw, 2)
    (info_size, file_width, file_height, planes, bits, compression, image_size, x_ppm, y_ppm,
     used, important) = struct.unpack_from("<IiiHHIIiiII", raw, 14)
    test.assertEqual((size, len(raw)), (ROW_OFFSET + row * height,) * 2)
    test.assertEqual((reserved1, reserved2, offset, info_size), (0, 0, ROW_OFFSET, 40))
    test.assertEqual((file_width, file_height, planes, bits, compression),
                     (width, height, 1, 8, 0))
    test.assertEqual(image_size, row * height)
    test.assertEqual((x_ppm, y_ppm), tuple(pixels_per_metre))
    test.assertEqual((used, important), (256, 256))

    table = []
    for entry in range(256):
        blue, green, red, zero = raw[54 + 4 * entry:58 + 4 * entry]
        test.assertEqual(zero, 0, "colour table entry %d" % entry)
        table.append((red, green, blue))

    # The indices as the file stores them: rows bottom-up, padding zero.
    indices = bytearray()
    for y in range(height):
        start = ROW_OFFSET + (height - 1 - y) * row
        indices += raw[start:start + width]
        test.assertEqual(raw[start + width:start + row], bytes(row - width),
                         "padding of image row %d" % y)

    with Image.open(path) as image:
        test.assertEqual(image.format, "BMP")
        test.assertEqual(image.size, (width, height))
        decoded = image.convert("RGB").tobytes()
    for k, index in enumerate(indices):
        if decoded[3 * k:3 * k + 3] != bytes(table[index]):
            test.fail("pixel %d,%d decodes to %s, its table entry %d is %s" % (
                k % width, k // width, tuple(decoded[3 * k:3 * k + 3]), index, table[index]))
    return table, bytes(indices)


def windows_path(path):
    """The path as a program under Wine sees it, on the drive that maps /."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")
