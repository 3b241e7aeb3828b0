"""Terminal benchmarks, side by side in one run under one Xvfb:

- throughput: `cat` of a 50 MB file in a real terminal of the real window, timed from the
  command's write until xterm has parsed the last byte, against a plain pseudo-terminal reader
  reading the same file (the physical limit);
- echo: keystroke echo latency from the page's key to the parsed echo, median and p99 over 500
  keys, in the real window and in a bare WebKit view with xterm.js fed by a minimal native loop.

    python3 bench/terminal_throughput.py --binary build-tests/brindlex --tool build-tests/bench/bench_terminal_throughput \
        --xterm ui/node_modules/@xterm/xterm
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

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import App, Display  # noqa: E402

STORAGE = os.path.join("data", "dev.brindlex.app")
FILE_BYTES = 50_000_000

ECHO_JS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "terminal_echo.js")

with open(ECHO_JS) as _echo:
    ECHO = _echo.read() + """
const [keys] = __args;
const T = window.__brindlexTerminals;
return await measureEcho(T.terminal(T.get().terms[0].id), keys);
"""


# xterm alone in the same terminal: the same amount of text written from page script in reads of
# 4,095 bytes (what the terminal driver hands over), with the same 1 MiB flow-control window.
XTERM_ALONE = """
const [bytes] = __args;
const T = window.__brindlexTerminals;
const term = T.terminal(T.get().terms[0].id);
const line = new TextEncoder().encode('QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0NTY3ODkrLwAB\\r\\n');
const chunk = new Uint8Array(4095);
for (let i = 0; i < chunk.length; i++) chunk[i] = line[i % line.length];
const n = Math.floor(bytes / chunk.length);
let pending = 0, wake = null;
const t0 = performance.now();
for (let i = 0; i < n; i++) {
  pending += chunk.length;
  term.write(chunk, () => { pending -= chunk.length; if (wake && pending < 512 * 1024) { const w = wake; wake = null; w(); } });
  if (pending > 1024 * 1024) await new Promise((r) => (wake = r));
}
await new Promise((r) => term.write('', r));
return (performance.now() - t0) / 1000;
"""

THROUGHPUT = """
const [file, marker] = __args;
const T = window.__brindlexTerminals;
const id = T.get().terms[0].id;
const term = T.terminal(id);
const done = new Promise((resolve) => {
  const sub = term.onWriteParsed(() => {
    const b = term.buffer.active;
    for (let y = Math.max(0, b.cursorY - 2); y <= b.cursorY; y++) {
      const line = b.getLine(b.baseY + y);
      if (line && line.translateToString(true) === marker) { sub.dispose(); resolve(performance.now()); return; }
    }
  });
});
const half = marker.slice(0, 2), rest = marker.slice(2);
const data = `cat '${file}'; printf '%s%s\\n' '${half}' '${rest}'\\r`;
const t0 = performance.now();
await fetch('ipc://localhost/pty_write', {method: 'POST', headers: {'Content-Type': 'application/json'},
  body: JSON.stringify({id, data})});
const t1 = await done;
return (t1 - t0) / 1000;
"""


def make_file(folder):
    path = os.path.join(folder, "terminal-bench.txt")
    raw = os.urandom(FILE_BYTES * 3 // 4)
    text = base64.b64encode(raw)
    with open(path, "wb") as out:
        for i in range(0, len(text), 99):
            out.write(text[i:i + 99] + b"\n")
    return path


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * fraction))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default="build-tests/brindlex")
    parser.add_argument("--tool", default="build-tests/bench/bench_terminal_throughput")
    parser.add_argument("--xterm", default="ui/node_modules/@xterm/xterm")
    parser.add_argument("--keys", type=int, default=500)
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()

    work = tempfile.mkdtemp(prefix="brindlex-terminal-bench-", dir=os.getcwd())
    display = Display()
    try:
        path = make_file(work)
        size = os.path.getsize(path)
        plain = []

        # The bare view gets an X server and a session bus of its own: run on the window's display
        # before it, it left that server in a state where the window's software GL did about
        # twice the work (its echo measured 2.5x slower), and without a bus it started
        # accessibility services that outlived it.
        bare_display = Display()
        try:
            env = dict(os.environ, DISPLAY=bare_display.name, DBUS_SESSION_BUS_ADDRESS=bare_display.bus_address,
                       NO_AT_BRIDGE="1", GDK_BACKEND="x11")
            xterm_js = os.path.join(options.xterm, "lib", "xterm.js")
            xterm_css = os.path.join(options.xterm, "css", "xterm.css")
            out = subprocess.run([options.tool, "--bare", xterm_js, xterm_css, ECHO_JS, str(options.keys)], check=True,
                                 capture_output=True, text=True, env=env, timeout=180).stdout
        finally:
            bare_display.close()
        bare = json.loads(out.strip().splitlines()[-1])

        home = os.path.join(work, "home")
        project = os.path.join(home, "proj")
        os.makedirs(os.path.join(home, STORAGE), mode=0o700)
        os.makedirs(project)
        with open(os.path.join(home, ".bash_profile"), "w") as f:
            f.write("PS1='$ '\n")
        with open(os.path.join(home, STORAGE, "state.json"), "w") as f:
            json.dump({"v": 5, "projects": [{"id": "p1", "name": "proj", "path": project, "addedAt": 1}], "threads": [],
                       "activeProjectId": "p1"}, f)
        app = App(options.binary, display, home, extra_env={"SHELL": "/bin/bash", "HOME": home})
        try:
            app.wait_for("return !!document.querySelector('.app')")
            app.execute("const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, terminal: true, terminalHeight: 500}})")
            app.wait_for("return window.__brindlexTerminals.get().terms.length === 1 && "
                         "!!window.__brindlexTerminals.terminal(window.__brindlexTerminals.get().terms[0].id)")
            app.wait_for("const T = window.__brindlexTerminals; const t = T.terminal(T.get().terms[0].id);"
                         "return t.buffer.active.getLine(t.buffer.active.baseY + t.buffer.active.cursorY)"
                         ".translateToString(true).startsWith('$')", timeout=30)
            # Side by side: each run of the window follows a run of the plain reader, so both meet
            # the same machine.
            window, alone = [], []
            for run in range(options.runs):
                out = subprocess.run([options.tool, "--read", path], check=True, capture_output=True, text=True).stdout
                plain.append(json.loads(out)["seconds"])
                window.append(app.execute_async(THROUGHPUT, path, f"T-END-{run}"))
                alone.append(app.execute_async(XTERM_ALONE, size))
            app.execute_async("""
                const T = window.__brindlexTerminals; const id = T.get().terms[0].id;
                await fetch('ipc://localhost/pty_write', {method: 'POST', headers: {'Content-Type': 'application/json'},
                  body: JSON.stringify({id, data: 'clear; stty -icanon; cat >/dev/null\\r'})});
                await new Promise((r) => setTimeout(r, 800));
                return true;
            """)
            echo = app.execute_async(ECHO, options.keys)
        finally:
            app.close()
    finally:
        display.close()
        shutil.rmtree(work, ignore_errors=True)

    mb = size / 1e6
    for run, (r, w, a) in enumerate(zip(plain, window, alone), 1):
        print(f"  run {run}: plain pty reader {r * 1000:.0f} ms, real window {w * 1000:.0f} ms ({r / w:.2f}x), "
              f"xterm alone {a * 1000:.0f} ms ({r / a:.2f}x)")
    reader = statistics.median(plain)
    shown = statistics.median(window)
    ratio = reader / shown
    print(f"throughput, cat of {mb:.1f} MB ({options.runs} runs, medians): real window {mb / shown:.1f} MB/s "
          f"({shown * 1000:.0f} ms until xterm parsed the last byte), plain pty reader {mb / reader:.1f} MB/s "
          f"({reader * 1000:.0f} ms): {ratio:.2f}x the reader  (goal >= 0.25x; runs "
          f"{min(r / w for r, w in zip(plain, window)):.2f}-{max(r / w for r, w in zip(plain, window)):.2f}x); "
          f"xterm alone in the same terminal {mb / statistics.median(alone):.1f} MB/s "
          f"({reader / statistics.median(alone):.2f}x the reader)")
    wm, wp = statistics.median(echo["times"]), percentile(echo["times"], 0.99)
    bm, bp = statistics.median(bare["times"]), percentile(bare["times"], 0.99)
    wg, bg = statistics.median(echo["groups"]), statistics.median(bare["groups"])
    print(f"echo, {options.keys} keys, page key to parsed echo: real window median {wg:.2f} ms, p99 {wp:.1f} ms; "
          f"bare WebKit view + minimal loop median {bg:.2f} ms, p99 {bp:.1f} ms: median "
          f"{(wg / bg) if bg > 0 else float('inf'):.2f}x the bare loop  (goal <= 2x; medians of the mean key in runs "
          f"of 10, as the page clock ticks in 1 ms; single keys on that clock: {wm:.0f} ms against {bm:.0f} ms)")


if __name__ == "__main__":
    main()
