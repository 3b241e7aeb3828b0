"""The electrical views in the real window (Xvfb, WebKitWebDriver, build-tests/brindlex), one run,
each beside its peer:

- STEP conversion in the CAD reader (/step-worker.js), the engine already loaded, against
  occt-import-js in Node on the same file (goal: at most 1.5x); the engine's load is reported;
- a GLB in the model view, from its bytes to the first painted frame, against a bare three.js
  renderer in the same window (goal: at most 1.3x);
- kicad-demos' 5.8 MB `video` board in the viewer, from its bytes to the first painted frame,
  and opened in the electrical panel's Design view (from the press on "Design" through ee_read,
  the viewer and the panel's frame to the first painted frame), each against `kicad-cli pcb
  export svg` of its four copper and silk layers (goal: at most 1x);
- reported: that board's BOM view (from the press on "BOM" through ee_read, the index worker
  and the table to the first painted frame) beside the index worker alone on its bytes.

The viewer and the model view run on their own through the page's WebDriver test hooks; the
Design and BOM views run in the panel on a project holding a copy of the board.

    python3 bench/ee_views_bench.py --binary build-tests/brindlex [--rounds 3]
"""

import argparse
import base64
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import App, Display  # noqa: E402

UI = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui")
DEMOS = "/usr/share/kicad/demos"

NODE_STEP = """
const occt = require("occt-import-js")();
const bytes = require("fs").readFileSync(process.argv[1]);
const rounds = Number(process.argv[2]);
occt.then((o) => {
  const times = [];
  for (let i = 0; i <= rounds; i++) {
    const start = performance.now();
    const result = o.ReadStepFile(new Uint8Array(bytes), { linearUnit: "millimeter" });
    if (!result.success) throw new Error("unreadable");
    times.push(performance.now() - start);
  }
  console.log(JSON.stringify(times));
});
"""

MODEL_VIEW = """
const [files, name] = arguments;
const hooks = window.__brindlexElectrical;
const start = performance.now();
hooks.modelView(files, name);
let view;
// The view's code may still be loading on the first run.
while (!(view = document.querySelector('#ee-test-box .ee-model'))) await new Promise(r => setTimeout(r, 1));
await new Promise((resolve, reject) => {
  const check = () => {
    if (view.dataset.state === 'ready') resolve();
    else if (view.dataset.state === 'failed') reject(new Error(view.textContent));
    else return false;
    observer.disconnect();
    return true;
  };
  const observer = new MutationObserver(check);
  observer.observe(view, {attributes: true});
  check();
});
// The view draws on its next frame; the frame after that shows it.
await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
const ms = performance.now() - start;
hooks.unmount();
return ms;
"""

VIEWER = """
const [file] = arguments;
const hooks = window.__brindlexElectrical;
const start = performance.now();
await hooks.viewer([file], {width: 1200, height: 800});
await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
const ms = performance.now() - start;
const count = document.querySelectorAll('#ee-test-box [data-kind]').length;
hooks.unmount();
return [ms, count];
"""


# Presses a button of the panel's navigation and answers the milliseconds until that view is
# ready and the frame after it has painted.
PANEL_VIEW = """
const [name] = arguments;
const button = [...document.querySelectorAll('.ee-nav button')].find(b => b.textContent.trim() === name);
const READY = {
  Design: () => document.querySelector('.ee-design')?.dataset.state === 'ready',
  BOM: () => document.querySelectorAll('.ee-bom tbody tr').length > 0,
  Skills: () => document.querySelector('.ee-skills') !== null,
};
const done = READY[name];
const start = performance.now();
button.click();
await new Promise((resolve) => {
  if (done()) return resolve();
  const observer = new MutationObserver(() => { if (done()) { observer.disconnect(); resolve(); } });
  observer.observe(document.body, {childList: true, subtree: true, attributes: true, attributeFilter: ['data-state']});
});
await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
return performance.now() - start;
"""
DESIGN_READY = "document.querySelector('.ee-design')?.dataset.state === 'ready'"


def seed_project(home, project, board):
    """The app's saved state: one project whose design is the board."""
    storage = os.path.join(home, "data", "dev.brindlex.app")
    os.makedirs(storage, mode=0o700, exist_ok=True)
    state = {"v": 5, "projects": [{"id": "p1", "name": "video", "path": project, "addedAt": 0,
                                   "electrical": {"enabled": True, "source": board}}],
             "threads": [], "usage": {}, "activeProjectId": "p1", "ui": {},
             "settings": {"autoTitles": False, "promptSuggestions": False, "notifications": False,
                          "autoAppUpdates": False, "autoHarnessUpdates": False}}
    with open(os.path.join(storage, "state.json"), "w") as f:
        json.dump(state, f)


def b64(path):
    with open(path, "rb") as f:
        return base64.b64encode(f.read()).decode()


def median(values):
    return statistics.median(values)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="brindlex-ee-views-bench-")
    env = dict(os.environ, HOME=scratch, XDG_CONFIG_HOME=os.path.join(scratch, "config"))
    cli = lambda *a: subprocess.run(["kicad-cli", *a], env=env, check=True, stdout=subprocess.DEVNULL,  # noqa: E731
                                    stderr=subprocess.DEVNULL)
    try:
        step = os.path.join(scratch, "StickHub.step")
        glb = os.path.join(scratch, "StickHub.glb")
        cli("pcb", "export", "step", "-f", "-o", step, f"{DEMOS}/stickhub/StickHub.kicad_pcb")
        cli("pcb", "export", "glb", "-f", "--include-tracks", "--include-pads", "-o", glb, f"{DEMOS}/stickhub/StickHub.kicad_pcb")
        video = f"{DEMOS}/video/video.kicad_pcb"
        svg_times = []
        for i in range(args.rounds):
            start = time.perf_counter()
            cli("pcb", "export", "svg", "--mode-multi", "-l", "F.Cu,B.Cu,F.SilkS,B.SilkS", "--exclude-drawing-sheet",
                "-o", os.path.join(scratch, f"svg{i}") + "/", video)
            svg_times.append((time.perf_counter() - start) * 1000)

        node = subprocess.run(["node", "-e", NODE_STEP, step, str(args.rounds)], cwd=UI, check=True,
                              stdout=subprocess.PIPE, text=True)
        node_times = [float(t) for t in node.stdout.strip().strip("[]").split(",")]

        project = os.path.join(scratch, "project")
        os.makedirs(project)
        shutil.copyfile(video, os.path.join(project, "video.kicad_pcb"))
        seed_project(os.path.join(scratch, "home"), project, "video.kicad_pcb")

        display = Display()
        app = App(args.binary, display, os.path.join(scratch, "home"), extra_env={"HOME": scratch})
        try:
            app.wait_for("return !!window.__brindlexElectricalHooks", 60)
            app.execute_async("await window.__brindlexElectricalHooks(); return true;")
            cad = app.execute_async("return await window.__brindlexElectrical.stepTimes(arguments[0], arguments[1]);",
                                    b64(step), args.rounds)
            files = {"StickHub.glb": b64(glb)}
            # One of each first, so that neither pays for loading the page's 3D code.
            app.execute_async(MODEL_VIEW, files, "StickHub.glb")
            app.execute_async("return await window.__brindlexElectrical.bareGlb(arguments[0]);", files["StickHub.glb"])
            view_times, bare_times = [], []
            for _ in range(args.rounds):
                view_times.append(app.execute_async(MODEL_VIEW, files, "StickHub.glb"))
                bare_times.append(app.execute_async("return await window.__brindlexElectrical.bareGlb(arguments[0]);",
                                                    files["StickHub.glb"]))
            board = {"path": "video.kicad_pcb", "base64": b64(video)}
            app.execute_async(VIEWER, board)
            viewer_runs = [app.execute_async(VIEWER, board) for _ in range(args.rounds)]
            index_runs = [app.execute_async("const s = performance.now(); const a = await window.__brindlexElectrical.index(arguments[0], false);"
                                            "if (a.problem) throw new Error(a.problem); return [performance.now() - s, a.doc.parts.length, a.doc.pads.length];",
                                            board["base64"]) for _ in range(args.rounds + 1)][1:]

            # The panel: the Design and BOM views, each entered from the Skills view.
            app.execute("window.__brindlexElectrical.unmount(); return true")
            app.press("ctrl+shift+i")
            app.wait_for("return !!document.querySelector('.ee-nav')", 60)
            app.wait_for(f"return {DESIGN_READY}", 120)
            design_times, bom_times = [], []
            for _ in range(args.rounds):
                app.execute_async(PANEL_VIEW, "Skills")
                design_times.append(app.execute_async(PANEL_VIEW, "Design"))
                app.execute_async(PANEL_VIEW, "Skills")
                bom_times.append(app.execute_async(PANEL_VIEW, "BOM"))
            bom_rows = app.execute("return document.querySelectorAll('.ee-bom tbody tr').length")
        finally:
            app.close()
            display.close()

        step_ratio = median(cad["times"]) / median(node_times[1:])
        print(f"STEP {os.path.getsize(step) / 1e6:.1f} MB (StickHub), engine loaded:")
        print(f"  CAD reader in the window  median {median(cad['times']):8.1f} ms  (runs {', '.join(f'{t:.0f}' for t in cad['times'])})")
        print(f"  occt-import-js in Node    median {median(node_times[1:]):8.1f} ms")
        print(f"  engine load and first conversion in the window: {cad['first']:.0f} ms (Node: {node_times[0]:.0f} ms)")
        print(f"  ratio {step_ratio:.2f} (goal at most 1.5) {'met' if step_ratio <= 1.5 else 'NOT met'}")
        glb_ratio = median(view_times) / median(bare_times)
        print(f"GLB {os.path.getsize(glb) / 1e6:.1f} MB (StickHub with tracks and pads), bytes to first frame:")
        print(f"  model view                median {median(view_times):8.1f} ms  (runs {', '.join(f'{t:.0f}' for t in view_times)})")
        print(f"  bare three.js renderer    median {median(bare_times):8.1f} ms  (runs {', '.join(f'{t:.0f}' for t in bare_times)})")
        print(f"  ratio {glb_ratio:.2f} (goal at most 1.3) {'met' if glb_ratio <= 1.3 else 'NOT met'}")
        viewer_ms = [r[0] for r in viewer_runs]
        board_ratio = median(viewer_ms) / median(svg_times)
        print(f"video board {os.path.getsize(video) / 1e6:.1f} MB, {viewer_runs[0][1]} drawn items, bytes to first frame:")
        print(f"  viewer in the window      median {median(viewer_ms):8.1f} ms  (runs {', '.join(f'{t:.0f}' for t in viewer_ms)})")
        print(f"  kicad-cli pcb export svg  median {median(svg_times):8.1f} ms  (four layers)")
        print(f"  ratio {board_ratio:.2f} (goal at most 1) {'met' if board_ratio <= 1 else 'NOT met'}")
        design_ratio = median(design_times) / median(svg_times)
        print("video board in the panel's Design view, press on Design to first frame (ee_read, viewer, frame):")
        print(f"  Design view               median {median(design_times):8.1f} ms  (runs {', '.join(f'{t:.0f}' for t in design_times)})")
        print(f"  kicad-cli pcb export svg  median {median(svg_times):8.1f} ms  (four layers)")
        print(f"  ratio {design_ratio:.2f} (goal at most 1) {'met' if design_ratio <= 1 else 'NOT met'}")
        index_ms = [r[0] for r in index_runs]
        print(f"video board in the BOM view, press on BOM to first frame ({bom_rows} groups shown of {index_runs[0][1]} parts, {index_runs[0][2]} pads):")
        print(f"  BOM view                  median {median(bom_times):8.1f} ms  (runs {', '.join(f'{t:.0f}' for t in bom_times)})")
        print(f"  index worker on the bytes median {median(index_ms):8.1f} ms  (reported)")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
