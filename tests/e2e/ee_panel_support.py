"""What the electrical panel's window tests share: the KiCad fixture project made now (with a
project 3D model, a small standard model library and a BOM table the decoder refuses), a private
mount namespace in which /usr/local/bin holds a slow kicad-cli wrapper and a stub pcbnew and
/usr/local/share/kicad/3dmodels the library (KiCad's second install place, so discovery reports
that library), the app's saved state, and page helpers for the panel.

kicad-packages3d is 4.7 GB installed: the models are STEP files of tiny boards kicad-cli writes,
named as the fixture's footprints name their models.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

from harness import HarnessError, ends_with_test, require_program

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(HERE, "..", "support")
FIXTURE_SCRIPT = os.path.join(SUPPORT, "kicad_fixture.py")
KICAD10 = os.path.join(SUPPORT, "kicad10.sh")
ROUTERS = os.path.join(HERE, "..", "data", "ee_build")
MARK = "BRINDLEX_E2E_EE_MOUNTS"
STORAGE = os.path.join("data", "dev.brindlex.app")
LIBRARY = "/usr/local/share/kicad/3dmodels"
WRAPPER = "/usr/local/bin/kicad-cli"
PCBNEW = "/usr/local/bin/pcbnew"
BIG_DEMO = "/usr/share/kicad/demos/vme-wren/vme-wren.kicad_pcb"

# A kicad-cli that takes two seconds before every step (not before `version`, which discovery
# asks), finds the standard models in the library laid over KiCad's second install place, and
# otherwise is Debian's KiCad 9.
SLOW_WRAPPER = """#!/bin/sh
[ "$1" = version ] || sleep 2
KICAD9_3DMODEL_DIR={library} exec /usr/bin/kicad-cli "$@"
"""
# The board editor as KiCad would be started: it writes what it was given.
STUB_PCBNEW = """#!/bin/sh
printf '%s\\n' "$@" > {record}.partial && mv {record}.partial {record}
"""

BOX = """
import sys, pcbnew
out, w, h, t = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
b = pcbnew.BOARD()
b.GetDesignSettings().SetBoardThickness(pcbnew.FromMM(t))
pts = [(-w / 2, -h / 2), (w / 2, -h / 2), (w / 2, h / 2), (-w / 2, h / 2)]
for (x1, y1), (x2, y2) in zip(pts, pts[1:] + pts[:1]):
    s = pcbnew.PCB_SHAPE(b); s.SetShape(pcbnew.SHAPE_T_SEGMENT)
    s.SetStart(pcbnew.VECTOR2I(pcbnew.FromMM(x1), pcbnew.FromMM(y1)))
    s.SetEnd(pcbnew.VECTOR2I(pcbnew.FromMM(x2), pcbnew.FromMM(y2)))
    s.SetLayer(pcbnew.Edge_Cuts); s.SetWidth(pcbnew.FromMM(0.05)); b.Add(s)
pcbnew.SaveBoard(out, b)
"""

# The fixture's models: (where, library folder or None for the project's models/, file, size and
# thickness of the tiny board). The header stands 9.945 mm above the board, as KiCad's own header
# model does, so the assembly measures what KiCad's full library gives: 30 × 13 × 11.54 mm. R2's
# model is left out: one part stays unlinked.
MODELS = [
    ("Connector_PinHeader_2.54mm.3dshapes", "PinHeader_1x02_P2.54mm_Vertical.step", 2.5, 5.0, 10.035),
    ("Resistor_SMD.3dshapes", "R_1206_3216Metric.step", 3.2, 1.6, 0.65),
    (None, "LED_1206_3216Metric.step", 3.2, 1.6, 1.2),
]


def _interrupted(signum, frame):
    raise KeyboardInterrupt(f"signal {signum}")


def enter_private_mounts():
    """Re-executes this script in a mount namespace of its own (once) and returns inside it.

    The outer process is the one CTest's time limit kills outright. Its death reaches the inner
    one as SIGTERM, which ends the tests there as an interrupt does: the harness then still ends
    what they started and removes the folders they made (a killed inner process would leave its
    brindlex-e2e-ee-panel-* folder in the temp folder)."""
    if os.environ.get(MARK):
        signal.signal(signal.SIGTERM, _interrupted)
        return
    require_program("unshare")
    sys.stdout.flush()
    command = ["unshare", "-m", "--propagation", "private", "--", sys.executable, "-B", *sys.argv]
    status = subprocess.run(ends_with_test(command, "TERM"), env=dict(os.environ, **{MARK: "1"})).returncode
    sys.exit(status)


def run(command, **options):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **options)
    if done.returncode != 0:
        raise HarnessError(f"{' '.join(command)} failed ({done.returncode}):\n{done.stdout}")
    return done.stdout


def write_program(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)


class Fixture:
    """The project, the library and the wrappers, in a temp folder of the test's own."""

    def __init__(self):
        self.tmp = tempfile.mkdtemp(prefix="brindlex-e2e-ee-panel-")
        self.mounted = []
        try:
            self.make()
        except BaseException:
            self.close()
            raise

    def make(self):
        self.home = os.path.join(self.tmp, "home")
        self.project = os.path.join(self.tmp, "blink")
        self.record = os.path.join(self.tmp, "pcbnew-args")
        os.makedirs(self.home)
        # KiCad keeps a folder under TMPDIR: the fixture's own, not the shared /tmp.
        os.makedirs(os.path.join(self.tmp, "tmp"))
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.tmp, "config"), TMPDIR=os.path.join(self.tmp, "tmp"))
        self.env = env
        require_program("kicad-cli")
        run(["/usr/bin/python3", FIXTURE_SCRIPT, self.project, "--outputs"], env=env)
        # The scan leaves build folders such as out/ aside: the outputs live in fab/.
        os.rename(os.path.join(self.project, "out"), os.path.join(self.project, "fab"))
        self.mounts()
        self.models(env)
        # A parts list the decoder refuses: the byte 0xff is no UTF-8.
        with open(os.path.join(self.project, "bad-bom.csv"), "wb") as f:
            f.write(b"Ref,Qty,Value\nR1,1,10k\xff\n")
        # A parts list whose cells a spreadsheet would run, an archive without layers, and
        # kicad-demos' 69 MB board.
        with open(os.path.join(self.project, "fab", "formula-bom.csv"), "w") as f:
            f.write('Ref,Qty,Value,MPN\nR1,1,"=HYPERLINK(""http://x"")",@SUM(A1)\n')
        with zipfile.ZipFile(os.path.join(self.project, "fab", "empty-gerbers.zip"), "w") as z:
            z.writestr("readme.txt", "no layers here\n")
        os.makedirs(os.path.join(self.project, "big"))
        shutil.copyfile(BIG_DEMO, os.path.join(self.project, "big", "vme-wren.kicad_pcb"))

    def mounts(self):
        """tmpfs-backed overlays over /usr/local/bin and /usr/local/share: the system's files stay
        visible, the test's are added, nothing outside this namespace sees them."""
        layers = os.path.join(self.tmp, "layers")
        os.makedirs(layers)
        run(["mount", "-t", "tmpfs", "-o", "mode=0755", "ee-layers", layers])
        self.mounted.append(layers)
        for target, name in (("/usr/local/bin", "bin"), ("/usr/local/share", "share")):
            upper, work = os.path.join(layers, name, "upper"), os.path.join(layers, name, "work")
            os.makedirs(upper)
            os.makedirs(work)
            run(["mount", "-t", "overlay", "overlay", "-o", f"lowerdir={target},upperdir={upper},workdir={work}", target])
            self.mounted.append(target)
        os.makedirs(LIBRARY)
        write_program(WRAPPER, SLOW_WRAPPER.format(library=LIBRARY))
        write_program(PCBNEW, STUB_PCBNEW.format(record=self.record))

    def models(self, env):
        boxes = os.path.join(self.tmp, "boxes")
        os.makedirs(boxes)
        for folder, name, width, height, thickness in MODELS:
            board = os.path.join(boxes, name.replace(".step", ".kicad_pcb"))
            run(["/usr/bin/python3", "-c", BOX, board, str(width), str(height), str(thickness)], env=env)
            where = os.path.join(LIBRARY, folder) if folder else os.path.join(self.project, "models")
            os.makedirs(where, exist_ok=True)
            run(["/usr/bin/kicad-cli", "pcb", "export", "step", "--board-only", "--user-origin", "0x0mm", "-o",
                 os.path.join(where, name), board], env=env)
        pcb = os.path.join(self.project, "blink.kicad_pcb")
        with open(pcb) as f:
            text = f.read()
        text = text.replace("${KICAD9_3DMODEL_DIR}/LED_SMD.3dshapes/LED_1206_3216Metric.step",
                            "${KIPRJMOD}/models/LED_1206_3216Metric.step")
        with open(pcb, "w") as f:
            f.write(text)
        # The assembly as KiCad exports it with the models found.
        run([WRAPPER, "pcb", "export", "step", "--subst-models", "-o",
             os.path.join(self.project, "fab", "blink.step"), pcb], env=env)

    def kicad10(self, path):
        made = subprocess.run(["/bin/sh", KICAD10, "wrapper", path, self.tmp], capture_output=True, text=True)
        if made.returncode != 0:
            raise HarnessError(made.stderr.strip())
        return path

    def beacon_router(self):
        """The managed KiCad Routing Tools tree with the Beacon test router, run by KiCad 10's
        Python (the root's pcbnew module)."""
        python10 = os.path.join(self.tmp, "kicad10-python")
        made = subprocess.run(["/bin/sh", KICAD10, "python", python10, self.tmp], capture_output=True, text=True)
        if made.returncode != 0:
            raise HarnessError(made.stderr.strip())
        tree = os.path.join(self.home, STORAGE, "electrical", "KiCadRoutingTools-0.24.18")
        router = os.path.join(tree, "plugins", "py_router", "autoroute.py")
        os.makedirs(os.path.dirname(router), exist_ok=True)
        shutil.copyfile(os.path.join(ROUTERS, "route_beacon.py"), router)
        write_program(os.path.join(tree, "env", "bin", "python3.15"), f"#!/bin/sh\nexec '{python10}' \"$@\"\n")
        return router

    def seed(self, kicad=WRAPPER, theme="orbit"):
        """The app's saved state: the project, selected, with EE mode not yet chosen."""
        storage = os.path.join(self.home, STORAGE)
        os.makedirs(storage, mode=0o700, exist_ok=True)
        now = int(time.time() * 1000)
        state = {"v": 5, "projects": [{"id": "p1", "name": "blink", "path": self.project, "addedAt": now}], "threads": [],
                 "ui": {}, "usage": {}, "activeProjectId": "p1",
                 "settings": {"autoTitles": False, "promptSuggestions": False, "notifications": False,
                              "autoAppUpdates": False, "autoHarnessUpdates": False, "eeAutoInstall": True, "theme": theme,
                              "eeTools": {"kicad": kicad, "router": "", "freerouting": ""}}}
        with open(os.path.join(storage, "state.json"), "w") as out:
            json.dump(state, out)

    def close(self):
        """Takes the overlays and the layers' tmpfs away (the layers folder cannot be removed
        while mounted), then the temp folder."""
        for target in reversed(self.mounted):
            subprocess.run(["umount", "-l", target], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.mounted = []
        shutil.rmtree(self.tmp, ignore_errors=True)


# --- page helpers --------------------------------------------------------------------------------

PANEL_TEXT = "return document.querySelector('.ee-panel')?.innerText ?? ''"
CLICK_TEXT = """
    const [selector, text] = arguments;
    const found = [...document.querySelectorAll(selector)].find(e => (e.getAttribute('aria-label') || e.textContent.trim()) === text);
    if (!found || found.disabled) return false;
    found.click();
    return true;
"""
MENU_CLICK = """
    const found = [...document.querySelectorAll('.context-menu button')].find(b => b.querySelector('.menu-label')?.textContent === arguments[0]);
    if (!found || found.disabled) return false;
    found.click();
    return true;
"""
WATCH_TOASTS = """
    window.__toastsSeen = [];
    const seen = new WeakSet();
    const note = () => document.querySelectorAll('.toast .toast-text').forEach(el => {
        if (!seen.has(el)) { seen.add(el); window.__toastsSeen.push(el.textContent); }
    });
    new MutationObserver(note).observe(document.body, {childList: true, subtree: true});
    note();
    return true;
"""


class Panel:
    """The electrical panel of one app window."""

    def __init__(self, app):
        self.app = app

    def click(self, selector, text, timeout=20):
        self.app.wait_for(CLICK_TEXT, timeout, 0.1, selector, text)

    def view(self, name):
        self.click(".ee-nav button", name)

    def menu(self, label, timeout=20):
        """Chooses an entry of the open popup menu by its label (not its hint)."""
        self.app.wait_for(MENU_CLICK, timeout, 0.1, label)

    def text(self):
        return self.app.execute(PANEL_TEXT)

    def wait_text(self, wanted, timeout=30):
        return self.app.wait_for("return (document.querySelector('.ee-panel')?.innerText ?? '').includes(arguments[0])",
                                 timeout, 0.1, wanted)

    def set_theme(self, theme):
        self.app.execute("const s = window.__brindlexStore.getState();"
                         "window.__brindlexStore.setState({settings: {...s.settings, theme: arguments[0]}}); return true", theme)
        self.app.wait_for("return document.documentElement.dataset.theme === arguments[0]", 10, 0.1, theme)
