"""Faults during the export run: a host that refuses the second plane buffer,
too little memory for the reduction, and writes that fail in the headers or
when the disk fills during the rows.  Each ends with one line from lumbra,
its own exit status, and the file as far as it was written."""
import os
import resource
import signal
import unittest

from e2e_support import ROW_OFFSET, TempDirTest, bmp_row_bytes, make_sample, run_lumbra

WIDTH, HEIGHT = 40, 30


def file_size_limit(limit):
    """Runs the child with its files limited to `limit` bytes; SIGXFSZ is
    ignored, so a write past the limit fails with EFBIG instead of killing."""
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


class ExportFaults(TempDirTest):
    def setUp(self):
        super().setUp()
        self.input = make_sample(self.path("in.ppm"), WIDTH, HEIGHT)
        self.out = self.path("out.bmp")

    def test_a_host_that_refuses_the_second_plane_buffer(self):
        completed = run_lumbra(self.input, self.out, "-y", "--test-refuse-allocation", "2")
        self.assertEqual(completed.returncode, 5, completed.stderr)
        self.assertNotIn("Out of Memory.", completed.stderr)  # the module shows no box for it
        self.assertOneLineMessage(completed, "out of memory")
        self.assertEqual(os.path.getsize(self.out), 0)

    def test_memory_for_the_planes_but_not_for_the_reduction(self):
        planes = 3 * WIDTH * HEIGHT
        completed = run_lumbra(self.input, self.out, "-y", "--memory", str(planes + 1024))
        self.assertEqual(completed.returncode, 5, completed.stderr)
        self.assertIn("lumbra: Lumbra Color Export Plugin: Out of Memory.\n", completed.stderr)
        self.assertOneLineMessage(completed, "out of memory")
        self.assertEqual(os.path.getsize(self.out), 0)

    def test_writes_that_fail(self):
        row = bmp_row_bytes(WIDTH)
        cases = [
            ("file header", 0),
            ("info header", 30),
            ("colour table", 600),
            ("rows, disk full after two and a half", ROW_OFFSET + 2 * row + row // 2),
        ]
        for name, limit in cases:
            with self.subTest(name):
                completed = run_lumbra(self.input, self.out, "-y",
                                       preexec_fn=file_size_limit(limit))
                self.assertEqual(completed.returncode, 6, completed.stderr)
                self.assertOneLineMessage(completed, "writing " + self.out + " failed",
                                          "incomplete")
                # Everything up to the limit was written, nothing after it.
                self.assertEqual(os.path.getsize(self.out), limit)


if __name__ == "__main__":
    unittest.main()
