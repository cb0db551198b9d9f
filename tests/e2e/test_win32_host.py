"""The Windows module under Wine, driven by the Windows test host through the
real Save dialog, with every call made on a misaligned stack with
floating-point exceptions unmasked."""
import os
import resource
import signal
import subprocess
import unittest

from e2e_support import TempDirTest, make_sample, read_checked_bmp, windows_path

WIN32HOST = os.environ.get("WIN32HOST", "")
MODULE = os.environ.get("MODULE", "")
WINE = os.environ.get("WINE", "wine")


def run_host(input_path, output_path, *options, file_limit=None):
    """The test host under Wine; with `file_limit` its files may grow to that
    many bytes only, as on a disk that fills."""
    environment = dict(os.environ, WINEDEBUG="-all")

    def limit_files():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, file_limit))

    return subprocess.run([WINE, WIN32HOST, windows_path(MODULE), windows_path(input_path),
                           windows_path(output_path), *options],
                          capture_output=True, text=True, timeout=180, env=environment,
                          preexec_fn=limit_files if file_limit is not None else None)


class Win32Host(TempDirTest):
    def setUp(self):
        super().setUp()
        self.input = make_sample(self.path("in.ppm"), 33, 21)
        self.out = self.path("out.bmp")

    def test_an_export_through_the_real_save_dialog(self):
        completed = run_host(self.input, self.out)
        self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)
        self.assertIn("save dialog: typed " + windows_path(self.out), completed.stdout)
        self.assertIn("with the stack 4 bytes off and exceptions unmasked", completed.stdout)
        read_checked_bmp(self, self.out, 33, 21)

        # Again: the dialog asks before replacing the file.  Declined, the
        # dialog is cancelled and the file stays as it was.
        with open(self.out, "rb") as handle:
            first = handle.read()
        declined = run_host(self.input, self.out, "--keep-existing")
        self.assertEqual(declined.returncode, 4, declined.stdout + declined.stderr)
        self.assertIn("Do you want to replace it? -> No", declined.stdout)
        with open(self.out, "rb") as handle:
            self.assertEqual(handle.read(), first)

    def test_repeated_exports_in_one_process(self):
        # Each export has dialogs of its own: the later ones are asked about
        # the file the one before wrote, and all write the same bytes.
        single = run_host(self.input, self.path("single.bmp"))
        self.assertEqual(single.returncode, 0, single.stdout + single.stderr)
        repeated = run_host(self.input, self.out, "--repeat", "3", "--time")
        self.assertEqual(repeated.returncode, 0, repeated.stdout + repeated.stderr)
        lines = repeated.stdout.splitlines()
        self.assertEqual(len([l for l in lines if l.startswith("time: Continue and Finish ")]), 3)
        self.assertEqual(len([l for l in lines if l.startswith("export: Finish, noErr")]), 3)
        self.assertEqual(repeated.stdout.count("Do you want to replace it? -> Yes"), 2)
        with open(self.out, "rb") as repeated_bmp, open(self.path("single.bmp"), "rb") as single_bmp:
            self.assertEqual(repeated_bmp.read(), single_bmp.read())

        # The first export that fails ends the run with its status: here the
        # second, declined at the question about the file the first wrote.
        os.remove(self.out)
        declined = run_host(self.input, self.out, "--repeat", "3", "--keep-existing")
        self.assertEqual(declined.returncode, 4, declined.stdout + declined.stderr)
        self.assertEqual(declined.stdout.count("export: Finish, noErr"), 1)
        self.assertEqual(declined.stdout.count("Do you want to replace it? -> No"), 1)

    def test_option_flags_are_carried_out_in_the_real_dialog(self):
        # Typed as lumbra types it: a value beyond the range is clamped by
        # the dialog, and the host says so.
        completed = run_host(self.input, self.out, "--colors", "999", "--shading=HIGH",
                             "--no-color-compensation")
        self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)
        self.assertIn("options: --colors 999 is out of range (2..256); the dialog took 256",
                      completed.stdout)
        self.assertIn("dialog: Lumbra Color Advanced Options -> the other form",
                      completed.stdout)
        self.assertIn("dialog: Lumbra Color Basic Options -> OK", completed.stdout)
        read_checked_bmp(self, self.out, 33, 21)
        # The flags are read as lumbra reads them, and refused in its words.
        for options, message in [
                (["--shading", "sideways"], "--shading: expected high, medium or low, not sideways"),
                (["--gamma", "two"],
                 "--gamma: expected a number such as 2.2 of at most 7 characters, not two"),
                (["--colors"], "--colors: needs a value"),
                (["--memory", "lots"], "--memory: expected a size such as 800M, 1.5G or 2GB, "
                                       "not lots"),
                (["--frobnicate"], "--frobnicate: not expected here")]:
            with self.subTest(options=options):
                refused = run_host(self.input, self.out, *options)
                self.assertEqual(refused.returncode, 2, refused.stdout + refused.stderr)
                self.assertEqual(refused.stderr.splitlines()[0], "win32host: " + message)

    def test_faults_under_wine_leave_the_chosen_file_as_it_was(self):
        old = b"BM an older bitmap that must survive" * 100
        cases = [
            # name, options, limit on the host's file sizes, exit status, line the host prints
            ("second plane buffer refused", ["--refuse-allocation", "2"], None, 5,
             "export: Continue, memFullErr"),
            ("too little space at Start", ["--memory", "1000"], None, 5,
             "Lumbra Color Export Plugin: Out of Memory. -> OK"),
            ("the disk fills during the rows", [], 1200, 6, "export: Continue, writErr"),
        ]
        for name, options, limit, status, line in cases:
            for existed in (True, False):
                with self.subTest(name, existed=existed):
                    if os.path.exists(self.out):
                        os.remove(self.out)
                    if existed:
                        with open(self.out, "wb") as handle:
                            handle.write(old)
                    completed = run_host(self.input, self.out, *options, file_limit=limit)
                    self.assertEqual(completed.returncode, status,
                                     completed.stdout + completed.stderr)
                    self.assertIn(line, completed.stdout)
                    if existed:
                        with open(self.out, "rb") as handle:
                            self.assertEqual(handle.read(), old)
                        self.assertOnlyFiles("in.ppm", "out.bmp")
                    else:
                        self.assertOnlyFiles("in.ppm")


if __name__ == "__main__":
    unittest.main()
