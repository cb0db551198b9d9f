"""lumbra's command line: help, version, usage errors, sizes, the defaults
that follow the processors the process may use, and the module check."""
import os
import pty
import re
import shutil
import subprocess
import unittest

from e2e_support import LUMBRA, SAMPLE_TOOL, TempDirTest, make_sample, run_lumbra

# Words of the code, not of a user, and the parser's own notation.
INTERNAL = ("options record", "agent", "paletteOrder", "standardLab", "darkLinearInverse",
            "advancedDialog", "colour", "--test-", "--worker-", "{high", "Excludes", ":INT",
            "TEXT", "REQUIRED", "Positionals")


def see_help(subject, reason):
    return "lumbra: %s: %s; see lumbra --help\n" % (subject, reason)


class CommandLine(TempDirTest):
    def test_version_is_the_about_box_version(self):
        version = run_lumbra("--version")
        self.assertEqual(version.returncode, 0, version.stderr)
        self.assertRegex(version.stdout, r"^lumbra \d+\.\d+\.\d+\n$")
        about = run_lumbra("--about").stdout.splitlines()
        self.assertEqual(version.stdout, "lumbra %s\n" % about[1].replace("Version ", ""))

    def test_help_is_short_with_three_examples_and_help_all_lists_every_flag(self):
        shown = run_lumbra("--help")
        self.assertEqual(shown.returncode, 0, shown.stderr)
        lines = shown.stdout.splitlines()
        self.assertLess(len(lines), 50)
        examples = shown.stdout.split("Examples:\n")[1].split("\n\n")[0]
        commands = re.findall(r"^  \S.*$", examples, re.MULTILINE)
        self.assertEqual(len(commands), 3, examples)
        self.assertTrue(all("lumbra " in command for command in commands), commands)
        for example in ("lumbra photo.jpg photo.bmp", "-o bmp/", "| lumbra - "):
            self.assertIn(example, examples)
        self.assertIn("lumbra --help-all lists every option", shown.stdout)
        self.assertNotIn("--luma-low", shown.stdout)

        full = run_lumbra("--help-all")
        self.assertEqual(full.returncode, 0, full.stderr)
        for text in ("INPUT is read through libvips: PNG, JPEG, TIFF, WebP, GIF", "Exit status:",
                     "9  the module file is missing", "transparent\npixels are flattened onto "
                     "--background"):
            self.assertIn(text, full.stdout)
        # Every flag, and the README's tables name the same ones.
        listed = set(re.findall(r"^  (?:-\w, )?(--[a-z-]+)", full.stdout, re.MULTILINE))
        readme = os.path.join(os.path.dirname(os.path.dirname(SAMPLE_TOOL)), "README.md")
        documented = set()
        with open(readme) as handle:
            for line in handle:
                if line.startswith("| `-"):
                    documented.update(re.findall(r"--[a-z-]+", line.split(" | ")[0]))
        self.assertEqual(listed, documented)
        for text in (shown.stdout, full.stdout):
            for word in INTERNAL:
                self.assertNotIn(word, text)
            self.assertLessEqual(max(map(len, text.splitlines())), 79)

    def test_usage_errors_say_the_flag_and_the_reason_in_one_style(self):
        sample = make_sample(self.path("in.ppm"))
        out = self.path("out.bmp")
        cases = [
            (["--colors"], see_help("--colors", "needs a value")),
            (["--jobs", "0"], see_help("--jobs", "expected a whole number from 1 to 1024, not 0")),
            (["--jobs", "two"],
             see_help("--jobs", "expected a whole number from 1 to 1024, not two")),
            (["--threads", "99"],
             see_help("--threads", "expected a whole number from 1 to 8, not 99")),
            (["--background", "pink"],
             see_help("--background", "expected white, black, #RRGGBB or R,G,B, not pink")),
            (["--shading", "extreme"],
             see_help("--shading", "expected high, medium or low, not extreme")),
            (["--memory", "1X"],
             see_help("--memory", "expected a size such as 800M, 1.5G or 2GB, not 1X")),
            (["--memory", "K"],
             see_help("--memory", "expected a size such as 800M, 1.5G or 2GB, not K")),
            (["--memory", "2000000G"], see_help("--memory", "2000000G is more than 1T")),
            (["--color-compensation", "--no-color-compensation"],
             see_help("--color-compensation", "cannot be given with --no-color-compensation")),
            (["extra"], see_help("3 files given", "several inputs need -o FOLDER (OUTPUT is one "
                                                  "BMP file)")),
            (["--colour", "16"], see_help("--colour", "unknown option (did you mean --colors?)")),
            (["--backgroud=black"],
             see_help("--backgroud", "unknown option (did you mean --background?)")),
            (["--lumalow", "4"], see_help("--lumalow", "unknown option (did you mean --luma-low?)")),
            (["--frobnicate"], see_help("--frobnicate", "unknown option")),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                completed = run_lumbra(sample, out, *arguments)
                self.assertEqual((completed.returncode, completed.stderr), (2, message))
                self.assertOnlyFiles("in.ppm")
        for arguments in ([], [sample]):
            with self.subTest(arguments=arguments):
                completed = run_lumbra(*arguments)
                self.assertEqual((completed.returncode, completed.stderr),
                                 (2, "lumbra: INPUT and OUTPUT are required; see lumbra --help\n"))

    def test_sizes_are_read_with_units_and_fractions_and_said_in_m_or_g(self):
        sample = make_sample(self.path("in.ppm"))
        out = self.path("out.bmp")
        # --memory as typed, and as the message that refuses the first
        # buffer says it (the export of this 64 x 48 image needs about 2M).
        cases = [
            ("1.5G", "the export needs about 2M and --memory 1.5G allows it"),
            ("1GB", "the export needs about 2M and --memory 1G allows it"),
            ("842344584", "the export needs about 2M and --memory 803M allows it"),
            ("2.25g", "the export needs about 2M and --memory 2304M allows it"),
            ("100.9M", "the export needs about 2M and --memory 100M allows it"),
            ("64K", "needs about 2M of memory and --memory 64K allows less"),
            ("1000", "needs about 2M of memory and --memory 1000B allows less"),
            ("0.001G", "needs about 2M of memory and --memory 1M allows less"),
        ]
        for memory, message in cases:
            with self.subTest(memory=memory):
                completed = run_lumbra(sample, out, "-y", "--memory", memory,
                                       "--test-refuse-allocation", "1")
                self.assertEqual(completed.returncode, 5, completed.stderr)
                self.assertOneLineMessage(completed, message)
        for memory in ("1.5G", "1GB", "0.5g"):
            with self.subTest(memory=memory):
                completed = run_lumbra(sample, out, "-y", "--memory", memory)
                self.assertEqual(completed.returncode, 0, completed.stderr)

    def test_a_folder_that_is_missing_or_is_a_file_is_refused_before_anything_starts(self):
        sample = make_sample(self.path("in.ppm"))
        cases = [
            ([sample, "-o", self.path("missing/")], "missing/: it does not exist"),
            ([sample, sample, "-o", self.path("missing")], "missing: it does not exist"),
            ([sample, "-o", self.path("in.ppm/")], "in.ppm/: it is not a folder"),
            ([sample, sample, "-o", self.path("in.ppm")], "in.ppm: it is not a folder"),
        ]
        for arguments, reason in cases:
            with self.subTest(arguments=arguments):
                completed = run_lumbra(*arguments, "-y")
                self.assertEqual(completed.returncode, 4, completed.stderr)
                self.assertEqual(completed.stderr, "lumbra: cannot write to %s%s; nothing was "
                                 "done\n" % (self.directory + "/", reason))
                self.assertOnlyFiles("in.ppm")

    def test_standard_input_on_a_terminal_is_refused_at_once(self):
        primary, secondary = pty.openpty()
        try:
            completed = subprocess.run([LUMBRA, "-", self.path("x.bmp")], stdin=secondary,
                                       capture_output=True, text=True, timeout=20)
        finally:
            os.close(primary)
            os.close(secondary)
        self.assertEqual((completed.returncode, completed.stderr), (2, see_help(
            "-", "standard input is a terminal, not an image (pipe one in)")))
        self.assertOnlyFiles()

    def test_defaults_follow_the_processors_the_process_may_use(self):
        if len(os.sched_getaffinity(0)) < 3 or shutil.which("taskset") is None:
            self.skipTest("needs taskset and 3 processors")
        first_three = ",".join(map(str, sorted(os.sched_getaffinity(0))[:3]))
        shown = subprocess.run(["taskset", "-c", first_three, LUMBRA, "--help"],
                               capture_output=True, text=True, timeout=20)
        self.assertIn("own (default: one per CPU, here 3)", shown.stdout)
        self.assertIn("CPU up to 8, here 3;", shown.stdout)
        if shutil.which("strace") is None:
            self.skipTest("needs strace to count the threads an export starts")
        # The threads an export starts (the module's team and what libvips
        # adds, the same in each run): without --threads as many as with
        # --threads 3, and fewer than with --threads 8.
        sample = make_sample(self.path("in.ppm"), 2048, 1536)
        # LeakSanitizer cannot run under ptrace; the other checks can.
        environment = {k: v for k, v in os.environ.items() if k != "LUMBRA_THREADS"}
        environment["ASAN_OPTIONS"] = ":".join(
            filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))

        def threads_started(*flags):
            traced = subprocess.run(
                ["taskset", "-c", first_three, "strace", "-f", "-qq", "-e",
                 "trace=clone,clone3", LUMBRA, sample, self.path("out.bmp"), "-y", *flags],
                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120,
                env=environment)
            self.assertEqual(traced.returncode, 0, traced.stderr)
            return len(re.findall(r"^(?:\[pid +\d+\] )?clone3?\(", traced.stderr, re.MULTILINE))

        started = threads_started()
        self.assertEqual(started, threads_started("--threads", "3"))
        self.assertEqual(started + 5, threads_started("--threads", "8"))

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
