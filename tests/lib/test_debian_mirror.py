"""scripts/debian_mirror.sh on apt sources laid out as Debian 12 machines have them: the archive
of the machine's own release, never its security or backports suites, a disabled entry or
another release; and a clear failure when no source names one.

    python3 -B tests/lib/test_debian_mirror.py
"""

import os
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "debian_mirror.sh")

DEB822_DEFAULT = """Types: deb
URIs: http://archive.example/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb deb-src
URIs: http://archive.example/debian/
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
"""

CASES = [
    # name, files under the root, expected mirror (None: fails)
    ("deb822 as Debian 12 installs it, security stanza first",
     {"etc/apt/sources.list.d/debian.sources": DEB822_DEFAULT}, "http://archive.example/debian"),
    ("a disabled stanza and a deb-src-only stanza are passed over",
     {"etc/apt/sources.list.d/debian.sources": "Types: deb\nURIs: http://off.example/debian\nSuites: bookworm\nEnabled: no\n\n"
      "Types: deb-src\nURIs: http://src.example/debian\nSuites: bookworm\n\n"
      "# the one in use\nTypes: deb\nURIs:\n http://on.example/debian\nSuites: bookworm\n"}, "http://on.example/debian"),
    ("a backports file before the main one",
     {"etc/apt/sources.list.d/a-backports.sources": "Types: deb\nURIs: http://bpo.example/debian\nSuites: bookworm-backports\n",
      "etc/apt/sources.list.d/debian.sources": DEB822_DEFAULT}, "http://archive.example/debian"),
    ("a cloud image's mirror list",
     {"etc/apt/sources.list.d/debian.sources": "Types: deb\nURIs: mirror+file:///etc/apt/mirrors/debian.list\nSuites: bookworm\n",
      "etc/apt/mirrors/debian.list": "https://cloud.example/debian\tpriority:1\n"}, "https://cloud.example/debian"),
    ("one-line sources with options and comments",
     {"etc/apt/sources.list": "# deb http://old.example/debian bookworm main\n"
      "deb [arch=amd64 signed-by=/usr/share/keyrings/k.gpg] https://sec.example/debian-security bookworm-security main\n"
      "deb [ arch=amd64 ] https://line.example/debian bookworm main contrib  # main archive\n"}, "https://line.example/debian"),
    ("deb822 files come before sources.list",
     {"etc/apt/sources.list": "deb http://line.example/debian bookworm main\n",
      "etc/apt/sources.list.d/debian.sources": DEB822_DEFAULT}, "http://archive.example/debian"),
    ("a .list file in sources.list.d",
     {"etc/apt/sources.list.d/local.list": "deb http://list.example/debian bookworm main\n"}, "http://list.example/debian"),
    ("only another release", {"etc/apt/sources.list": "deb http://line.example/debian trixie main\n"}, None),
    ("only a CD", {"etc/apt/sources.list": "deb cdrom:[Debian_12]/ bookworm main\n"}, None),
    ("no sources at all", {}, None),
]


def run(files, os_release="PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_CODENAME=bookworm\n"):
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "etc", "apt", "sources.list.d"))
        if os_release is not None:
            with open(os.path.join(root, "etc", "os-release"), "w") as out:
                out.write(os_release)
        for name, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            with open(os.path.join(root, name), "w") as out:
                out.write(text)
        return subprocess.run(["bash", SCRIPT, root], capture_output=True, text=True, timeout=30)


class DebianMirror(unittest.TestCase):
    def test_cases(self):
        for name, files, expected in CASES:
            with self.subTest(name):
                result = run(files)
                if expected is None:
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertEqual(result.stdout, "")
                    self.assertIn("no apt source of this machine names a Debian archive for bookworm", result.stderr)
                else:
                    self.assertEqual((result.returncode, result.stdout, result.stderr), (0, expected + "\n", ""))

    def test_a_system_without_a_release_codename(self):
        result = run({"etc/apt/sources.list.d/debian.sources": DEB822_DEFAULT}, os_release="ID=debian\n")
        self.assertEqual(result.returncode, 1)
        self.assertIn("names no release codename", result.stderr)


if __name__ == "__main__":
    unittest.main()
