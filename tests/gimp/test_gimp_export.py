"""The GIMP plug-in in GIMP without a display: one gimp-console start with a
private GIMP directory (the build tree's, never the user's), the plug-in in
its plug-ins folder, and a Script-Fu batch that loads PNGs and calls
file-lumbra-bmp-save with several option sets.  Each BMP must be lumbra's for
the same pixels and flags, byte for byte; the failures must end in an error
and leave no file, or the old one."""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e_support import read_checked_bmp, run_lumbra  # noqa: E402

from PIL import Image  # noqa: E402

GIMP_CONSOLE = os.environ.get("GIMP_CONSOLE", "")
PLUGIN_DIR = os.environ.get("PLUGIN_DIR", "")
OPTION_FIELDS = os.environ.get("OPTION_FIELDS", "")
# Every export of the batch runs with this budget: the small images fit in
# it, the large one does not, and the module says "Out of Memory.".
MEMORY = "80M"
LARGE_SIDE = 4000


def option_rows():
    """The rows of option_fields.def: flag, decimals and default (scaled), in
    the order the procedure takes them."""
    with open(OPTION_FIELDS) as handle:
        text = handle.read()
    pattern = re.compile(r'OPTION_FIELD\(\s*\w+,\s*"--([\w-]+)",\s*"[^"]*",\s*\w+,\s*\w+,\s*'
                         r'(-?\d+),\s*(-?\d+),\s*(\d+),\s*(-?\d+),')
    return [(flag, int(decimals), int(default))
            for flag, _, _, decimals, default in pattern.findall(text)]


SHADINGS = {"high": 0, "medium": 1, "low": 2}


def procedure_arguments(flags):
    """lumbra's dialog flags as the procedure's option parameters: every row's
    value (the flag's, or the default), the shading and the compensation,
    then refine and the dither strength (0: none)."""
    given = {}
    shading, compensation, refine, dither = 2, 1, 0, "0"
    position = 0
    while position < len(flags):
        flag = flags[position]
        if flag == "--refine":
            refine = 1
        elif flag.startswith("--dither="):
            dither = flag.split("=")[1]
        elif flag == "--no-color-compensation":
            compensation = 0
        elif flag == "--shading":
            shading = SHADINGS[flags[position + 1]]
            position += 1
        elif flag == "--background":
            position += 1
        else:
            given[flag[2:]] = flags[position + 1]
            position += 1
        position += 1
    values = [given.get(flag, "%.*f" % (decimals, default / 10 ** decimals))
              for flag, decimals, default in option_rows()]
    return values + [str(shading), str(compensation), str(refine), dither]


def md5(path):
    with open(path, "rb") as handle:
        return hashlib.md5(handle.read()).hexdigest()


def scheme_string(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def export_command(source, output, arguments, background=(255, 255, 255)):
    """One batch command: load, set the background, export, close."""
    return ("(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE {source} {source})))"
            " (drawable (car (gimp-image-get-active-drawable image))))"
            " (gimp-context-set-background '({r} {g} {b}))"
            " (file-lumbra-bmp-save RUN-NONINTERACTIVE image drawable {output} {output} {args})"
            " (gimp-image-delete image))").format(
                source=scheme_string(source), output=scheme_string(output),
                r=background[0], g=background[1], b=background[2], args=" ".join(arguments))


def make_inputs(directory):
    """The PNGs, each with a resolution of its own (pHYs)."""
    width, height = 96, 64
    rgb = Image.new("RGB", (width, height))
    rgb.putdata([((x * 8 + y) % 256, (y * 4) % 256, (x * y) % 256)
                 for y in range(height) for x in range(width)])
    rgb.save(os.path.join(directory, "rgb.png"), dpi=(96, 200))
    rgba = Image.new("RGBA", (width, height))
    rgba.putdata([((x * 3) % 256, (y * 9) % 256, (x + y) % 256, (x * 11 + y * 5) % 256)
                  for y in range(height) for x in range(width)])
    rgba.save(os.path.join(directory, "rgba.png"), dpi=(72, 72))
    gray = Image.new("L", (width, height))
    gray.putdata([(x * 2 + y) % 256 for y in range(height) for x in range(width)])
    gray.save(os.path.join(directory, "gray.png"), dpi=(150, 150))
    # 16 bits a sample, each 8-bit level times 257: reduced to 8 bits, both
    # hosts must get the 8-bit levels back.
    deep = Image.new("I;16", (width, height))
    deep.putdata([((x * 2 + y * 3) % 256) * 257 for y in range(height) for x in range(width)])
    deep.save(os.path.join(directory, "gray16.png"), dpi=(300, 300))
    indexed = rgb.quantize(colors=40)
    indexed.save(os.path.join(directory, "indexed.png"), dpi=(72, 72))
    large = Image.effect_mandelbrot((LARGE_SIDE, LARGE_SIDE), (-2, -1.5, 1, 1.5), 64)
    large.convert("RGB").save(os.path.join(directory, "large.png"), dpi=(72, 72))
    return width, height


# name, input, lumbra's flags (the procedure gets them as its parameters).
CASES = [
    ("defaults", "rgb.png", []),
    ("sixteen colors, gamma 2.2, high shading", "rgb.png",
     ["--colors", "16", "--gamma", "2.20", "--display-gamma", "2.20", "--shading", "high"]),
    ("transparency on a blue background", "rgba.png",
     ["--colors", "64", "--background", "#1E3CC8"]),
    ("gray, dark emphasis, no compensation", "gray.png",
     ["--colors", "32", "--emphasis", "-0.50", "--no-color-compensation"]),
    ("16-bit gray", "gray16.png", ["--colors", "24"]),
    ("indexed, light thresholds and weights", "indexed.png",
     ["--luma-high", "200", "--light-set", "250", "--red-weight", "1.5", "--blue-weight", "2.0",
      "--shading", "medium"]),
    # The procedure types the dark set point's default, 8, after the lower
    # threshold 4: the module's dialog keeps it at 4, as it does for lumbra.
    ("a set point held by its threshold", "rgb.png", ["--luma-low", "4"]),
    # After the module: the polished BMP, as lumbra writes it.
    ("refined and dithered, 32 colors", "rgb.png", ["--colors", "32", "--refine", "--dither=0.8"]),
    ("transparency, refined", "rgba.png", ["--refine", "--background", "#1E3CC8"]),
]
BACKGROUNDS = {"transparency on a blue background": (0x1E, 0x3C, 0xC8),
               "transparency, refined": (0x1E, 0x3C, 0xC8)}


@unittest.skipUnless(GIMP_CONSOLE and PLUGIN_DIR, "GIMP or the plug-in is not built")
class GimpExport(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.mkdtemp(prefix="lumbra-gimp-")
        cls.width, cls.height = make_inputs(cls.directory)
        gimp_directory = os.path.join(cls.directory, "gimp")
        os.makedirs(os.path.join(gimp_directory, "plug-ins"))
        os.symlink(PLUGIN_DIR, os.path.join(gimp_directory, "plug-ins",
                                            os.path.basename(PLUGIN_DIR)))

        commands = []
        for index, (name, source, flags) in enumerate(CASES):
            commands.append(export_command(
                os.path.join(cls.directory, source), cls.gimp_output(index),
                procedure_arguments(flags), BACKGROUNDS.get(name, (255, 255, 255))))

        # A folder that cannot be written: for root, whom permissions do not
        # stop, /proc.
        if os.geteuid() == 0:
            cls.locked = "/proc"
        else:
            cls.locked = os.path.join(cls.directory, "locked")
            os.mkdir(cls.locked, 0o555)
        cls.unwritable = os.path.join(cls.locked, "lumbra-gimp-test.bmp")
        cls.old_bytes = b"the old file"
        cls.kept = os.path.join(cls.directory, "kept.bmp")
        with open(cls.kept, "wb") as handle:
            handle.write(cls.old_bytes)
        cls.refused = os.path.join(cls.directory, "refused.bmp")
        rgb = os.path.join(cls.directory, "rgb.png")
        commands.append(export_command(rgb, cls.unwritable, procedure_arguments([])))
        commands.append(export_command(os.path.join(cls.directory, "large.png"), cls.kept,
                                       procedure_arguments([])))
        commands.append(export_command(rgb, cls.refused, procedure_arguments(["--colors", "300"])))
        commands.append("(gimp-quit 0)")

        environment = dict(os.environ)
        environment.pop("DISPLAY", None)
        environment.pop("LUMBRA_MODULE", None) # the module installed beside the plug-in
        environment.update({
            "GIMP2_DIRECTORY": gimp_directory,
            "XDG_CACHE_HOME": os.path.join(cls.directory, "cache"),
            "XDG_CONFIG_HOME": os.path.join(cls.directory, "config"),
            "LUMBRA_MEMORY": MEMORY,
            # GTK and GEGL keep what they allocated until the process ends.
            "ASAN_OPTIONS": environment.get("ASAN_OPTIONS", "") + ":detect_leaks=0",
        })
        arguments = [GIMP_CONSOLE, "-i", "-d", "-f"]
        for command in commands:
            arguments += ["-b", command]
        cls.completed = subprocess.run(arguments, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                       text=True, env=environment, timeout=240)
        cls.outcomes = re.findall(r"batch command (executed successfully|experienced an "
                                  r"execution error)", cls.completed.stdout)

    @classmethod
    def tearDownClass(cls):
        if cls.locked != "/proc":
            os.chmod(cls.locked, 0o755)
        shutil.rmtree(cls.directory, ignore_errors=True)

    @classmethod
    def gimp_output(cls, index):
        return os.path.join(cls.directory, "gimp-%d.bmp" % index)

    def outcome(self, index):
        self.assertEqual(len(self.outcomes), len(CASES) + 3, self.completed.stdout)
        return self.outcomes[index]

    def test_each_export_is_lumbras_bmp_for_the_same_pixels_and_flags(self):
        for index, (name, source, flags) in enumerate(CASES):
            with self.subTest(name):
                self.assertEqual(self.outcome(index), "executed successfully",
                                 self.completed.stdout)
                expected = os.path.join(self.directory, "lumbra-%d.bmp" % index)
                completed = run_lumbra(os.path.join(self.directory, source), expected, "-y",
                                       *flags)
                self.assertEqual(completed.returncode, 0, completed.stderr)
                self.assertEqual(md5(self.gimp_output(index)), md5(expected))

    def test_the_bmp_carries_the_images_resolution(self):
        # 96 x 200 ppi in pixels per metre as the module writes them (72 ppi,
        # the default of an image that records none, is 2808): the file's
        # resolution went through GIMP and the plug-in, not a default.
        read_checked_bmp(self, self.gimp_output(0), self.width, self.height, (3744, 7799))

    def test_an_unwritable_folder_ends_in_an_error_and_no_file(self):
        self.assertEqual(self.outcome(len(CASES)), "experienced an execution error")
        self.assertIn("cannot create or replace " + self.unwritable, self.completed.stdout)
        self.assertFalse(os.path.exists(self.unwritable))

    def test_out_of_memory_is_a_gimp_message_and_keeps_the_old_file(self):
        self.assertEqual(self.outcome(len(CASES) + 1), "experienced an execution error")
        self.assertIn("Lumbra Color BMP-Warning: Out of Memory.", self.completed.stdout)
        self.assertIn("out of memory: the export needs more than the plug-in may use",
                      self.completed.stdout)
        with open(self.kept, "rb") as handle:
            self.assertEqual(handle.read(), self.old_bytes)
        self.assertEqual([name for name in os.listdir(self.directory) if name.startswith(".")],
                         [], "a temporary file was left")

    def test_a_value_out_of_range_is_refused(self):
        self.assertEqual(self.outcome(len(CASES) + 2), "experienced an execution error")
        self.assertIn("colors: expected 2..256, not 300", self.completed.stdout)
        self.assertFalse(os.path.exists(self.refused))


if __name__ == "__main__":
    unittest.main()
