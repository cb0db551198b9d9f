"""Many files at once: lumbra IN... -o DIR writes DIR/NAME.bmp for each input,
goes on past a bad one, sums up, and exits non-zero when any failed."""
import os
import unittest

from e2e_support import TempDirTest, make_sample, read_checked_bmp, run_lumbra


class Batch(TempDirTest):
    def inputs(self, count):
        os.mkdir(self.path("in"))
        return [make_sample(self.path("in/photo%d.ppm" % i), 20 + i, 10 + i)
                for i in range(count)]

    def test_a_batch_with_one_bad_input(self):
        good = self.inputs(5)
        bad = self.path("in/broken.ppm")
        with open(good[0], "rb") as handle:
            data = handle.read()
        with open(bad, "wb") as handle:
            handle.write(data[:len(data) // 2])
        os.mkdir(self.path("out"))
        for jobs in ("1", "3"):
            with self.subTest(jobs=jobs):
                completed = run_lumbra(*good[:3], bad, *good[3:], "-o", self.path("out"),
                                       "--jobs", jobs, "-y")
                self.assertEqual(completed.returncode, 3, completed.stderr)
                self.assertIn("lumbra: cannot read " + bad + ": ", completed.stderr)
                self.assertOneLineMessage(completed, "5 of 6 written to " + self.path("out"),
                                          "failed: " + bad + " (status 3)")
                self.assertEqual(sorted(os.listdir(self.path("out"))),
                                 ["photo%d.bmp" % i for i in range(5)])
                for i in range(5):
                    read_checked_bmp(self, self.path("out/photo%d.bmp" % i), 20 + i, 10 + i)

    def test_relative_paths_from_another_directory(self):
        os.mkdir(self.path("in"))
        make_sample(self.path("in/a.ppm"), 8, 8)
        make_sample(self.path("in/b.ppm"), 9, 7)
        os.mkdir(self.path("out"))
        for arguments in (["in/a.ppm", "in/b.ppm", "-o", "out"], ["in/a.ppm", "out/single"]):
            with self.subTest(arguments=arguments):
                completed = run_lumbra(*arguments, "-y", cwd=self.directory)
                self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["a.bmp", "b.bmp", "single.BMP"])
        read_checked_bmp(self, self.path("out/b.bmp"), 9, 7)
        read_checked_bmp(self, self.path("out/single.BMP"), 8, 8)

    def test_the_same_output_name_twice_is_refused_before_anything_starts(self):
        first = make_sample(self.path("a.ppm"), 8, 8)
        os.mkdir(self.path("other"))
        second = make_sample(self.path("other/a.ppm"), 8, 8)
        os.mkdir(self.path("out"))
        completed = run_lumbra(first, second, "-o", self.path("out"))
        self.assertEqual(completed.returncode, 2, completed.stderr)
        self.assertOneLineMessage(completed, "would both be written to " +
                                  self.path("out/a.bmp"))
        self.assertEqual(os.listdir(self.path("out")), [])

    def test_several_inputs_without_a_directory_are_refused(self):
        files = self.inputs(3)
        completed = run_lumbra(*files)
        self.assertEqual(completed.returncode, 2, completed.stderr)
        self.assertIn("several inputs need -o FOLDER", completed.stderr)
        completed = run_lumbra(*files, "-o", self.path("missing"))
        self.assertEqual(completed.returncode, 4, completed.stderr)
        self.assertOneLineMessage(completed, self.path("missing") + ": it does not exist")
        self.assertEqual(sorted(os.listdir(self.path("in"))),
                         ["photo%d.ppm" % i for i in range(3)])


if __name__ == "__main__":
    unittest.main()
