"""Benchmark of a long thread in the real window (Xvfb, WebKitWebDriver, the built executable):
a Claude thread of 2,000 turns with 20,000 items (prompts, Markdown replies with lists and code
blocks, Bash, Read, Edit and Grep calls with their output, thinking, a few failures).

- open: from the click on the thread in the sidebar to the frame painted with the latest turn
  laid out and the view at its end; the transcript is read from disk by that click (each run
  is a fresh launch, so nothing of the thread is in memory yet). Beside it: when the whole
  transcript is in the store, the longest frame from that paint until then, and, in the same
  window after the open, reading and parsing the same transcript alone (the store_read command
  answered and its text parsed, nothing rendered);
- streaming: the real Claude Code answers a prompt in that thread from the loopback mock model
  server, one text delta per line at 200 lines a second; every frame of the page is timed with
  a requestAnimationFrame loop while the reply streams (and long tasks, where the web view
  reports them).

    python3 bench/thread_bench.py --binary build-tests/brindlex [--launches 5] [--lines 2000]

Goals: open in at most 500 ms and at most twice reading and parsing the transcript alone; no
frame over 32 ms while the reply streams. The script re-runs
itself in a network namespace with only loopback, so neither the window nor the agent can
reach past this machine.
"""

import argparse
import json
import os
import random
import shutil
import statistics
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import App, Display, HarnessError  # noqa: E402
from agent_support import (CLAUDE, MockModels, find_element, in_loopback_namespace,  # noqa: E402
                           require_agent_programs)

PROJECT = "benchproject"
BIG = "bigthread"
SMALL = "smallthread"
BIG_TITLE = "Harden the checkout service"
SMALL_TITLE = "Rename the locale helper"
TURNS = 2000
ITEMS_PER_TURN = 10
BASE_TIME = 1765000000000
MODEL = "claude-sonnet-4-5"
PROMPT = "Walk me through the retry paths once more"

AREAS = ["checkout", "billing", "search", "upload", "session", "webhook", "locale", "cache", "router", "invoice"]
FILES = ["index.ts", "client.ts", "retry.ts", "schema.ts", "handler.ts", "store.ts", "format.ts", "types.ts"]
VERBS = ["retries", "caches", "validates", "formats", "batches", "logs", "parses", "queues"]
PROMPTS = [
    "Why does the {area} flow retry twice when the upstream times out?",
    "Add a test for the {area} timeout and make it pass.",
    "Refactor `{file}` so the {area} client takes its budget as an argument.",
    "The {area} job failed in CI with a stack trace in `{file}`; find out why.",
    "Can you tidy up the error messages in the {area} module?",
    "Check that the {area} schema still matches the API after yesterday's change.",
]


def code_lines(rng, area, count):
    lines = [f"import {{ {area}Client }} from \"./client\";", ""]
    for i in range(count):
        kind = i % 5
        if kind == 0:
            lines.append(f"export function {area}Step{i}(input: {area.title()}Input): Result {{")
        elif kind == 1:
            lines.append(f"  const value = input.items.filter((item) => item.weight > {rng.randint(1, 90)});")
        elif kind == 2:
            lines.append(f"  if (!value.length) return {{ ok: false, error: \"{area}: nothing to do\" }};")
        elif kind == 3:
            lines.append(f"  return {{ ok: true, value: {area}Client.send(value, {{ retries: {rng.randint(1, 5)} }}) }};")
        else:
            lines.append("}")
    return lines


def prose(rng, area, file):
    verb = rng.choice(VERBS)
    return (f"The `{area}` module {verb} every request before it reaches `src/{area}/{file}`, "
            f"so a slow upstream shows up as {rng.randint(2, 9)} attempts in the log. "
            f"The budget is read once at start-up, which is why changing it at run time has no effect.")


def turn_record(t, rng, root):
    area = AREAS[t % len(AREAS)]
    file = FILES[(t // len(AREAS)) % len(FILES)]
    path = f"{root}/src/{area}/{file}"
    started = BASE_TIME + t * 90_000
    msg = f"msg_{t:05d}"
    failed_tool = t % 37 == 5
    items = [
        {"kind": "thinking", "id": f"{msg}:0",
         "text": f"The user wants the {area} flow looked at. I should read `{file}` first, then run the tests "
                 f"to see the failure before changing anything. {prose(rng, area, file)}"},
        {"kind": "text", "id": f"{msg}:1", "text": f"I'll start by looking at how `{area}` is wired up.\n\n{prose(rng, area, file)}"},
        {"kind": "tool", "id": f"toolu_{t:05d}_a", "name": "Bash",
         "input": {"command": f"git log --oneline -5 -- src/{area}", "description": f"Recent changes to {area}"},
         "status": "done", "isError": False,
         "result": "\n".join(f"{rng.randrange(16**7):07x} {area}: {rng.choice(VERBS)} the {rng.choice(FILES)} path"
                             for _ in range(5))},
        {"kind": "tool", "id": f"toolu_{t:05d}_b", "name": "Read", "input": {"file_path": path},
         "status": "done", "isError": False,
         "result": "\n".join(f"{n + 1:6}\t{line}" for n, line in enumerate(code_lines(rng, area, 30)))},
        {"kind": "tool", "id": f"toolu_{t:05d}_c", "name": "Edit",
         "input": {"file_path": path, "old_string": "\n".join(code_lines(rng, area, 4)),
                   "new_string": "\n".join(code_lines(rng, area, 6))},
         "status": "error" if failed_tool else "done", "isError": failed_tool,
         "result": ("<tool_use_error>String to replace not found in file.</tool_use_error>" if failed_tool
                    else f"The file {path} has been updated.")},
        {"kind": "text", "id": f"{msg}:5",
         "text": "What I found:\n\n" + "\n".join(
             f"- **{rng.choice(VERBS)}** in `src/{area}/{rng.choice(FILES)}`: {prose(rng, area, file)[:90]}"
             for _ in range(4))},
        {"kind": "tool", "id": f"toolu_{t:05d}_d", "name": "Grep",
         "input": {"pattern": f"{area}Client", "path": f"{root}/src"},
         "status": "done", "isError": False,
         "result": "\n".join(f"src/{rng.choice(AREAS)}/{rng.choice(FILES)}" for _ in range(8))},
        {"kind": "tool", "id": f"toolu_{t:05d}_e", "name": "Bash",
         "input": {"command": f"npm test -- {area}", "description": f"Run the {area} tests"},
         "status": "done", "isError": False,
         "result": "\n".join([f"> vitest run {area}", ""] +
                             [f" ✓ src/{area}/{f.replace('.ts', '.test.ts')} ({rng.randint(2, 30)} tests) {rng.randint(5, 400)}ms"
                              for f in FILES[:6]] + ["", " Test Files  6 passed (6)", f"      Tests  {rng.randint(40, 90)} passed"])},
        {"kind": "thinking", "id": f"{msg}:8", "text": f"Tests pass now. Summarise the change and show the new {area} function."},
        {"kind": "text", "id": f"{msg}:9",
         "text": (f"## {area.title()}: done\n\nThe {area} client now takes its retry budget as an argument:\n\n"
                  "```ts\n" + "\n".join(code_lines(rng, area, 10)) + "\n```\n\n"
                  f"1. `src/{area}/{file}`: the budget moved into the call.\n"
                  f"2. `src/{area}/{file.replace('.ts', '.test.ts')}`: a test for the timeout.\n"
                  f"3. Nothing else changed; `npm test` passes.\n\n"
                  f"| file | change |\n|---|---|\n| `{file}` | budget argument |\n| tests | +{rng.randint(1, 4)} |")},
    ]
    assert len(items) == ITEMS_PER_TURN
    failed = t % 97 == 41
    usage = {"input": rng.randint(2_000, 40_000), "output": rng.randint(200, 4_000), "cached": rng.randint(0, 90_000)}
    usage["total"] = usage["input"] + usage["output"] + usage["cached"]
    cost = round(0.01 + t * 0.02, 4)
    turn = {
        "id": f"run{t:05d}", "prompt": rng.choice(PROMPTS).format(area=area, file=file), "provider": "claude",
        "model": MODEL, "effort": "", "access": "edits", "startedAt": started,
        "endedAt": started + rng.randint(20_000, 80_000), "status": "error" if failed else "done",
        "exitCode": 1 if failed else 0, "items": items, "sessionId": "session-bench", "resolvedModel": MODEL,
        "usage": usage, "tokens": usage["total"], "costUsd": 0.02, "sessionCostUsd": cost,
    }
    if failed:
        turn["error"] = "API Error: 529 {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\"}}"
    return turn


def small_turns(root):
    return [{
        "id": f"small{t}", "prompt": f"Rename `localeHelper` to `formatLocale` (step {t + 1})", "provider": "claude",
        "model": MODEL, "effort": "", "access": "edits", "startedAt": BASE_TIME + t * 1000,
        "endedAt": BASE_TIME + t * 1000 + 900, "status": "done", "exitCode": 0,
        "items": [{"kind": "text", "id": f"small{t}:0", "text": f"Renamed it in `{root}/src/locale/format.ts`."}],
    } for t in range(3)]


def seed(home, project):
    """state.json with the two threads (the small one open) and both transcripts. Answers the
    big transcript's size in bytes and its last turn's id."""
    storage = os.path.join(home, "data", "dev.brindlex.app")
    os.makedirs(os.path.join(storage, "threads"), mode=0o700, exist_ok=True)
    thread = {"projectId": PROJECT, "createdAt": BASE_TIME, "provider": "claude", "model": "", "effort": "",
              "access": "edits", "sessions": {}, "status": "idle"}
    state = {
        "v": 5,
        "projects": [{"id": PROJECT, "name": "shop", "path": project, "addedAt": BASE_TIME}],
        "threads": [dict(thread, id=BIG, title=BIG_TITLE, titleSet=True, updatedAt=BASE_TIME + 2),
                    dict(thread, id=SMALL, title=SMALL_TITLE, titleSet=True, updatedAt=BASE_TIME + 1)],
        # The thread has no live Claude session to resume, and handing 2,000 turns over as
        # history would only measure the prompt's size: context sharing is off.
        "settings": {"claudeBin": CLAUDE, "autoTitles": False, "promptSuggestions": False, "notifications": False,
                     "shareContext": False},
        "ui": {}, "usage": {}, "activeThreadId": SMALL, "activeProjectId": PROJECT,
    }
    with open(os.path.join(storage, "state.json"), "w", encoding="utf-8") as out:
        json.dump(state, out, separators=(",", ":"))
    rng = random.Random(2000)
    turns = [turn_record(t, rng, project) for t in range(TURNS)]
    text = json.dumps(turns, separators=(",", ":"), ensure_ascii=False)
    with open(os.path.join(storage, "threads", f"{BIG}.json"), "w", encoding="utf-8") as out:
        out.write(text)
    with open(os.path.join(storage, "threads", f"{SMALL}.json"), "w", encoding="utf-8") as out:
        json.dump(small_turns(project), out, separators=(",", ":"))
    return storage, len(text.encode()), turns[-1]["id"], sum(len(t["items"]) for t in turns)


# Installed before the click: the click's time, then every frame until the latest turn is in
# the document, inside the list's visible area, with the list at its end; the frame after that
# one is the painted one. The frames go on until the whole transcript is in the store.
OPEN_PROBE = """
    const [lastId, threadId] = arguments;
    const probe = window.__openProbe = {start: null, loaded: null, laid: null, painted: null, frames: []};
    // The moment the whole transcript has been read and parsed into the store.
    const release = window.__brindlexStore.subscribe((state) => {
        if (probe.start !== null && probe.loaded === null && state.turns[threadId]) {
            probe.loaded = performance.now();
            release();
        }
    });
    const frames = (stamp) => {
        if (probe.start === null) return;
        probe.frames.push(performance.now());
        if (probe.loaded === null || performance.now() < probe.loaded + 100) requestAnimationFrame(frames);
    };
    document.addEventListener('click', () => {
        if (probe.start !== null) return;
        probe.start = performance.now();
        requestAnimationFrame(frames);
        const check = () => {
            const list = document.querySelector('.message-list');
            const last = document.querySelector('[data-turn="' + lastId + '"]');
            if (list && last) {
                const box = list.getBoundingClientRect();
                const turn = last.getBoundingClientRect();
                const atEnd = list.scrollHeight - list.scrollTop - list.clientHeight < 40;
                if (atEnd && turn.bottom <= box.bottom + 1 && turn.bottom > box.top) {
                    probe.laid = performance.now();
                    requestAnimationFrame(() => { probe.painted = performance.now(); });
                    return;
                }
            }
            requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
    }, {capture: true});
"""

ROW = "//div[contains(@class,'thread-row')][.//span[@title=%s]]"


def click_thread(app, title):
    row = app.call("POST", "/element", {"using": "xpath", "value": ROW % json.dumps(title)})
    element = next(iter(row.values()))
    app.call("POST", f"/element/{element}/click", {})


def wait_page(app, script, timeout):
    """Like app.wait_for, but each poll may wait as long as the page stays busy (a page that
    renders for a minute answers no script meanwhile)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = app.call("POST", "/execute/sync", {"script": script, "args": []}, timeout=timeout)
        if value:
            return value
        time.sleep(0.1)
    raise HarnessError(f"timed out waiting for: {script}")


# The same transcript read and parsed in the page with nothing else: the store_read command
# answered and its text parsed, as the open's whole read does, best of three.
READ_ALONE = """
    const [name] = arguments;
    let best = Infinity;
    for (let i = 0; i < 3; i++) {
        const start = performance.now();
        const reply = await fetch('ipc://localhost/store_read', {method: 'POST',
            headers: {'Content-Type': 'application/json'}, body: JSON.stringify({name})});
        const turns = JSON.parse(await reply.text());
        if (!Array.isArray(turns)) throw new Error('not a transcript');
        best = Math.min(best, performance.now() - start);
        await new Promise((resolve) => setTimeout(resolve, 200));
    }
    return best;
"""


def open_once(app, last_id):
    app.wait_for("return !!document.querySelector('[data-turn=\"small2\"]')", 120, 0.2)
    time.sleep(1.0)  # let start-up work settle
    app.execute(OPEN_PROBE, last_id, BIG)
    click_thread(app, BIG_TITLE)
    probe = wait_page(app, """const p = window.__openProbe;
        return p.painted !== null && p.loaded !== null && performance.now() > p.loaded + 150 ? p : null""", 600)
    figures = {key: probe[key] - probe["start"] for key in ("loaded", "laid", "painted")}
    # The longest frame from the paint until the whole transcript is in the store (0: it was
    # there by the paint).
    after = [t for t in probe["frames"] if t >= probe["painted"]]
    until = [t for t in after if t <= probe["loaded"] + 100]
    figures["frame"] = max((b - a for a, b in zip(until, until[1:])), default=0) if probe["loaded"] > probe["painted"] else 0
    time.sleep(0.5)
    figures["alone"] = app.execute_async(READ_ALONE, f"threads/{BIG}.json")
    return figures


# Every animation frame from now until stopped, with the running turn's text length at each
# frame, and long tasks where the web view reports them.
FRAME_PROBE = """
    const [threadId] = arguments;
    const store = window.__brindlexStore;
    const probe = window.__frameProbe = {frames: [], stop: false, longtasks: [],
        longtaskSupported: typeof PerformanceObserver !== 'undefined'
            && (PerformanceObserver.supportedEntryTypes || []).includes('longtask')};
    if (probe.longtaskSupported) {
        probe.observer = new PerformanceObserver((list) => {
            for (const entry of list.getEntries()) probe.longtasks.push([entry.startTime, entry.duration]);
        });
        probe.observer.observe({entryTypes: ['longtask']});
    }
    const loop = (stamp) => {
        const turns = store.getState().turns[threadId] || [];
        const last = turns[turns.length - 1];
        const text = last && last.status === 'running' ? last.items.filter((i) => i.kind === 'text')
            .reduce((n, i) => n + i.text.length, 0) : -1;
        probe.frames.push([stamp, performance.now(), text]);
        if (!probe.stop) requestAnimationFrame(loop);
    };
    requestAnimationFrame(loop);
"""

FRAME_RESULT = """
    const probe = window.__frameProbe;
    probe.stop = true;
    if (probe.observer) probe.observer.disconnect();
    const list = document.querySelector('.message-list');
    return {frames: probe.frames, longtasks: probe.longtasks, longtaskSupported: probe.longtaskSupported,
            pinned: !!list && list.scrollHeight - list.scrollTop - list.clientHeight < 40};
"""


def stream_once(app, lines, thread_id):
    app.execute(FRAME_PROBE, thread_id)
    field = find_element(app, 'textarea[aria-label="Message"]')
    started = time.monotonic()
    app.call("POST", f"/element/{field}/value", {"text": PROMPT}, timeout=600)
    app.call("POST", f"/element/{field}/value", {"text": "\ue007"}, timeout=600)
    print(f"  typing the {len(PROMPT)}-character prompt: {time.monotonic() - started:.1f} s", flush=True)
    deadline = time.monotonic() + 60 + lines / 100
    turn = None
    while time.monotonic() < deadline:
        time.sleep(1.0)
        turn = app.call("POST", "/execute/sync", {"args": [], "script": f"""
            const turns = window.__brindlexStore.getState().turns['{thread_id}'] || [];
            const last = turns[turns.length - 1];
            return last && last.prompt === {json.dumps(PROMPT)} ? {{status: last.status, error: last.error || null,
                text: last.items.filter((i) => i.kind === 'text').map((i) => i.text).join('')}} : null;
        """}, timeout=600)
        if turn and turn["status"] != "running":
            break
    result = app.execute(FRAME_RESULT)
    if not turn or turn["status"] != "done":
        raise HarnessError(f"the streamed turn did not finish: {turn and {k: turn[k] for k in ('status', 'error')}}")
    result["received"] = turn["text"].count("\n")
    return result


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p))]


def frame_figures(result):
    """Frame intervals from the first frame that saw streamed text to the first after the end."""
    frames = result["frames"]
    first = next(i for i, f in enumerate(frames) if f[2] > 0)
    end = next((i for i in range(first, len(frames)) if frames[i][2] < 0), len(frames) - 1)
    window = frames[first:end + 1]
    gaps = [b[0] - a[0] for a, b in zip(window, window[1:])]
    span = window[-1][0] - window[0][0]
    longtasks = [d for s, d in result["longtasks"] if window[0][1] <= s <= window[-1][1]]
    return gaps, span, longtasks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--launches", type=int, default=5, help="fresh launches, one open each")
    parser.add_argument("--lines", type=int, default=2000, help="lines of the streamed reply")
    parser.add_argument("--rate", type=int, default=200, help="streamed lines per second")
    parser.add_argument("--open-only", action="store_true", help="measure the opens alone, no streaming")
    options = parser.parse_args()
    options.binary = os.path.abspath(options.binary)
    missing = require_agent_programs()
    if missing:
        print(missing, file=sys.stderr)
        return 1
    in_loopback_namespace()

    home = tempfile.mkdtemp(prefix="brindlex-thread-bench-")
    project = os.path.join(home, "shop")
    os.makedirs(os.path.join(project, "src"))
    os.makedirs(os.path.join(home, "home"))
    storage, size, last_id, items = seed(home, project)
    # Every launch starts from the same files: the app saves the opened thread and its turns.
    pristine = {}
    for name in ("state.json", f"threads/{BIG}.json", f"threads/{SMALL}.json"):
        with open(os.path.join(storage, name), "rb") as f:
            pristine[name] = f.read()
    reply = {"stream": {"lines": options.lines, "per_second": options.rate}}
    mock = MockModels(home, {"anthropic": [reply, reply]})
    display = Display()
    print(f"thread: {TURNS} turns, {items} items, transcript {size / 1e6:.1f} MB", flush=True)
    opens, crashes = [], 0
    try:
        while len(opens) < options.launches:
            for name, data in pristine.items():
                with open(os.path.join(storage, name), "wb") as f:
                    f.write(data)
            try:
                app = App(options.binary, display, home, extra_env=mock.claude_env(os.path.join(home, "home")))
            except (HarnessError, OSError) as error:  # a session that did not start: as below
                if crashes >= 3:
                    raise
                crashes += 1
                print(f"  (launch failed: {error}; repeated)", flush=True)
                continue
            try:
                opens.append(open_once(app, last_id))
                o = opens[-1]
                print(f"  open {len(opens)}: {o['painted']:.0f} ms (whole transcript in the store after "
                      f"{o['loaded']:.0f} ms, longest frame meanwhile {o['frame']:.0f} ms; read and parsed "
                      f"alone {o['alone']:.0f} ms)", flush=True)
                if len(opens) == options.launches:
                    print_opens(opens, crashes)
                    if options.open_only:
                        break
                    time.sleep(1.0)
                    print_stream(stream_once(app, options.lines, BIG), options, "the 2,000-turn thread")
                    # The same reply into a thread of three turns: what this machine's web view
                    # needs for the frames of any streaming reply, whatever the thread's length.
                    click_thread(app, SMALL_TITLE)
                    app.wait_for("return !!document.querySelector('[data-turn=\"small2\"]')", timeout=60)
                    time.sleep(1.0)
                    print_stream(stream_once(app, options.lines, SMALL), options, "a thread of 3 turns")
            except HarnessError as error:
                log = app.driver_log()
                # On this shared machine WebKitGTK's web process now and then dies at start or
                # while loading; such a launch is counted and run again, a few times at most.
                if crashes >= 3 or len(opens) == options.launches:
                    print(log[-3000:], file=sys.stderr)
                    raise
                crashes += 1
                died = "web process ended" in log or "auxiliary process crashed" in log
                print(f"  (launch failed: {'the web process died' if died else error}; repeated)", flush=True)
            finally:
                app.close()
    finally:
        display.close()
        mock.close()
        shutil.rmtree(home, ignore_errors=True)
    return 0


def print_opens(opens, crashes):
    painted = [o["painted"] for o in opens]
    laid = [o["laid"] for o in opens]
    loaded = [o["loaded"] for o in opens]
    alone = [o["alone"] for o in opens]
    frames = [o["frame"] for o in opens]
    print(f"open, click -> latest turn laid out at the end: median {statistics.median(laid):.0f} ms, "
          f"worst {max(laid):.0f} ms")
    print(f"open, click -> that frame painted: median {statistics.median(painted):.0f} ms, "
          f"worst {max(painted):.0f} ms over {len(opens)} launches (goal <= 500 ms)"
          + (f"; {crashes} failed launches repeated" if crashes else ""))
    print(f"reading and parsing the transcript alone: median {statistics.median(alone):.0f} ms; open / alone "
          f"{statistics.median(painted) / statistics.median(alone):.2f}x (goal <= 2x)")
    print(f"open, click -> whole transcript in the store: median {statistics.median(loaded):.0f} ms, "
          f"worst {max(loaded):.0f} ms; longest frame from the paint until then: median "
          f"{statistics.median(frames):.0f} ms, worst {max(frames):.0f} ms", flush=True)


def print_stream(stream, options, where):
    gaps, span, longtasks = frame_figures(stream)
    over = sum(1 for g in gaps if g > 32)
    print(f"streaming {options.lines} lines at {options.rate}/s into {where} ({stream['received']} lines "
          f"arrived, {span / 1000:.1f} s, {len(gaps)} frames, view {'pinned' if stream['pinned'] else 'NOT pinned'} "
          f"at the end):")
    print(f"  frame: median {statistics.median(gaps):.1f} ms, p95 {percentile(gaps, 0.95):.1f} ms, "
          f"p99 {percentile(gaps, 0.99):.1f} ms, max {max(gaps):.1f} ms; {over} over 32 ms (goal: none)")
    if stream["longtaskSupported"]:
        print(f"  long tasks: {len(longtasks)}, longest {max(longtasks, default=0):.0f} ms")
    else:
        print("  long tasks: not reported by this web view")


if __name__ == "__main__":
    sys.exit(main())
