"""Faults during the export run: a host that refuses the second plane buffer,
too little memory for the reduction, and writes that fail in the headers or
when the disk fills during the rows.  Each ends with one line from lumbra,
its own exit status, and no file: what the module wrote was a temporary file,
removed again."""
import os
import unittest

from e2e_support import (ROW_OFFSET, TempDirTest, bmp_row_bytes, file_size_limit, make_sample,
                         run_lumbra)

WIDTH, HEIGHT = 40, 30


class ExportFaults(TempDirTest):
    def setUp(self):
        super().setUp()
        self.input = make_sample(self.path("in.ppm"), WIDTH, HEIGHT)
        self.out = self.path("out.bmp")

    def test_a_host_that_refuses_the_second_plane_buffer(self):
        completed = run_lumbra(self.input, self.out, "-y", "--test-refuse-allocation", "2")
        self.assertEqual(completed.returncode, 5, completed.stderr)
        self.assertNotIn("Out of Memory.", completed.stderr)  # the module shows no box for it
        self.assertOneLineMessage(completed, "out of memory: a buffer was refused",
                                  "the export needs about 2M")
        self.assertOnlyFiles("in.ppm")

    def test_the_memory_an_export_needs_is_said_and_is_enough(self):
        # Too little for the planes and the reduction: refused from the
        # header, with the amount the export needs; that amount is enough.
        completed = run_lumbra(self.input, self.out, "-y", "--memory", "64K")
        self.assertEqual(completed.returncode, 5, completed.stderr)
        self.assertOneLineMessage(completed, "40 x 30 pixels", "needs about 2M of memory",
                                  "--memory 64K allows less")
        self.assertOnlyFiles("in.ppm")
        completed = run_lumbra(self.input, self.out, "-y", "--memory", "2M")
        self.assertEqual(completed.returncode, 0, completed.stderr)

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
                self.assertOneLineMessage(completed, "writing the BMP failed",
                                          self.out + " was not touched")
                self.assertOnlyFiles("in.ppm")


if __name__ == "__main__":
    unittest.main()
