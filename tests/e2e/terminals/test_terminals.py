"""End-to-end: the terminal drawer in the real window (Xvfb, WebKitWebDriver, build-tests/brindlex)
with a real `bash -l`: Ctrl+J, typing, the shell's environment, clearing, a UTF-8 character
split between two reads, resizing, `yes` and Ctrl+C, hiding and showing the drawer while output
streams, closing, and no process left at exit.

    python3 tests/e2e/terminals/test_terminals.py --binary build-tests/brindlex --out build-tests/e2e
"""

import json
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from harness import App, Display, process_running, run_test_module  # noqa: E402

BINARY = None
OUT = None
STORAGE = os.path.join("data", "dev.brindlex.app")

TERMS = "window.__brindlexTerminals.get().terms"
DRAWER_SHOWN = "const d = document.querySelector('.terminal-drawer'); return !!d && d.getClientRects().length > 0"
DRAWER_HIDDEN = "const d = document.querySelector('.terminal-drawer'); return !d || d.getClientRects().length === 0"


def seed(home, project_dir):
    folder = os.path.join(home, STORAGE)
    os.makedirs(folder, mode=0o700, exist_ok=True)
    now = int(time.time() * 1000)
    state = {"v": 5, "projects": [{"id": "p1", "name": "proj", "path": project_dir, "addedAt": now}], "threads": [],
             "ui": {"sidebar": True, "sidebarWidth": 264, "right": False, "rightTab": "files"},
             "activeProjectId": "p1"}
    with open(os.path.join(folder, "state.json"), "w") as f:
        json.dump(state, f)


def processes_with(argv):
    """Live processes whose command line is exactly these arguments."""
    wanted = "\0".join(argv) + "\0"
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline") as f:
                if f.read() == wanted and process_running(int(entry)):
                    found.append(int(entry))
        except OSError:
            continue
    return found


class TerminalsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Display()
        cls.home = tempfile.mkdtemp(prefix="brindlex-e2e-terms-")
        cls.project = os.path.join(cls.home, "proj")
        os.makedirs(cls.project)
        with open(os.path.join(cls.home, ".bash_profile"), "w") as f:
            f.write("PS1='$ '\nunset PROMPT_COMMAND\n")
        seed(cls.home, cls.project)
        cls.app = App(BINARY, cls.display, cls.home, extra_env={"SHELL": "/bin/bash", "HOME": cls.home})
        cls.app.wait_for("return !!document.querySelector('.app')")

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.display.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def screen(self):
        return self.app.execute(f"return window.__brindlexTerminals.screen({TERMS}[0].id)") or []

    def wait_screen(self, predicate, timeout=15, what="the screen"):
        deadline = time.monotonic() + timeout
        lines = []
        while time.monotonic() < deadline:
            lines = self.screen()
            if predicate(lines):
                return lines
            time.sleep(0.1)
        self.fail(f"{what} never showed; last lines: {[line for line in lines if line][-8:]}")

    def type_line(self, text):
        self.app.x_type(text)
        self.app.press("Return")

    def test_01_ctrl_j_opens_one_terminal_running_the_login_shell(self):
        app = self.app
        app.press("ctrl+j")
        app.wait_for("return !!document.querySelector('.terminal-drawer .xterm')")
        app.wait_for(f"return {TERMS}.length === 1 && document.querySelectorAll('.term-tab').length === 1")
        self.assertEqual(app.execute(f"return {TERMS}[0].cwd"), self.project)
        self.assertEqual(app.execute("return document.querySelector('.term-tab .term-title').textContent"), "proj")
        self.wait_screen(lambda lines: any(line.startswith("$") for line in lines), what="the prompt")
        app.wait_for("return document.activeElement && !!document.activeElement.closest('.xterm')")
        self.type_line("echo $TERM_PROGRAM")
        self.wait_screen(lambda lines: "Brindlex" in lines, what="Brindlex")

    def test_02_a_character_split_between_two_reads_arrives_whole(self):
        self.type_line(r"printf '\342\202'; sleep 0.4; printf '\254 end\n'")
        self.wait_screen(lambda lines: "€ end" in lines, what="the euro sign")

    def test_03_the_terminal_follows_the_drawers_size(self):
        app = self.app
        app.execute("const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, terminalHeight: 200}})")
        time.sleep(0.5)
        self.type_line("stty size")
        first = self.wait_screen(lambda lines: any(l.count(" ") == 1 and l.replace(" ", "").isdigit() for l in lines),
                                 what="stty size")
        before = [l for l in first if l.count(" ") == 1 and l.replace(" ", "").isdigit()][-1]
        app.execute("const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, terminalHeight: 420}})")
        time.sleep(0.6)
        self.type_line("clear; stty size")

        def grown(lines):
            sizes = [l for l in lines if l.count(" ") == 1 and l.replace(" ", "").isdigit()]
            return sizes and int(sizes[-1].split()[0]) > int(before.split()[0])
        self.wait_screen(grown, what="a taller terminal")
        rows = app.execute(f"return window.__brindlexTerminals.screen({TERMS}[0].id).length")
        self.assertGreater(rows, 0)

    def test_04_ctrl_shift_k_clears_the_scroll_back(self):
        self.type_line("echo marker-before-clear")
        self.wait_screen(lambda lines: "marker-before-clear" in lines, what="the marker")
        self.app.press("ctrl+shift+k")
        self.wait_screen(lambda lines: not any("marker-before-clear" in line for line in lines), what="a cleared terminal")

    def test_05_yes_keeps_the_window_responsive_and_ctrl_c_stops_it(self):
        app = self.app
        self.type_line("yes")
        time.sleep(1.5)
        # The page answers at once while output pours in.
        started = time.monotonic()
        app.execute("return 1")
        self.assertLess(time.monotonic() - started, 1.0)
        app.press("ctrl+c")
        stopped = time.monotonic()
        self.wait_screen(lambda lines: [l for l in lines if l][-1:] == ["$"] or
                         ([l for l in lines if l][-1:] and [l for l in lines if l][-1].startswith("$")),
                         timeout=5, what="the prompt after Ctrl+C")
        self.assertLess(time.monotonic() - stopped, 2.0, "the output went on scrolling after Ctrl+C")
        settled = self.screen()
        time.sleep(0.5)
        self.assertEqual(self.screen()[-5:], settled[-5:], "output still arriving after the prompt came back")
        app.screenshot(os.path.join(OUT, "terminals.png"))

    def test_05b_output_past_the_flow_control_window_arrives_whole_and_in_order(self):
        # 2.1 MB: the reader pauses for acknowledgements several times, and the page joins many
        # reads into each write. Every line feed xterm parses is counted; the scroll-back ends
        # with the last 10,000 numbers in order.
        app = self.app
        app.execute(f"""
            const term = window.__brindlexTerminals.terminal({TERMS}[0].id);
            window.__lineFeeds = 0;
            window.__lineFeedWatch?.dispose();
            window.__lineFeedWatch = term.onLineFeed(() => window.__lineFeeds++);
            return true;
        """)
        self.type_line("seq 1 300000; echo seq-done")
        self.wait_screen(lambda lines: "seq-done" in lines and lines[-1:] != ["seq-done"] and
                         any(line.startswith("$") for line in lines[lines.index("seq-done"):]),
                         timeout=60, what="the end of seq")
        # The typed line's own line feed, 300,000 numbers, and "seq-done".
        self.assertEqual(app.execute("return window.__lineFeeds"), 300002)
        lines = self.screen()
        numbers = [int(line) for line in lines if line.isdigit()]
        self.assertGreaterEqual(len(numbers), 9000)
        self.assertEqual(numbers, list(range(300001 - len(numbers), 300001)))

    def test_05c_hiding_and_showing_the_drawer_keeps_the_live_terminal_as_it_is(self):
        # While output streams: Ctrl+Shift+J (Ctrl+J is the shell's inside the terminal) hides
        # the drawer, Ctrl+J from outside shows it again. The terminal is neither resized nor
        # made anew; what arrived meanwhile is on its screen, and it has the keys again.
        app = self.app
        app.execute(f"""
            const term = window.__brindlexTerminals.terminal({TERMS}[0].id);
            window.__resizes = 0;
            window.__resizeWatch?.dispose();
            window.__resizeWatch = term.onResize(() => window.__resizes++);
            window.__termBefore = term;
            return true;
        """)
        size = app.execute(f"const t = window.__brindlexTerminals.terminal({TERMS}[0].id); return [t.cols, t.rows]")
        self.type_line("for i in $(seq 1 40); do echo tick-$i; sleep 0.1; done; echo ticks-done")
        for _ in range(3):
            app.press("ctrl+shift+j")
            app.wait_for(DRAWER_HIDDEN, 10)
            self.assertFalse(app.execute("return window.__brindlexStore.getState().ui.terminal"))
            time.sleep(0.4)
            app.press("ctrl+j")
            app.wait_for(DRAWER_SHOWN, 10)
            app.wait_for("return document.activeElement && !!document.activeElement.closest('.terminal-drawer .xterm')", 10)
            time.sleep(0.3)
        self.wait_screen(lambda lines: "ticks-done" in lines, what="the output that came while hidden")
        lines = self.screen()
        self.assertEqual([line for line in lines if line.startswith("tick-")][-3:], ["tick-38", "tick-39", "tick-40"])
        self.assertEqual(app.execute(f"""
            const term = window.__brindlexTerminals.terminal({TERMS}[0].id);
            return [term === window.__termBefore, window.__resizes, term.cols, term.rows];
        """), [True, 0, *size])

    def test_06_closing_the_last_tab_stops_the_shell_and_hides_the_drawer(self):
        app = self.app
        self.type_line("exec -a brindlex-e2e-shell sleep 4243")
        deadline = time.monotonic() + 10
        while not processes_with(["brindlex-e2e-shell", "4243"]) and time.monotonic() < deadline:
            time.sleep(0.1)
        pids = processes_with(["brindlex-e2e-shell", "4243"])
        self.assertTrue(pids)
        app.execute("document.querySelector('.term-tab .tab-x').click()")
        app.wait_for(DRAWER_HIDDEN)
        self.assertFalse(app.execute("return window.__brindlexStore.getState().ui.terminal"))
        self.assertEqual(app.execute(f"return {TERMS}.length"), 0)
        deadline = time.monotonic() + 3
        while any(process_running(pid) for pid in pids) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(any(process_running(pid) for pid in pids))

    def test_07_quitting_leaves_no_process_of_the_terminal_behind(self):
        app = self.app
        app.press("ctrl+j")
        app.wait_for(f"return {TERMS}.length === 1")
        self.wait_screen(lambda lines: any(line.startswith("$") for line in lines), what="the prompt")
        self.type_line("sleep 4244 & nohup sleep 4245 >/dev/null 2>&1 & (trap '' HUP; exec sleep 4246) &")
        self.type_line("vim -u NONE -N")
        jobs = [["sleep", "4244"], ["sleep", "4245"], ["sleep", "4246"], ["vim", "-u", "NONE", "-N"]]
        deadline = time.monotonic() + 10
        while not all(processes_with(job) for job in jobs) and time.monotonic() < deadline:
            time.sleep(0.1)
        pids = [pid for job in jobs for pid in processes_with(job)]
        self.assertEqual(len(pids), 4, pids)
        app.close()
        deadline = time.monotonic() + 10
        while any(process_running(pid) for pid in pids) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual([pid for pid in pids if process_running(pid)], [], "terminal processes outlived the app")


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = binary, out


if __name__ == "__main__":
    sys.exit(run_test_module(set_options))
