"""The Debian package installed on this machine the way a user installs it
(apt-get install ./lumbra_VERSION_amd64.deb), used from its installed files,
and removed (apt-get purge), which must leave nothing behind.

It needs root and a machine where lumbra is not installed otherwise (CI's
fresh one); elsewhere it is skipped, saying why.  tools/package makes the
package first:

    tools/package deb && /usr/bin/python3 tests/package/test_deb.py -v
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PACKAGES = os.environ.get("PACKAGES_DIR", os.path.join(ROOT, "build", "packages"))
# The release tree the package was made from: its lumbra is the reference.
BUILD_LUMBRA = os.path.join(PACKAGES, "linux", "bin", "lumbra")
SAMPLE_TOOL = os.path.join(ROOT, "tools", "make-sample-image")
GIMP_TEST = os.path.join(ROOT, "tests", "gimp", "test_gimp_export.py")
OPTION_FIELDS = os.path.join(ROOT, "resources", "option_fields.def")
INSTALLED_LUMBRA = "/usr/bin/lumbra"
GIMP_CONSOLE = shutil.which("gimp-console-2.10") or shutil.which("gimp-console")
# apt waits for a lock another apt holds rather than failing at once.
APT = ["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=300"]


def find_package():
    found = sorted(glob.glob(os.path.join(PACKAGES, "lumbra_*_amd64.deb")))
    return found[-1] if found else ""


def installed_version():
    completed = subprocess.run(["dpkg-query", "-W", "-f=${Status} ${Version}", "lumbra"],
                               capture_output=True, text=True)
    if completed.returncode != 0 or not completed.stdout.startswith("install ok installed"):
        return ""
    return completed.stdout.split()[-1]


def why_skipped():
    if os.geteuid() != 0:
        return "installing a package needs root (CI runs this as root on a fresh machine)"
    if not shutil.which("apt-get") or not shutil.which("dpkg-deb"):
        return "apt-get and dpkg-deb are not here"
    if not find_package():
        return "no %s/lumbra_*_amd64.deb: run tools/package deb" % PACKAGES
    if installed_version():
        return "lumbra %s is installed on this machine: the test would remove it" % (
            installed_version())
    return ""


SKIPPED = why_skipped()


def package_paths(deb):
    """The paths the package holds, as dpkg lists them ("/usr/bin/lumbra")."""
    listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], check=True,
                             capture_output=True).stdout
    names = subprocess.run(["tar", "-t"], input=listing, check=True,
                           capture_output=True).stdout.decode().split()
    return sorted({"/" + name.lstrip("./").rstrip("/") for name in names} - {"/"})


def is_elf(path):
    if os.path.islink(path) or not os.path.isfile(path):
        return False
    with open(path, "rb") as handle:
        return handle.read(4) == b"\x7fELF"


def owning_package(path):
    """The package that installed a library: dpkg knows it under /lib or
    /usr/lib, whichever its package names (the two are one folder here)."""
    real = os.path.realpath(path)
    for candidate in (path, real, re.sub(r"^/usr/lib/", "/lib/", real)):
        completed = run(["dpkg", "-S", candidate])
        if completed.returncode == 0:
            return completed.stdout.split(":")[0]
    return ""


def run(arguments, **keywords):
    return subprocess.run(arguments, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=300, **keywords)


class State:
    """What the installation found, for the removal to compare with."""
    deb = ""
    existed_before = set()
    listed = []
    install = None


@unittest.skipIf(SKIPPED, SKIPPED)
class InstalledPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        State.deb = find_package()
        paths = package_paths(State.deb)
        State.existed_before = {path for path in paths if os.path.lexists(path)}
        State.install = run(APT + ["install", os.path.abspath(State.deb)],
                            env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        listing = run(["dpkg", "-L", "lumbra"])
        State.listed = sorted(set(listing.stdout.split()) - {"/."})
        cls.directory = tempfile.mkdtemp(prefix="lumbra-package-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.directory, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.directory, name)

    def test_apt_installs_it_with_its_dependencies_and_dpkg_lists_its_files(self):
        self.assertEqual(State.install.returncode, 0, State.install.stdout + State.install.stderr)
        self.assertTrue(installed_version(), "dpkg does not list lumbra as installed")
        self.assertEqual(State.listed, package_paths(State.deb))
        for path in ("/usr/bin/lumbra", "/usr/lib/lumbra/LumbraColor.8BE",
                     "/usr/lib/lumbra/liblumbra-desktop.so",
                     "/usr/lib/gimp/2.0/plug-ins/file-lumbra-bmp/file-lumbra-bmp",
                     "/usr/share/doc/lumbra/README.md", "/usr/share/doc/lumbra/copyright"):
            self.assertIn(path, State.listed)

    def test_depends_names_the_package_of_every_library_the_programs_link(self):
        depends = run(["dpkg-deb", "-f", State.deb, "Depends"]).stdout
        named = {re.match(r"\s*([\w.+-]+)", item).group(1) for item in depends.split(",")}
        libraries = run(["ldconfig", "-p"]).stdout
        programs = [path for path in State.listed if is_elf(path)]
        self.assertEqual(len(programs), 4, programs)  # lumbra, the plug-in, two libraries
        for path in programs:
            needed = re.findall(r"NEEDED\s+(\S+)", run(["objdump", "-p", path]).stdout)
            self.assertTrue(needed, path)
            for soname in needed:
                if "/usr/lib/lumbra/" + soname in State.listed:
                    continue
                with self.subTest(program=path, library=soname):
                    found = re.search(r"^\s*%s \(libc6,x86-64\) => (\S+)$" % re.escape(soname),
                                      libraries, re.MULTILINE)
                    self.assertTrue(found, soname)
                    self.assertIn(owning_package(found.group(1)), named, depends)

    def test_installed_lumbra_writes_the_build_trees_bmp(self):
        source = self.path("sample.ppm")
        subprocess.run([sys.executable, SAMPLE_TOOL, source], check=True)
        version = run([INSTALLED_LUMBRA, "--version"])
        self.assertEqual(version.stdout, "lumbra %s\n" % installed_version())
        for index, flags in enumerate([[], ["--colors", "16", "--gamma", "2.2"],
                                       ["--colors", "64", "--shading", "high",
                                        "--no-color-compensation"]]):
            with self.subTest(flags=flags):
                installed, built = self.path("installed-%d.bmp" % index), self.path(
                    "built-%d.bmp" % index)
                for program, output in ((INSTALLED_LUMBRA, installed), (BUILD_LUMBRA, built)):
                    completed = run([program, source, output, *flags])
                    self.assertEqual(completed.returncode, 0, completed.stderr)
                self.assertEqual(run(["cmp", installed, built]).returncode, 0)

    def test_the_manual_page_is_found_and_names_every_option(self):
        located = run(["man", "-w", "lumbra"])
        self.assertEqual(located.stdout.strip(), "/usr/share/man/man1/lumbra.1.gz",
                         located.stderr)
        page = run(["man", "-P", "cat", "lumbra"], env=dict(os.environ, MANWIDTH="80"))
        self.assertEqual(page.returncode, 0, page.stderr)
        text = re.sub(r".\x08", "", page.stdout)
        options = set(re.findall(r"^  (?:-\w, )?(--[a-z-]+)",
                                 run([INSTALLED_LUMBRA, "--help-all"]).stdout, re.MULTILINE))
        self.assertGreater(len(options), 20)
        for option in sorted(options):
            self.assertRegex(text, r"\n {7}(-\w, )?%s\b" % option)
        for section in ("NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS", "FILES", "EXAMPLES"):
            self.assertRegex(text, r"\n%s\n" % section)
        # Nothing of the machine the page was written on.
        self.assertNotRegex(text, r"here \d")

    def test_bash_completion_loads_the_completion_and_completes_options_and_values(self):
        directory = run(["pkg-config", "--variable=completionsdir", "bash-completion"]).stdout
        self.assertIn(os.path.join(directory.strip(), "lumbra"), State.listed)
        # bash-completion's own loader finds it by the command's name.
        script = ('source /usr/share/bash-completion/bash_completion\n'
                  '__load_completion lumbra && complete -p lumbra\n'
                  'cd "$1"; shift\n'
                  'COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _lumbra\n'
                  'printf "%s\\n" "${COMPREPLY[@]}"\n')
        open(self.path("photo.png"), "w").close()
        for words, expected in [
                (["lumbra", "--sha"], ["--shading"]),
                (["lumbra", "--shading", "m"], ["medium"]),
                (["lumbra", "--background", "b"], ["black"]),
                (["lumbra", "--no-c"], ["--no-color-compensation"]),
                (["lumbra", "--colors", ""], []),
                (["lumbra", "pho"], ["photo.png"]),
                (["lumbra", "-o", "pho"], ["photo.png"])]:
            with self.subTest(words=words):
                completed = run(["bash", "-c", script, "bash", self.directory, *words])
                lines = completed.stdout.splitlines()
                self.assertEqual(lines[:1], ["complete -F _lumbra lumbra"], completed.stderr)
                self.assertEqual([line for line in lines[1:] if line], expected)

    @unittest.skipUnless(GIMP_CONSOLE, "gimp-console is not installed")
    def test_gimp_finds_the_plugin_in_its_own_folder(self):
        gimp = self.path("gimp")
        os.mkdir(gimp)
        environment = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
        environment.update({"GIMP2_DIRECTORY": gimp, "XDG_CACHE_HOME": self.path("cache"),
                            "XDG_CONFIG_HOME": self.path("config")})
        check = ('(gimp-message (if (= (car (gimp-procedural-db-proc-exists '
                 '"file-lumbra-bmp-save")) 1) "procedure: found" "procedure: missing"))')
        completed = run([GIMP_CONSOLE, "-i", "-d", "-f", "-b", check, "-b", "(gimp-quit 0)"],
                        env=environment)
        self.assertIn("procedure: found", completed.stdout + completed.stderr)
        # GIMP's record of the plug-ins it found (with other plug-ins' icons in
        # it, so bytes): this one in GIMP's own folder, not the user's.
        with open(os.path.join(gimp, "pluginrc"), "rb") as handle:
            self.assertIn(b'(plug-in-def "${gimp_plug_in_dir}/plug-ins/file-lumbra-bmp/'
                          b'file-lumbra-bmp"', handle.read())

    @unittest.skipUnless(GIMP_CONSOLE, "gimp-console is not installed")
    def test_gimps_export_test_passes_with_the_installed_plugin_and_lumbra(self):
        environment = dict(os.environ, GIMP_CONSOLE=GIMP_CONSOLE, LUMBRA=INSTALLED_LUMBRA,
                           PLUGIN_DIR="/usr/lib/gimp/2.0/plug-ins/file-lumbra-bmp",
                           OPTION_FIELDS=OPTION_FIELDS, PYTHONDONTWRITEBYTECODE="1")
        completed = run([sys.executable, GIMP_TEST, "-v"], env=environment)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertRegex(completed.stderr, r"\nRan [1-9]\d* tests? in .*\n\nOK\n")


@unittest.skipIf(SKIPPED, SKIPPED)
class RemovedPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.purge = run(APT + ["purge", "lumbra"],
                        env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))

    def test_apt_purge_leaves_nothing_the_package_brought(self):
        self.assertEqual(self.purge.returncode, 0, self.purge.stdout + self.purge.stderr)
        self.assertEqual(installed_version(), "")
        self.assertTrue(State.listed, "the installation listed no files")
        left = [path for path in State.listed
                if path not in State.existed_before and os.path.lexists(path)]
        self.assertEqual(left, [])
        self.assertFalse(os.path.lexists(INSTALLED_LUMBRA))


def load_tests(loader, tests, pattern):
    # The removal after every use of the installed files.
    return unittest.TestSuite([loader.loadTestsFromTestCase(InstalledPackage),
                               loader.loadTestsFromTestCase(RemovedPackage)])


if __name__ == "__main__":
    if SKIPPED:
        print("test_deb: skipped: " + SKIPPED)
    unittest.main()
