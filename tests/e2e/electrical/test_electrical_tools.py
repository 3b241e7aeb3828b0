"""End-to-end: the electrical panel's Tools view in the real window on the KiCad fixture project,
in the mount namespace of ee_panel_support.py.

- With the slow kicad-cli wrapper (KiCad 9, two seconds before each step) saved as KiCad: "Route &
  export" and "Build Beacon" are disabled with the KiCad 10 text; "Check board" shows "Checking
  the board", its step count and bar, then the DRC counts; the close guard warns while a job runs;
  Stop on "Fabrication files" ends "Stopped".
- With the tests' KiCad 10 (tests/support/kicad10.sh) and the Beacon test router in the managed
  KiCad Routing Tools tree: both builds are enabled, "Build Beacon" ends "Build complete" with
  the rendered assembly and "Open connections" before → after, its routed board opens in the
  Design view with Before (the unrouted input copy) and After, and after a restart the build is
  offered as a saved build.
- Started with the list scrolled down to the board's checks, a job's progress and Stop come into
  view; its result, naming a footprint library with a long unbroken name, and the board picker
  listing a board deep in the project stay within the panel.
- A check whose kicad-cli fails (a board cut off half way, exit 3) ends "Failed" with the step's
  exit status and kicad-cli's error line, its command log open and the error toast saying the
  same; the status bar's job button reads "drc · failed".

    python3 tests/e2e/electrical/test_electrical_tools.py --binary build-tests/brindlex --out build-tests/e2e
"""

import json
import os
import sys
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)
import ee_panel_support as support  # noqa: E402
from harness import App, Display, run_test_module  # noqa: E402

if __name__ == "__main__":
    support.enter_private_mounts()

BINARY = None
OUT = None

ACTION = """
    const found = [...document.querySelectorAll('.ee-action')].find(b => b.querySelector('.ee-action-title').textContent === arguments[0]);
    return found ? {enabled: !found.disabled, subtitle: found.querySelector('.ee-action-subtitle').textContent,
                    install: found.querySelector('.ee-action-install')?.textContent ?? null} : null;
"""
START = """
    const found = [...document.querySelectorAll('.ee-action')].find(b => b.querySelector('.ee-action-title').textContent === arguments[0]);
    if (!found || found.disabled) return false;
    found.click();
    return true;
"""
JOB = """
    const job = document.querySelector('.ee-job');
    if (!job) return null;
    const bar = job.querySelector('progress');
    return {state: job.dataset.state, text: job.innerText, label: job.querySelector('.ee-progress-line span')?.textContent ?? null,
            count: job.querySelector('.ee-progress-count')?.textContent ?? null,
            bar: bar ? [bar.value, bar.max] : null};
"""
RECORD_DIALOGS = """
    window.__dialogs = [];
    const original = window.fetch;
    window.fetch = (url, init) => {
        if (String(url).endsWith('/shell_dialog_message')) window.__dialogs.push(JSON.parse(init.body));
        return original(url, init);
    };
    return true;
"""


class ElectricalToolsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Clean-ups run last first, also when the set-up fails part way.
        cls.fixture = support.Fixture()
        cls.addClassCleanup(cls.fixture.close)
        cls.project = cls.fixture.project
        cls.shots = os.path.join(OUT, "electrical-panel")
        os.makedirs(cls.shots, exist_ok=True)
        cls.display = Display()
        cls.addClassCleanup(cls.display.close)
        cls.app = None
        cls.addClassCleanup(lambda: cls.app and cls.app.close())

    def start_app(self):
        if self.app:
            self.app.close()
        app = App(BINARY, self.display, self.fixture.home, extra_env={"HOME": self.fixture.home})
        type(self).app = app
        app.wait_for("return document.getElementById('root')?.childElementCount > 0", 60)
        app.execute(support.WATCH_TOASTS)
        time.sleep(0.5)
        app.press("ctrl+shift+i")
        app.wait_for("return !!document.querySelector('.ee-panel')", 30)
        self.panel = support.Panel(app)
        self.panel.view("Tools")
        self.panel.wait_text("Check board")
        return app

    def action(self, title):
        return self.app.execute(ACTION, title)

    def start(self, title):
        self.app.wait_for(START, 20, 0.1, title)

    def job(self):
        return self.app.execute(JOB)

    def shoot(self, name):
        # The page paints a moment after its DOM changes (llvmpipe): the shot shows what a person sees.
        time.sleep(0.4)
        self.app.screenshot(os.path.join(self.shots, name + ".png"))

    def test_01_kicad_9_checks_progress_stop_and_the_close_guard(self):
        self.fixture.seed(kicad=support.WRAPPER)
        app = self.start_app()
        app.wait_for("return document.querySelector('.ee-status, .ee-local-tools') !== null && "
                     "!(document.querySelector('.ee-panel')?.innerText ?? '').includes('Checking…')", 30)
        for title in ("Route & export", "Build Beacon"):
            self.assertEqual(app.wait_for(ACTION, 20, 0.1, title), {"enabled": False, "subtitle": "Choose KiCad 10 or later for this build.", "install": None})
        self.assertEqual(self.action("Check board"), {"enabled": True, "subtitle": "Design rules, unconnected pads and schematic parity", "install": None})
        self.assertTrue(self.action("Export netlist")["enabled"])
        self.assertIn("Refill zones and save in KiCad before checking or plotting this board.", self.panel.text())

        self.start("Check board")
        running = app.wait_for(f"const read = () => {{ {JOB} }}; const j = read(); return j && j.label === 'Checking the board' && j", 20, 0.05)
        self.assertEqual(running["state"], "running")
        self.assertEqual(running["count"], "1 / 1")
        self.assertEqual(running["bar"], [0.5, 1])
        self.shoot("tools-check-running")
        # Every action waits while the job runs.
        self.assertFalse(self.action("Export BOM")["enabled"])
        done = app.wait_for(f"const read = () => {{ {JOB} }}; const j = read(); return j && j.state !== 'running' && j", 60, 0.1)
        self.assertEqual(done["state"], "finished", done["text"])
        counted = app.wait_for("return document.querySelector('.ee-issues summary')?.textContent", 20)
        self.assertRegex(counted, r"^(1 reported issue|\d+ reported issues) · (1 error|\d+ errors)$")
        drc = [os.path.join(root, "drc.json") for root, _, files in os.walk(os.path.join(self.project, "brindlex-exports")) if "drc.json" in files]
        self.assertEqual(len(drc), 1)
        with open(drc[0]) as f:
            report = json.load(f)
        issues = len(report["violations"]) + len(report["unconnected_items"]) + len(report.get("schematic_parity", []))
        self.assertTrue(counted.startswith(f"{issues} reported issue{'' if issues == 1 else 's'} · "), counted)
        app.wait_for("return window.__toastsSeen.includes('blink.kicad_pcb · Finished')", 10)
        self.assertEqual(app.execute("return document.querySelector('.ee-nav button:nth-child(6) .spinner')"), None)
        self.shoot("tools-check-done")

        # Fabrication files: the close guard asks while it runs; Stop ends it.
        app.execute(RECORD_DIALOGS)
        self.start("Fabrication files")
        app.wait_for(f"const read = () => {{ {JOB} }}; const j = read(); return j && j.state === 'running' && j.count === '1 / 4' && j", 30, 0.05)
        self.assertTrue(app.execute("return !!document.querySelector('.ee-nav .spinner')"), "the Tools button shows a spinner")
        app.press("ctrl+q")
        question = app.x_search("--name", "^Close window$")
        self.assertIsNotNone(question, "no native question appeared")
        asked = app.wait_for("return window.__dialogs.length > 0 && window.__dialogs")
        self.assertEqual(asked[0]["message"], "Running tasks will stop. Close Brindlex?")
        app.x_keys(question, "Escape")
        time.sleep(0.5)
        self.assertTrue(app.app_pids(), "the window closed on No")
        self.panel.click(".ee-job button", "Stop")
        stopped = app.wait_for(f"const read = () => {{ {JOB} }}; const j = read(); return j && j.state !== 'running' && j", 30, 0.1)
        self.assertEqual(stopped["state"], "stopped")
        self.assertTrue(stopped["text"].startswith("Stopped"), stopped["text"])
        app.wait_for("return window.__toastsSeen.includes('blink.kicad_pcb · Stopped')", 10)
        self.shoot("tools-fabrication-stopped")

    def test_02_kicad_10_builds_the_beacon_and_keeps_it_as_a_saved_build(self):
        kicad10 = self.fixture.kicad10(os.path.join(self.fixture.tmp, "kicad10-cli"))
        self.fixture.beacon_router()
        self.fixture.seed(kicad=kicad10, theme="glacier")
        app = self.start_app()
        for title in ("Route & export", "Build Beacon"):
            state = app.wait_for(f"const s = (() => {{ {ACTION} }})(); return s && s.enabled && s", 30, 0.1, title)
            self.assertEqual(state["install"], None)
        self.start("Build Beacon")
        app.wait_for(f"const read = () => {{ {JOB} }}; const j = read(); return j && j.label === 'Checking the schematic' && j.count === '1 / 15' && j", 60, 0.05)
        self.shoot("tools-beacon-running")
        done = app.wait_for(f"const read = () => {{ {JOB} }}; const j = read(); return j && j.state !== 'running' && j", 240, 0.2)
        self.assertEqual(done["state"], "finished", done["text"])
        app.wait_for("return window.__toastsSeen.includes('Beacon · Build complete')", 10)
        figures = app.wait_for("return document.querySelector('.ee-figures')?.textContent", 20)
        self.assertRegex(figures, r"^Open connections \d+ → 0ERC \d+Mismatches \d+$")
        before = int(figures.split("Open connections ")[1].split(" ")[0])
        self.assertGreater(before, 0)
        app.wait_for("const img = document.querySelector('.ee-assembly img'); return img && img.complete && img.naturalWidth > 0", 20)
        links = app.execute("return [...document.querySelectorAll('.ee-links button')].map(b => b.textContent)")
        self.assertEqual(links, ["Board", "Schematic", "3D", "Gerbers"])
        self.shoot("tools-beacon-built")

        # The routed board opens in the Design view with Before and After.
        self.panel.click(".ee-links button", "Board")
        app.wait_for("return document.querySelector('.ee-design')?.dataset.state === 'ready'", 60)
        after = app.wait_for("return document.querySelector('.ee-compare-counts')?.textContent", 20)
        self.assertRegex(after, r"^[1-9]\d* segments? · \d+ vias?$")
        self.assertEqual(app.execute("return document.querySelector('.ee-compare .current').textContent"), "After")
        self.shoot("design-routed-after")
        self.panel.click(".ee-compare button", "Before")
        app.wait_for("return document.querySelector('.ee-compare .current')?.textContent === 'Before' && "
                     "document.querySelector('.ee-design')?.dataset.state === 'ready' && "
                     "document.querySelector('.ee-compare-counts')?.textContent === '0 segments · 0 vias'", 60)
        self.shoot("design-routed-before")
        self.panel.view("Tools")

        # After a restart the build is found on disk and offered.
        app = self.start_app()
        offered = app.wait_for("const s = document.querySelector('[aria-label=\"Saved builds\"]'); return s && [...s.options].map(o => o.textContent)", 30)
        self.assertEqual(offered[0], "Open a saved build · 1")
        self.assertRegex(offered[1], r"^Beacon · ")
        app.execute("const s = document.querySelector('[aria-label=\"Saved builds\"]'); s.value = s.options[1].value;"
                    "s.dispatchEvent(new Event('change', {bubbles: true})); return true")
        saved = app.wait_for(f"const read = () => {{ {JOB} }}; const j = read(); return j && j.state === 'saved' && j", 20)
        self.assertTrue(saved["text"].startswith("Saved\nBuild Beacon"), saved["text"])
        self.assertNotIn("Stop", saved["text"])
        app.wait_for("return document.querySelector('.ee-figures')?.textContent?.startsWith('Open connections')", 20)
        self.shoot("tools-saved-build")

    def test_03_a_job_started_down_the_list_shows_its_progress_and_its_result_fits_the_panel(self):
        # A footprint library whose nickname has no break in it: DRC names it in two issues.
        pcb = os.path.join(self.project, "blink.kicad_pcb")
        with open(pcb) as f:
            text = f.read()
        self.assertIn(HEADER_FOOTPRINT, text)
        with open(pcb, "w") as f:
            f.write(text.replace(HEADER_FOOTPRINT, LONG_LIBRARY + ":" + HEADER_FOOTPRINT.split(":")[1]))
        # A revision kept deep in the project: the board pickers list its whole path.
        deep = os.path.join(self.project, *LONG_FOLDER.split("/"))
        os.makedirs(deep, exist_ok=True)
        with open(os.path.join(deep, "blink-second-revision-with-the-bigger-connector.kicad_pcb"), "w") as f:
            f.write(text)
        self.fixture.seed(kicad=support.WRAPPER)
        app = self.start_app()
        app.wait_for(f"const s = (() => {{ {ACTION} }})(); return s && s.enabled", 30, 0.1, "Check board")
        # Scrolled down to the board's checks: whatever comes above them is out of view.
        app.execute("[...document.querySelectorAll('.ee-action')].find(b => b.textContent.startsWith('Check board')).scrollIntoView({block: 'start'}); return true")
        self.assertGreater(app.execute("return document.querySelector('.ee-body').scrollTop"), 0)
        self.start("Check board")
        app.wait_for(f"const read = () => {{ {JOB} }}; const j = read(); return j && j.label === 'Checking the board'", 20, 0.05)
        shown = app.execute(IN_VIEW, ".ee-progress, .ee-job-head button")
        self.assertEqual(shown, [["Stop", True], [".ee-progress", True]])
        self.shoot("tools-started-down-the-list")

        done = app.wait_for(f"const read = () => {{ {JOB} }}; const j = read(); return j && j.state !== 'running' && j", 60, 0.1)
        self.assertEqual(done["state"], "finished", done["text"])
        app.wait_for("return document.querySelector('.ee-issues summary')?.textContent", 20)
        self.assertIn(LONG_LIBRARY, self.job()["text"])
        app.execute("document.querySelector('.ee-job').scrollIntoView({block: 'start'}); return true")
        wide = app.execute(WIDER_THAN_PANEL)
        self.assertEqual(wide, {"overflow": 0, "outside": []})
        self.shoot("tools-long-names-fit")

    def test_04_a_check_whose_kicad_cli_fails_ends_failed_with_its_log_open(self):
        # A board cut off half way: kicad-cli prints "Failed to load board" and exits 3.
        pcb = os.path.join(self.project, "blink.kicad_pcb")
        with open(pcb) as f:
            text = f.read()
        with open(pcb, "w") as f:
            f.write(text[: len(text) // 2])
        self.fixture.seed(kicad="/usr/bin/kicad-cli")
        app = self.start_app()
        app.wait_for(f"const s = (() => {{ {ACTION} }})(); return s && s.enabled", 30, 0.1, "Check board")
        self.start("Check board")
        done = app.wait_for(f"const read = () => {{ {JOB} }}; const j = read(); return j && j.state !== 'running' && j", 60, 0.1)
        # Nobody stopped it: it reads as failed, with the step's status and what kicad-cli said.
        self.assertEqual(done["state"], "failed", done["text"])
        self.assertTrue(done["text"].startswith("Failed"), done["text"])
        self.assertIn("Checking the board failed with exit status 3.\nFailed to load board", done["text"])
        log = app.execute("const d = document.querySelector('.ee-job .ee-log'); return d && {open: d.open, text: d.innerText}")
        self.assertTrue(log["open"], "the command log of a failed job is open")
        self.assertIn("Failed to load board", log["text"])
        self.assertIn("Exit 3", log["text"])
        self.assertIsNone(app.execute("return document.querySelector('.ee-job .ee-issues')"), "no issue count without a report")
        app.wait_for("return [...document.querySelectorAll('.toast.error .toast-text')].some(t => t.textContent === "
                     "'blink.kicad_pcb · Failed · Checking the board, exit status 3')", 10)
        self.shoot("tools-check-failed")
        self.panel.view("Skills")
        app.wait_for("return document.querySelector('.ee-panel .ee-status')?.innerText.includes('drc · failed')", 10)


# The header's footprint as the fixture places it, and a library nickname as long as some
# vendors' (no space, no hyphen: nowhere to break).
HEADER_FOOTPRINT = "Connector_PinHeader_2.54mm:PinHeader_1x02_P2.54mm_Vertical"
LONG_LIBRARY = "Connector_PinHeader_2.54mm_Vertical_THT_Custom_Library_For_This_Board"
LONG_FOLDER = "hardware/revisions/2026-12-second-spin-after-the-bring-up-review"
# For each element of the job matching the selector: whether it lies wholly inside the panel's
# scrolled body as the user sees it now.
IN_VIEW = """
    const body = document.querySelector('.ee-body').getBoundingClientRect();
    return [...document.querySelectorAll('.ee-job')].flatMap(job => [...job.querySelectorAll(arguments[0])]).map(e => {
        const r = e.getBoundingClientRect();
        return [e.tagName === 'BUTTON' ? e.textContent : '.' + e.className, r.top >= body.top && r.bottom <= body.bottom && r.height > 0];
    });
"""
# How far the panel's body scrolls sideways, and the Tools view's visible pieces that end past its
# right edge.
WIDER_THAN_PANEL = """
    const body = document.querySelector('.ee-body');
    const right = body.getBoundingClientRect().right;
    const outside = [...document.querySelectorAll('.ee-tools button, .ee-tools select, .ee-tools li, .ee-tools summary, .ee-tools span')]
        .filter(e => e.getClientRects().length && e.getBoundingClientRect().right > right + 0.5)
        .map(e => e.textContent.slice(0, 80));
    return {overflow: body.scrollWidth - body.clientWidth, outside};
"""


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), os.path.abspath(out)


if __name__ == "__main__":
    sys.exit(run_test_module(set_options))
