"""End-to-end: reviewing KiCad's own demos in the electrical panel as a person does, in the real
window (WebKitGTK under Xvfb), with real clicks, double-clicks, wheel turns and keys through the
X server. Copies of pic_programmer, StickHub, video and complex_hierarchy, with the Gerber and
drill files KiCad 9 writes for pic_programmer:

- the layer list of a board hides its ground pour and shows both silkscreens; the choices stay
  through the schematic and back and on the next board; in the Gerbers view None and one layer
  leave that layer alone, and the next file of the set keeps them (with itself shown); the file
  shown, once hidden, stays hidden through the Design view and back;
- a double-click enters the schematic's sub-sheet, which names its path, fits itself, and Up
  goes back to the root sheet as it was;
- Escape in the design search clears it and leaves the expanded panel; a further Escape
  collapses the panel; an open layer list is closed by the first Escape, in the expanded panel
  and in the normal one;
- in a narrow panel every view button of the panel's navigation takes a click anywhere on it,
  and the EE button keeps its text on one line;
- Pins after a sub-sheet of the video demo (which has no board of its own) shows the video
  board, not another demo's, and so does Design after it;
- typing a firmware name in the Pins table moves no row; a click on the next row lands there;
  the nets read as KiCad shows them ("/VPP/MCLR");
- StickHub's first fit takes in the part drawn off the board; the BOM's values stay whole and
  its footprints take two lines at most in the narrow panel; the 3D view shows that its models
  are on their way until they are linked, and nothing of them once another board is picked.

Screenshots go to OUT/ee-review/.

    python3 tests/e2e/electrical/test_ee_review.py --binary build/brindlex --out build/e2e
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)
import ee_panel_support as support  # noqa: E402
from harness import App, Display, HarnessError, require_program, run_test_module  # noqa: E402

BINARY = None
OUT = None
DEMOS = "/usr/share/kicad/demos"
KICAD = "/usr/bin/kicad-cli"

READY = "return document.querySelector('.ee-design')?.dataset.state === 'ready' && !!document.querySelector('.ee-viewer svg, .ee-viewer canvas')"
# The middle of the element an expression finds, in window coordinates (the page fills the
# window). The page's policy runs no text as script: the expression goes into the script itself.
CENTRE = """
    const e = (%s);
    if (!e) return null;
    e.scrollIntoView({block: 'nearest'});
    const r = e.getBoundingClientRect();
    return r.width && r.height ? [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)] : null;
"""
LAYER = "[...document.querySelectorAll('.ee-layer')].find(l => l.querySelector('.ee-layer-name').textContent === %s)"
GROUP = "[...document.querySelectorAll('.ee-layer-group legend label')].find(l => l.textContent === %s)"
HEAD_BUTTON = "[...document.querySelectorAll('.ee-layers-head button')].find(b => b.textContent === %s)"
HIDDEN = "return document.querySelector(`.ee-viewer g[data-layer=\"${arguments[0]}\"]`)?.getAttribute('display') === 'none'"
SHOWN_LAYERS = """
    return [...document.querySelectorAll('.ee-viewer g[data-layer]')]
        .filter(g => g.getAttribute('display') !== 'none').map(g => g.dataset.layer.split('/').pop());
"""
VIEWBOX = "return document.querySelector('.ee-viewer svg')?.getAttribute('viewBox')"
EXPANDED = "return !!window.__brindlexStore.getState().panelExpanded"
ROW_TOPS = "return [...document.querySelectorAll('.ee-pin-table tbody tr')].slice(0, 6).map(r => Math.round(r.getBoundingClientRect().top))"
# Every drawn item of the board that shows: the part of it outside the drawing's box, in pixels.
OUTSIDE = """
    const svg = document.querySelector('.ee-viewer svg');
    const box = svg.getBoundingClientRect();
    const out = [];
    for (const e of svg.querySelectorAll('g[data-layer] [data-kind]')) {
        if (e.closest('[display=none]')) continue;
        const r = e.getBoundingClientRect();
        if (!r.width && !r.height) continue;
        const over = Math.max(box.left - r.left, r.right - box.right, box.top - r.top, r.bottom - box.bottom);
        if (over > 1) out.push([e.closest('g[data-layer]').dataset.layer, e.dataset.kind, e.dataset.ref || '', Math.round(over)]);
    }
    return out;
"""
# The lines a BOM cell's text takes.
CELL_LINES = """
    const cell = document.querySelectorAll('.ee-bom tbody tr')[arguments[0]].cells[arguments[1]];
    const inner = cell.firstElementChild || cell;
    const range = document.createRange();
    range.selectNodeContents(inner);
    const rects = [...range.getClientRects()].filter(r => r.width > 0);
    const line = Math.min(...rects.map(r => r.height));
    const tops = new Set(rects.map(r => Math.round(r.top / (line / 2))));
    return [cell.textContent, tops.size, Math.round(inner.getBoundingClientRect().height / line)];
"""
STATUS = """
    const status = document.querySelector('.ee-design-status');
    return status ? {text: status.textContent, spinning: !!status.querySelector('.spinner'),
                     progress: !!document.querySelector('.ee-canvas .ee-model-progress')} : null;
"""


def kicad(*args, env=None):
    done = subprocess.run([KICAD, *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
    if done.returncode != 0:
        raise HarnessError(f"kicad-cli {' '.join(args)} failed ({done.returncode}):\n{done.stdout}")


class EeReviewTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_program("xdotool")
        require_program(KICAD)
        # Clean-ups run last first, also when the set-up fails part way.
        cls.tmp = tempfile.mkdtemp(prefix="brindlex-e2e-ee-review-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        cls.home = os.path.join(cls.tmp, "home")
        cls.project = os.path.join(cls.tmp, "demos")
        os.makedirs(cls.home)
        for demo in ("pic_programmer", "stickhub", "video", "complex_hierarchy"):
            shutil.copytree(os.path.join(DEMOS, demo), os.path.join(cls.project, demo))
        env = dict(os.environ, HOME=cls.home, XDG_CONFIG_HOME=os.path.join(cls.tmp, "config"))
        board = os.path.join(cls.project, "pic_programmer", "pic_programmer.kicad_pcb")
        fab = os.path.join(cls.project, "pic_programmer", "fab") + "/"
        kicad("pcb", "export", "gerbers", "-o", fab, board, env=env)
        kicad("pcb", "export", "drill", "-o", fab, board, env=env)
        cls.shots = os.path.join(OUT, "ee-review")
        os.makedirs(cls.shots, exist_ok=True)
        storage = os.path.join(cls.tmp, "data", "dev.brindlex.app")
        os.makedirs(storage, mode=0o700)
        state = {"v": 5, "projects": [{"id": "p1", "name": "demos", "path": cls.project, "addedAt": int(time.time() * 1000)}],
                 "threads": [], "ui": {}, "usage": {}, "activeProjectId": "p1",
                 "settings": {"autoTitles": False, "promptSuggestions": False, "notifications": False,
                              "autoAppUpdates": False, "autoHarnessUpdates": False, "eeAutoInstall": False, "theme": "orbit",
                              "eeTools": {"kicad": KICAD, "router": "", "freerouting": ""}}}
        with open(os.path.join(storage, "state.json"), "w") as out:
            json.dump(state, out)
        cls.display = Display()
        cls.addClassCleanup(cls.display.close)
        cls.app = App(BINARY, cls.display, cls.tmp, extra_env={"HOME": cls.home})
        cls.addClassCleanup(cls.app.close)
        cls.app.wait_for("return !!document.querySelector('.thread-area, .overview, main')", 60)
        time.sleep(0.5)
        cls.app.press("ctrl+shift+i")
        cls.app.wait_for("return !!document.querySelector('.ee-panel')", 30)
        cls.panel = support.Panel(cls.app)
        # The first scan has listed the demos.
        cls.app.wait_for("return document.querySelector('.ee-picker')?.textContent !== 'Select design'", 60)

    # ---- real pointer and keys ------------------------------------------------------------------

    def at(self, finder, timeout=20):
        return self.app.wait_for(CENTRE % finder, timeout, 0.1)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.app.x_env(), check=True, timeout=20)

    def click(self, finder, count=1):
        """A real click (or double-click) in the middle of what the script finds."""
        x, y = self.at(finder)
        self.xdotool("mousemove", "--window", self.app.x_window(), str(x), str(y))
        self.xdotool("click", "--repeat", str(count), "--delay", "90", "1")

    def click_text(self, selector, text):
        self.click(f"[...document.querySelectorAll({json.dumps(selector)})].find(e => e.textContent.trim() === {json.dumps(text)})")

    def view(self, name):
        self.click_text(".ee-nav button", name)
        self.app.wait_for("return document.querySelector('.ee-nav .current')?.textContent.trim() === arguments[0]", 20, 0.1, name)

    def pick(self, path):
        """Chooses a file in the design picker (its entries show the path as a hint, or as their
        label) and waits until the view shows it."""
        self.click("document.querySelector('.ee-picker')")
        finder = ("[...document.querySelectorAll('.context-menu button')].find(b => "
                  f"(b.querySelector('.menu-hint') ?? b.querySelector('.menu-label'))?.textContent === {json.dumps(path)})")
        self.click(finder)
        self.app.wait_for("return document.querySelector('.ee-picker')?.title === arguments[0]", 20, 0.1, path)
        self.app.wait_for(READY, 60)

    def shown_layers(self):
        return sorted(self.app.execute(SHOWN_LAYERS))

    def wait_shown_layers(self, expected, timeout=10):
        deadline = time.monotonic() + timeout
        while self.shown_layers() != sorted(expected) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.shown_layers(), sorted(expected))

    def open_layers(self):
        if not self.app.execute("return !!document.querySelector('.ee-layers')"):
            self.click("document.querySelector('.ee-layers-toggle')")
        self.app.wait_for("return !!document.querySelector('.ee-layers')", 10)

    def shoot(self, name):
        # The page paints a moment after its DOM changes (llvmpipe): the shot shows what a person sees.
        time.sleep(0.4)
        self.app.screenshot(os.path.join(self.shots, name + ".png"))

    # ---- layers ---------------------------------------------------------------------------------

    def test_1_layers_of_a_board_and_of_a_fabrication_set(self):
        app = self.app
        self.view("Design")
        self.pick("pic_programmer/pic_programmer.kicad_pcb")
        self.assertFalse(app.execute(HIDDEN, "B.Cu"))
        self.open_layers()
        self.shoot("layers-board")
        # The bottom copper's ground pour covers the board: its box hides it.
        self.click(LAYER % json.dumps("bottom_layer"))
        app.wait_for(HIDDEN, 10, 0.1, "B.Cu")
        # The silkscreen group shows the back one too.
        self.click(GROUP % json.dumps("Silkscreen"))
        app.wait_for("return !document.querySelector('.ee-viewer g[data-layer=\"B.SilkS\"][display]')", 10)
        self.assertFalse(app.execute(HIDDEN, "F.SilkS"))
        self.shoot("layers-board-without-ground")

        # To the schematic and back: the same choices.
        self.click_text(".ee-pair button", "SCH")
        app.wait_for(READY + " && !document.querySelector('.ee-layers-toggle')", 60)
        self.click_text(".ee-pair button", "PCB")
        app.wait_for(READY + " && !!document.querySelector('.ee-viewer g[data-layer]')", 60)
        self.assertTrue(app.execute(HIDDEN, "B.Cu"))
        self.assertFalse(app.execute(HIDDEN, "B.SilkS"))
        # Another board: the same kinds of layer as chosen.
        self.pick("stickhub/StickHub.kicad_pcb")
        self.assertTrue(app.execute(HIDDEN, "B.Cu"))
        self.assertFalse(app.execute(HIDDEN, "B.SilkS"))
        self.assertFalse(app.execute(HIDDEN, "F.Cu"))

        # A fabrication set: None, then the top copper alone.
        self.view("Gerbers")
        self.pick("pic_programmer/fab/pic_programmer-top_layer.gtl")
        self.open_layers()
        self.assertGreater(len(app.execute(SHOWN_LAYERS)), 15)
        self.click(HEAD_BUTTON % json.dumps("None"))
        self.wait_shown_layers([])
        self.click(LAYER % json.dumps("Top copper"))
        self.wait_shown_layers(["pic_programmer-top_layer.gtl"])
        self.shoot("layers-gerbers-top-copper")
        # The next file of the set keeps them, and shows itself.
        self.pick("pic_programmer/fab/pic_programmer-F_Silkscreen.gto")
        self.wait_shown_layers(["pic_programmer-F_Silkscreen.gto", "pic_programmer-top_layer.gtl"])
        # The file shown, hidden by its box, stays hidden through the Design view and back.
        self.open_layers()
        self.click(LAYER % json.dumps("Top silkscreen"))
        self.wait_shown_layers(["pic_programmer-top_layer.gtl"])
        # The board keeps its own.
        self.view("Design")
        app.wait_for(READY + " && !!document.querySelector('.ee-viewer g[data-layer=\"B.Cu\"]')", 60)
        self.assertTrue(app.execute(HIDDEN, "B.Cu"))
        self.assertFalse(app.execute(HIDDEN, "F.Cu"))
        self.view("Gerbers")
        app.wait_for(READY + " && !!document.querySelector('.ee-viewer g[data-layer]')", 60)
        self.assertEqual(app.execute("return document.querySelector('.ee-picker')?.title"),
                         "pic_programmer/fab/pic_programmer-F_Silkscreen.gto")
        self.wait_shown_layers(["pic_programmer-top_layer.gtl"])

    # ---- sub-sheets -----------------------------------------------------------------------------

    def test_2_a_sub_sheet_names_its_path_fits_itself_and_goes_back_up(self):
        app = self.app
        self.view("Design")
        self.pick("pic_programmer/pic_programmer.kicad_sch")
        root_view = app.execute(VIEWBOX)
        self.assertIsNone(app.execute("return document.querySelector('.ee-sheet-bar')"))
        self.click("document.querySelector('.ee-viewer [data-kind=sheet] rect')", count=2)
        app.wait_for("return document.querySelector('.ee-sheet-bar')?.textContent.includes('pic_sockets')", 20)
        bar = app.execute("return document.querySelector('.ee-sheet-path').textContent")
        self.assertEqual(bar, "pic_programmer/pic_sockets")
        self.assertIn("pic_sockets.kicad_sch", app.execute("return document.querySelector('.ee-sheet-bar').textContent"))
        self.assertIsNone(app.execute("return document.querySelector('.ee-viewer [data-kind=sheet]')"))
        # The sheet's own parts, and no selection left from the double-click.
        drawn = app.execute("return [...document.querySelectorAll('.ee-viewer [data-kind=symbol]')].map(s => s.dataset.ref)")
        self.assertIn("U5", drawn)
        self.assertEqual(app.execute("return document.querySelector('.ee-design-status').textContent"), "")
        entered = app.execute(VIEWBOX)
        self.shoot("sub-sheet")
        # Zoomed in by the wheel, then "fit": the sub-sheet again, whole.
        x, y = self.at("document.querySelector('.ee-viewer svg')")
        self.xdotool("mousemove", "--window", app.x_window(), str(x), str(y))
        self.xdotool("click", "--repeat", "6", "--delay", "40", "4")
        app.wait_for("return document.querySelector('.ee-viewer svg').getAttribute('viewBox') !== arguments[0]", 10, 0.1, entered)
        zoomed = app.execute(VIEWBOX)
        self.click("document.querySelector('[aria-label=\"Clear search and fit design\"]')")
        app.wait_for("return document.querySelector('.ee-viewer svg').getAttribute('viewBox') === arguments[0]", 10, 0.1, entered)
        # Up: the root sheet as the person left it.
        self.click("[...document.querySelectorAll('.ee-sheet-bar button')].find(b => b.textContent.trim() === 'Up')")
        app.wait_for("return !document.querySelector('.ee-sheet-bar') && !!document.querySelector('.ee-viewer [data-kind=sheet]')", 20)
        self.assertEqual(app.execute(VIEWBOX), root_view)
        self.assertNotEqual(zoomed, entered)

    # ---- Escape ---------------------------------------------------------------------------------

    def test_3_escape_clears_the_search_then_collapses_the_panel(self):
        app = self.app
        self.view("Design")
        self.pick("pic_programmer/pic_programmer.kicad_pcb")
        self.click("document.querySelector('button[aria-label=\"Expand panel\"]')")
        app.wait_for(EXPANDED, 10)
        self.click("document.querySelector('.ee-search input')")
        app.x_type("U5")
        app.wait_for("return document.querySelector('.ee-search input').value === 'U5'", 10)
        app.press("Return")
        app.wait_for("return document.querySelector('.ee-design-status').textContent.startsWith('U5')", 10)
        app.press("Escape")
        app.wait_for("return document.querySelector('.ee-search input').value === '' && "
                     "document.querySelectorAll('.ee-viewer .ee-sel').length === 0", 10)
        time.sleep(0.5)
        self.assertTrue(app.execute(EXPANDED), "the first Escape collapsed the panel")
        self.assertEqual(app.execute("return document.activeElement?.getAttribute('aria-label')"), "Find part or net")
        app.press("Escape")
        app.wait_for("return !window.__brindlexStore.getState().panelExpanded", 10)

    def test_3b_escape_closes_an_open_layer_list_first(self):
        app = self.app
        self.view("Design")
        self.pick("pic_programmer/pic_programmer.kicad_pcb")
        self.click("document.querySelector('button[aria-label=\"Expand panel\"]')")
        app.wait_for(EXPANDED, 10)
        self.open_layers()
        app.press("Escape")
        app.wait_for("return !document.querySelector('.ee-layers')", 10)
        time.sleep(0.5)
        self.assertTrue(app.execute(EXPANDED), "the Escape that closed the layer list also collapsed the panel")
        app.press("Escape")
        app.wait_for("return !window.__brindlexStore.getState().panelExpanded", 10)
        # In the normal panel too, and the list's toggle opens it again.
        self.open_layers()
        app.press("Escape")
        app.wait_for("return !document.querySelector('.ee-layers')", 10)
        self.open_layers()
        # A press on the drawing beside it closes it as well.
        self.click("document.querySelector('.ee-viewer svg')")
        app.wait_for("return !document.querySelector('.ee-layers')", 10)

    def test_3c_every_view_button_takes_a_click_in_a_narrow_panel(self):
        app = self.app
        self.view("Design")
        app.execute("const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, rightWidth: 320}}); return true")
        try:
            app.wait_for("return document.querySelector('.ee-panel').getBoundingClientRect().width <= 322", 10)
            names = app.execute("return [...document.querySelectorAll('.ee-nav button')].map(b => b.textContent.trim())")
            self.assertEqual(names, ["Design", "BOM", "Pins", "Gerbers", "3D", "Tools", "Skills"])
            # The head's EE button keeps its text on one line, whole.
            mode = app.execute("""
                const b = document.querySelector('.ee-mode');
                const range = document.createRange();
                range.selectNodeContents(b);
                const lines = new Set([...range.getClientRects()].filter(r => r.width > 0).map(r => Math.round(r.top)));
                return [b.textContent, lines.size, b.scrollWidth <= b.clientWidth];
            """)
            self.assertEqual(mode, ["EE on", 1, True])
            for name in names[1:] + names[:1]:
                # Low on the button, where a scroll bar over the navigation would lie.
                x, y = app.wait_for("""
                    const b = [...document.querySelectorAll('.ee-nav button')].find(e => e.textContent.trim() === arguments[0]);
                    const r = b.getBoundingClientRect();
                    const nav = document.querySelector('.ee-nav').getBoundingClientRect();
                    return r.left >= nav.left && r.right <= nav.right ? [Math.round(r.left + r.width / 2), Math.round(r.bottom - 3)] : null;
                """, 10, 0.1, name)
                self.xdotool("mousemove", "--window", app.x_window(), str(x), str(y - 10))
                time.sleep(0.3)
                self.xdotool("mousemove", "--window", app.x_window(), str(x), str(y))
                time.sleep(0.3)
                self.xdotool("click", "1")
                app.wait_for("return document.querySelector('.ee-nav .current')?.textContent.trim() === arguments[0]", 10, 0.1, name)
            self.shoot("narrow-navigation")
        finally:
            app.execute("const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, rightWidth: 460}}); return true")

    # ---- a sub-sheet's board --------------------------------------------------------------------

    def test_3d_pins_after_a_sub_sheet_stays_on_its_demo(self):
        app = self.app
        self.view("Design")
        self.pick("video/bus_pci.kicad_sch")
        self.view("Pins")
        app.wait_for("return document.querySelector('.ee-picker')?.title === 'video/video.kicad_pcb'", 20)
        app.wait_for("return document.querySelectorAll('.ee-pin-table tbody tr').length > 5", 60)
        self.view("Design")
        app.wait_for(READY, 60)
        self.assertEqual(app.execute("return document.querySelector('.ee-picker').title"), "video/video.kicad_pcb")

    # ---- Pins -----------------------------------------------------------------------------------

    def test_4_the_pins_table_holds_still_while_a_person_types(self):
        app = self.app
        self.view("Design")
        self.pick("pic_programmer/pic_programmer.kicad_pcb")
        self.view("Pins")
        app.wait_for("return document.querySelectorAll('.ee-pin-table tbody tr').length > 5", 30)
        before = app.execute(ROW_TOPS)
        first = app.execute("return document.querySelector('.ee-pin-table tbody input').getAttribute('aria-label')")
        self.click("document.querySelector('.ee-pin-table tbody input')")
        for typed in ("L", "LE", "LED"):
            app.x_type(typed[-1])
            app.wait_for("return document.activeElement.value === arguments[0]", 10, 0.05, typed)
            time.sleep(0.2)
            self.assertEqual(app.execute(ROW_TOPS), before, f"the rows moved after {typed!r}")
        # The map's problem is shown, and the next row takes the next click and keys.
        self.assertTrue(app.execute("return !!document.querySelector('.ee-pin-problem')"))
        second = app.execute("return document.querySelectorAll('.ee-pin-table tbody tr')[1].querySelector('input').getAttribute('aria-label')")
        self.click("document.querySelectorAll('.ee-pin-table tbody tr')[1].querySelector('input')")
        app.wait_for("return document.activeElement.getAttribute('aria-label') === arguments[0]", 10, 0.05, second)
        app.x_type("BTN")
        app.wait_for("return document.activeElement.value === 'BTN'", 10, 0.05)
        values = app.execute("return Object.fromEntries([...document.querySelectorAll('.ee-pin-table tbody input')].slice(0, 4)"
                             ".map(i => [i.getAttribute('aria-label'), i.value]))")
        self.assertEqual(values[first], "LED")
        self.assertEqual(values[second], "BTN")
        self.shoot("pins-typed")
        # Nets as KiCad's windows show them.
        table = app.execute("return document.querySelector('.ee-pin-table').textContent")
        self.assertIn("/VPP/MCLR", table)
        self.assertNotIn("{slash}", table)

    # ---- small ones -----------------------------------------------------------------------------

    def test_5_first_fit_bom_rows_and_3d_progress(self):
        app = self.app
        self.view("Design")
        self.pick("stickhub/StickHub.kicad_pcb")
        self.assertEqual(app.execute(OUTSIDE), [])
        self.shoot("stickhub-first-fit")

        self.pick("pic_programmer/pic_programmer.kicad_pcb")
        self.view("BOM")
        app.wait_for("return document.querySelectorAll('.ee-bom tbody tr').length > 20", 30)
        self.assertLess(app.execute("return document.querySelector('.ee-panel').getBoundingClientRect().width"), 520)
        rows = app.execute("return document.querySelectorAll('.ee-bom tbody tr').length")
        for row in range(rows):
            value, value_lines, _ = app.execute(CELL_LINES, row, 2)
            if " " not in value and "-" not in value and "/" not in value:
                self.assertEqual(value_lines, 1, f"the value {value!r} breaks inside")
            footprint, _, footprint_lines = app.execute(CELL_LINES, row, 4)
            self.assertLessEqual(footprint_lines, 2, f"the footprint {footprint!r} takes {footprint_lines} lines")
        self.shoot("bom-narrow")

        self.view("3D")
        self.pick("stickhub/StickHub.kicad_pcb")
        linking = app.wait_for("const s = (() => {" + STATUS + "})(); return s && s.text.endsWith('models linked') && s.spinning && s.progress ? s : null", 60)
        self.assertRegex(linking["text"], r"^\d+ / 90 models linked$")
        self.shoot("3d-linking")
        done = app.wait_for("const s = (() => {" + STATUS + "})(); return s && !s.spinning && !s.progress ? s : null", 180, 0.5)
        self.assertRegex(done["text"], r"^\d+ / 90 models linked$")

        # Another board: from the frame its name shows, nothing of StickHub's models does.
        app.execute("""
            window.__frames = [];
            const look = () => {
                window.__frames.push([document.querySelector('.ee-picker')?.title,
                                      document.querySelector('.ee-design-status')?.textContent ?? '']);
                if (window.__frames.length < 2000) window.__framesLoop = requestAnimationFrame(look);
            };
            look();
            return true;
        """)
        self.pick("pic_programmer/pic_programmer.kicad_pcb")
        frames = app.execute("cancelAnimationFrame(window.__framesLoop); return window.__frames")
        after = [text for title, text in frames if title == "pic_programmer/pic_programmer.kicad_pcb"]
        self.assertTrue(after)
        self.assertEqual([text for text in after if text.endswith("/ 90 models linked")], [])


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), os.path.abspath(out)


if __name__ == "__main__":
    sys.exit(run_test_module(set_options))
