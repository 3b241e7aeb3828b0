"""`cmake --install` of a build: the executable in its own Brindlex folder with a link in bin/,
the freedesktop desktop entry naming it (desktop-file-validate accepts the entry), and the
hicolor icons at every size the build renders plus the scalable artwork. Prefixes with a blank
install too (the entry quotes the path); one the entry cannot name is refused.

    python3 tests/shell/install_check.py --build build --source . --cmake cmake
"""

import argparse
import filecmp
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

OPTIONS = None

ICONS = [  # hicolor folder, pixels
    ("32x32", 32), ("128x128", 128), ("128x128@2", 256), ("256x256", 256), ("512x512", 512)]


def png_header(path):
    """(width, height, colour type) of a PNG file."""
    with open(path, "rb") as f:
        head = f.read(26)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise AssertionError(f"{path} is no PNG")
    width, height, _, colour = struct.unpack(">IIBB", head[16:26])
    return width, height, colour


def desktop_entry(path):
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                values[key] = value
    return values


class InstallTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="brindlex-install-")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def install(self, prefix):
        return subprocess.run([OPTIONS.cmake, "--install", OPTIONS.build, "--prefix", prefix], capture_output=True, text=True)

    def test_the_tree_holds_the_app_its_entry_and_every_icon(self):
        for name in ("local", "with blank"):
            with self.subTest(prefix=name):
                prefix = os.path.join(self.root, name)
                done = self.install(prefix)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

                executable = os.path.join(prefix, "lib", "Brindlex", "brindlex")
                self.assertTrue(os.access(executable, os.X_OK))
                self.assertTrue(filecmp.cmp(executable, os.path.join(OPTIONS.build, "brindlex"), shallow=False))
                link = os.path.join(prefix, "bin", "brindlex")
                self.assertTrue(os.path.islink(link))
                self.assertEqual(os.path.realpath(link), os.path.realpath(executable))

                entry = os.path.join(prefix, "share", "applications", "dev.brindlex.app.desktop")
                checked = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
                self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))
                values = desktop_entry(entry)
                self.assertEqual(values["Exec"], f'"{executable}"')
                self.assertEqual(values["Icon"], "dev.brindlex.app")
                self.assertEqual(values["Categories"], "Development;")
                self.assertEqual(values["StartupWMClass"], "Brindlex")
                self.assertEqual(values["Type"], "Application")

                icons = os.path.join(prefix, "share", "icons", "hicolor")
                for folder, pixels in ICONS:
                    path = os.path.join(icons, folder, "apps", "dev.brindlex.app.png")
                    self.assertEqual(png_header(path), (pixels, pixels, 6), path)  # RGBA at its size
                self.assertTrue(filecmp.cmp(os.path.join(icons, "scalable", "apps", "dev.brindlex.app.svg"),
                                            os.path.join(OPTIONS.source, "icons", "icon.svg"), shallow=False))
                # Nothing else lands in the prefix.
                self.assertEqual(sorted(os.listdir(prefix)), ["bin", "lib", "share"])
                self.assertEqual(sorted(os.listdir(os.path.join(prefix, "share"))), ["applications", "icons"])

    def test_a_prefix_the_entry_cannot_name_is_refused_before_anything_is_installed(self):
        for name in ("cost$HOME", 'quote"d', "100%", "back\\slash"):
            with self.subTest(prefix=name):
                done = self.install(os.path.join(self.root, name))
                self.assertNotEqual(done.returncode, 0)
                self.assertIn("choose a prefix without", done.stdout + done.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.root, name)), "something was installed")


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--cmake", required=True)
    OPTIONS, rest = parser.parse_known_args()
    if not shutil.which("desktop-file-validate"):
        print("desktop-file-validate is not installed (scripts/install.sh installs desktop-file-utils)", file=sys.stderr)
        return 1
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
