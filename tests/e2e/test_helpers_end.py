"""The window tests' helper processes end with the test: a test process killed outright (as
CTest's time limit does) leaves no display, session bus, WebDriver, app, web process or mock
server behind.

    python3 -B tests/e2e/test_helpers_end.py --binary build-tests/brindlex --out build-tests/e2e
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import process_running, run_test_module  # noqa: E402

BINARY = None
OUT = None

# A window test in the middle of its work: its display, its window, a page server; it reports
# the pids of all of them and waits to be killed.
TEST = """
import json, os, subprocess, sys, time
sys.path.insert(0, sys.argv[1])
from harness import App, Display, ends_with_test
display = Display()
app = App(sys.argv[2], display, sys.argv[3])
app.wait_for("return !!document.querySelector('.app')", 60)
server = subprocess.Popen(ends_with_test([sys.executable, os.path.join(sys.argv[1], "..", "data", "browser", "page_server.py")]),
                          stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
server.stdout.readline()
print(json.dumps({"Xvfb": display.xvfb.pid, "dbus-daemon": display.bus.pid, "WebKitWebDriver": app.driver.pid,
                  "page server": server.pid, "app and web processes": app.app_pids()}), flush=True)
time.sleep(600)
"""


class HelpersEndTest(unittest.TestCase):
    def test_a_killed_window_test_leaves_nothing_running(self):
        home = tempfile.mkdtemp(prefix="brindlex-helpers-e2e-", dir=os.path.expanduser("~"))
        test = subprocess.Popen([sys.executable, "-B", "-c", TEST, os.path.dirname(os.path.abspath(__file__)),
                                 os.path.abspath(BINARY), home], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        try:
            line = test.stdout.readline()
            self.assertTrue(line, "the window test did not start")
            started = json.loads(line)
            helpers = {f"{what} {pid}": pid for what, pids in started.items() for pid in (pids if isinstance(pids, list) else [pids])}
            self.assertGreaterEqual(len(started["app and web processes"]), 2, started)  # the app and its web process
            test.kill()  # what CTest does at the time limit
            test.wait()
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and any(process_running(pid) for pid in helpers.values()):
                time.sleep(0.1)
            left = [name for name, pid in helpers.items() if process_running(pid)]
            self.assertEqual(left, [], "outlived their test")
        finally:
            if test.poll() is None:
                test.kill()
                test.wait()
            for pid in locals().get("helpers", {}).values():
                if process_running(pid):
                    os.kill(pid, 9)
            shutil.rmtree(home, ignore_errors=True)


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = binary, out


if __name__ == "__main__":
    sys.exit(run_test_module(set_options))
