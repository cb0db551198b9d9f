"""Outputs the Save dialog or the file layer refuses, Start's memory check, and
a cancel at Continue: each ends with one line from lumbra, its own exit
status, and no file but what the protocol leaves."""
import fcntl
import os
import signal
import stat
import subprocess
import unittest

from e2e_support import LUMBRA, TempDirTest, make_sample, run_lumbra

OLD_CONTENT = b"an older file that must survive\n"


class OutputRefusals(TempDirTest):
    def setUp(self):
        super().setUp()
        self.input = make_sample(self.path("in.ppm"), 40, 30)

    def existing(self, name, mode=0o644):
        path = self.path(name)
        with open(path, "wb") as handle:
            handle.write(OLD_CONTENT)
        os.chmod(path, mode)
        return path

    def assertUntouched(self, path, mode=0o644):
        with open(path, "rb") as handle:
            self.assertEqual(handle.read(), OLD_CONTENT)
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode)

    def test_a_directory_that_does_not_exist(self):
        out = self.path("no-such-directory/out.bmp")
        completed = run_lumbra(self.input, out, "-y")
        self.assertEqual(completed.returncode, 4, completed.stderr)
        self.assertOneLineMessage(completed, "cannot write " + out,
                                  "the directory " + self.path("no-such-directory") +
                                  " does not exist")
        self.assertOnlyFiles("in.ppm")

    def test_an_existing_read_only_output_even_for_root(self):
        out = self.existing("out.bmp", 0o444)
        completed = run_lumbra(self.input, out, "-y")
        self.assertEqual(completed.returncode, 4, completed.stderr)
        self.assertOneLineMessage(completed, "cannot write " + out, "the file is read-only")
        self.assertUntouched(out, 0o444)

    def test_an_existing_output_without_y_off_a_terminal(self):
        out = self.existing("out.bmp")
        completed = run_lumbra(self.input, out)
        self.assertEqual(completed.returncode, 4, completed.stderr)
        self.assertOneLineMessage(completed, out + " exists and was not replaced",
                                  "use -y to replace it")
        self.assertUntouched(out)

    def test_an_output_held_open_by_another_writer(self):
        out = self.existing("out.bmp")
        with open(out, "ab") as writer:
            fcntl.flock(writer, fcntl.LOCK_EX)
            completed = run_lumbra(self.input, out, "-y")
        self.assertEqual(completed.returncode, 7, completed.stderr)
        self.assertOneLineMessage(completed, "cannot replace or open " + out)
        self.assertUntouched(out)

    def test_paths_longer_than_the_module_takes_are_refused_not_shortened(self):
        deep = self.directory
        while len(deep) < 260:
            deep = os.path.join(deep, "d" * 40)
        os.makedirs(deep)
        long_input = os.path.join(deep, "in.ppm")
        os.link(self.input, long_input)
        completed = run_lumbra(long_input, self.path("out.bmp"), "-y")
        self.assertEqual(completed.returncode, 2, completed.stderr)
        self.assertOneLineMessage(completed, long_input, "longer than 254 bytes")

        long_output = os.path.join(deep, "out.bmp")
        completed = run_lumbra(self.input, long_output, "-y")
        self.assertEqual(completed.returncode, 4, completed.stderr)
        self.assertOneLineMessage(completed, "cannot write " + long_output,
                                  "longer than the module can take")
        self.assertEqual(os.listdir(deep), ["in.ppm"])
        self.assertOnlyFiles("in.ppm", os.path.relpath(deep, self.directory).split("/")[0])

    def test_too_little_buffer_space_at_start_leaves_no_file(self):
        out = self.path("out.bmp")
        # Start needs 3 x 40 x 30 = 3600 bytes of the host's buffer space.
        completed = run_lumbra(self.input, out, "-y", "--memory", "3599")
        self.assertEqual(completed.returncode, 5, completed.stderr)
        self.assertIn("lumbra: Lumbra Color Export Plugin: Out of Memory.\n", completed.stderr)
        self.assertOneLineMessage(completed, "out of memory", "--memory 3599")
        self.assertOnlyFiles("in.ppm")

    def paused_before_continue(self, out):
        process = subprocess.Popen([LUMBRA, self.input, out, "-y",
                                    "--test-pause-before-continue", "1500"],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        # Wait until lumbra says it is about to call Continue.
        announced = process.stderr.readline()
        self.assertIn("pausing", announced)
        return process

    def test_a_second_ctrl_c_ends_lumbra_at_once(self):
        process = self.paused_before_continue(self.path("out.bmp"))
        process.send_signal(signal.SIGINT)
        self.assertIn("interrupted", process.stderr.readline() + process.stderr.readline())
        process.send_signal(signal.SIGINT)
        process.communicate(timeout=60)
        self.assertEqual(process.returncode, -signal.SIGINT)
        process.stderr.close()

    def test_ctrl_c_before_continue_cancels_and_writes_nothing(self):
        out = self.path("out.bmp")
        process = self.paused_before_continue(out)
        process.send_signal(signal.SIGINT)
        rest = process.stderr.read()
        process.wait(timeout=60)
        process.stderr.close()
        self.assertEqual(process.returncode, 4, rest)
        self.assertIn("interrupted", rest)
        self.assertEqual(rest.splitlines()[-1], "lumbra: cancelled; nothing was written to " + out)
        # Start made the file; Finish closed it, empty.
        self.assertOnlyFiles("in.ppm", "out.bmp")
        self.assertEqual(os.path.getsize(out), 0)


if __name__ == "__main__":
    unittest.main()
