"""Nothing a user owns is lost.  OUTPUT is refused before anything is touched
when it cannot or must not be replaced; an export that fails, is cancelled or
is interrupted after the temporary file was made leaves OUTPUT byte for byte
as it was; and no temporary file is ever left behind."""
import fcntl
import os
import pwd
import resource
import shutil
import signal
import stat
import subprocess
import threading
import time
import unittest

from PIL import Image

from e2e_support import (LUMBRA, TempDirTest, file_size_limit, make_sample, read_checked_bmp,
                         run_lumbra)

# An older bitmap of the user's: it starts as a BMP does.
OLD_BMP = b"BM" + b"an older bitmap that must survive" * 10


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
            ("another image format's name", self.input, self.path("out.gif"), ["-y"], 4,
             "ends in .gif"),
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
            ("SIGHUP", [signal.SIGHUP]),
        ]
        for name, signals in cases:
            with self.subTest(name):
                before = self.snapshot()
                process = self.paused_before_continue(out)
                new = sorted(set(self.snapshot()) - set(before))  # the file being written
                self.assertEqual(len(new), 1)
                self.assertRegex(os.path.basename(new[0]), r"^\.lumbra-[a-z0-9]{8}\.tmp$")
                for number in signals:
                    process.send_signal(number)
                rest = process.communicate(timeout=3)[1]
                self.assertEqual(process.returncode, 4, rest)
                self.assertFalse(rest.startswith("\n"), "no empty line: no bar was drawn")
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
            completed = subprocess.run([LUMBRA, "-", "-", "--print-options"], stdin=source,
                                       capture_output=True, timeout=60,
                                       env=dict(os.environ, TMPDIR=self.directory))
        self.assertEqual(completed.returncode, 0, completed.stderr)
        # The options go to standard error when the bitmap takes standard output.
        self.assertIn(b"colorCount", completed.stderr)
        out = self.existing("from-stdout.bmp", completed.stdout)
        read_checked_bmp(self, out, 40, 30)
        self.assertOnlyFiles("in.ppm", "from-stdout.bmp")

    def test_devices_and_fifos_are_written_directly(self):
        fifo = self.path("pipe")
        os.mkfifo(fifo)
        received = []
        reader = threading.Thread(target=lambda: received.append(open(fifo, "rb").read()))
        reader.start()
        completed = run_lumbra(self.input, fifo, "-y",
                               environment=dict(os.environ, TMPDIR=self.directory))
        reader.join(timeout=30)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertEqual(received[0][:2], b"BM")
        self.assertEqual(len(received[0]), 1078 + 40 * 30)
        self.assertOnlyFiles("in.ppm", "pipe")

        completed = run_lumbra(self.input, "/dev/null", "-y")
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertFalse(os.path.exists("/dev/null.BMP"))

        # /dev/stdout is what standard output is: a pipe here, so written
        # directly; a file it was redirected to, replaced as a file.
        completed = subprocess.run([LUMBRA, self.input, "/dev/stdout", "-y"],
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertEqual(len(completed.stdout), 1078 + 40 * 30)
        with open(self.path("f.bmp"), "wb") as redirected:
            completed = subprocess.run([LUMBRA, self.input, "/dev/stdout", "-y"],
                                       stdin=subprocess.DEVNULL, stdout=redirected,
                                       stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        read_checked_bmp(self, self.path("f.bmp"), 40, 30)
        self.assertOnlyFiles("in.ppm", "pipe", "f.bmp")

    def test_a_directory_as_output_takes_the_inputs_name(self):
        os.mkdir(self.path("o1"))
        completed = run_lumbra(self.input, self.path("o1"))
        self.assertEqual(completed.returncode, 0, completed.stderr)
        read_checked_bmp(self, self.path("o1/in.bmp"), 40, 30)
        self.assertEqual(os.listdir(self.path("o1")), ["in.bmp"])
        # Then the usual checks on that file: it exists now.
        completed = run_lumbra(self.input, self.path("o1"))
        self.assertEqual(completed.returncode, 4, completed.stderr)
        self.assertOneLineMessage(completed, "o1/in.bmp exists and was not replaced")
        completed = run_lumbra(self.input, self.path("missing") + "/")
        self.assertEqual(completed.returncode, 4, completed.stderr)
        self.assertOneLineMessage(completed, "does not exist")

    def test_a_closed_pipe_and_the_file_size_limit_fail_the_write(self):
        big = make_sample(self.path("big.ppm"), 400, 300)  # a BMP of 121,078 bytes
        environment = dict(os.environ, TMPDIR=self.directory)
        process = subprocess.Popen([LUMBRA, big, "-"], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=environment)
        self.assertEqual(process.stdout.read(10)[:2], b"BM")
        process.stdout.close()  # as `| head -c 10` does
        error = process.communicate(timeout=60)[1].decode()
        self.assertEqual(process.returncode, 6, error)
        self.assertIn("the reading end was closed", error)

        out = self.existing("fs.bmp")
        before = self.snapshot()
        # As `ulimit -f 100` in a shell: SIGXFSZ is not ignored by the caller.
        completed = run_lumbra(big, out, "-y", preexec_fn=lambda: resource.setrlimit(
            resource.RLIMIT_FSIZE, (100 * 1024, 100 * 1024)))
        self.assertEqual(completed.returncode, 6, completed.stderr)
        self.assertOneLineMessage(completed, "file size limit", out + " was not touched")
        self.assertNothingTouched(before)

    def test_a_file_another_program_puts_at_output_meanwhile_is_left_as_it_is(self):
        for existed in (False, True):
            with self.subTest(existed=existed):
                out = self.path("raced.bmp")
                if existed:
                    self.existing("raced.bmp")
                elif os.path.exists(out):
                    os.remove(out)
                process = self.paused_before_continue(out)
                with open(self.path("theirs"), "wb") as handle:
                    handle.write(b"BM their bitmap")
                os.rename(self.path("theirs"), out)
                error = process.communicate(timeout=30)[1]
                self.assertEqual(process.returncode, 7, error)
                self.assertIn("another program wrote it while the export ran", error)
                with open(out, "rb") as handle:
                    self.assertEqual(handle.read(), b"BM their bitmap")
                self.assertOnlyFiles("in.ppm", "raced.bmp")

    def test_what_a_killed_export_left_is_removed_by_the_next(self):
        out = self.path("out.bmp")
        process = self.paused_before_continue(out)
        process.kill()
        process.communicate(timeout=10)
        left = [name for name in os.listdir(self.directory) if name.startswith(".lumbra-")]
        self.assertEqual(len(left), 1)
        # Recent, it might be a live export's: kept.
        completed = run_lumbra(self.input, self.path("other.bmp"))
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertTrue(os.path.exists(self.path(left[0])))
        # Untouched for a while and held by nobody: a dead export's.
        hour_ago = time.time() - 3600
        os.utime(self.path(left[0]), (hour_ago, hour_ago))
        completed = run_lumbra(self.input, out)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertIn("removed " + self.path(left[0]) + ", left by an export that was killed",
                      completed.stderr)
        self.assertOnlyFiles("in.ppm", "other.bmp", "out.bmp")

    def test_the_finished_file_is_flushed_before_it_replaces_output(self):
        strace = shutil.which("strace")
        if strace is None:
            self.skipTest("strace is not installed")
        out = self.existing("out.bmp")
        trace = self.path("trace")
        completed = subprocess.run(
            [strace, "-f", "-o", trace, "-e", "trace=openat,fsync,rename,renameat2,close",
             LUMBRA, self.input, out, "-y"], stdin=subprocess.DEVNULL, capture_output=True,
            text=True, timeout=60,
            # The leak checker cannot work under a tracer.
            env=dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") +
                     ":detect_leaks=0"))
        self.assertEqual(completed.returncode, 0, completed.stderr)
        with open(trace) as handle:
            calls = [line.split(None, 1)[1] for line in handle if "resumed" not in line]
        new_file = next(i for i, c in enumerate(calls) if ".lumbra-" in c and "O_EXCL" in c)
        descriptor = calls[new_file].rsplit("=", 1)[1].strip()
        flushed = next(i for i, c in enumerate(calls)
                       if c.startswith("fsync(%s)" % descriptor) and i > new_file)
        renamed = next(i for i, c in enumerate(calls) if c.startswith("rename(") and out in c)
        directory_opened = next(i for i, c in enumerate(calls)
                                if i > renamed and "O_DIRECTORY" in c and self.directory in c)
        directory_descriptor = calls[directory_opened].rsplit("=", 1)[1].strip()
        directory_flushed = next(i for i, c in enumerate(calls)
                                 if i > directory_opened
                                 and c.startswith("fsync(%s)" % directory_descriptor))
        self.assertLess(flushed, renamed)
        self.assertLess(renamed, directory_flushed)
        self.assertRegex(calls[new_file], r"O_EXCL.*O_NOFOLLOW|O_NOFOLLOW.*O_EXCL")


@unittest.skipUnless(os.geteuid() == 0, "needs root to act as another user")
class OutputOwners(TempDirTest):
    """Files of other users: one's own right to write decides, and a file
    root replaces keeps its owner."""

    def setUp(self):
        super().setUp()
        os.chmod(self.directory, 0o777)
        self.input = make_sample(self.path("in.ppm"), 40, 30)
        self.nobody = pwd.getpwnam("nobody")

    def test_a_file_this_user_cannot_write_is_refused(self):
        out = self.path("ro.bmp")
        with open(out, "wb") as handle:
            handle.write(OLD_BMP)
        os.chmod(out, 0o644)  # root's, writable by root only
        as_nobody = lambda: (os.setgid(self.nobody.pw_gid), os.setuid(self.nobody.pw_uid))
        if subprocess.run([LUMBRA, "--version"], preexec_fn=as_nobody,
                          capture_output=True).returncode != 0:
            self.skipTest("lumbra cannot run as nobody from this build directory")
        completed = run_lumbra(self.input, out, "-y", preexec_fn=as_nobody)
        self.assertEqual(completed.returncode, 4, completed.stderr)
        self.assertOneLineMessage(completed, "the file is read-only")
        with open(out, "rb") as handle:
            self.assertEqual(handle.read(), OLD_BMP)
        self.assertEqual(os.stat(out).st_uid, 0)

    def test_a_file_root_replaces_keeps_its_owner_group_and_mode(self):
        out = self.path("theirs.bmp")
        with open(out, "wb") as handle:
            handle.write(OLD_BMP)
        os.chown(out, self.nobody.pw_uid, self.nobody.pw_gid)
        os.chmod(out, 0o640)
        completed = run_lumbra(self.input, out, "-y")
        self.assertEqual(completed.returncode, 0, completed.stderr)
        status = os.stat(out)
        self.assertEqual((status.st_uid, status.st_gid, stat.S_IMODE(status.st_mode)),
                         (self.nobody.pw_uid, self.nobody.pw_gid, 0o640))
        read_checked_bmp(self, out, 40, 30)


if __name__ == "__main__":
    unittest.main()
