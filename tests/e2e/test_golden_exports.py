"""Golden exports through the hosts' command lines: a subset of the golden
table's cases run natively through lumbra, and under Wine through the Windows
test host, each with its option set's flags carried out in the options
dialog's controls.  Every BMP must have the md5 the golden table holds, the
same table the unit-level golden test reads."""
import hashlib
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import unittest

from e2e_support import TempDirTest, windows_path

TABLE = os.environ.get("GOLDEN_TABLE", "")
INPUTS = os.environ.get("GOLDEN_INPUTS", "")
LUMBRA = os.environ.get("LUMBRA", "")
WIN32HOST = os.environ.get("WIN32HOST", "")
MODULE = os.environ.get("MODULE", "")
WINE = os.environ.get("WINE", "wine")

# Between them the option sets use every flag of the options dialog.
CASES = [
    ("hues-181x97", "default"),
    ("hues-181x97", "c2-high"),
    ("hues-181x97", "c16-medium"),
    ("noise-199x101", "c100"),
    ("gradient-256x192", "gamma220"),
    ("gradient-256x192", "gamma180-display250"),
    ("hues-181x97", "display075"),
    ("hues-181x97", "emph-100"),
    ("gradient-256x192", "gamma300-emph100"),
    ("hues-181x97", "tight"),
    ("hues-181x97", "wide"),
    ("gradient-256x192", "setpoints-at-thresholds"),
    ("hues-181x97", "weights-dark"),
    ("column-1x300", "redweight-neg"),
    ("flat-64x48", "nocomp-c16-gamma"),
    ("row-300x1", "defaults-advanced-c16"),
    ("twowings-800x600", "advanced-all"),
]


def read_table(path):
    sets, exports = {}, {}
    with open(path) as handle:
        for line in handle:
            words = line.split("#", 1)[0].split()
            if words and words[0] == "set":
                sets[words[1]] = words[2:]
            elif words and words[0] == "export":
                exports[(words[1], words[2])] = words[3]
    return sets, exports


class GoldenThroughTheHosts(TempDirTest):
    def export(self, case, flags):
        source = os.path.join(INPUTS, case[0] + ".ppm")
        output = self.path("%s-%s.bmp" % case)
        if WIN32HOST:
            command = [WINE, WIN32HOST, windows_path(MODULE), windows_path(source),
                       windows_path(output), *flags]
            environment = dict(os.environ, WINEDEBUG="-all")
        else:
            command = [LUMBRA, source, output, "-y", *flags]
            environment = None
        completed = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                                   text=True, timeout=300, env=environment)
        digest = None
        if completed.returncode == 0 and os.path.exists(output):
            with open(output, "rb") as handle:
                digest = hashlib.md5(handle.read()).hexdigest()
        return completed, digest

    def test_each_case_writes_its_golden_bmp(self):
        sets, exports = read_table(TABLE)
        flags = {}
        for case in CASES:
            self.assertIn(case, exports, "%s/%s is not a golden case" % case)
            tokens = sets[case[1]]
            self.assertTrue(all(token.startswith("--") for token in tokens),
                            "%s has record fields no control sets" % case[1])
            flags[case] = tokens
        # Wine's start and the dialogs take seconds a process: a few at once.
        with ThreadPoolExecutor(max_workers=4 if WIN32HOST else 1) as pool:
            results = list(pool.map(lambda case: self.export(case, flags[case]), CASES))
        for case, (completed, digest) in zip(CASES, results):
            with self.subTest(case="%s/%s" % case):
                self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)
                # A value the dialog clamped or cut is noted as "... took X".
                self.assertNotRegex(completed.stdout + completed.stderr, r"(the dialog|it) took ")
                self.assertEqual(digest, exports[case],
                                 "the BMP of golden case %s/%s (%s) changed" %
                                 (case + (" ".join(flags[case]),)))


if __name__ == "__main__":
    if not os.path.isfile(TABLE):
        sys.exit("GOLDEN_TABLE is not set to the golden table")
    unittest.main()
