"""Nothing a user owns is lost.  OUTPUT is refused before anything is touched
when it cannot or must not be replaced; an export that fails, is cancelled or
is interrupted after the temporary file was made leaves OUTPUT byte for byte
as it was; and no temporary file is ever left behind."""
import fcntl
import os
import resource
import signal
import stat
import subprocess
import unittest

from PIL import Image

from e2e_support import LUMBRA, TempDirTest, make_sample, read_checked_bmp, run_lumbra

# An older bitmap of the user's: it starts as a BMP does.
OLD_BMP = b"BM" + b"an older bitmap that must survive" * 10


def file_size_limit(limit):
    """The child's files limited to `limit` bytes; a write past it fails."""
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


class OutputRefusals(TempDirTest):
    def setUp(self):
        super().setUp()
        self.input = make_sample(self.path("in.ppm"), 40, 30)

    def existing(self, name, content=OLD_BMP, mode=0o644):
        path = self.path(name)
        with open(path, "wb") as handle:
            handle.write(content)
        os.chmod(path, mode)
        return path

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

    def test_refusals_before_anything_is_touched(self):
        photo = self.path("photo.bmp")
        Image.new("RGB", (8, 6), (10, 20, 30)).save(photo)
        jpeg = self.path("a.jpg")
        Image.new("RGB", (8, 6), (10, 20, 30)).save(jpeg)
        other_jpeg = self.path("b.jpg")
        Image.new("RGB", (8, 6), (90, 20, 30)).save(other_jpeg)
        os.symlink(photo, self.path("link-to-photo.bmp"))
        os.symlink(self.path("gone.bmp"), self.path("dangling.bmp"))
        deep = self.directory
        while len(deep) < 260:
            deep = os.path.join(deep, "d" * 40)
        os.makedirs(deep)
        cases = [
            ("a directory that does not exist", self.input,
             self.path("no-such-directory/out.bmp"), ["-y"], 4,
             "the directory " + self.path("no-such-directory") + " does not exist"),
            ("a read-only BMP, even for root", self.input,
             self.existing("ro.bmp", mode=0o444), ["-y"], 4, "the file is read-only"),
            ("an existing BMP without -y off a terminal", self.input, self.existing("old.bmp"),
             [], 4, "exists and was not replaced", "use -y to replace it"),
            ("an existing file that is not a BMP, with -y", self.input,
             self.existing("notes.bmp", b"my notes, not a bitmap\n"), ["-y"], 4,
             "is not a BMP"),
            ("another image format's name", self.input, self.path("out.png"), ["-y"], 4,
             "ends in .png"),
            ("what a glob gives: lumbra -y a.jpg b.jpg", jpeg, other_jpeg, ["-y"], 4,
             "ends in .jpg"),
            ("the input itself", photo, photo, ["-y"], 4, "it is the input file"),
            ("the input through a symbolic link", photo, self.path("link-to-photo.bmp"), ["-y"],
             4, "it is the input file"),
            ("a dangling symbolic link", self.input, self.path("dangling.bmp"), ["-y"], 4,
             "symbolic link to a file that does not exist"),
            ("a path longer than the module takes", self.input, os.path.join(deep, "out.bmp"),
             ["-y"], 4, "longer than the module can take"),
        ]
        for name, source, out, options, status, *reason in cases:
            with self.subTest(name):
                before = self.snapshot()
                completed = run_lumbra(source, out, *options)
                self.assertEqual(completed.returncode, status, completed.stderr)
                self.assertOneLineMessage(completed, *reason)
                self.assertNothingTouched(before)

    def test_an_output_held_open_by_another_writer(self):
        out = self.existing("out.bmp")
        before = self.snapshot()
        with open(out, "ab") as writer:
            fcntl.flock(writer, fcntl.LOCK_EX)
            completed = run_lumbra(self.input, out, "-y")
        self.assertEqual(completed.returncode, 7, completed.stderr)
        self.assertOneLineMessage(completed, "cannot write " + out,
                                  "another program holds it open for writing")
        self.assertNothingTouched(before)

    def test_exports_that_fail_after_y_leave_output_as_it_was(self):
        out = self.existing("out.bmp")
        cases = [
            ("the host refuses a plane buffer", ["--test-refuse-allocation", "2"], {}, 5,
             "out of memory"),
            ("the disk fills during the rows", [], {"preexec_fn": file_size_limit(2000)}, 6,
             "writing the BMP failed"),
        ]
        for name, options, settings, status, reason in cases:
            with self.subTest(name):
                before = self.snapshot()
                completed = run_lumbra(self.input, out, "-y", *options, **settings)
                self.assertEqual(completed.returncode, status, completed.stderr)
                self.assertOneLineMessage(completed, reason, out + " was not touched")
                self.assertNothingTouched(before)

    def paused_before_continue(self, out):
        process = subprocess.Popen([LUMBRA, self.input, out, "-y",
                                    "--test-pause-before-continue", "5000"],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        # Wait until lumbra says it is about to call Continue: the temporary
        # file exists then.
        self.assertIn("pausing", process.stderr.readline())
        return process

    def test_signals_stop_at_once_and_leave_output_as_it_was(self):
        out = self.existing("out.bmp")
        cases = [
            ("Ctrl-C", [signal.SIGINT]),
            ("Ctrl-C twice", [signal.SIGINT, signal.SIGINT]),
            ("SIGTERM", [signal.SIGTERM]),
        ]
        for name, signals in cases:
            with self.subTest(name):
                before = self.snapshot()
                process = self.paused_before_continue(out)
                self.assertEqual(len(self.snapshot()), len(before) + 1)  # the temporary file
                for number in signals:
                    process.send_signal(number)
                rest = process.communicate(timeout=3)[1]
                self.assertEqual(process.returncode, 4, rest)
                self.assertEqual(rest.strip().splitlines()[-1],
                                 "lumbra: interrupted: cancelled; " + out + " was not touched")
                self.assertNothingTouched(before)

    def test_an_existing_bmp_is_replaced_keeping_its_permissions(self):
        out = self.existing("out.bmp", mode=0o640)
        completed = run_lumbra(self.input, out, "-y")
        self.assertEqual(completed.returncode, 0, completed.stderr)
        read_checked_bmp(self, out, 40, 30)
        self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o640)
        self.assertOnlyFiles("in.ppm", "out.bmp")

    def test_a_symbolic_link_is_followed_and_stays(self):
        os.mkdir(self.path("real"))
        target = self.existing("real/target.bmp")
        link = self.path("link.bmp")
        os.symlink(target, link)
        completed = run_lumbra(self.input, link, "-y")
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertEqual(os.readlink(link), target)
        read_checked_bmp(self, target, 40, 30)
        self.assertEqual(sorted(os.listdir(self.path("real"))), ["target.bmp"])

    def test_standard_input_and_output(self):
        with open(self.input, "rb") as source:
            completed = subprocess.run([LUMBRA, "-", "-"], stdin=source, capture_output=True,
                                       timeout=60)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        out = self.existing("from-stdout.bmp", completed.stdout)
        read_checked_bmp(self, out, 40, 30)
        self.assertOnlyFiles("in.ppm", "from-stdout.bmp")


if __name__ == "__main__":
    unittest.main()
