"""lumbra's command line: help, version, usage errors and the module check."""
import os
import unittest

from e2e_support import TempDirTest, make_sample, run_lumbra


class CommandLine(TempDirTest):
    def test_version_and_help(self):
        version = run_lumbra("--version")
        self.assertEqual((version.returncode, version.stdout.strip()), (0, "1.2.2"))
        shown = run_lumbra("--help")
        self.assertEqual(shown.returncode, 0)
        for text in ("--memory", "-y", "transparent pixels are\nflattened onto --background",
                     "INPUT is read through libvips: PNG, JPEG, TIFF, WebP, GIF", "BMP", "PNM",
                     "Exit status:", "9  the module file is missing"):
            self.assertIn(text, shown.stdout)
        # The tests' and workers' own flags stay hidden, and so does the
        # parser's notation.
        for text in ("--test-", "--worker-", "{high", "Excludes", ":INT", "TEXT"):
            self.assertNotIn(text, shown.stdout)
        self.assertLessEqual(max(map(len, shown.stdout.splitlines())), 79)

    def test_an_unknown_flag_is_named_with_the_nearest_known_one(self):
        sample = make_sample(self.path("in.ppm"))
        cases = [
            (["--colour", "16"], "unknown option --colour; did you mean --colors?"),
            (["--backgroud=black"], "unknown option --backgroud; did you mean --background?"),
            (["--lumalow", "4"], "unknown option --lumalow; did you mean --luma-low?"),
            (["--frobnicate"], "unknown option --frobnicate\n"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                completed = run_lumbra(sample, self.path("out.bmp"), *arguments)
                self.assertEqual(completed.returncode, 2, completed.stderr)
                self.assertTrue(completed.stderr.startswith("lumbra: " + message),
                                completed.stderr)
                self.assertOnlyFiles("in.ppm")

    def test_usage_errors_exit_2_and_write_nothing(self):
        sample = make_sample(self.path("in.ppm"))
        out = self.path("out.bmp")
        for arguments in ([], [sample], [sample, out, "--no-such-flag"],
                          [sample, out, "--memory", "1X"], [sample, out, "--memory", "K"],
                          [sample, out, "--memory", "2000000G"], [sample, out, "extra"],
                          [sample, out, "--background", "pink"], [sample, out, "--jobs", "0"]):
            with self.subTest(arguments=arguments):
                completed = run_lumbra(*arguments)
                self.assertEqual(completed.returncode, 2, completed.stderr)
                self.assertFalse(os.path.exists(out))

    def test_a_missing_or_invalid_module_exits_9_before_any_call(self):
        sample = make_sample(self.path("in.ppm"))
        desktop = os.environ["DESKTOP_LIBRARY"]  # an ELF file without a property list
        cases = [
            (self.path("missing.8BE"), "does not exist"),
            (sample, "not a 64-bit ELF file"),
            (desktop, "has no property list"),
        ]
        for module, reason in cases:
            with self.subTest(module=module):
                completed = run_lumbra(sample, self.path("out.bmp"), "--module", module, "-y")
                self.assertEqual(completed.returncode, 9, completed.stderr)
                self.assertOneLineMessage(completed, reason)
                self.assertOnlyFiles("in.ppm")

    def test_the_installed_module_is_found_next_to_the_program(self):
        completed = run_lumbra("--about")
        self.assertEqual(completed.returncode, 0, completed.stderr)


if __name__ == "__main__":
    unittest.main()
