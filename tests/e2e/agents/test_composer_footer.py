"""End-to-end: the composer's row of chips and buttons in the real window with the right panel
open at every width a person can drag it to, in a project in EE mode: the key hints give way
first and each goes whole (never cut), the chips keep their labels while any hint still shows,
the EE chip never loses its pin count, and nothing spills out of the row or under the send
button.

    python3 -B tests/e2e/agents/test_composer_footer.py --binary build/brindlex --out build/e2e
"""

import json
import os
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from harness import App, Display, run_test_module  # noqa: E402
from agent_support import CLAUDE  # noqa: E402

BINARY = None
OUT = None

# What the row shows, read in the page: every child's box and whether its text is cut.
MEASURE = """
const row = document.querySelector('.composer .status-row');
const box = (e) => { const r = e.getBoundingClientRect(); return {left: r.left, right: r.right, width: r.width}; };
const links = row.querySelector('.composer-links');
return {
  composer: document.querySelector('.composer').getBoundingClientRect().width,
  row: {...box(row), overflows: row.scrollWidth > row.clientWidth + 1},
  chips: [...row.querySelectorAll(':scope > .chip')].map((e) => ({text: e.innerText, cut: e.scrollWidth > e.clientWidth + 1})),
  pins: (() => { const p = row.querySelector('.ee-chip-pins'); const c = row.querySelector('.ee-chip');
                 return p && c ? {pins: box(p), chip: box(c)} : null; })(),
  links: links ? {...box(links), shown: [...links.querySelectorAll('.link')].filter((l) => l.getClientRects().length > 0)
                  .map((l) => ({text: l.innerText, ...box(l)}))} : null,
  send: box(row.querySelector('button.primary')),
};
"""


class ComposerFooterTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="brindlex-e2e-footer-")
        project = os.path.join(cls.home, "board")
        os.makedirs(project)
        storage = os.path.join(cls.home, "data", "dev.brindlex.app")
        os.makedirs(storage, mode=0o700)
        now = int(time.time() * 1000)
        pins = [{"ref": "U1", "pad": str(n), "signal": f"GPIO{n}", "net": f"N{n}", "type": "io", "name": f"P{n}",
                 "gpio": "", "note": ""} for n in range(12)]
        board = "hub/Hub.kicad_pcb"
        state = {
            "v": 5,
            "projects": [{"id": "p1", "name": "board", "path": project, "addedAt": now,
                          "electrical": {"enabled": True, "source": board,
                                         "maps": [{"source": board, "modified": now, "pins": pins}]}}],
            "threads": [{"id": "t1", "projectId": "p1", "title": "Footer", "titleSet": True, "createdAt": now,
                         "updatedAt": now, "provider": "claude", "model": "claude-sonnet-4-5", "effort": "",
                         "access": "auto", "sessions": {}, "status": "idle"}],
            "settings": {"claudeBin": CLAUDE, "autoTitles": False, "promptSuggestions": False, "notifications": False,
                         "autoAppUpdates": False, "autoHarnessUpdates": False},
            "ui": {"sidebar": True, "sidebarWidth": 240, "right": True, "rightTab": "files", "rightWidth": 560},
            "activeProjectId": "p1", "activeThreadId": "t1",
        }
        with open(os.path.join(storage, "state.json"), "w", encoding="utf-8") as out:
            json.dump(state, out)
        cls.display = Display()
        cls.app = App(BINARY, cls.display, cls.home, extra_env={"HOME": cls.home})
        cls.app.wait_for("const s = window.__brindlexStore.getState(); return s.loaded && s.tools.length > 0"
                         " && !!document.querySelector('.composer .ee-chip')", 60)

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.display.close()

    def test_the_row_gives_way_in_order_at_every_panel_width(self):
        app = self.app
        seen_hints = set()
        for width in range(320, 961, 20):
            app.execute("const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, right: true, rightWidth: arguments[0]}});"
                        "return true", width)
            # Two frames: the panel's width, then the row laid out for it.
            app.frames()
            row = app.execute(MEASURE)
            where = f"right panel {width} px, composer {row['composer']:.0f} px: {row}"
            self.assertFalse(row["row"]["overflows"], where)
            links = row["links"]
            shown = links["shown"] if links else []
            for link in shown:
                # Whole or not at all, and clear of the send button.
                self.assertGreaterEqual(link["left"], links["left"] - 0.5, where)
                self.assertLessEqual(link["right"], links["right"] + 0.5, where)
                self.assertLessEqual(link["right"], row["send"]["left"], where)
                seen_hints.add(link["text"].split()[0])
            if shown:
                self.assertEqual([chip["text"] for chip in row["chips"] if chip["cut"]], [], where)
            pins = row["pins"]
            self.assertIsNotNone(pins, where)
            self.assertGreater(pins["pins"]["width"], 0, where)
            self.assertLessEqual(pins["pins"]["right"], pins["chip"]["right"] + 0.5, f"the pin count is cut: {where}")
            if row["composer"] >= 600:
                self.assertNotIn("claude-sonnet-4-5", [chip["text"] for chip in row["chips"] if chip["cut"]], where)
        # Wide enough, every hint shows; narrow, none.
        self.assertEqual(seen_hints, {"Commands", "Files", "Shell"})
        if OUT:
            os.makedirs(OUT, exist_ok=True)
            app.screenshot(os.path.join(OUT, "composer-footer.png"))


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


if __name__ == "__main__":
    sys.exit(run_test_module(set_options))
