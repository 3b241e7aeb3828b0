"""End-to-end: the terminal font menu of Settings → Appearance in the real window, whose font
detection measures text on a canvas with the fonts fontconfig finds:

1. with a Nerd Font in the test's own font folder ($XDG_DATA_HOME/fonts), the first entry reads
   "Automatic (<that font>)", the font is listed, and the sample line is drawn in it;
2. with none, the first entry reads "Automatic", followed by the Linux monospace families that
   this machine has (DejaVu Sans Mono always: Debian's fontconfig needs it).

The Nerd Font is a copy of Debian's DejaVu Sans Mono whose name table says "Hack Nerd Font Mono":
it draws exactly like the default monospace font, so only the detection's serif and sans-serif
comparisons can find it.

    python3 tests/e2e/shell/test_terminal_fonts.py --binary build/brindlex --out build/e2e
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from harness import App, Display, require_program, run_test_module  # noqa: E402

BINARY = None
OUT = None
NERD_FONT = "Hack Nerd Font Mono"
LINUX_FAMILIES = ["DejaVu Sans Mono", "Liberation Mono"]


def renamed_font(source, family, target):
    """Writes a copy of a TrueType font whose naming table calls it `family` (Regular): a
    rebuilt 'name' table, every table 4-byte aligned with its checksum, and head's adjustment."""
    with open(source, "rb") as f:
        data = f.read()
    version, count = struct.unpack(">IH", data[:6])
    tables = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        tables[tag] = data[offset:offset + length]
    names = {1: family, 2: "Regular", 3: f"{family} Regular", 4: family, 6: family.replace(" ", "") + "-Regular"}
    records, strings = [], b""
    for (platform, encoding, language, codec) in ((1, 0, 0, "mac_roman"), (3, 1, 0x409, "utf-16-be")):
        for name_id, text in sorted(names.items()):
            raw = text.encode(codec)
            records.append(struct.pack(">6H", platform, encoding, language, name_id, len(raw), len(strings)))
            strings += raw
    tables[b"name"] = struct.pack(">3H", 0, len(records), 6 + 12 * len(records)) + b"".join(records) + strings
    head = bytearray(tables[b"head"])
    head[8:12] = b"\0\0\0\0"
    tables[b"head"] = bytes(head)

    def checksum(blob):
        blob += b"\0" * (-len(blob) % 4)
        return sum(struct.unpack(f">{len(blob) // 4}I", blob)) & 0xFFFFFFFF

    tags = sorted(tables)
    power = 1 << (len(tags).bit_length() - 1)
    out = struct.pack(">IHHHH", version, len(tags), power * 16, power.bit_length() - 1, len(tags) * 16 - power * 16)
    offset = 12 + 16 * len(tags)
    directory, body = b"", b""
    for tag in tags:
        blob = tables[tag]
        directory += struct.pack(">4sIII", tag, checksum(blob), offset + len(body), len(blob))
        body += blob + b"\0" * (-len(blob) % 4)
    font = bytearray(out + directory + body)
    head_at = 12 + 16 * len(tags) + sum(len(tables[t]) + (-len(tables[t]) % 4) for t in tags[:tags.index(b"head")])
    font[head_at + 8:head_at + 12] = struct.pack(">I", (0xB1B0AFBA - checksum(bytes(font))) & 0xFFFFFFFF)
    with open(target, "wb") as f:
        f.write(font)


def installed_families(env):
    """The families fontconfig lists in this environment."""
    listed = subprocess.run([require_program("fc-list"), ":", "family"], env=env, capture_output=True, text=True, check=True)
    return {name.strip() for line in listed.stdout.splitlines() for name in line.split(",")}


class TerminalFontMenuTest(unittest.TestCase):
    def open_window(self, with_font):
        home = tempfile.mkdtemp(prefix="brindlex-e2e-fonts-")
        self.addCleanup(shutil.rmtree, home, True)
        project = os.path.join(home, "proj")
        os.makedirs(project)
        storage = os.path.join(home, "data", "dev.brindlex.app")
        os.makedirs(storage, mode=0o700)
        fonts = os.path.join(home, "data", "fonts")
        os.makedirs(fonts)
        if with_font:
            source = subprocess.run([require_program("fc-match"), "-f", "%{file}", "DejaVu Sans Mono"],
                                    capture_output=True, text=True, check=True).stdout
            renamed_font(source, NERD_FONT, os.path.join(fonts, "HackNerdFontMono-Regular.ttf"))
        now = int(time.time() * 1000)
        state = {"v": 5, "projects": [{"id": "p1", "name": "proj", "path": project, "addedAt": now}], "threads": [],
                 "settings": {"autoTitles": False, "promptSuggestions": False, "notifications": False,
                              "autoAppUpdates": False, "autoHarnessUpdates": False},
                 "ui": {}, "activeProjectId": "p1"}
        with open(os.path.join(storage, "state.json"), "w", encoding="utf-8") as out:
            json.dump(state, out)
        display = Display()
        self.addCleanup(display.close)
        app = App(BINARY, display, home, extra_env={"HOME": home})
        self.addCleanup(app.close)
        app.wait_for("return window.__brindlexStore && window.__brindlexStore.getState().loaded", timeout=60)
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"))
        return app, installed_families(env)

    def menu(self, app):
        app.execute("window.__brindlexStore.setState({dialog: {kind: 'settings', tab: 'appearance'}})")
        return app.wait_for("""
            const menu = document.querySelector('select[aria-label="Terminal font"]');
            const sample = document.querySelector('.settings-font-sample');
            if (!menu || !sample) return null;
            return {options: [...menu.options].map((o) => o.textContent), value: menu.value,
                    sample: getComputedStyle(sample).fontFamily};
        """, timeout=30)

    def test_a_detected_font_is_automatic_and_listed(self):
        app, families = self.open_window(with_font=True)
        self.assertIn(NERD_FONT, families, "fontconfig does not see the test's font folder")
        menu = self.menu(app)
        linux = [name for name in LINUX_FAMILIES if name in families]
        self.assertEqual(menu["options"], [f"Automatic ({NERD_FONT})", NERD_FONT, *linux], menu)
        self.assertEqual(menu["value"], "")
        # Automatic is the detected font: the sample line, like the terminal, is drawn in it.
        self.assertTrue(menu["sample"].startswith(f'"{NERD_FONT}"'), menu)
        if OUT:
            app.screenshot(os.path.join(OUT, "settings-terminal-font-detected.png"))

    def test_without_one_automatic_and_the_linux_families(self):
        app, families = self.open_window(with_font=False)
        menu = self.menu(app)
        linux = [name for name in LINUX_FAMILIES if name in families]
        self.assertIn("DejaVu Sans Mono", linux)
        self.assertEqual(menu["options"], ["Automatic", *linux], menu)
        self.assertFalse(any(word in " ".join(menu["options"]) for word in ("SF Mono", "Menlo")), menu)


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


if __name__ == "__main__":
    sys.exit(run_test_module(set_options))
