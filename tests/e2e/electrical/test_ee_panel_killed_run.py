"""End-to-end: a panel test that CTest's time limit kills leaves nothing in the temp folder.

The electrical panel's window tests re-run themselves in a private mount namespace (see
ee_panel_support.py) and keep their fixture in a brindlex-e2e-ee-panel-* folder with tmpfs layers
mounted inside. Here a stand-in of such a test (the fixture's folder and its real mount layers,
then a long wait) runs as a real child; its outer process is killed with SIGKILL as CTest does at
its time limit; the folder must go, and no process of the run may stay.

    python3 tests/e2e/electrical/test_ee_panel_killed_run.py --binary build/brindlex --out build/e2e
"""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)
import ee_panel_support as support  # noqa: E402
from harness import process_running, remove_folder, run_test_module  # noqa: E402

CHILD = "--as-killed-run"

if __name__ == "__main__" and CHILD in sys.argv:
    support.enter_private_mounts()


class StandInPanelTest(unittest.TestCase):
    """What a panel test holds when its time runs out: the fixture's folder with its layers."""

    def test_holds_its_fixture(self):
        fixture = support.Fixture.__new__(support.Fixture)
        fixture.tmp = tempfile.mkdtemp(prefix="brindlex-e2e-ee-panel-")
        fixture.mounted = []
        fixture.record = os.path.join(fixture.tmp, "pcbnew-args")
        self.addCleanup(fixture.close)
        fixture.mounts()
        with open(os.environ["BRINDLEX_E2E_KILLED_RUN"], "w") as f:
            f.write(f"{fixture.tmp} {os.getpid()}\n")
        time.sleep(120)


class KilledRunTest(unittest.TestCase):
    def test_a_killed_run_removes_its_fixture_folder(self):
        marker = os.path.join(tempfile.mkdtemp(prefix="brindlex-e2e-killed-"), "started")
        command = [sys.executable, "-B", os.path.abspath(__file__), "--binary", BINARY, "--out", OUT, CHILD,
                   "StandInPanelTest"]
        outer = subprocess.Popen(command, env=dict(os.environ, BRINDLEX_E2E_KILLED_RUN=marker),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: outer.poll() is None and outer.kill())
        deadline = time.monotonic() + 60
        while not os.path.exists(marker) and time.monotonic() < deadline:
            time.sleep(0.1)
        with open(marker) as f:
            folder, inner = f.read().split()
        # Should the run leave it, the test still takes it away.
        self.addCleanup(remove_folder, folder)
        self.assertTrue(os.path.isdir(os.path.join(folder, "layers")))

        # CTest's time limit: the outer process alone, killed outright.
        outer.send_signal(signal.SIGKILL)
        outer.wait()
        deadline = time.monotonic() + 20
        while (os.path.lexists(folder) or process_running(int(inner))) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertFalse(os.path.lexists(folder), f"the killed run left {folder}")
        self.assertFalse(process_running(int(inner)), "the killed run's tests kept running")


BINARY = None
OUT = None


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), os.path.abspath(out)


if __name__ == "__main__":
    if CHILD in sys.argv:
        sys.argv.remove(CHILD)
    else:
        # The stand-in runs only as the child of the real test.
        sys.argv.append("KilledRunTest")
    sys.exit(run_test_module(set_options))
