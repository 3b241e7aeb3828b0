"""End-to-end: the design commands and the Beacon build through the real window's command bridge
(Xvfb, WebKitWebDriver, build-tests/brindlex) with the KiCad 10 of the tests' root: ee_scan, ee_read
(raw bytes as an ArrayBuffer), ee_export and ee_model as the page receives them; a Beacon job
with the managed KiCad Routing Tools tree running a test-only router, its progress, its outputs
in the next scan; and a stop while routing, after which no process of the router's group is left.

    python3 tests/e2e/electrical/test_ee_design.py --binary build-tests/brindlex --out build-tests/e2e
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
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from harness import App, Display, HarnessError, process_running, run_test_module  # noqa: E402

BINARY = None
OUT = None
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KICAD10 = os.path.join(HERE, "..", "support", "kicad10.sh")
ROUTERS = os.path.join(HERE, "..", "data", "ee_build")

SUBSCRIBE = """
    window.__progress = [];
    window.__runs = {};
    const previous = window.__brindlexEvent;
    window.__brindlexEvent = (name, payload) => {
        if (name === 'ee://progress') window.__progress.push(JSON.parse(payload));
        return typeof previous === 'function' ? previous(name, payload) : true;
    };
    return true;
"""

START = """
    const [id, job] = arguments;
    window.__runs[id] = null;
    fetch('ipc://localhost/ee_run', {method: 'POST', headers: {'Content-Type': 'application/json'},
                                     body: JSON.stringify({job})})
        .then(async r => { window.__runs[id] = {status: r.status, body: await r.text()}; },
              e => { window.__runs[id] = {status: 0, body: String(e)}; });
    return true;
"""

# A raw-byte answer as the page gets it: an ArrayBuffer, here summed up.
BYTES = """
    const [name, args] = arguments;
    const r = await fetch('ipc://localhost/' + name, {method: 'POST', headers: {'Content-Type': 'application/json'},
                                                      body: JSON.stringify(args)});
    const buffer = await r.arrayBuffer();
    const head = new TextDecoder().decode(new Uint8Array(buffer, 0, Math.min(40, buffer.byteLength)));
    return {status: r.status, type: r.headers.get('content-type'), length: buffer.byteLength, head};
"""


def write_program(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)


def group_members(group):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == group and fields[0] != "Z":
            found.append(int(entry))
    return found


class EeDesignTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Clean-ups run last first, also when the set-up fails part way.
        cls.tmp = tempfile.mkdtemp(prefix="brindlex-e2e-design-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        cls.home = os.path.join(cls.tmp, "home")
        cls.project = os.path.join(cls.tmp, "proj")
        os.makedirs(cls.home)
        shutil.copytree("/usr/share/kicad/demos/ecc83", os.path.join(cls.project, "ecc83"))
        cls.kicad10 = os.path.join(cls.tmp, "kicad10-cli")
        cls.python10 = os.path.join(cls.tmp, "kicad10-python")
        for kind, path in (("wrapper", cls.kicad10), ("python", cls.python10)):
            made = subprocess.run(["/bin/sh", KICAD10, kind, path, cls.tmp], capture_output=True, text=True)
            if made.returncode != 0:
                raise HarnessError(made.stderr.strip())
        # The managed router tree in the app's data folder (the harness's XDG_DATA_HOME).
        tree = os.path.join(cls.tmp, "data", "dev.brindlex.app", "electrical", "KiCadRoutingTools-0.24.18")
        cls.router = os.path.join(tree, "plugins", "py_router", "autoroute.py")
        cls.python = os.path.join(tree, "env", "bin", "python3.15")
        write_program(cls.python, f"#!/bin/sh\nexec '{cls.python10}' \"$@\"\n")
        cls.display = Display()
        cls.addClassCleanup(cls.display.close)
        cls.app = App(BINARY, cls.display, cls.tmp, extra_env={"HOME": cls.home})
        cls.addClassCleanup(cls.app.close)
        cls.app.wait_for("return document.readyState === 'complete' && "
                         "document.getElementById('root') && document.getElementById('root').childElementCount > 0")
        cls.app.execute(SUBSCRIBE)

    def use_router(self, name):
        os.makedirs(os.path.dirname(self.router), exist_ok=True)
        shutil.copyfile(os.path.join(ROUTERS, name), self.router)

    def ok(self, name, args):
        answer = self.app.invoke(name, args)
        self.assertEqual(answer["status"], 200, answer["body"])
        return json.loads(answer["body"])

    def failure(self, name, args):
        answer = self.app.invoke(name, args)
        self.assertNotEqual(answer["status"], 200, answer["body"])
        return json.loads(answer["body"])

    def bytes_of(self, name, args):
        return self.app.execute_async(BYTES, name, args)

    def run_job(self, job, timeout=120):
        self.app.execute(START, job["id"], job)
        answer = self.app.wait_for("return window.__runs[arguments[0]]", timeout, 0.1, job["id"])
        self.assertEqual(answer["status"], 200, answer["body"])
        return json.loads(answer["body"])

    def beacon(self, id):
        return {"id": id, "root": self.project, "source": "Beacon.kicad_pcb", "task": "beacon",
                "config": {"kicad": self.kicad10}}

    def test_01_scan_read_and_export(self):
        scan = self.ok("ee_scan", {"root": self.project})
        self.assertEqual(list(scan.keys()), ["files", "truncated"])
        self.assertFalse(scan["truncated"])
        files = {f["path"]: f for f in scan["files"]}
        board = os.path.join(self.project, "ecc83", "ecc83-pp.kicad_pcb")
        entry = files["ecc83/ecc83-pp.kicad_pcb"]
        self.assertEqual(list(entry.keys()), ["path", "size", "modified"])
        self.assertEqual(entry["size"], os.path.getsize(board))
        self.assertEqual(entry["modified"], os.stat(board).st_mtime_ns // 1_000_000)
        self.assertNotIn("ecc83/ecc83-pp.kicad_prl", files)

        read = self.bytes_of("ee_read", {"root": self.project, "path": "ecc83/ecc83-pp.kicad_pcb"})
        self.assertEqual(read["status"], 200)
        self.assertEqual(read["type"], "application/octet-stream")
        self.assertEqual(read["length"], os.path.getsize(board))
        with open(board) as f:
            self.assertEqual(read["head"], f.read(40))
        self.assertEqual(self.failure("ee_read", {"root": self.project, "path": "ecc83/../x.kicad_pcb"}),
                         "Choose a project file.")
        self.assertEqual(self.failure("ee_read", {"root": self.home, "path": "x.kicad_pcb"}), "Choose a project folder.")

        path = self.ok("ee_export", {"root": self.project, "name": "board_pins.h", "text": "#define LED_A 2\n"})
        self.assertRegex(path, r"^brindlex-exports/data-[0-9a-f]{10}/board_pins\.h$")
        with open(os.path.join(self.project, path)) as f:
            self.assertEqual(f.read(), "#define LED_A 2\n")
        self.assertEqual(self.failure("ee_export", {"root": self.project, "name": "notes.md", "text": "x"}),
                         "Invalid export.")

    def test_02_models_only_from_a_known_model_folder(self):
        self.assertEqual(self.failure("ee_model", {"directory": self.project, "name": "Lib.3dshapes/a.step"}),
                         "Unknown KiCad model directory.")
        for name in ("Resistor_SMD.3dshapes/R_0805_2012Metric", ".3dshapes/a.step", "Lib.3dshapes/../a.step",
                     "Resistor_SMD.3dshapes/not-installed.step"):
            with self.subTest(name=name):
                self.assertEqual(self.failure("ee_model", {"directory": "/usr/share/kicad/3dmodels/", "name": name}),
                                 "No matching standard KiCad model.")

    def test_03_a_beacon_build_and_its_outputs_in_the_next_scan(self):
        self.use_router("route_beacon.py")
        report = self.run_job(self.beacon("beacon-1"))
        self.assertTrue(report["ok"], report["log"])
        progress = [e for e in self.app.execute("return window.__progress") if e["id"] == "beacon-1"]
        self.assertEqual([(e["index"], e["total"]) for e in progress], [(i, 15) for i in range(1, 16)])
        directory = report["directory"]
        self.assertIn(f"{directory}/gerbers.zip", report["files"])

        scan = self.ok("ee_scan", {"root": self.project})
        paths = [f["path"] for f in scan["files"]]
        first_export = next(i for i, p in enumerate(paths) if p.startswith("brindlex-exports/"))
        self.assertTrue(all(not p.startswith("brindlex-exports/") for p in paths[:first_export]))
        for name in ("Beacon.kicad_pcb", "drc.json", "erc.json", "before-drc.json", "pin-map.json", "gerbers.zip",
                     "bom.csv", "assembly.glb", "assembly.step"):
            self.assertIn(f"{directory}/{name}", paths)
        self.assertNotIn(f"{directory}/assembly.png", paths)
        self.assertFalse([p for p in paths if p.startswith(directory + "/input/")])
        self.assertIn(f"{directory}/fabrication/Beacon-F_Cu.gbr", paths)

        pins = self.bytes_of("ee_read", {"root": self.project, "path": f"{directory}/pin-map.json"})
        self.assertEqual(pins["status"], 200)
        self.assertTrue(pins["head"].startswith('{\n  "pins": ['), pins["head"])

    def test_04_a_stop_while_routing_ends_the_routers_group(self):
        self.use_router("route_sleep.py")
        pids = os.path.join(self.tmp, "router.pids")
        # The app's environment was fixed at its start: the router is told its pid file in its text.
        with open(self.router) as f:
            script = f.read()
        with open(self.router, "w") as f:
            f.write(script.replace('os.environ.get("BRINDLEX_TEST_PIDS")', repr(pids)))
        self.app.execute(START, "beacon-stop", self.beacon("beacon-stop"))
        deadline = time.monotonic() + 90
        while not os.path.exists(pids) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(os.path.exists(pids), "the router never started")
        with open(pids) as f:
            group, child = (int(p) for p in f.read().split())
        self.assertTrue(group_members(group))
        self.assertEqual(self.failure("ee_run", {"job": self.beacon("beacon-stop")}), "This job is already running.")
        self.assertEqual(self.app.invoke("ee_stop", {"id": "beacon-stop"})["body"], "null")
        answer = self.app.wait_for("return window.__runs['beacon-stop']", 20, 0.1)
        report = json.loads(answer["body"])
        self.assertFalse(report["ok"])
        self.assertTrue(report["log"].endswith("--keep-placement --board-rules --no-bus-step\nStopped"), report["log"])
        deadline = time.monotonic() + 5
        while (group_members(group) or process_running(child)) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(group_members(group), [])
        self.assertFalse(process_running(child))
        os.makedirs(OUT, exist_ok=True)
        self.app.screenshot(os.path.join(OUT, "ee_design_after_stop.png"))


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = binary, out


if __name__ == "__main__":
    sys.exit(run_test_module(set_options))
