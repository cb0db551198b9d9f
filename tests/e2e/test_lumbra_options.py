"""lumbra's option flags, carried out in the module's options dialog: the
record the export used as --print-options reads it back from the dialog, the
notes on values the dialog clamped, the BMP, the About texts, and the ranges
--help-all states against the ranges the dialog's scroll bars have."""
import os
import re
import unittest

from e2e_support import SAMPLE_TOOL, TempDirTest, make_sample, read_checked_bmp, run_lumbra

DEFAULTS = {
    "inputGamma": 100, "displayGamma": 100, "emphasis": 0, "lumaLow": 16, "blueLow": 16,
    "redLow": 16, "lumaHigh": 240, "blueHigh": 240, "redHigh": 240, "darkSetPoint": 8,
    "lightSetPoint": 247, "redWeight": 0, "blueWeight": 0, "colorCount": 256,
    "optionFlags": 0x56,
}
RECORD_ORDER = list(DEFAULTS)

# Flags, the fields that differ from the defaults, and what standard error says.
CASES = [
    ([], {}, []),
    (["--colors", "16"], {"colorCount": 16}, []),
    (["--gamma", "2.2"], {"inputGamma": 220, "displayGamma": 220}, []),
    (["--display-gamma", "1.8", "--gamma", "2.2"], {"inputGamma": 220, "displayGamma": 180}, []),
    (["--colors", "1000"], {"colorCount": 256},
     ["--colors 1000 is out of range (2..256); the dialog took 256"]),
    (["--emphasis", "-0.5"], {"emphasis": -50}, []),
    (["--dark-set", "60", "--luma-low", "40"], {"lumaLow": 40, "darkSetPoint": 40},
     ["--dark-set 60 is out of range (0..40); the dialog took 40"]),
    (["--luma-high", "250"], {"lumaHigh": 250, "lightSetPoint": 250}, []),
    (["--red-weight", "0.55", "--blue-weight", "9"], {"redWeight": 6, "blueWeight": 40},
     ["--red-weight 0.55 has more decimals than the dialog keeps; it took 0.60",
      "--blue-weight 9 is out of range (0.0..4.0); the dialog took 4.00"]),
    (["--shading", "high"], {"optionFlags": 0x54}, []),
    (["--shading", "HIGH"], {"optionFlags": 0x54}, []),
    (["--shading", "Medium"], {"optionFlags": 0x55}, []),
    # The last of a flag given twice counts.
    (["--colors", "16", "--colors", "32"], {"colorCount": 32}, []),
    (["--shading", "medium", "--no-color-compensation"], {"optionFlags": 0x45}, []),
    (["--advanced"], {"optionFlags": 0xD6}, []),
    (["--defaults"], {}, []),
    # Default is pressed first, whatever the order on the command line.
    (["--colors", "16", "--defaults", "--shading", "high", "--advanced"],
     {"colorCount": 16, "optionFlags": 0xD4}, []),
]


def printed_record(stdout):
    record = {}
    for line in stdout.splitlines():
        match = re.match(r"(\w+)\s+(-?\d+|0x[0-9A-F]{4})\b", line)
        if match:
            record[match.group(1)] = int(match.group(2), 0)
    return record


class Options(TempDirTest):
    def setUp(self):
        super().setUp()
        self.sample = make_sample(self.path("in.ppm"))

    def export(self, *flags):
        return run_lumbra(self.sample, self.path("out.bmp"), "-y", *flags)

    def test_each_flag_reaches_the_record_through_the_dialog(self):
        for flags, changes, notes in CASES:
            with self.subTest(flags=flags):
                completed = self.export(*flags, "--print-options")
                self.assertEqual(completed.returncode, 0, completed.stderr)
                record = printed_record(completed.stdout)
                self.assertEqual(list(record), RECORD_ORDER, completed.stdout)
                self.assertEqual(record, {**DEFAULTS, **changes})
                self.assertEqual([line for line in completed.stderr.splitlines()
                                  if "the dialog" in line or "it took" in line],
                                 ["lumbra: " + note for note in notes])

    def test_the_colour_count_reaches_the_bmp(self):
        completed = self.export("--colors", "16")
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertEqual(completed.stdout, "")  # nothing printed without --print-options
        table, indices = read_checked_bmp(self, self.path("out.bmp"), 64, 48)
        self.assertEqual(table[16:], [(0, 0, 0)] * 240)
        self.assertLess(max(indices), 16)
        self.assertGreater(len(set(table[:16])), 8)

    def test_malformed_values_are_usage_errors(self):
        whole = "expected a whole number of at most 7 characters, not "
        number = "expected a number such as 2.2 of at most 7 characters, not "
        for flags, subject, reason in [
                (["--colors", "abc"], "--colors", whole + "abc"),
                (["--colors", "16.5"], "--colors", whole + "16.5"),
                (["--gamma", "1e3"], "--gamma", number + "1e3"),
                (["--gamma", "12345678"], "--gamma", number + "12345678"),
                (["--gamma="], "--gamma", "needs a value"),
                (["--shading", "extreme"], "--shading", "expected high, medium or low, not extreme"),
                (["--color-compensation", "--no-color-compensation"], "--color-compensation",
                 "cannot be given with --no-color-compensation")]:
            with self.subTest(flags=flags):
                completed = self.export(*flags)
                self.assertEqual((completed.returncode, completed.stderr),
                                 (2, "lumbra: %s: %s; see lumbra --help\n" % (subject, reason)))
                self.assertOnlyFiles("in.ppm")

    def test_about_prints_the_about_box_texts(self):
        completed = run_lumbra("--about")
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertEqual(completed.stdout.splitlines(), [
            "Lumbra Color Reduction Export",
            "Version " + os.environ["PROJECT_VERSION"],
            "An export plugin module which converts 24 bit RGB images into 8 bit Bitmap files.",
        ])

    def test_help_states_the_defaults_the_dialog_restores(self):
        stated = {flag: default for flag, (_, default) in stated_fields().items()}
        self.assertEqual(len(stated), 14)
        self.assertIn("--shading high|medium|low banding compensation\n" + " " * 28 +
                      "default low", run_lumbra("--help-all").stdout)
        # What the dialog shows after Default, read back from its controls.
        completed = self.export("--defaults", "--advanced", "--print-options")
        self.assertEqual(completed.returncode, 0, completed.stderr)
        shown_values = {}
        for line in completed.stdout.splitlines():
            match = re.match(r"(\w+)\s+(-?\d+)(?:\s+\((\S+)\))?$", line)
            if match:
                shown_values[match.group(1)] = match.group(3) or match.group(2)
        names = {"--colors": "colorCount", "--gamma": "inputGamma",
                 "--display-gamma": "displayGamma", "--emphasis": "emphasis",
                 "--luma-low": "lumaLow", "--luma-high": "lumaHigh", "--blue-low": "blueLow",
                 "--blue-high": "blueHigh", "--red-low": "redLow", "--red-high": "redHigh",
                 "--dark-set": "darkSetPoint", "--light-set": "lightSetPoint",
                 "--red-weight": "redWeight", "--blue-weight": "blueWeight"}
        for flag, default in stated.items():
            self.assertEqual(shown_values[names[flag]], default, flag)
        self.assertIn("shading 2 (low)", completed.stdout)

    def test_the_readme_states_what_help_states(self):
        readme = os.path.join(os.path.dirname(os.path.dirname(SAMPLE_TOOL)), "README.md")
        with open(readme) as handle:
            rows = re.findall(r"^\| `(--[a-z-]+) [NX]` \| (\S+) \| (\S+) \|", handle.read(),
                              re.MULTILINE)
        self.assertEqual({flag: (range_text, default) for flag, range_text, default in rows},
                         stated_fields())

    def test_help_states_the_ranges_the_dialog_has(self):
        stated = {flag: range_text for flag, (range_text, _) in stated_fields().items()}
        self.assertEqual(len(stated), 14)

        # With thresholds away from their defaults the set points' ranges show
        # which threshold they follow.
        completed = self.export("--luma-low", "40", "--luma-high", "200",
                                "--test-dialog-ranges", "--print-options")
        self.assertEqual(completed.returncode, 0, completed.stderr)
        record = printed_record(completed.stdout)
        forms = {}
        for form, flag, dialog_range in re.findall(r"^(basic|advanced) (--[a-z-]+) (\S+)$",
                                                   completed.stdout, re.MULTILINE):
            forms.setdefault(form, {})[flag] = dialog_range
        self.assertEqual(sorted(forms["basic"]), ["--colors", "--gamma"])
        self.assertEqual(sorted(forms["advanced"]), sorted(stated))
        for form, ranges in forms.items():
            for flag, dialog_range in ranges.items():
                expected = (stated[flag].replace("LUMA-LOW", str(record["lumaLow"]))
                            .replace("LUMA-HIGH", str(record["lumaHigh"])))
                self.assertEqual(dialog_range, expected, (form, flag))
        self.assertEqual(forms["advanced"]["--dark-set"], "0..40")


def stated_fields():
    """Each value flag of --help-all: (range, default), as its second line
    states them, "0.75..3.00 in steps of 0.01, default 1.00"."""
    shown = run_lumbra("--help-all").stdout
    return {flag: (range_text, default) for flag, range_text, default in re.findall(
        r"^  (--[a-z-]+) [NX] +.*\n {28}(\S+\.\.\S+?)(?: in steps of \S+)?, default (\S+)$",
        shown, re.MULTILINE)}


if __name__ == "__main__":
    unittest.main()
