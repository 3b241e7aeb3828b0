"""Benchmark of an idle window in the real window (Xvfb, WebKitWebDriver, the built executable, GL
as the app sets it up for a machine without a GPU): the CPU the web process and the app's own
process use over 10 s while nothing happens, in four states of the same window:

- nothing focused (the window has the keyboard, no field has the focus);
- the composer's message field focused (its caret blinks);
- the code editor focused on an open file (its cursor blinks);
- the terminal drawer shown with an idle shell at its prompt (its cursor blinks).

Each state is measured at 1440x900 and 2560x1080 with the window filling the screen, several
times in one launch per size, side by side with the nothing-focused figure. Beside the CPU, the
frames the window showed per second (the X server's damage reports): a blinking caret or cursor
makes two per blink cycle, and every frame costs the web process a copy of the whole window
where GL is software, so the figures follow the frame count.

With --threads, each state also shows where the web process's time went, by kind of thread
(its main thread: scripts and the page's rendering updates; the compositor thread, which
composites and copies each frame out of GL; Mesa's rasteriser threads; Skia's painting threads;
the IPC receive thread; the rest: the allocator's scavenger, JIT and GC helpers). With --per-frame, one
more measurement in the terminal state with xterm's cursor flipping every 50 ms instead of every
600 ms: the CPU per frame by kind of thread, which the idle states show only buried in the
background and the machine's load.

    python3 bench/idle_bench.py --binary build-tests/brindlex [--runs 3] [--seconds 10] [--threads] [--per-frame]

Goal: each focused state at most 3 % of a core in the web process.
"""

import argparse
import ctypes
import ctypes.util
import json
import select
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import App, Display, require_program  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
SIZES = [(1440, 900), (2560, 1080)]
GOAL = 3.0
BASE_TIME = 1765000000000
STATES = ["nothing focused", "composer focused", "editor focused", "terminal shown"]


def seed(home, project):
    """A project with a short thread open in the middle, a source file for the editor and the
    right panel on the files tab."""
    os.makedirs(os.path.join(project, "src"))
    with open(os.path.join(project, "src", "retry.ts"), "w") as out:
        out.write("".join(f"export function step{i}(input: number): number {{\n  return input * {i};\n}}\n\n"
                          for i in range(200)))
    storage = os.path.join(home, "data", "dev.brindlex.app")
    os.makedirs(os.path.join(storage, "threads"), mode=0o700, exist_ok=True)
    thread = {"id": "t1", "projectId": "p1", "title": "Tidy the retry helper", "titleSet": True, "createdAt": BASE_TIME,
              "updatedAt": BASE_TIME, "provider": "claude", "model": "", "effort": "", "access": "edits",
              "sessions": {}, "status": "idle"}
    state = {"v": 5, "projects": [{"id": "p1", "name": "shop", "path": project, "addedAt": BASE_TIME}],
             "threads": [thread],
             "settings": {"autoTitles": False, "promptSuggestions": False, "notifications": False},
             "ui": {"sidebar": True, "sidebarWidth": 264, "right": True, "rightTab": "files", "rightWidth": 560},
             "activeThreadId": "t1", "activeProjectId": "p1"}
    with open(os.path.join(storage, "state.json"), "w", encoding="utf-8") as out:
        json.dump(state, out)
    turns = [{
        "id": f"run{t}", "prompt": f"Make `step{t}` take its factor as an argument", "provider": "claude",
        "model": "claude-sonnet-4-5", "effort": "", "access": "edits", "startedAt": BASE_TIME + t * 60_000,
        "endedAt": BASE_TIME + t * 60_000 + 9_000, "status": "done", "exitCode": 0,
        "items": [{"kind": "text", "id": f"run{t}:0",
                   "text": f"Done: `src/retry.ts` now passes the factor in.\n\n```ts\nexport function step{t}(input: number, "
                           f"factor: number): number {{\n  return input * factor;\n}}\n```"}],
    } for t in range(4)]
    with open(os.path.join(storage, "threads", "t1.json"), "w", encoding="utf-8") as out:
        json.dump(turns, out)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def process_name(pid):
    with open(f"/proc/{pid}/comm") as f:
        return f.read().strip()


# Kinds of threads of a web process, by the name the kernel keeps (its last 15 characters for
# WebKit's own threads); the first match wins, the process's main thread is "main".
THREAD_KINDS = [
    ("compositor", lambda name: name.endswith("Compositor")),
    ("GL raster", lambda name: name.startswith("llvmpipe")),
    ("painting", lambda name: name.startswith("SkiaCPUWorker")),
    ("IPC", lambda name: name == "ReceiveQueue"),
]
KINDS = ["main"] + [kind for kind, _ in THREAD_KINDS] + ["other"]


def thread_cpu(pid):
    """CPU seconds so far of each thread of the process: {tid: (kind, seconds)}."""
    use = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                stat = f.read()
        except OSError:
            continue  # it ended meanwhile
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat.rsplit(")", 1)[1].split()
        kind = "main" if int(tid) == pid else next((k for k, match in THREAD_KINDS if match(name)), "other")
        use[tid] = (kind, (int(fields[11]) + int(fields[12])) / CLOCK_TICKS)
    return use


class FrameCounter:
    """Counts the frames the window shows: the X server's damage reports on the window, one burst
    per frame (reports less than 3 ms apart belong to one frame). Xlib and the Damage extension
    through ctypes, so the bench needs nothing beyond the libraries the app itself loads."""

    GAP = 0.003

    def __init__(self, display_name, window):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.damage = ctypes.CDLL(ctypes.util.find_library("Xdamage") or "libXdamage.so.1")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for name in ("XPending", "XConnectionNumber", "XCloseDisplay", "XFlush"):
            getattr(self.x, name).argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                      ctypes.POINTER(ctypes.c_int)]
        self.damage.XDamageCreate.restype = ctypes.c_ulong
        self.damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        self.display = self.x.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError(f"cannot open the X display {display_name}")
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not self.damage.XDamageQueryExtension(self.display, ctypes.byref(event_base), ctypes.byref(error_base)):
            raise RuntimeError("the X server has no Damage extension")
        self.notify = event_base.value  # XDamageNotify is the extension's first event
        self.damage.XDamageCreate(self.display, int(window), 0)  # XDamageReportRawRectangles
        self.x.XFlush(self.display)
        self.event = ctypes.create_string_buffer(192)  # sizeof(XEvent)

    def count(self, seconds):
        """Frames shown over `seconds`; waits that long."""
        fd = self.x.XConnectionNumber(self.display)
        frames, last = 0, None
        deadline = time.monotonic() + seconds
        while True:
            while self.x.XPending(self.display):
                self.x.XNextEvent(self.display, self.event)
                if ctypes.c_int.from_buffer(self.event).value == self.notify:
                    now = time.monotonic()
                    if last is None or now - last > self.GAP:
                        frames += 1
                    last = now
            left = deadline - time.monotonic()
            if left <= 0:
                return frames
            select.select([fd], [], [], min(left, 0.05))

    def close(self):
        self.x.XCloseDisplay(self.display)


def sample(pids, seconds, frames=None, threads_of=()):
    """Per cent of one core each process used over `seconds` of wall time, the frames the window
    showed meanwhile (None without a counter), and per cent of one core by kind of thread summed
    over the processes in `threads_of`."""
    before = {p: cpu_seconds(p) for p in pids}
    kinds_before = [thread_cpu(p) for p in threads_of]
    t0 = time.monotonic()
    shown = frames.count(seconds) if frames else None
    if not frames:
        time.sleep(seconds)
    wall = time.monotonic() - t0
    kinds = dict.fromkeys(KINDS, 0.0)
    for p, start in zip(threads_of, kinds_before):
        # A thread that ended meanwhile is not counted; one that started is counted from zero.
        for tid, (kind, value) in thread_cpu(p).items():
            kinds[kind] += (value - start.get(tid, (kind, 0.0))[1]) / wall * 100
    return {p: (cpu_seconds(p) - before[p]) / wall * 100 for p in pids}, shown, kinds


def fill_screen(app, width, height):
    xdotool = require_program("xdotool")
    window = app.x_window()
    subprocess.run([xdotool, "windowmove", "--sync", window, "0", "0"], env=app.x_env(), check=True, timeout=10)
    subprocess.run([xdotool, "windowsize", "--sync", window, str(width), str(height)], env=app.x_env(), check=True,
                   timeout=10)
    app.wait_for("return innerWidth === arguments[0] && innerHeight === arguments[1]", 20, 0.1, width, height)


def hold_x_focus(app):
    """The window has the keyboard (there is no window manager to give it), so a focused field
    shows its caret the way it does on a desktop."""
    app.press("shift")
    app.wait_for("return document.hasFocus()")


def quiet(app, seconds):
    """Waits until what the change of state started has finished (a terminal's first prompt
    and its glyphs, an editor's highlighting), so what is measured is the idle window."""
    time.sleep(seconds)


# Puts the window in one of the measured states; answers a short description of what has the
# focus, so a broken setup shows in the figures instead of being measured as idle.
ENTER = {
    "nothing focused": """
        document.activeElement && document.activeElement.blur();
        const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, terminal: false}});
        return document.activeElement === document.body ? 'body' : null;
    """,
    "composer focused": """
        const field = document.querySelector('.composer textarea');
        if (!field) return null;
        field.focus();
        return document.activeElement === field ? 'composer' : null;
    """,
    "editor focused": """
        const content = document.querySelector('.code-editor .cm-content');
        if (!content) return null;
        content.focus();
        return document.activeElement === content ? 'editor' : null;
    """,
}


LAYOUT = "const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, terminal: arguments[0]}}); return true"


def enter(app, state):
    if state == "terminal shown":
        app.execute("document.activeElement && document.activeElement.blur(); return true")
        app.execute(LAYOUT, True)
        app.wait_for("return !!document.querySelector('.terminal-drawer .xterm')", 20)
        app.wait_for("return window.__brindlexTerminals.get().terms.length === 1", 20)
        app.wait_for("const t = window.__brindlexTerminals.get().terms[0];"
                     "return (window.__brindlexTerminals.screen(t.id) || []).some(l => l.startsWith('$'))", 20, 0.2)
        app.wait_for("return document.activeElement && !!document.activeElement.closest('.xterm')", 20)
        return "terminal"
    focus = app.wait_for(ENTER[state], 20, 0.2)
    return focus


# xterm's cursor blinks by a CSS animation of 1.2 s (two flips); this style sheet runs it in
# 0.1 s, so the cost of a frame stands out of the background for --per-frame (the selector
# outweighs the window's own rule for the blink).
FAST_CURSOR = """
    let sheet = document.getElementById('bench-fast-cursor');
    if (!sheet) {
        sheet = document.createElement('style');
        sheet.id = 'bench-fast-cursor';
        document.head.appendChild(sheet);
    }
    sheet.textContent = arguments[0] ? 'html body .xterm .xterm-rows .xterm-cursor.xterm-cursor-blink { animation-duration: 0.1s !important; }' : '';
    return true;
"""


def leave(app, state):
    if state == "terminal shown":
        app.execute(LAYOUT, False)
        app.wait_for("const d = document.querySelector('.terminal-drawer'); return !d || d.getClientRects().length === 0", 20)


def open_editor(app, project):
    path = os.path.join(project, "src", "retry.ts")
    # The right panel starts closed; the files tab opens the way Ctrl+D would open it.
    app.execute("const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, right: true, rightTab: 'files'}});"
                "return true")
    app.wait_for("return !!document.querySelector('.files-tree .tree-row')", 30)
    folder = f'.tree-row[data-path="{os.path.join(project, "src")}"]'
    app.wait_for(f"const r = document.querySelector('{folder}'); if (r) r.click(); return !!r", 20)
    app.wait_for(f"const r = document.querySelector('.tree-row[data-path=\"{path}\"]'); if (r) r.click(); return !!r", 20)
    app.wait_for("return !!document.querySelector('.code-editor .cm-content')", 30)


def measure_size(binary, width, height, runs, seconds, per_frame=False):
    display = Display(width, height)
    home = tempfile.mkdtemp(prefix="brindlex-bench-idle-")
    project = os.path.join(home, "shop")
    with open(os.path.join(home, ".profile"), "w") as f:
        f.write("PS1='$ '\n")
    seed(home, project)
    app = frames = None
    try:
        app = App(binary, display, home, extra_env={"HOME": home, "SHELL": "/bin/sh", "ENV": os.path.join(home, ".profile")})
        app.wait_for("return !!document.querySelector('.composer textarea') && window.__brindlexStore.getState().loaded", 60)
        fill_screen(app, width, height)
        hold_x_focus(app)
        open_editor(app, project)
        web = [p for p in app.app_pids() if process_name(p).startswith("WebKitWebProc")]
        main = app.app_pid()
        quiet(app, 10)  # start-up, the thread and the file opening
        frames = FrameCounter(display.name, app.x_window())
        figures = {state: {"web": [], "app": [], "fps": [], "kinds": []} for state in STATES}
        for _ in range(runs):
            for state in STATES:
                hold_x_focus(app)
                focus = enter(app, state)
                if not focus:
                    raise RuntimeError(f"could not reach the state: {state}")
                # Opening and closing the drawer leaves a few seconds of work behind it.
                quiet(app, 8)
                if not app.execute("return document.hasFocus()"):
                    raise RuntimeError(f"the window lost the keyboard before measuring: {state}")
                use, shown, kinds = sample(web + [main], seconds, frames, web)
                figures[state]["web"].append(sum(use[p] for p in web))
                figures[state]["app"].append(use[main])
                figures[state]["fps"].append(shown / seconds)
                figures[state]["kinds"].append(kinds)
                leave(app, state)
        if per_frame:
            figures["per frame"] = frame_cost(app, frames, web, seconds)
        return figures
    finally:
        if frames:
            frames.close()
        if app:
            app.close()
        display.close()
        shutil.rmtree(home, ignore_errors=True)


def frame_cost(app, frames, web, seconds):
    """Milliseconds of CPU per frame by kind of web-process thread, with the terminal's cursor
    flipping 20 times a second, less the same window with the cursor still (the background)."""
    hold_x_focus(app)
    enter(app, "terminal shown")
    quiet(app, 8)
    term = "const t = window.__brindlexTerminals.terminal(window.__brindlexTerminals.get().terms[0].id);"
    app.execute(term + "t.options.cursorBlink = false; return true")
    quiet(app, 2)
    _, still_frames, still = sample(web, seconds, frames, web)
    app.execute(term + "t.options.cursorBlink = true; t.focus(); return true")
    app.execute(FAST_CURSOR, True)
    quiet(app, 2)
    _, shown, fast = sample(web, seconds, frames, web)
    app.execute(FAST_CURSOR, False)
    leave(app, "terminal shown")
    added = (shown - still_frames) / seconds
    if added <= 0:
        raise RuntimeError("the sped-up cursor made no frames")
    # per cent of a core is 10 ms of CPU per second
    return {"fps": shown / seconds, "ms": {kind: (fast[kind] - still[kind]) * 10 / added for kind in KINDS}}


def kinds_line(samples):
    medians = {kind: statistics.median(s[kind] for s in samples) for kind in KINDS}
    return " | ".join(f"{kind} {medians[kind]:.1f}" for kind in KINDS)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default="build-tests/brindlex")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--threads", action="store_true", help="the web process's CPU by kind of thread")
    parser.add_argument("--per-frame", action="store_true", help="CPU per frame, with the terminal's cursor sped up")
    options = parser.parse_args()

    for width, height in SIZES:
        figures = measure_size(options.binary, width, height, options.runs, options.seconds, options.per_frame)
        print(f"idle window at {width}x{height}, % of one core over {options.seconds:.0f} s, "
              f"{options.runs} runs (web process | app process | frames shown per second):")
        floor = statistics.median(figures["nothing focused"]["web"])
        for state in STATES:
            web = figures[state]["web"]
            runs = ", ".join(f"{value:.1f}" for value in web)
            apps = ", ".join(f"{value:.1f}" for value in figures[state]["app"])
            fps = ", ".join(f"{value:.1f}" for value in figures[state]["fps"])
            goal = "" if state == "nothing focused" else \
                f"  (goal <= {GOAL:.0f} %{'' if max(web) <= GOAL else ', missed'}; nothing focused {floor:.1f})"
            print(f"  {state:17} web {runs:22} | app {apps:22} | fps {fps:18}{goal}")
            if options.threads:
                print(f"  {'':17} web threads, median %: {kinds_line(figures[state]['kinds'])}")
        if options.per_frame:
            cost = figures["per frame"]
            per_kind = " | ".join(f"{kind} {cost['ms'][kind]:.2f}" for kind in KINDS)
            print(f"  per frame, terminal cursor at {cost['fps']:.0f} frames/s: web ms {per_kind} "
                  f"(total {sum(cost['ms'].values()):.1f})")


if __name__ == "__main__":
    main()
