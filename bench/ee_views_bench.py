"""The electrical views in the real window (Xvfb, WebKitWebDriver, build/brindlex), one run,
each beside its peer:

- STEP conversion in the CAD reader (/step-worker.js), the engine already loaded, against
  occt-import-js in Node on the same file (goal: at most 1.5x); the engine's load is reported;
- a GLB in the model view, from its bytes to the first painted frame, against a bare three.js
  renderer in the same window (goal: at most 1.3x);
- kicad-demos' 5.8 MB `video` board in the viewer, from its bytes to the first painted frame,
  against `kicad-cli pcb export svg` of its four copper and silk layers (goal: at most 1x).

The views are mounted on their own through the page's WebDriver test hooks; the panel that
hosts them adds reading the file and its own frame.

    python3 bench/ee_views_bench.py --binary build/brindlex [--rounds 3]
"""

import argparse
import base64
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

        display = Display()
        app = App(args.binary, display, os.path.join(scratch, "home"))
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
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
