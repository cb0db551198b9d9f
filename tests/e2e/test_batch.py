"""Many files at once: lumbra IN... -o DIR writes DIR/NAME.bmp for each input,
goes on past a bad one, sums up, and exits non-zero when any failed; asks
once about outputs that exist; shares the memory among its jobs as they need
it."""
import math
import os
import re
import shutil
import signal
import subprocess
import time
import unittest

from PIL import Image

from e2e_support import (LUMBRA, TempDirTest, make_sample, read_checked_bmp, run_lumbra,
                         run_lumbra_on_terminal)

BATCH_LINE = re.compile(r"\] +(\d+)%  \d+ of \d+ done")


def child_processes(children):
    try:
        with open(children) as handle:
            return [int(pid) for pid in handle.read().split()]
    except OSError:
        return []


def is_worker(pid):
    """A batch's worker, not a helper such as the leak checker's tracer,
    which shares the batch's command line."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as handle:
            return b"--worker-progress-fd" in handle.read().split(b"\0")
    except OSError:
        return False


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

    def test_outputs_that_exist(self):
        """One question for the batch on a terminal, replace all or none;
        without a terminal each is refused and the summary names -y."""
        os.mkdir(self.path("old"))
        for i in range(3):
            make_sample(self.path("old/photo%d.ppm" % i), 8, 8)
        inputs = self.inputs(3)
        out = self.path("out")
        cases = [
            # name, answer (None: not on a terminal), removed first, written, summary
            ("replace all", "y", [], [0, 1, 2], "3 of 3 written to " + out),
            ("replace none", "n", [], [],
             "0 of 3 written to " + out + "; 3 kept as they were"),
            ("none, one file new", "n", [1], [1],
             "1 of 3 written to " + out + "; 2 kept as they were"),
            ("not on a terminal", None, [], [], "3 exist already: -y replaces them"),
        ]
        for name, answer, removed, written, summary in cases:
            with self.subTest(name):
                shutil.rmtree(out, ignore_errors=True)
                os.mkdir(out)
                old = [self.path("old/photo%d.ppm" % i) for i in range(3)]
                self.assertEqual(run_lumbra(*old, "-o", out, "-y").returncode, 0)
                for i in removed:
                    os.remove(self.path("out/photo%d.bmp" % i))
                if answer is None:
                    completed = run_lumbra(*inputs, "-o", out)
                    status, said = completed.returncode, completed.stderr
                    self.assertNotIn("[y/N]", said)
                    self.assertOneLineMessage(completed, "0 of 3 written to " + out)
                else:
                    status, said = run_lumbra_on_terminal(*inputs, "-o", out, answer=answer)
                    self.assertEqual(said.count("[y/N]"), 1, said)
                    self.assertIn("%d of the files exist in %s" % (3 - len(removed), out), said)
                    percents = [int(p) for p in BATCH_LINE.findall(said)]
                    self.assertEqual(percents, sorted(percents), said)
                self.assertEqual(status, 0 if len(written) == 3 else 4, said)
                self.assertIn(summary, said.splitlines()[-1])
                for i in range(3):
                    size = (20 + i, 10 + i) if i in written else (8, 8)
                    read_checked_bmp(self, self.path("out/photo%d.bmp" % i), *size)
                self.assertEqual(len(os.listdir(out)), 3)

    def test_a_file_larger_than_an_equal_share_of_memory_is_exported(self):
        """Without --memory the jobs draw on half the machine's memory as each
        needs it: a large file among many small ones is not refused for
        needing more than an equal share."""
        jobs = 64
        pool = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE") // 2
        # An export of more than 6.7 million pixels needs four bytes a pixel
        # and 81M besides.
        side = max(math.isqrt(max(pool // jobs - (81 << 20), 0) // 4) * 6 // 5 + 16, 2600)
        if side > 12000:
            self.skipTest("an equal share of this machine's memory holds a %d-pixel square" % side)
        small = self.inputs(1)[0]
        for i in range(1, jobs - 1):
            shutil.copy(small, self.path("in/small%d.ppm" % i))
        Image.new("RGB", (side, side), (200, 120, 40)).save(self.path("in/big.png"))
        os.mkdir(self.path("out"))
        completed = run_lumbra(*sorted(os.listdir(self.path("in"))), "-o", self.path("out"),
                               "--jobs", jobs, "-y", cwd=self.path("in"))
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertOneLineMessage(completed, "%d of %d written" % (jobs, jobs))
        with open(self.path("out/big.bmp"), "rb") as handle:
            header = handle.read(26)
        self.assertEqual(os.path.getsize(self.path("out/big.bmp")),
                         1078 + ((side + 3) & ~3) * side)
        self.assertEqual(int.from_bytes(header[18:22], "little"), side)

    def test_a_worker_takes_file_after_file_and_one_that_dies_costs_its_file(self):
        """A job's worker exports one input after another; a worker killed
        on its file loses only that file, and a fresh worker takes the rest."""
        inputs = self.inputs(4)
        os.mkdir(self.path("out"))
        process = subprocess.Popen([LUMBRA, *inputs, "-o", self.path("out"), "-y", "--jobs", "1",
                                    "--test-pause-before-continue", "700"],
                                   stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        children = "/proc/%d/task/%d/children" % (process.pid, process.pid)
        workers, killed = [], None
        deadline = time.monotonic() + 60
        while process.poll() is None and time.monotonic() < deadline:
            running = [pid for pid in child_processes(children) if is_worker(pid)]
            workers += [pid for pid in running if pid not in workers]
            # The first file's worker is killed once its module is writing.
            if killed is None and running and any(
                    name.startswith(".lumbra-") for name in os.listdir(self.path("out"))):
                killed = running[0]
                os.kill(killed, signal.SIGKILL)
            time.sleep(0.02)
        said = process.communicate(timeout=30)[1]
        self.assertIsNotNone(killed, said)
        self.assertEqual(process.returncode, 1, said)
        self.assertIn("lumbra: %s: the worker was stopped by signal %d" % (inputs[0], signal.SIGKILL),
                      said)
        self.assertIn("3 of 4 written to %s; failed: %s (status 1)" % (self.path("out"), inputs[0]),
                      said.splitlines()[-1])
        # One worker for the killed file, one for the three after it.
        self.assertEqual(len(workers), 2, (workers, said))
        self.assertEqual(sorted(n for n in os.listdir(self.path("out")) if n.endswith(".bmp")),
                         ["photo1.bmp", "photo2.bmp", "photo3.bmp"])
        for i in range(1, 4):
            read_checked_bmp(self, self.path("out/photo%d.bmp" % i), 20 + i, 10 + i)

    def test_an_interrupted_batch_says_so_on_the_first_line(self):
        """With standard error not a terminal there is no bar to end: the
        note is the first line."""
        inputs = self.inputs(2)
        os.mkdir(self.path("out"))
        process = subprocess.Popen([LUMBRA, *inputs, "-o", self.path("out"), "-y",
                                    "--test-pause-before-continue", "5000"],
                                   stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        # Interrupted once the workers are writing: their module has made
        # its new files (the batch's own handler is in place long before).
        deadline = time.monotonic() + 60
        while (process.poll() is None and time.monotonic() < deadline and
               not any(name.startswith(".lumbra-") for name in os.listdir(self.path("out")))):
            time.sleep(0.02)
        process.send_signal(signal.SIGINT)
        said = process.communicate(timeout=10)[1]
        self.assertEqual(process.returncode, 4, said)
        self.assertEqual(said, "lumbra: interrupted: the batch was cancelled; the files not "
                               "yet written were not touched\n")
        self.assertEqual(os.listdir(self.path("out")), [])

    def test_an_interrupt_with_a_worker_waiting_for_its_next_file(self):
        """A worker that has written its file and waits for another ends on
        the interrupt too; the file being written is removed."""
        inputs = self.inputs(3)
        out = self.path("out")
        os.mkdir(out)
        process = subprocess.Popen([LUMBRA, *inputs, "-o", out, "-y", "--jobs", "2",
                                    "--test-pause-before-continue", "1500"],
                                   stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        # Two files written, the third being written by one worker while the
        # other waits.  Which two depends on which worker started first: on
        # a loaded machine the second worker may still be starting while the
        # first has written its file and begun the third.
        written = None
        deadline = time.monotonic() + 60
        while process.poll() is None and time.monotonic() < deadline:
            names = os.listdir(out)
            bitmaps = sorted(name for name in names if name.endswith(".bmp"))
            if len(bitmaps) == 2 and any(name.startswith(".lumbra-") for name in names):
                written = bitmaps
                break
            time.sleep(0.02)
        self.assertIsNotNone(written, "never two files written and a third being written")
        process.send_signal(signal.SIGINT)
        said = process.communicate(timeout=10)[1]
        self.assertEqual(process.returncode, 4, said)
        self.assertIn("lumbra: interrupted: the batch was cancelled", said)
        self.assertEqual(sorted(os.listdir(out)), written)


if __name__ == "__main__":
    unittest.main()
