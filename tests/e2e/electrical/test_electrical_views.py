"""End-to-end: the electrical views in the real window (WebKitGTK under Xvfb, llvmpipe WebGL), on
the KiCad fixture project made at test time. The panel that will host them is not there yet, so
the views are mounted on their own over the page through the test hooks the page offers under
WebDriver; the files come from the fixture folder.

- the design index worker (its own module file) indexes the board, and answers WebKit's decoder
  text for bytes that are not UTF-8;
- the viewer draws the board, its schematic and its Gerbers (from the ZIP, unpacked by the
  page's DecompressionStream), selects and locates parts and nets, answers a real click on a
  pad, and shows the board in 3D with a linked STEP model converted by the CAD reader;
- the model view shows the fixture's STEP, GLB and STL with their sizes, the canvas is not all
  background, and twenty switches between models still render (no WebGL context is left
  behind: WebKitGTK keeps sixteen).

Screenshots of each view in both themes go to OUT/electrical-views/.

    python3 tests/e2e/electrical/test_electrical_views.py --binary build-tests/brindlex --out build-tests/e2e
"""

import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from harness import App, Display, HarnessError, require_program, run_test_module  # noqa: E402

BINARY = None
OUT = None
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURE_SCRIPT = os.path.join(HERE, "..", "support", "kicad_fixture.py")


def b64(path):
    with open(path, "rb") as f:
        return base64.b64encode(f.read()).decode()


def png_pixels(data):
    """(width, height, rows of RGBA bytes) of an 8-bit RGB or RGBA PNG, the WebDriver screenshot
    format, without a library."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise HarnessError("the screenshot is not a PNG")
    at, chunks, width, height, kind = 8, [], 0, 0, 0
    while at < len(data):
        length, tag = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if tag == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            if depth != 8 or kind not in (2, 6):
                raise HarnessError(f"unexpected PNG format {depth}/{kind}")
        elif tag == b"IDAT":
            chunks.append(body)
        at += 12 + length
    step = 4 if kind == 6 else 3
    raw = zlib.decompress(b"".join(chunks))
    rows, previous, stride = [], bytearray(width * step), width * step
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind_of_filter, row = line[0], bytearray(line[1:])
        for x in range(stride):
            a = row[x - step] if x >= step else 0
            b = previous[x]
            c = previous[x - step] if x >= step else 0
            if kind_of_filter == 1:
                row[x] = (row[x] + a) & 255
            elif kind_of_filter == 2:
                row[x] = (row[x] + b) & 255
            elif kind_of_filter == 3:
                row[x] = (row[x] + (a + b) // 2) & 255
            elif kind_of_filter == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(row) if step == 4 else bytes(b for i in range(width) for b in (*row[i * 3:i * 3 + 3], 255)))
        previous = row
    return width, height, rows


def painted_share(shot, box, background):
    """The share of pixels inside `box` (x, y, w, h) that differ clearly from `background`."""
    width, height, rows = png_pixels(shot)
    x0, y0, w, h = (int(v) for v in box)
    painted = total = 0
    for y in range(max(0, y0), min(height, y0 + h), 2):
        row = rows[y]
        for x in range(max(0, x0), min(width, x0 + w), 2):
            r, g, b = row[x * 4], row[x * 4 + 1], row[x * 4 + 2]
            total += 1
            if abs(r - background[0]) + abs(g - background[1]) + abs(b - background[2]) > 40:
                painted += 1
    return painted / max(total, 1)


class ElectricalViewsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Clean-ups run last first, also when the set-up fails part way.
        cls.display = Display()
        cls.addClassCleanup(cls.display.close)
        cls.fixture = tempfile.mkdtemp(prefix="brindlex-e2e-ee-fixture-")
        cls.addClassCleanup(shutil.rmtree, cls.fixture, ignore_errors=True)
        require_program("kicad-cli")
        # KiCad keeps a folder under TMPDIR: the fixture's own, not the shared /tmp.
        os.makedirs(os.path.join(cls.fixture, "tmp"))
        env = dict(os.environ, HOME=cls.fixture, XDG_CONFIG_HOME=os.path.join(cls.fixture, "config"),
                   TMPDIR=os.path.join(cls.fixture, "tmp"))
        subprocess.run(["/usr/bin/python3", FIXTURE_SCRIPT, os.path.join(cls.fixture, "p"), "--outputs"], check=True,
                       stdout=subprocess.DEVNULL, env=env)
        cls.project = os.path.join(cls.fixture, "p")
        # A tiny board's STEP stands in for the header's library model.
        box = os.path.join(cls.fixture, "box")
        os.makedirs(box)
        subprocess.run(["/usr/bin/python3", "-c", BOX_BOARD, box], check=True, env=env)
        subprocess.run(["kicad-cli", "pcb", "export", "step", "--board-only", "--user-origin", "0x0mm", "-o",
                        os.path.join(box, "box.step"), os.path.join(box, "box.kicad_pcb")], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        cls.box_step = os.path.join(box, "box.step")
        cls.home = tempfile.mkdtemp(prefix="brindlex-e2e-ee-views-")
        cls.addClassCleanup(shutil.rmtree, cls.home, ignore_errors=True)
        cls.shots = os.path.join(OUT, "electrical-views")
        os.makedirs(cls.shots, exist_ok=True)
        cls.app = App(BINARY, cls.display, cls.home)
        cls.addClassCleanup(cls.app.close)
        cls.app.wait_for("return !!window.__brindlexElectricalHooks", 60)
        cls.app.execute_async("await window.__brindlexElectricalHooks(); return true;")

    def tearDown(self):
        self.app.execute("window.__brindlexElectrical.unmount()")

    def file(self, *parts):
        path = os.path.join(self.project, *parts)
        return {"path": os.path.basename(path), "base64": b64(path)}

    def shoot(self, name):
        return self.app.screenshot(os.path.join(self.shots, name + ".png"))

    def shoot_painted(self, name, background, share=0.02, timeout=10):
        """A screenshot once the box's canvas shows more than `share` of drawing (WebGL paints on
        the next frame after a resize, as a person sees it a moment later)."""
        deadline = time.monotonic() + timeout
        while True:
            shot = self.shoot(name)
            canvas = self.app.execute("const c = document.querySelector('#ee-test-box canvas');"
                                      "if (!c) return null; const r = c.getBoundingClientRect();"
                                      "return [r.left, r.top, r.width, r.height]")
            painted = painted_share(shot, canvas, background) if canvas else 0
            if painted > share or time.monotonic() > deadline:
                return painted
            time.sleep(0.3)

    # ---- the design index worker --------------------------------------------------------------

    def test_index_worker_reads_the_board_and_answers_webkit_decoder_text(self):
        answer = self.app.execute_async("return await window.__brindlexElectrical.index(arguments[0], false);",
                                        self.file("blink.kicad_pcb")["base64"])
        parts = [p["ref"] for p in answer["doc"]["parts"]]
        self.assertEqual(parts, ["D1", "J1", "R1", "R2"])
        self.assertEqual(len(answer["doc"]["pads"]), 8)
        bad = self.app.execute_async("return await window.__brindlexElectrical.index(arguments[0], true);",
                                     base64.b64encode(b"Ref,Qty\nR1,\xff\n").decode())
        self.assertEqual(bad, {"problem": "Type error"})

    # ---- the viewer ---------------------------------------------------------------------------

    def load_viewer(self, files, **options):
        self.app.execute_async("""
            const [files, options] = arguments;
            window.__eeSelections = [];
            await window.__brindlexElectrical.viewer(files, options);
            window.__brindlexElectrical.current.addEventListener('select', e => window.__eeSelections.push(e.detail.item));
            return true;""", files, options)

    def test_board_parts_nets_and_a_real_click(self):
        for theme in ("dark", "light"):
            self.load_viewer([self.file("blink.kicad_pcb")], theme=theme)
            self.shoot(f"board-{theme}")
        located = self.app.execute("""
            const v = window.__brindlexElectrical.current;
            const r1 = v.getParts().find(p => p.reference === 'R1');
            return [v.selectPart(r1.id, {locate: true}), document.querySelectorAll('#ee-test-box .ee-sel[data-ref=R1]').length];""")
        self.assertTrue(located[0])
        self.assertGreaterEqual(located[1], 2)
        self.shoot("board-R1-located")
        self.assertTrue(self.app.execute("return window.__brindlexElectrical.current.selectNet('VCC', {locate: true})"))
        self.shoot("board-VCC-selected")
        self.app.execute("window.__brindlexElectrical.current.fit(); window.__brindlexElectrical.current.clearSelection()")
        # A real press and release of the X pointer on D1's pad 1 (the cathode, on GND).
        self.app.x_pointer_over("#ee-test-box [data-kind=pad][data-ref=D1][data-pad='1']")
        subprocess.run(["xdotool", "click", "1"], env=self.app.x_env(), check=True, timeout=10)
        picked = self.app.wait_for("return window.__eeSelections.length && window.__eeSelections.at(-1)", 10)
        self.assertEqual(picked, {"reference": "D1", "pinNumber": "1", "netName": "GND", "kind": "pad"})
        self.shoot("board-pad-clicked")

    def test_schematic_draws_every_part_and_selects_a_net(self):
        self.load_viewer([self.file("blink.kicad_sch")], theme="light")
        refs = self.app.execute("return window.__brindlexElectrical.current.getParts().map(p => p.reference).sort()")
        self.assertEqual(refs, ["D1", "J1", "R1", "R2"])
        drawn = self.app.execute("return [...document.querySelectorAll('#ee-test-box text')].map(t => t.textContent)")
        for ref in refs:
            self.assertIn(ref, drawn)
        self.shoot("schematic-light")
        self.assertTrue(self.app.execute("return window.__brindlexElectrical.current.selectNet('LED', {locate: true})"))
        self.shoot("schematic-LED-selected")
        self.load_viewer([self.file("blink.kicad_sch")], theme="dark")
        self.shoot("schematic-dark")

    def test_gerbers_from_the_zip_through_decompression_streams(self):
        layers = self.app.execute_async("""
            const [zip] = arguments;
            const bytes = Uint8Array.from(atob(zip), c => c.charCodeAt(0));
            const hooks = window.__brindlexElectrical;
            const members = await hooks.readZip(bytes);
            const text = (b) => { let s = ''; for (let i = 0; i < b.length; i += 8192) s += String.fromCharCode(...b.subarray(i, i + 8192)); return s; };
            const files = members.filter(m => /\\.(gbr|gtl|gbl|gts|gbs|gto|gbo|gm1|drl)$/i.test(m.path))
                .map(m => ({path: m.path, base64: btoa(text(m.bytes))}));
            await hooks.viewer(files, {view: 'manufacturing', file: 'blink-F_Cu.gtl'});
            return hooks.current.getLayers().map(l => l.name);""", self.file("out", "gerbers.zip")["base64"])
        self.assertIn("blink-F_Cu.gtl", layers)
        self.assertIn("blink.drl", layers)
        self.shoot("gerbers-dark")

    def test_board_in_3d_with_a_linked_step_model(self):
        asset = "@kicad/Connector_PinHeader_2.54mm.3dshapes/PinHeader_1x02_P2.54mm_Vertical.step"
        self.load_viewer([self.file("blink.kicad_pcb")], view="3d", assets={asset: b64(self.box_step)})
        stats = self.app.wait_for("const s = window.__brindlexElectrical.current.getRenderStats();"
                                  "return s.loadedModelCount > 0 && s", 60, 0.25)
        self.assertEqual(stats, {"loadedModelCount": 1, "componentCount": 4, "pendingModelCount": 0})
        self.assertGreater(self.shoot_painted("board-3d", (0x10, 0x14, 0x18)), 0.02)

    # ---- the model view -----------------------------------------------------------------------

    def model_files(self):
        out = os.path.join(self.project, "out")
        return {name: b64(os.path.join(out, name)) for name in ("blink.step", "blink.glb", "blink.stl")} | {
            "empty.step": base64.b64encode(EMPTY_STEP.encode()).decode(), "tex.glb": base64.b64encode(hostile_glb()).decode()}

    def wait_model(self):
        """The model view's size text once its current load is done, or its failure."""
        return self.app.wait_for("""
            const view = document.querySelector('#ee-test-box .ee-model');
            if (!view || view.dataset.state === 'loading') return null;
            if (view.dataset.state === 'failed') return 'failed: ' + view.querySelector('.ee-model-error').textContent;
            return view.querySelector('.ee-model-size').textContent;""", 60, 0.1)

    def test_model_view_shows_models_and_survives_twenty_switches(self):
        # Every WebGL context the page makes from here on, to count those left alive.
        self.app.execute("""
            window.__eeContexts = [];
            const original = HTMLCanvasElement.prototype.getContext;
            HTMLCanvasElement.prototype.getContext = function (...args) {
                const context = original.apply(this, args);
                if (context && /webgl/.test(args[0]) && !window.__eeContexts.includes(context)) window.__eeContexts.push(context);
                return context;
            };""")
        self.app.execute("window.__brindlexElectrical.modelView(arguments[0], 'blink.step')", self.model_files())
        self.assertRegex(self.wait_model(), r"^30 × 13 × [\d.]+ mm$")
        self.assertGreater(self.shoot_painted("model-step", (0x10, 0x14, 0x18)), 0.02)
        for i, name in enumerate(["blink.glb", "blink.stl"] * 10):
            self.app.execute("window.__brindlexElectrical.current.show(arguments[0], arguments[1])", name, i + 1)
            size = self.wait_model()
            self.assertEqual(self.app.execute("return document.querySelectorAll('#ee-test-box canvas').length"), 1)
            self.assertRegex(size, r"^30 × 13 × [\d.]+ (mm|units)$")
        self.assertTrue(size.endswith("units"))
        self.assertGreater(self.shoot_painted("model-after-twenty-switches", (0x10, 0x14, 0x18)), 0.02)
        made, alive = self.app.execute("return [window.__eeContexts.length, window.__eeContexts.filter(c => !c.isContextLost()).length]")
        self.assertEqual((made, alive), (21, 1), "every view but the shown one gives its WebGL context back")
        self.app.execute("window.__brindlexElectrical.current.show('blink.glb', 99)")
        self.assertRegex(self.wait_model(), r"^30 × 13 × [\d.]+ mm$")
        self.assertGreater(self.shoot_painted("model-glb", (0x10, 0x14, 0x18)), 0.02)

    def test_model_view_failures(self):
        self.app.execute("window.__brindlexElectrical.modelView(arguments[0], 'empty.step')", self.model_files())
        self.assertEqual(self.wait_model(), "failed: Could not parse this CAD model.")
        self.app.execute("window.__brindlexElectrical.current.show('tex.glb', 1)")
        self.assertEqual(self.wait_model(), "failed: Use a self-contained GLB file.")
        self.shoot("model-refused")


BOX_BOARD = """
import sys, pcbnew
b = pcbnew.BOARD()
pts = [(0, -1), (3, -1), (3, 0), (0, 0)]
for (x1, y1), (x2, y2) in zip(pts, pts[1:] + pts[:1]):
    s = pcbnew.PCB_SHAPE(b); s.SetShape(pcbnew.SHAPE_T_SEGMENT)
    s.SetStart(pcbnew.VECTOR2I(pcbnew.FromMM(x1), pcbnew.FromMM(y1))); s.SetEnd(pcbnew.VECTOR2I(pcbnew.FromMM(x2), pcbnew.FromMM(y2)))
    s.SetLayer(pcbnew.Edge_Cuts); s.SetWidth(pcbnew.FromMM(0.05)); b.Add(s)
pcbnew.SaveBoard(sys.argv[1] + "/box.kicad_pcb", b)
"""

EMPTY_STEP = ("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
              "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n")


def hostile_glb():
    """A one-triangle GLB whose texture is a file beside it."""
    data = struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0)
    gltf = {"asset": {"version": "2.0"}, "buffers": [{"byteLength": len(data)}],
            "bufferViews": [{"buffer": 0, "byteLength": len(data)}],
            "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                           "min": [0, 0, 0], "max": [1, 1, 0]}],
            "images": [{"uri": "tex.png"}], "textures": [{"source": 0}],
            "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}], "nodes": [{"mesh": 0}],
            "scenes": [{"nodes": [0]}], "scene": 0}
    text = json.dumps(gltf).encode()
    text += b" " * (-len(text) % 4)
    body = struct.pack("<I4s", len(text), b"JSON") + text + struct.pack("<I4s", len(data), b"BIN\0") + data
    return struct.pack("<4sII", b"glTF", 2, 12 + len(body)) + body


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = binary, out


if __name__ == "__main__":
    sys.exit(run_test_module(set_options))
