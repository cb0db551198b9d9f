"""The Windows zip as a user unpacks it: one folder with the module that the
release build made, a README, the license and the notices, as text files
with Windows line ends.  tools/package makes the zip first:

    tools/package zip && /usr/bin/python3 tests/package/test_zip.py -v
"""
import glob
import os
import re
import shutil
import subprocess
import unittest
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PACKAGES = os.environ.get("PACKAGES_DIR", os.path.join(ROOT, "build", "packages"))
BUILT_MODULE = os.path.join(PACKAGES, "win32", "LumbraColor.8BE")
OBJDUMP = shutil.which("i686-w64-mingw32-objdump")
ZIPS = sorted(glob.glob(os.path.join(PACKAGES, "LumbraColor-*-win32.zip")))


@unittest.skipUnless(ZIPS, "no %s/LumbraColor-*-win32.zip: run tools/package zip" % PACKAGES)
class WindowsZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.zip = ZIPS[-1]
        cls.version = re.search(r"LumbraColor-(.+)-win32\.zip$", cls.zip).group(1)
        cls.folder = "LumbraColor-%s-win32/" % cls.version
        with zipfile.ZipFile(cls.zip) as archive:
            cls.files = {info.filename: archive.read(info) for info in archive.infolist()}

    def test_one_folder_with_the_module_and_its_texts(self):
        self.assertEqual(sorted(self.files), [self.folder + name for name in (
            "LICENSE.txt", "LumbraColor.8BE", "README.txt", "THIRD-PARTY-NOTICES.txt")])
        with open(BUILT_MODULE, "rb") as handle:
            self.assertEqual(self.files[self.folder + "LumbraColor.8BE"], handle.read())

    def test_texts_have_windows_line_ends_and_the_readme_the_version(self):
        for name in ("LICENSE.txt", "README.txt", "THIRD-PARTY-NOTICES.txt"):
            with self.subTest(name):
                text = self.files[self.folder + name].decode("ascii")
                self.assertGreater(text.count("\r\n"), 10)
                self.assertEqual(text.count("\n"), text.count("\r\n"))
        readme = self.files[self.folder + "README.txt"].decode("ascii")
        self.assertIn("Version %s\r\n" % self.version, readme)
        self.assertNotIn("@", readme)  # every placeholder filled
        self.assertIn("Copyright 2026 the Lumbra Color developers",
                      self.files[self.folder + "LICENSE.txt"].decode("ascii"))

    @unittest.skipUnless(OBJDUMP, "i686-w64-mingw32-objdump is not installed")
    def test_the_module_exports_its_entry_point_and_needs_only_system_dlls(self):
        headers = subprocess.run([OBJDUMP, "-p", BUILT_MODULE], capture_output=True, text=True,
                                 check=True).stdout
        self.assertEqual(re.findall(r"^\s+\[\s*\d+\] (\S+)$", headers, re.MULTILINE),
                         ["ENTRYPOINT"])
        imports = {name.upper() for name in re.findall(r"DLL Name: (\S+)", headers)}
        self.assertTrue(imports)
        self.assertLessEqual(imports, {"KERNEL32.DLL", "USER32.DLL", "COMDLG32.DLL", "MSVCRT.DLL",
                                       "GDI32.DLL", "ADVAPI32.DLL", "SHELL32.DLL"})


if __name__ == "__main__":
    unittest.main()
