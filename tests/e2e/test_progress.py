"""The progress bar: on a terminal one bar per export, from reading the input
to the last row written, labelled by stage in order and never going back
(the module tells its progress in several runs, each starting again at 0);
nothing at all when standard error is not a terminal."""
import os
import re
import unittest

from e2e_support import TempDirTest, run_lumbra, run_lumbra_on_terminal

BAR = re.compile(r"\[[#.]{40}\] +(\d+)% (reading|reducing|polishing|writing)")
STAGES = ["reading", "reducing", "writing"]


class ProgressBar(TempDirTest):
    def noise(self, width, height):
        """Noise has many colours: every run of the module's progress is long."""
        path = self.path("noise.ppm")
        with open(path, "wb") as handle:
            handle.write(b"P6\n%d %d\n255\n" % (width, height) + os.urandom(width * height * 3))
        return path

    def assertOneBar(self, written, stages):
        steps = [(int(percent), stage) for percent, stage in BAR.findall(written)]
        self.assertTrue(steps, written)
        percents = [percent for percent, _ in steps]
        self.assertEqual(percents, sorted(percents), steps)
        seen = [stage for k, (_, stage) in enumerate(steps) if k == 0 or steps[k - 1][1] != stage]
        self.assertEqual(seen, stages, steps)
        self.assertEqual((steps[0], steps[-1]), ((0, "reading"), (100, "writing")))
        self.assertGreater(len({p for p, stage in steps if stage == "reducing"}), 10, steps)
        # The bar's line is blanked at the end and nothing else is said.
        last = written.rindex("% writing")
        self.assertEqual(written[last + len("% writing"):].strip(" \r"), "", written[last:])
        return steps

    def test_one_bar_through_the_stages_never_going_back(self):
        source = self.noise(3000, 2000)
        status, written = run_lumbra_on_terminal(source, self.path("out.bmp"), "-y")
        self.assertEqual(status, 0, written)
        self.assertOneBar(written, STAGES)

    def test_polishing_is_one_more_stage_of_the_same_bar(self):
        source = self.noise(1500, 1000)
        for name, flags in (("out.png", ["--refine", "--dither"]), ("out.bmp", ["--dither"])):
            with self.subTest(flags=flags):
                status, written = run_lumbra_on_terminal(source, self.path(name), "-y", *flags)
                self.assertEqual(status, 0, written)
                steps = self.assertOneBar(written, ["reading", "reducing", "polishing", "writing"])
                self.assertGreater(len({p for p, stage in steps if stage == "polishing"}), 1, steps)

    def test_no_bar_when_standard_error_is_not_a_terminal(self):
        source = self.noise(300, 200)
        completed = run_lumbra(source, self.path("out.bmp"), "-y")
        self.assertEqual((completed.returncode, completed.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
