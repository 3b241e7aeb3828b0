"""End-to-end: the electrical panel in the real window (WebKitGTK under Xvfb, llvmpipe WebGL) on the
KiCad fixture project made at test time, in a mount namespace where /usr/local holds a kicad-cli
wrapper, a stub pcbnew and a small standard model library (see ee_panel_support.py):

- Ctrl+Shift+I opens the panel on the board's Design view; SCH shows the schematic; "R1" typed in
  the search is located, "VCC" selected;
- BOM shows its counts, groups and the DNP badge, its CSV export writes the file, and a BOM table
  that is not UTF-8 shows WebKit's decoder text;
- Pins lists J1 with VCC and GND, takes a firmware name and GPIO typed in, refuses a name that
  begins with a digit, exports board_pins.h byte for byte, and refuses an import from outside a
  pin-map.json;
- 3D shows the board with its linked models (two from the library through ee_model, one from the
  project) and the assembly's STEP at 30 × 13 × 11.54 mm, then twenty model switches still render
  with one live WebGL context;
- Open in KiCad starts the pcbnew beside the wrapper with the board; the design menu's words come
  from the platform table;
- screenshots of every view in both themes in OUT/electrical-panel/.

    python3 tests/e2e/electrical/test_electrical_panel.py --binary build-tests/brindlex --out build-tests/e2e
"""

import glob
import os
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)
import ee_panel_support as support  # noqa: E402
from harness import App, Display, run_test_module  # noqa: E402
from test_electrical_views import painted_share  # noqa: E402

if __name__ == "__main__":
    support.enter_private_mounts()

BINARY = None
OUT = None
THEMES = (("orbit", "dark", (0x0D, 0x11, 0x17)), ("glacier", "light", (0xF6, 0xF8, 0xFA)))

READY = "return document.querySelector('.ee-design')?.dataset.state === 'ready' && document.querySelector('.ee-viewer svg, .ee-viewer canvas') !== null"
MODEL_SIZE = """
    const view = document.querySelector('.ee-panel .ee-model');
    if (!view || view.dataset.state === 'loading') return null;
    if (view.dataset.state === 'failed') return 'failed: ' + view.querySelector('.ee-model-error').textContent;
    return view.querySelector('.ee-model-size').textContent;
"""
# The canvas's box and the first opaque background behind it.
CANVAS_AND_BACKGROUND = """
    const canvas = document.querySelector('.ee-panel canvas');
    if (!canvas) return null;
    const r = canvas.getBoundingClientRect();
    for (let e = canvas.parentElement; e; e = e.parentElement) {
        const parts = getComputedStyle(e).backgroundColor.match(/[\\d.]+/g).map(Number);
        if (parts.length === 3 || parts[3] > 0) return [[r.left, r.top, r.width, r.height], parts.slice(0, 3)];
    }
    return [[r.left, r.top, r.width, r.height], [0, 0, 0]];
"""
# What the viewer shows at the middle of the canvas, beneath the cover's text.
BENEATH_COVER = """
    const r = document.querySelector('.ee-canvas').getBoundingClientRect();
    return document.elementsFromPoint(r.left + r.width / 2, r.top + r.height / 2)
        .filter(e => e.closest('.ee-viewer-host')).map(e => e.tagName.toLowerCase());
"""
COUNT_CONTEXTS = """
    window.__eeContexts = [];
    const original = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (...args) {
        const context = original.apply(this, args);
        if (context && /webgl/.test(args[0]) && !window.__eeContexts.includes(context)) window.__eeContexts.push(context);
        return context;
    };
    return true;
"""


class ElectricalPanelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Clean-ups run last first, also when the set-up fails part way.
        cls.fixture = support.Fixture()
        cls.addClassCleanup(cls.fixture.close)
        cls.fixture.seed()
        cls.project = cls.fixture.project
        cls.shots = os.path.join(OUT, "electrical-panel")
        os.makedirs(cls.shots, exist_ok=True)
        cls.display = Display()
        cls.addClassCleanup(cls.display.close)
        # The file dialog answers with the BOM table the decoder refuses (Choose file, Import).
        cls.app = App(BINARY, cls.display, cls.fixture.home,
                      extra_env={"HOME": cls.fixture.home, "BRINDLEX_TEST_OPEN_DIALOG": os.path.join(cls.project, "bad-bom.csv")})
        cls.addClassCleanup(cls.app.close)
        cls.app.wait_for("return document.getElementById('root')?.childElementCount > 0", 60)
        cls.app.execute(support.WATCH_TOASTS)
        cls.panel = support.Panel(cls.app)
        # Real keys: the shortcut opens the panel for the selected project.
        cls.app.wait_for("return !!document.querySelector('.thread-area, .overview, main')", 30)
        time.sleep(0.5)
        cls.app.press("ctrl+shift+i")
        cls.app.wait_for("return !!document.querySelector('.ee-panel')", 30)

    def shoot(self, name):
        # The page paints a moment after its DOM changes (llvmpipe): the shot shows what a person sees.
        time.sleep(0.4)
        return self.app.screenshot(os.path.join(self.shots, name + ".png"))

    def pick(self, label):
        """Chooses a file in the design picker."""
        self.app.execute("document.querySelector('.ee-picker').click()")
        self.panel.menu(label)

    def type_into(self, selector, text, enter=False):
        """Focuses the field and types with the real keyboard."""
        self.app.execute("const e = document.querySelector(arguments[0]); e.focus(); e.select?.(); return true", selector)
        self.app.x_type(text)
        # xdotool returns once the X server has the keys; the page may take them later. Focusing
        # the next field before then sends the rest of these keys there.
        self.app.wait_for("return document.querySelector(arguments[0]).value === arguments[1]", 10, 0.05, selector, text)
        if enter:
            self.app.press("Return")

    def toasts(self):
        return self.app.execute("return window.__toastsSeen")

    def exported(self, name):
        found = sorted(glob.glob(os.path.join(self.project, "brindlex-exports", "data-*", name)), key=os.path.getmtime)
        self.assertTrue(found, f"no {name} was exported")
        with open(found[-1], "rb") as f:
            return f.read()

    # ---- Design ---------------------------------------------------------------------------------

    def test_01_design_board_schematic_and_search(self):
        app, panel = self.app, self.panel
        app.wait_for(READY, 60)
        self.assertTrue(panel.text().startswith("EE on"), panel.text()[:80])
        self.assertEqual(app.execute("return document.querySelector('.ee-picker').textContent"), "blink")
        self.assertEqual(app.execute("return document.querySelector('.ee-nav .current').textContent"), "Design")
        pads = app.execute("return new Set([...document.querySelectorAll('.ee-viewer [data-kind=pad]')].map(p => p.dataset.ref + '.' + p.dataset.pad)).size")
        self.assertEqual(pads, 8)
        # The back silkscreen is hidden after a board loads; the front one shows.
        self.assertEqual(app.execute("return document.querySelector('.ee-viewer g[data-layer=\"B.SilkS\"]').getAttribute('display')"), "none")
        self.assertIsNone(app.execute("return document.querySelector('.ee-viewer g[data-layer=\"F.SilkS\"]').getAttribute('display')"))

        panel.click(".ee-pair button", "SCH")
        app.wait_for("return document.querySelector('.ee-picker').textContent === 'blink' && "
                     "document.querySelector('.ee-pair .current')?.textContent === 'SCH'", 20)
        app.wait_for(READY, 60)
        drawn = app.execute("return [...document.querySelectorAll('.ee-viewer text')].map(t => t.textContent)")
        for ref in ("D1", "J1", "R1", "R2"):
            self.assertIn(ref, drawn)
        self.shoot("design-schematic-dark")

        panel.click(".ee-pair button", "PCB")
        app.wait_for(READY, 60)
        self.type_into(".ee-search input", "R1", enter=True)
        app.wait_for("return document.querySelectorAll('.ee-viewer .ee-sel[data-ref=R1]').length >= 2", 10)
        self.assertTrue(app.wait_for("return document.querySelector('.ee-design-status').textContent.startsWith('R1')", 10))
        self.shoot("design-R1-located")
        self.type_into(".ee-search input", "VCC", enter=True)
        app.wait_for("return document.querySelector('.ee-design-status').textContent.includes('VCC')", 10)
        selected = app.execute("return [...document.querySelectorAll('.ee-viewer .ee-sel')].map(e => e.dataset.net || '').filter(Boolean)")
        self.assertTrue(selected and all(net == "VCC" for net in selected), selected)
        self.shoot("design-VCC-selected")
        self.type_into(".ee-search input", "U7", enter=True)
        app.wait_for("return document.querySelector('.ee-design-status').textContent === 'No match'", 10)
        app.x_keys(app.x_window(), "Escape")
        app.wait_for("return document.querySelector('.ee-search input').value === '' && "
                     "document.querySelectorAll('.ee-viewer .ee-sel').length === 0", 10)

    # ---- BOM ------------------------------------------------------------------------------------

    def test_02_bom_counts_export_and_a_table_that_is_not_utf8(self):
        app, panel = self.app, self.panel
        panel.view("BOM")
        app.wait_for("return document.querySelectorAll('.ee-bom tbody tr').length === 4", 30)
        self.assertEqual(app.execute("return document.querySelector('.ee-bom .ee-foot-text').textContent"), "3 fitted · 4 groups")
        rows = app.execute("return [...document.querySelectorAll('.ee-bom tbody tr')].map(r => [...r.cells].map(c => c.textContent))")
        self.assertEqual(rows[0], ["1", "D1", "LED", "—", "LED_1206_3216Metric"])
        self.assertIn(["DNP", "R2", "10k", "—", "R_0603_1608Metric"], rows)
        self.assertEqual(app.execute("return document.querySelector('.ee-badge').title"), "Quantity 1")
        self.type_into(".ee-bom .ee-query", "1206")
        app.wait_for("return document.querySelectorAll('.ee-bom tbody tr').length === 2", 10)
        self.shoot("bom-filtered-dark")
        panel.click(".ee-bom button", "Export filtered BOM as CSV")
        app.wait_for("return window.__toastsSeen.includes('Saved bom.csv')", 20)
        self.assertEqual(self.exported("bom.csv").decode(),
                         '"References","Qty","Value","Footprint","Manufacturer","MPN","DNP","Datasheet","3D Model"\r\n'
                         '"D1","1","LED","LED_SMD:LED_1206_3216Metric","","","No","","${KIPRJMOD}/models/LED_1206_3216Metric.step"\r\n'
                         '"R1","1","330","Resistor_SMD:R_1206_3216Metric","","","No","","${KICAD9_3DMODEL_DIR}/Resistor_SMD.3dshapes/R_1206_3216Metric.step"\r\n')
        # A selected group's model resolves to the project's model file.
        app.execute("document.querySelector('.ee-bom tbody tr').click()")
        self.assertTrue(app.wait_for("return [...document.querySelectorAll('.ee-detail button')].some(b => b.textContent === 'View model')", 10))

        # Choose file…: the dialog answers with bad-bom.csv, which the index worker's decoder refuses.
        app.execute("document.querySelector('[aria-label=\"Design actions\"]').click()")
        panel.menu("Choose file…")
        app.wait_for("return document.querySelector('.ee-picker').textContent === 'bad-bom.csv'", 20)
        self.assertEqual(app.wait_for("return document.querySelector('.ee-problem')?.textContent", 30), "Type error")
        self.shoot("bom-type-error")
        self.pick("blink")
        app.wait_for("return document.querySelectorAll('.ee-bom tbody tr').length === 4", 30)

    # ---- Pins -----------------------------------------------------------------------------------

    def test_03_pins_names_header_and_import(self):
        app, panel = self.app, self.panel
        panel.view("Pins")
        app.wait_for("return document.querySelectorAll('.ee-pins tbody tr').length > 0", 30)
        app.execute("const s = document.querySelector('[aria-label=Component]'); s.value = 'J1';"
                    "s.dispatchEvent(new Event('change', {bubbles: true})); return true")
        app.wait_for("return document.querySelector('[aria-label=Component]').value === 'J1'", 10)
        rows = app.execute("return [...document.querySelectorAll('.ee-pins tbody tr')].map(r => [r.cells[0].textContent, r.cells[1].textContent])")
        self.assertEqual(rows, [["J1.1", "VCC"], ["J1.2", "GND"]])
        self.type_into("[aria-label='Firmware name of J1.1']", "1LED")
        self.type_into("[aria-label='GPIO of J1.1']", "2")
        panel.wait_text("J1.1 needs a firmware identifier.")
        self.type_into("[aria-label='Firmware name of J1.1']", "LED_PIN")
        self.type_into("[aria-label='Firmware name of J1.2']", "GND_SENSE")
        self.type_into("[aria-label='GPIO of J1.2']", "07")
        panel.wait_text("J1.2 needs a GPIO number or symbol.")
        self.type_into("[aria-label='GPIO of J1.2']", "3")
        app.wait_for("return !document.querySelector('.ee-pins .ee-notice') && "
                     "document.querySelector('.ee-pins .ee-toolbar .ee-foot-text').textContent === '2 mapped'", 10)
        self.shoot("pins-dark")
        panel.click(".ee-pins .ee-foot button", "Export")
        panel.menu("Firmware header · C")
        app.wait_for("return window.__toastsSeen.includes('Saved board_pins.h')", 20)
        self.assertEqual(self.exported("board_pins.h"), b"#pragma once\n\n#define LED_PIN 2\n#define GND_SENSE 3\n")
        panel.click(".ee-pins .ee-foot button", "Export")
        panel.menu("Pin map · JSON")
        app.wait_for("return window.__toastsSeen.includes('Saved pin-map.json')", 20)
        self.assertIn(b'"source": "blink.kicad_pcb"', self.exported("pin-map.json"))
        # The dialog answers with bad-bom.csv: not a pin map.
        panel.click(".ee-pins .ee-foot button", "Import pin-map.json")
        app.wait_for("return window.__toastsSeen.some(t => t.startsWith('Import pin map') && t.includes('Choose a pin-map.json inside this project.'))", 20)

    # ---- 3D -------------------------------------------------------------------------------------

    def test_04_board_in_3d_the_assembly_step_and_twenty_switches(self):
        app, panel = self.app, self.panel
        app.execute(COUNT_CONTEXTS)
        panel.view("3D")
        app.wait_for(READY, 60)
        app.wait_for("return document.querySelector('.ee-design-status').textContent === '3 / 4 models linked'", 60, 0.25)
        self.assertEqual(app.execute("return document.querySelector('.ee-design-status').title"),
                         "Unlinked parts may use approximate shapes. Verify the exported assembly in CAD.")
        self.assertGreater(self.painted("3d-board-dark"), 0.02)

        self.pick("blink.step")
        self.assertEqual(app.wait_for(MODEL_SIZE, 60, 0.1), "30 × 13 × 11.54 mm")
        self.assertGreater(self.painted("3d-step-dark"), 0.02)
        for i, name in enumerate(["blink.glb", "blink.stl"] * 10):
            self.pick(name)
            size = app.wait_for(MODEL_SIZE, 60, 0.1)
            self.assertRegex(size, r"^30 × 13 × [\d.]+ (mm|units)$")
            self.assertEqual(app.execute("return document.querySelectorAll('.ee-panel canvas').length"), 1)
        self.assertTrue(size.endswith("units"))
        self.assertGreater(self.painted("3d-after-twenty-switches"), 0.02)
        alive = app.execute("return window.__eeContexts.filter(c => !c.isContextLost()).length")
        self.assertEqual(alive, 1, "every view but the shown one gives its WebGL context back")

    def painted(self, name, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            shot = self.shoot(name)
            found = self.app.execute(CANVAS_AND_BACKGROUND)
            share = painted_share(shot, found[0], found[1]) if found else 0
            if share > 0.02 or time.monotonic() > deadline:
                return share
            time.sleep(0.3)

    # ---- Open in KiCad, platform words, every view in both themes --------------------------------

    def test_05_open_in_kicad_starts_the_board_editor_beside_kicad_cli(self):
        app, panel = self.app, self.panel
        panel.view("Design")
        app.wait_for(READY, 60)
        app.execute("document.querySelector('[aria-label=\"Design actions\"]').click()")
        labels = app.execute("return [...document.querySelectorAll('.context-menu .menu-label')].map(e => e.textContent)")
        self.assertEqual(labels, ["Choose file…", "Open in KiCad", "View source", "Show in File Manager", "KiCad and routers", "Skills and references"])
        panel.menu("Open in KiCad")
        deadline = time.monotonic() + 20
        while not os.path.exists(self.fixture.record) and time.monotonic() < deadline:
            time.sleep(0.1)
        with open(self.fixture.record) as f:
            self.assertEqual(f.read(), os.path.join(self.project, "blink.kicad_pcb") + "\n")

    def test_06_bad_input_gets_its_text(self):
        app, panel = self.app, self.panel
        panel.view("Design")
        self.pick("vme-wren.kicad_pcb")
        self.assertEqual(app.wait_for("return document.querySelector('.ee-design[data-state=failed] .ee-canvas-cover')?.textContent", 60),
                         "Preview supports files up to 64 MiB.")
        # The board shown before is neither seen beneath the text nor found by a search.
        self.assertEqual(app.execute(BENEATH_COVER), [])
        self.type_into(".ee-search input", "R1", enter=True)
        time.sleep(0.5)
        self.assertEqual(app.execute("return document.querySelector('.ee-design-status').textContent"), "")
        self.shoot("design-too-big")
        panel.view("BOM")
        self.assertEqual(app.wait_for("return document.querySelector('.ee-problem')?.textContent", 60), "Preview supports files up to 64 MiB.")
        panel.view("Gerbers")
        self.pick("empty-gerbers.zip")
        self.assertEqual(app.wait_for("return document.querySelector('.ee-design[data-state=failed] .ee-canvas-cover')?.textContent", 60),
                         "No Gerber or drill layers in this archive.")
        self.shoot("gerbers-no-layers")
        panel.view("BOM")
        self.pick("formula-bom.csv")
        app.wait_for("return document.querySelectorAll('.ee-bom tbody tr').length === 1", 30)
        panel.click(".ee-bom button", "Export filtered BOM as CSV")
        app.wait_for("return window.__toastsSeen.filter(t => t === 'Saved bom.csv').length >= 2", 20)
        self.assertEqual(self.exported("bom.csv").decode().split("\r\n")[1],
                         '"R1","1","\'=HYPERLINK(""http://x"")","","","\'@SUM(A1)","No","",""')
        self.pick("blink")

    def test_07_every_view_in_both_themes(self):
        app, panel = self.app, self.panel
        for theme, word, _ in THEMES:
            panel.set_theme(theme)
            panel.view("Design")
            self.pick("blink")
            app.wait_for(READY, 60)
            self.shoot(f"design-board-{word}")
            panel.click(".ee-pair button", "SCH")
            app.wait_for(READY, 60)
            self.shoot(f"design-schematic-{word}")
            panel.click(".ee-pair button", "PCB")
            panel.view("BOM")
            app.wait_for("return document.querySelectorAll('.ee-bom tbody tr').length === 4", 30)
            app.execute("document.querySelectorAll('.ee-bom tbody tr')[3].click()")
            self.shoot(f"bom-{word}")
            panel.view("Pins")
            app.wait_for("return document.querySelectorAll('.ee-pins tbody tr').length > 0", 30)
            app.execute("document.querySelector('.ee-pad').click()")
            self.shoot(f"pins-{word}")
            panel.view("Gerbers")
            self.pick("gerbers.zip")
            app.wait_for(READY, 60)
            self.assertIn("Check alignment and units before release", panel.text())
            self.shoot(f"gerbers-{word}")
            panel.view("3D")
            self.pick("blink")
            app.wait_for(READY, 60)
            self.painted(f"3d-board-{word}")
            panel.view("Tools")
            panel.wait_text("Check board")
            self.shoot(f"tools-{word}")
            panel.view("Skills")
            panel.wait_text("References")
            app.execute("document.querySelector('.ee-skill summary').click()")
            self.shoot(f"skills-{word}")
        panel.set_theme("orbit")


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), os.path.abspath(out)


if __name__ == "__main__":
    sys.exit(run_test_module(set_options))
