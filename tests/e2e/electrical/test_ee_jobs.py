"""End-to-end: electrical jobs through the real window's command bridge (Xvfb, WebKitWebDriver,
build-tests/brindlex) with the real kicad-cli 9.0.8 and the KiCad 10 of the tests' root (through
bubblewrap): the seven check and export tasks on copies of KiCad's demos with ee://progress in
order, ee_tools, a stop in the middle of a step, and quitting while steps run, after which no
process of their groups is left.

    python3 tests/e2e/electrical/test_ee_jobs.py --binary build-tests/brindlex --out build-tests/e2e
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
KICAD10 = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "..", "support", "kicad10.sh")
DEMOS = "/usr/share/kicad/demos"

# Every ee://progress payload is kept, as its JSON text, in arrival order.
SUBSCRIBE = """
    window.__progress = [];
    window.__runs = {};
    const previous = window.__brindlexEvent;
    window.__brindlexEvent = (name, payload) => {
        if (name === 'ee://progress') window.__progress.push(payload);
        return typeof previous === 'function' ? previous(name, payload) : true;
    };
    return true;
"""

# ee_run without waiting for it: the answer lands in window.__runs[id].
START = """
    const [id, job] = arguments;
    window.__runs[id] = null;
    fetch('ipc://localhost/ee_run', {method: 'POST', headers: {'Content-Type': 'application/json'},
                                     body: JSON.stringify({job})})
        .then(async r => { window.__runs[id] = {status: r.status, body: await r.text()}; },
              e => { window.__runs[id] = {status: 0, body: String(e)}; });
    return true;
"""

# A kicad-cli that answers its version and then hangs in its step with a background child,
# writing both process ids; `exec` is where it runs (directly, or inside bubblewrap).
HANG = "sleep 300 & echo \"$$ $!\" > {pids}; wait"


def write_program(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)


def pids_in(path, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open(path) as f:
                parts = f.read().split()
            if len(parts) == 2:
                return [int(p) for p in parts]
        except OSError:
            pass
        time.sleep(0.05)
    raise AssertionError(f"the hanging tool never wrote {path}")


def group_members(group):
    """Live (non-zombie) processes of the process group."""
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


def wait_gone(test, pids, timeout=5, what="processes"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and any(process_running(pid) for pid in pids):
        time.sleep(0.05)
    test.assertEqual([pid for pid in pids if process_running(pid)], [], f"{what} outlived their job")


class EeJobsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Clean-ups run last first, also when the set-up fails part way.
        cls.tmp = tempfile.mkdtemp(prefix="brindlex-e2e-ee-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        cls.home = os.path.join(cls.tmp, "home")
        cls.project = os.path.join(cls.tmp, "proj")
        os.makedirs(cls.home)
        os.makedirs(cls.project)
        for demo in ("ecc83", "pic_programmer", "stickhub"):
            shutil.copytree(os.path.join(DEMOS, demo), os.path.join(cls.project, demo))
        cls.kicad10 = os.path.join(cls.tmp, "kicad10-cli")
        made = subprocess.run(["/bin/sh", KICAD10, "wrapper", cls.kicad10, cls.tmp], capture_output=True, text=True)
        if made.returncode != 0:
            raise HarnessError(made.stderr.strip())
        cls.root10 = subprocess.run(["/bin/sh", KICAD10, "root"], capture_output=True, text=True, check=True).stdout.strip()
        cls.display = Display()
        cls.addClassCleanup(cls.display.close)
        cls.app = App(BINARY, cls.display, cls.tmp, extra_env={"HOME": cls.home})
        cls.addClassCleanup(cls.app.close)
        cls.app.wait_for("return document.readyState === 'complete' && "
                         "document.getElementById('root') && document.getElementById('root').childElementCount > 0")
        cls.app.execute(SUBSCRIBE)

    def job(self, id, task, source, kicad):
        return {"id": id, "root": self.project, "source": source, "task": task,
                "config": {"kicad": kicad, "router": "", "freerouting": ""}}

    def start(self, job):
        self.app.execute(START, job["id"], job)

    def answer(self, id, timeout=120):
        return self.app.wait_for("return window.__runs[arguments[0]]", timeout, 0.1, id)

    def failure(self, name, args):
        """The failure text of a command that must fail (a JSON string with a non-2xx status)."""
        answer = self.app.invoke(name, args)
        self.assertNotEqual(answer["status"], 200, answer["body"])
        return json.loads(answer["body"])

    def run_job(self, job):
        self.start(job)
        answer = self.answer(job["id"])
        self.assertEqual(answer["status"], 200, answer["body"])
        return json.loads(answer["body"])

    def progress_of(self, id):
        events = [json.loads(text) for text in self.app.execute("return window.__progress")]
        return [event for event in events if event["id"] == id]

    def hanging_kicad(self, name, in_bubblewrap):
        pids = os.path.join(self.tmp, name + ".pids")
        hang = HANG.format(pids=pids)
        if in_bubblewrap:
            body = (f"exec /usr/bin/bwrap --bind '{self.root10}' / --proc /proc --dev /dev --tmpfs /tmp "
                    f"--bind '{self.tmp}' '{self.tmp}' --chdir / /bin/sh -c '{hang}'\n")
        else:
            body = hang + "\n"
        path = os.path.join(self.tmp, name)
        write_program(path, "#!/bin/sh\n[ \"$1\" = version ] && { echo 10.0.7; exit 0; }\n" + body)
        return path, pids

    def test_01_tools_are_reported_through_the_bridge(self):
        app = self.app
        nine = app.invoke("ee_tools", {"config": {}})
        self.assertEqual(nine["status"], 200, nine["body"])
        tools = json.loads(nine["body"])
        self.assertEqual(tools["paths"]["kicad"], "/usr/bin/kicad-cli")
        self.assertEqual(tools["version"], "9.0.8")
        ten = json.loads(app.invoke("ee_tools", {"config": {"kicad": self.kicad10}})["body"])
        self.assertTrue(ten["version"].startswith("10."), ten)
        self.assertIsNone(ten["modelLibrary"])
        self.assertEqual(self.failure("ee_tools", {}),
                         "invalid args `config` for command `ee_tools`: command ee_tools missing required key config")

    def test_02_the_seven_tasks_on_the_demos_with_both_kicads(self):
        tasks = [("drc", "kicad_pcb", "drc.json"), ("erc", "kicad_sch", "erc.json"), ("bom", "kicad_sch", "bom.csv"),
                 ("netlist", "kicad_sch", "connections.net"), ("glb", "kicad_pcb", "assembly.glb"),
                 ("step", "kicad_pcb", "assembly.step"), ("fabrication", "kicad_pcb", "positions.csv")]
        # On ecc83 kicad-cli 9 fails the GLB (exit 2) and 10 the STEP on the project's own VRML
        # model, keeping the file; StickHub passes everywhere.
        failing = {("ecc83", "9", "glb"), ("ecc83", "10", "step")}
        runs = [(demo, stem, version, kicad, task)
                for demo, stem in (("ecc83", "ecc83-pp"), ("stickhub", "StickHub"))
                for version, kicad in (("9", "/usr/bin/kicad-cli"), ("10", self.kicad10))
                for task in tasks]
        runs += [("pic_programmer", "pic_programmer", version, kicad, ("fabrication", "kicad_pcb", "positions.csv"))
                 for version, kicad in (("9", "/usr/bin/kicad-cli"), ("10", self.kicad10))]
        for demo, stem, version, kicad, (task, extension, output) in runs:
            with self.subTest(demo=demo, kicad=version, task=task):
                id = f"{task}-{demo}-{version}"
                report = self.run_job(self.job(id, task, f"{demo}/{stem}.{extension}", kicad))
                self.assertEqual(list(report.keys()), ["directory", "log", "ok", "files"])
                expected_ok = (demo, version, task) not in failing
                self.assertEqual(report["ok"], expected_ok, report["log"])
                self.assertTrue(report["log"].endswith("\nExit 0\n" if expected_ok else "\nExit 2\n"), report["log"])
                self.assertTrue(report["directory"].startswith(f"brindlex-exports/{task}-"), report["directory"])
                self.assertIn(f"{report['directory']}/{output}", report["files"])
                for name in report["files"]:
                    self.assertTrue(os.path.isfile(os.path.join(self.project, name)), name)
                progress = self.progress_of(id)
                steps = 4 if task == "fabrication" else 1
                self.assertEqual([(e["index"], e["total"]) for e in progress], [(i, steps) for i in range(1, steps + 1)])
                for event in progress:
                    self.assertEqual(list(event.keys()), ["id", "index", "total", "label"])
                    self.assertTrue(event["label"].startswith(kicad + " "), event["label"])
                    self.assertIn("$ " + event["label"] + "\n", report["log"])
        # The KiCad 9 BOM fills its quantity column.
        bom_folder = [r for r in os.listdir(os.path.join(self.project, "brindlex-exports")) if r.startswith("bom-")]
        with open(os.path.join(self.project, "brindlex-exports", bom_folder[0], "bom.csv")) as f:
            rows = f.read().splitlines()
        self.assertTrue(rows[0].endswith('"Datasheet","Qty","DNP"'), rows[0])
        self.assertIn(',"1",', rows[1])

    def test_03_setup_failures_come_back_as_the_texts_for_the_user(self):
        cases = [
            (self.job("f1", "drc", "ecc83/ecc83-pp.kicad_sch", "/usr/bin/kicad-cli"), "Select a .kicad_pcb file."),
            (self.job("f2", "drc", "../x.kicad_pcb", "/usr/bin/kicad-cli"), "Choose a project file."),
            (self.job("f3", "build", "ecc83/ecc83-pp.kicad_pcb", "/usr/bin/kicad-cli"),
             "Route & export needs KiCad 10 or later to refill the routed board."),
            (self.job("f3b", "build", "ecc83/ecc83-pp.kicad_pcb", self.kicad10),
             "Select KiCad Routing Tools\u2019 autoroute.py under Tools."),
            (dict(self.job("f4", "drc", "ecc83/ecc83-pp.kicad_pcb", ""), root=self.home), "Choose a project folder."),
        ]
        for job, text in cases:
            self.assertEqual(self.failure("ee_run", {"job": job}), text)
        refused = self.failure("ee_run", {"job": self.job("f5", "Drc", "x.kicad_pcb", "")})
        self.assertTrue(refused.startswith("invalid args `job` for command `ee_run`: unknown variant `Drc`"), refused)

    def test_04_a_stop_ends_the_running_step_and_its_children(self):
        for name, in_bubblewrap in (("fake-stop", False), ("bwrap-stop", True)):
            with self.subTest(kicad=name):
                kicad, pids_file = self.hanging_kicad(name, in_bubblewrap)
                job = self.job(name, "drc", "ecc83/ecc83-pp.kicad_pcb", kicad)
                self.start(job)
                pids = pids_in(pids_file)
                self.assertEqual(len(self.progress_of(name)), 1)
                # A second job under the same id is refused while the first runs.
                self.assertEqual(self.failure("ee_run", {"job": job}), "This job is already running.")
                self.assertEqual(self.app.invoke("ee_stop", {"id": name})["body"], "null")
                answer = self.answer(name, timeout=10)
                report = json.loads(answer["body"])
                self.assertFalse(report["ok"])
                self.assertTrue(report["log"].endswith("\nStopped"), report["log"])
                wait_gone(self, pids, what=name)

    def test_05_quitting_during_steps_leaves_no_process_of_their_groups(self):
        groups = []
        pids = []
        for name, in_bubblewrap in (("fake-quit", False), ("bwrap-quit", True)):
            kicad, pids_file = self.hanging_kicad(name, in_bubblewrap)
            self.start(self.job(name, "drc", "ecc83/ecc83-pp.kicad_pcb", kicad))
            found = pids_in(pids_file)
            pids += found
            groups.append(os.getpgid(found[0]))
        for group in groups:
            self.assertTrue(group_members(group))
        self.app.close()
        wait_gone(self, pids, what="steps running at exit")
        for group in groups:
            self.assertEqual(group_members(group), [])


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = binary, out


if __name__ == "__main__":
    sys.exit(run_test_module(set_options))
