"""Benchmark of showing and hiding the terminal drawer in the real window (Xvfb, WebKitWebDriver,
the built executable): real key presses through the X server (Ctrl+Shift+J, which toggles the
drawer from inside the terminal too), with a live bash in the drawer whose scroll-back is full
(10,000 lines), once while the shell idles at its prompt and once while it prints about 200 lines
a second (BENCH_STREAM names another command). Side by side, in the same launch and the same
states, an empty panel of the drawer's height shown and hidden in the drawer's place by a key of
the benchmark's own (F8): what a panel costs the window when nothing lives in it.

For every press, from the moment the X server got the key (wall clock; xdotool's start-up taken
off): when the page saw the key event, when the change was laid out (the drawer with its
terminal's rows, or gone), and when the window next showed a frame after that (the X server's
damage report); and the CPU time of the app's processes (UI and web) and of the X server in the
1.5 s after the key, beyond what the state it leaves costs over the same time with no key (the
background: the blinking cursor, the streaming output), with the frames shown meanwhile. Medians
over the presses; the painted time of each press too. --long-thread opens the 2,000-turn thread
of thread_bench.py above the drawer.

    python3 bench/terminal_drawer_bench.py --binary build/brindlex [--binary OTHER_BUILD] [--presses 6] [--long-thread]

With two builds (each in a window of its own, on its own X server), their press cycles take turns.

Goal: key to painted at most 100 ms; the CPU of a press about what the empty panel's costs.
"""

import argparse
import ctypes
import json
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
from harness import App, Display, require_program  # noqa: E402
import thread_bench  # noqa: E402
from idle_bench import FrameCounter, fill_screen, hold_x_focus, seed  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
WINDOW = 1.5  # seconds of CPU counted after each press
TERMS = "window.__brindlexTerminals.get().terms"
# Ctrl+J toggles the drawer; inside the terminal, where Ctrl+J is the shell's, Ctrl+Shift+J does.
TOGGLE = "ctrl+shift+j"
STREAM = os.environ.get("BENCH_STREAM", "while :; do echo \"$RANDOM $RANDOM $RANDOM streaming output of a development server\"; sleep 0.005; done")

# Installed before each press: the key event's own time, then every animation frame until the
# change is laid out, and the start of the frame after it.
PROBE = """
    const [key, want] = arguments;
    const probe = window.__drawerProbe = {start: null, end: null, painted: null, origin: performance.timeOrigin};
    const shown = () => {
        if (want === 'empty') return !!document.querySelector('.bench-empty-panel');
        const drawer = document.querySelector('.terminal-drawer');
        return !!drawer && drawer.offsetHeight > 0 && drawer.getClientRects().length > 0 &&
            !!drawer.querySelector('.xterm-rows') && drawer.querySelector('.xterm-rows').textContent.trim() !== '';
    };
    const target = !shown();
    const listener = (event) => {
        if (event.key.toLowerCase() !== key.toLowerCase()) return;
        window.removeEventListener('keydown', listener, true);
        probe.start = event.timeStamp;
        const check = () => {
            if (shown() === target) {
                probe.end = performance.now();
                requestAnimationFrame((time) => { probe.painted = time; });
                return;
            }
            if (performance.now() - probe.start < 20000) requestAnimationFrame(check);
        };
        check();
        if (probe.end === null) requestAnimationFrame(check);
    };
    window.addEventListener('keydown', listener, true);
    return target;
"""

# The benchmark's own key shows or hides a plain panel of the drawer's height where the drawer
# goes: the layout change alone.
EMPTY_PANEL = """
    window.addEventListener('keydown', (event) => {
        if (event.key !== 'F8') return;
        event.preventDefault();
        event.stopPropagation();
        const old = document.querySelector('.bench-empty-panel');
        if (old) { old.remove(); return; }
        const panel = document.createElement('section');
        panel.className = 'bench-empty-panel';
        panel.style.cssText = 'height: 260px; flex: none; border-top: 1px solid rgba(127,127,127,0.3)';
        document.querySelector('main.centre').appendChild(panel);
    }, true);
    return true;
"""


class FrameTimes(FrameCounter):
    """The wall-clock times (ms) of the frames the window shows, recorded on a thread of its own
    from the X server's damage reports."""

    def __init__(self, display_name, window):
        super().__init__(display_name, window)
        self.times = []
        self.stopped = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        fd = self.x.XConnectionNumber(self.display)
        last = None
        while not self.stopped:
            while self.x.XPending(self.display):
                self.x.XNextEvent(self.display, self.event)
                if ctypes.c_int.from_buffer(self.event).value == self.notify:
                    now = time.time()
                    if last is None or now - last > self.GAP:
                        self.times.append(now * 1000.0)
                    last = now
            select.select([fd], [], [], 0.05)

    def first_after(self, at):
        return next((t for t in list(self.times) if t >= at), None)

    def stop(self):
        self.stopped = True
        self.thread.join()
        self.close()


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            continue
    return total / CLOCK_TICKS


class Drawer:
    def __init__(self, binary, long_thread=False):
        self.display = Display()
        self.home = tempfile.mkdtemp(prefix="brindlex-bench-drawer-")
        project = os.path.join(self.home, "shop")
        with open(os.path.join(self.home, ".bash_profile"), "w") as f:
            f.write("PS1='$ '\nunset PROMPT_COMMAND\n")
        if long_thread:
            os.makedirs(os.path.join(project, "src"))
            thread_bench.seed(self.home, project)
        else:
            seed(self.home, project)
            # The right panel closed: the drawer spans the centre column under the thread alone.
            path = os.path.join(self.home, "data", "dev.brindlex.app", "state.json")
            with open(path, encoding="utf-8") as f:
                state = json.load(f)
            state["ui"]["right"] = False
            with open(path, "w", encoding="utf-8") as f:
                json.dump(state, f)
        self.app = App(binary, self.display, self.home, extra_env={"HOME": self.home, "SHELL": "/bin/bash"})
        self.app.wait_for("return !!document.querySelector('.composer textarea') && window.__brindlexStore.getState().loaded", 60)
        if long_thread:
            thread_bench.click_thread(self.app, thread_bench.BIG_TITLE)
            thread_bench.wait_page(self.app, "return !!window.__brindlexStore.getState().turns[arguments[0]]".replace(
                "arguments[0]", json.dumps(thread_bench.BIG)), 120)
        fill_screen(self.app, 1440, 900)
        hold_x_focus(self.app)
        self.app.execute(EMPTY_PANEL)
        self.xdotool = require_program("xdotool")
        self.window = None
        self.focused = False

    def close(self):
        if self.window is not None:
            self.frames.stop()
        self.app.close()
        self.display.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def groups(self):
        app_pids = self.app.app_pids()
        return {"app": app_pids, "X": [self.display.xvfb.pid]}

    def screen(self):
        return self.app.execute(f"const t = {TERMS}[0]; return t ? window.__brindlexTerminals.screen(t.id) : []") or []

    def wait_prompt(self, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            lines = [line for line in self.screen() if line.strip()]
            if lines and lines[-1].startswith("$"):
                return
            time.sleep(0.2)
        raise RuntimeError("no prompt in the terminal")

    def type_line(self, text):
        self.app.x_type(text)
        self.focused = False
        self.app.press("Return")

    def press(self, key, want):
        """One press: ms from the key to the page seeing it, to the change laid out and to the
        window's next frame, and {group: CPU s, frames: frames shown} over WINDOW."""
        self.app.execute(PROBE, "F8" if want == "empty" else "j", want)
        groups = self.groups()
        before = {name: cpu_seconds(pids) for name, pids in groups.items()}
        started = time.monotonic()
        sent = self.key(key)
        probe = self.app.wait_for("const p = window.__drawerProbe; return p.painted !== null && p", 30, 0.02)
        time.sleep(max(0.0, started + WINDOW - time.monotonic()))
        cpu = {name: cpu_seconds(pids) - before[name] for name, pids in groups.items()}
        frames = len([t for t in list(self.frames.times) if sent <= t <= sent + WINDOW * 1000])
        # The page's clock as wall-clock time: when the X server got the key, to when the page saw
        # it, laid the change out and began the next frame.
        origin = probe["origin"]
        laid = origin + probe["end"]
        shown = self.frames.first_after(laid)
        return (origin + probe["start"] - sent, laid - sent, (shown if shown is not None else float("nan")) - sent,
                dict(cpu, frames=frames))

    def key(self, keys):
        """A real key press; answers the wall-clock time (ms) just before the X server got it."""
        if self.window is None:
            self.window = self.app.x_window()
            self.frames = FrameTimes(self.display.name, self.window)
        # The window keeps the keyboard (there is no window manager to take it away); focusing
        # it again before every key would make each key a focus change as well, which has the
        # web view flash its overlay scrollbars (a second of frames) on its own.
        if not self.focused:
            subprocess.run([self.xdotool, "windowfocus", "--sync", self.window], env=self.app.x_env(), check=True, timeout=10)
            self.focused = True
        # xdotool sends the key as soon as it has connected; its start-up is timed on its own
        # (the same command with no key) and taken off.
        began = time.time()
        subprocess.run([self.xdotool, "sleep", "0"], env=self.app.x_env(), check=True, timeout=10)
        spawn = time.time() - began
        began = time.time()
        # No pause between the chord's keys (xdotool waits 12 ms between keys by default).
        subprocess.run([self.xdotool, "key", "--delay", "0", "--clearmodifiers", keys], env=self.app.x_env(), check=True, timeout=10)
        return (began + spawn) * 1000.0

    def background(self):
        groups = self.groups()
        before = {name: cpu_seconds(pids) for name, pids in groups.items()}
        time.sleep(WINDOW)
        return {name: cpu_seconds(pids) - before[name] for name, pids in groups.items()}


def summary(label, presses, background):
    """One line per kind of press: times from the key, and the CPU of the window after it beyond
    what the state it leaves costs anyway (the background of that state over the same time)."""
    seen, laid, painted = ([p[k] for p in presses] for k in range(3))
    extra = {name: statistics.median(p[3][name] for p in presses) - background[name] for name in background}
    frames = statistics.median(p[3]["frames"] for p in presses)
    each = " ".join(f"{p:.0f}" for p in painted)
    print(f"  {label:<24} key seen {statistics.median(seen):4.0f} ms, laid out {statistics.median(laid):4.0f} ms, "
          f"painted {statistics.median(painted):4.0f} ms (each: {each}); beyond the background in {WINDOW} s: "
          + ", ".join(f"{name} {value:+.2f} s" for name, value in extra.items()) + f"; {frames:.0f} frames", flush=True)


def scenario(drawers, title, presses):
    """The presses of one state, taking turns between the builds press cycle by press cycle, so
    the machine's changing load falls on them alike."""
    print(f"-- {title}", flush=True)
    kinds = ("shows", "hides", "empty_shows", "empty_hides", "idle_open", "idle_closed")
    seen = {id(drawer): {kind: [] for kind in kinds} for drawer in drawers}
    for _ in range(presses):
        for drawer in drawers:
            got = seen[id(drawer)]
            # The drawer is shown here: hide it, show it again; then the empty panel with the
            # drawer hidden, and the background with the drawer shown and hidden.
            got["idle_open"].append(drawer.background())
            got["hides"].append(drawer.press(TOGGLE, "drawer"))
            got["idle_closed"].append(drawer.background())
            got["empty_shows"].append(drawer.press("F8", "empty"))
            got["empty_hides"].append(drawer.press("F8", "empty"))
            got["shows"].append(drawer.press(TOGGLE, "drawer"))
    for drawer in drawers:
        got = seen[id(drawer)]
        if len(drawers) > 1:
            print(f" {drawer.label}", flush=True)
        shown = {name: statistics.median(v[name] for v in got["idle_open"]) for name in got["idle_open"][0]}
        hidden = {name: statistics.median(v[name] for v in got["idle_closed"]) for name in got["idle_closed"][0]}
        summary("drawer shown", got["shows"], shown)
        summary("drawer hidden", got["hides"], hidden)
        summary("empty panel shown", got["empty_shows"], hidden)
        summary("empty panel hidden", got["empty_hides"], hidden)
        for label, cpu in (("no key, drawer shown", shown), ("no key, drawer hidden", hidden)):
            print(f"  {label:<24} CPU in {WINDOW} s: " + ", ".join(f"{n} {c:.2f} s" for n, c in cpu.items()), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", action="append", help="a build to measure (repeat it to measure builds side by side)")
    parser.add_argument("--presses", type=int, default=6)
    parser.add_argument("--long-thread", action="store_true", help="with the 2,000-turn thread of thread_bench.py open")
    options = parser.parse_args()
    drawers = []
    try:
        for binary in options.binary or ["build/brindlex"]:
            drawer = Drawer(os.path.abspath(binary), options.long_thread)
            drawer.label = binary
            drawers.append(drawer)
            app = drawer.app
            app.press("ctrl+j")
            app.wait_for(f"return {TERMS}.length === 1 && !!document.querySelector('.terminal-drawer .xterm')", 30)
            drawer.wait_prompt()
            # A full scroll-back, as a terminal that has been in use has.
            drawer.type_line("seq 1 12000")
            drawer.wait_prompt(60)
        time.sleep(1.0)
        scenario(drawers, "idle shell at its prompt, 10,000 lines of scroll-back", options.presses)
        for drawer in drawers:
            drawer.type_line(STREAM)
        time.sleep(1.0)
        scenario(drawers, "about 200 lines a second streaming into the terminal", options.presses)
        for drawer in drawers:
            drawer.app.press("ctrl+c")
        load = os.getloadavg()
        print(f"load average {load[0]:.1f} / {load[1]:.1f} / {load[2]:.1f} at the end", flush=True)
    finally:
        for drawer in drawers:
            drawer.close()


if __name__ == "__main__":
    main()
