"""End-to-end: the look of the thread view and the composer in the real window. A seeded
thread (Markdown with a table and a code block, tool groups, thinking, an error, a shell turn, a
stopped turn with a screenshot and a quote) is opened; the menus are opened with real clicks and
a request card and a question card are put into the store. What is checked are layout facts
that break when a style is wrong: the composer stays docked under the list and never covers the
last turn, nothing overflows the window at 1440x900 nor at the 960x600 minimum, menus lie
inside the window, code scrolls inside its own box, and body text keeps a WCAG contrast of 4.5
in a dark and a light theme. Screenshots go to --out for a person to look at.

    python3 tests/e2e/agents/test_thread_look.py --binary build-tests/brindlex --out build-tests/e2e

No agent runs; the test still puts itself into a loopback-only network namespace so nothing it
starts can reach past this machine.
"""

import base64
import json
import os
import shutil
import struct
import sys
import tempfile
import time
import unittest
import zlib

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)
from harness import App, Display  # noqa: E402
from agent_support import ELEMENT, find_element, run_agent_test_module, seed_workspace  # noqa: E402

THREAD = "lookthread1"
EMPTY_THREAD = "lookthread2"
BINARY = None
OUT = None
# A turn of the wheel upwards, as the page receives it.
WHEEL_UP = "new WheelEvent('wheel', {deltaY: -120, bubbles: true})"

LONG_LINE = ("add_custom_command(OUTPUT ${UI_BUILD_STAMP} COMMAND ${CMAKE_COMMAND} -E env "
             "BRINDLEX_UI_OUT=${UI_DIST_DIR} ${NPM_PROGRAM} run --silent build "
             "WORKING_DIRECTORY ${UI_SOURCE_DIR} DEPENDS ${UI_SOURCES} COMMENT \"Building the interface\")")

REPLY = """## Build setup

The project builds with **CMake** and a small Vite step; see [the CMake manual](https://cmake.org/cmake/help/latest/manual/cmake-buildsystem.7.html). Three things matter:

1. `CMakeLists.txt` globs every source under `src/`.
2. The interface is built by `npm run build` and embedded into the executable.
3. Tests run through `ctest`, one real window at a time.

| Target | Output | Notes |
|---|---|---|
| brindlex_core | static library | every module under src/, platform/ and config/ |
| brindlex | executable | the window |
| bench_* | programs | one per file in bench/ |

```cmake
LONG_LINE
set(UI_BLOB ${UI_EMBED_DIR}/ui.blob)
```

> The embed step runs only when the interface changed.

- [x] configure the build folder
- [ ] run the interface tests

A module with an unusually long name: `src/agent/a_really_long_module_name_that_goes_on_and_on_without_a_break.cpp`.
Logs go to `/var/log/brindlex/build.log`.

![The embed pipeline](https://example.com/embed-pipeline.png)
""".replace("LONG_LINE", LONG_LINE)

# Shared by every page script: geometry, colours and WCAG contrast of what is on screen.
LOOK_JS = r"""
const box = (el) => { const r = el.getBoundingClientRect(); return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height}; };
const parseColour = (text) => {
  let m = /^rgba?\(([^)]*)\)/.exec(text);
  if (m) { const p = m[1].split(/[\s,\/]+/).filter(Boolean).map(Number); return {r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1}; }
  m = /^color\(srgb ([^)]*)\)/.exec(text);
  if (m) { const p = m[1].split(/[\s\/]+/).filter(Boolean).map(Number); return {r: p[0] * 255, g: p[1] * 255, b: p[2] * 255, a: p.length > 3 ? p[3] : 1}; }
  return null;
};
const over = (top, under) => ({r: top.r * top.a + under.r * (1 - top.a), g: top.g * top.a + under.g * (1 - top.a), b: top.b * top.a + under.b * (1 - top.a), a: 1});
const backdrop = (el) => {
  const layers = [];
  for (let e = el; e; e = e.parentElement) {
    const c = parseColour(getComputedStyle(e).backgroundColor);
    if (c && c.a > 0) { layers.push(c); if (c.a >= 1) break; }
  }
  let colour = {r: 255, g: 255, b: 255, a: 1};
  for (let i = layers.length - 1; i >= 0; i--) colour = over(layers[i], colour);
  return colour;
};
const luminance = (c) => {
  const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b);
};
const contrast = (el) => {
  const bg = backdrop(el);
  const fg = over(parseColour(getComputedStyle(el).color), bg);
  const [a, b] = [luminance(fg), luminance(bg)].sort((x, y) => y - x);
  return Math.round(((a + 0.05) / (b + 0.05)) * 100) / 100;
};
const inside = (r) => r.left >= -0.5 && r.top >= -0.5 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5;
"""


def png(width, height):
    """A small gradient PNG, base64: the thumbnail of an attached screenshot."""
    rows = b"".join(b"\x00" + bytes(v for x in range(width) for v in (40 + x * 3, 90 + y * 2, 200, 255))
                    for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    return base64.b64encode(data).decode()


def tool(id_, name, input_, result, status="done"):
    return {"kind": "tool", "id": id_, "name": name, "input": input_, "status": status, "result": result,
            **({"isError": True} if status == "error" else {})}


def transcript(project):
    start = 1_765_000_000_000
    bash_output = "\n".join(["-- The CXX compiler identification is GNU 12.2.0",
                             "-- Found PkgConfig: /usr/bin/pkg-config (found version \"1.8.1\")",
                             "-- Configuring done (0.4s) " + "and this line keeps going " * 8,
                             "-- Generating done (0.1s)"])
    return [
        {
            "id": "turn-md", "prompt": "Explain the build setup and show me the CMake rule that embeds the interface.",
            "provider": "claude", "model": "claude-sonnet-4-5", "effort": "high", "access": "edits",
            "startedAt": start, "endedAt": start + 74_000, "status": "done", "exitCode": 0,
            "tokens": 48_210, "costUsd": 0.42,
            "items": [
                {"kind": "thinking", "id": "th1", "text": "The user wants the build overview. Read CMakeLists.txt first, then the embed rule."},
                tool("t1", "Read", {"file_path": f"{project}/CMakeLists.txt"}, "cmake_minimum_required(VERSION 3.25)\nproject(brindlex CXX)\n"),
                tool("t2", "Grep", {"pattern": "add_custom_command", "path": f"{project}/cmake"}, "cmake/embed_ui.cmake:36"),
                tool("t3", "Bash", {"command": "cmake -S . -B build -G Ninja"}, bash_output),
                tool("t6", "Write", {"file_path": f"{project}/docs/build.md", "content": "# Building\n\nRun cmake.\n"}, "ok"),
                {"kind": "text", "id": "x1", "text": REPLY},
            ],
        },
        {
            "id": "turn-err", "prompt": "Update the embed rule so it also depends on the SVG files.",
            "provider": "claude", "model": "claude-sonnet-4-5", "effort": "", "access": "edits",
            "startedAt": start + 120_000, "endedAt": start + 131_000, "status": "error", "exitCode": 1,
            "error": "Claude Code ended unexpectedly (exit status 1): the session was rate limited.",
            "denials": ["Bash"],
            "items": [
                tool("t4", "Edit", {"file_path": f"{project}/cmake/embed_ui.cmake",
                                    "old_string": "${entry}/*.ts ${entry}/*.tsx",
                                    "new_string": "${entry}/*.ts ${entry}/*.tsx ${entry}/*.svg"},
                     "File has been modified since it was read.", status="error"),
                {"kind": "text", "id": "x2", "text": "I tried to update the rule, but the edit failed."},
            ],
        },
        {
            "id": "turn-shell", "prompt": "git status --short", "shell": True,
            "provider": "claude", "model": "", "effort": "", "access": "edits",
            "startedAt": start + 200_000, "endedAt": start + 200_400, "status": "done", "exitCode": 0,
            "items": [{"kind": "text", "id": "s1", "text": "\u001b[32m M\u001b[0m cmake/embed_ui.cmake\n?? notes.md\n"}],
        },
        {
            "id": "turn-stop", "prompt": "Now add a test for the failing path.\nThe screenshot shows the error dialog.",
            "provider": "claude", "model": "claude-sonnet-4-5", "effort": "medium", "access": "edits",
            "startedAt": start + 260_000, "endedAt": start + 287_000, "status": "stopped",
            "screenshots": [{"path": "/tmp/error-dialog.png", "digest": "d1", "preview": "data:image/jpeg;base64," + png(64, 40)}],
            "quotes": [{"provider": "codex", "threadId": "other", "turnId": "t-other", "model": "gpt-5-codex",
                        "folder": "api", "truncated": False, "text": "The failing path is the SVG glob."}],
            "items": [
                tool("t5", "TodoWrite", {"todos": [
                    {"content": "Reproduce the missing SVG", "status": "completed", "activeForm": "Reproducing"},
                    {"content": "Write the failing test", "status": "in_progress", "activeForm": "Writing the failing test"},
                    {"content": "Fix the glob", "status": "pending", "activeForm": "Fixing the glob"}]}, "ok"),
                {"kind": "text", "id": "x3", "text": "Starting on the test in `tests/embed_test.cpp`…"},
            ],
        },
    ]


MODELS = {
    "claudeModels": [
        {"id": "claude-sonnet-4-5", "label": "Sonnet 4.5", "efforts": ["low", "medium", "high"], "default": True},
        {"id": "claude-opus-4-1", "label": "Opus 4.1", "efforts": ["low", "medium", "high"]},
        {"id": "claude-haiku-4-5", "label": "Haiku 4.5", "efforts": []},
    ],
    "codexModels": [
        {"id": "gpt-5-codex", "label": "GPT-5 Codex", "efforts": ["low", "medium", "high"]},
        {"id": "gpt-5", "label": "GPT-5", "efforts": ["minimal", "low", "medium", "high"]},
    ],
    "agyModels": [{"id": "gemini-3-pro", "label": "Gemini 3 Pro", "efforts": ["low", "high"]}],
    "tools": [
        {"name": "claude", "path": "/usr/local/bin/claude", "version": "2.1.0", "promptSuggestions": False},
        {"name": "codex", "path": "/usr/local/bin/codex", "version": "0.17.0", "promptSuggestions": False},
        {"name": "agy", "path": "/usr/local/bin/agy", "version": "1.0.0", "promptSuggestions": False},
        {"name": "git", "path": "/usr/bin/git", "version": "2.39.5", "promptSuggestions": False},
        {"name": "gh", "path": None, "version": None, "promptSuggestions": False},
    ],
}

APPROVAL = [
    {"id": "req-1", "runId": "run-1", "tool": "Bash", "title": "Claude wants to run a command",
     "reason": "Build the interface to check the embed rule.",
     "detail": "npm run build -- --mode production && cmake --build build --target brindlex_ui_embed",
     "allowance": {"access": "edits", "key": "Bash:npm run build", "label": "npm run build", "provider": "claude"},
     "canAccept": True},
    {"id": "req-2", "runId": "run-1", "tool": "Write", "title": "Claude wants to write a file", "canAccept": True},
]

QUESTION = [
    {"id": "q-1", "runId": "run-1", "tool": "AskUserQuestion", "title": "Claude has a question", "questions": [
        {"id": "qa", "header": "Test runner", "question": "Where should the new test live?", "multiSelect": False,
         "isSecret": False, "options": [
             {"label": "GoogleTest", "description": "tests/embed_test.cpp, next to the other native tests"},
             {"label": "CTest script", "description": "a tests/*.cmake script that runs the embed tool"}]},
        {"id": "qb", "header": "Scope", "question": "Which globs should it cover?", "multiSelect": True,
         "isSecret": False, "options": [{"label": "SVG"}, {"label": "WASM"}]},
    ]},
]

# The body text whose contrast must reach 4.5 wherever it shows.
BODY_TEXT = [".markdown p", ".markdown li", ".markdown td", ".user-message .prompt", ".tool-verb",
             ".code-block code", ".turn-error p", ".composer textarea", ".request-card h3", ".request-card > p",
             ".question > p", ".question-options .option > span:first-child"]
# Quieter text has to stay readable too.
SECONDARY_TEXT = [".reply-heading time", ".facts > span", ".tool-summary", ".composer-links .link", ".status-row .chip",
                  ".code-language", ".shell-output", ".request-card > span.muted", ".model-row .model-label",
                  ".status-row > button.primary", ".quote-chip button", ".reply-link", ".denials", ".tool-error",
                  ".file-chip", ".handoff-bar .link", ".group-summary", ".thinking-head"]


class ThreadLookTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="brindlex-e2e-look-")
        cls.project = os.path.join(cls.home, "project")
        os.makedirs(os.path.join(cls.project, "cmake"))
        cls.storage = os.path.join(cls.home, "data", "dev.brindlex.app")
        seed_workspace(cls.storage, cls.project, THREAD)
        state_path = os.path.join(cls.storage, "state.json")
        with open(state_path, encoding="utf-8") as f:
            state = json.load(f)
        state["threads"][0].update({"title": "Build setup and the embed rule", "model": "claude-sonnet-4-5",
                                    "effort": "medium", "updatedAt": 1_765_000_287_000})
        state["threads"].append({**state["threads"][0], "id": EMPTY_THREAD, "title": "New thread", "updatedAt": 1_765_000_000_000})
        with open(state_path, "w", encoding="utf-8") as out:
            json.dump(state, out)
        os.makedirs(os.path.join(cls.storage, "threads"))
        with open(os.path.join(cls.storage, "threads", f"{THREAD}.json"), "w", encoding="utf-8") as out:
            json.dump(transcript(cls.project), out, separators=(",", ":"))
        cls.display = Display()
        cls.app = App(BINARY, cls.display, cls.home)
        app = cls.app
        app.wait_for("return document.readyState === 'complete' && !!document.querySelector('.message-list .turn')", timeout=30)
        # The tool check finds no agents on this machine; once it is done the store gets installed
        # agents and their models, as on a machine that has them.
        app.wait_for("const s = window.__brindlexStore.getState(); return !s.probing && s.tools.length > 0", timeout=30)
        app.execute("window.__brindlexStore.setState(arguments[0])", MODELS)
        app.wait_for("return !!document.querySelector('.composer-links')")

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.display.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def setUp(self):
        self.set_theme("orbit")
        self.app.execute("window.__brindlexStore.setState({requests: {}})")

    # Helpers ---------------------------------------------------------------------------------

    def js(self, body, *args):
        return self.app.execute(LOOK_JS + body, *args)

    def click(self, selector):
        element = find_element(self.app, selector, timeout=10)
        # Scrolling the thread mounts earlier turns above the view, which can move the target
        # between WebDriver's scroll and its click: bring it into view and let it come to rest.
        # A target above the view of a list that follows its end is reached as a person reaches
        # it, with the wheel, which stops the following: a scroll by script alone leaves the list
        # pinned, and any change of its size (a late render on a loaded machine) takes it back to
        # the end before the click lands.
        self.app.execute_async("""
            const [el] = arguments;
            const list = el.closest('.message-list');
            if (list && el.getBoundingClientRect().top < list.getBoundingClientRect().top) {
                list.dispatchEvent(""" + WHEEL_UP + """);
            }
            el.scrollIntoView({block: 'center'});
            let last = '', still = 0;
            for (let i = 0; i < 60 && still < 3; i++) {
                await new Promise((done) => requestAnimationFrame(done));
                const r = el.getBoundingClientRect();
                const now = `${r.x},${r.y}`;
                still = now === last ? still + 1 : 0;
                last = now;
            }
        """, {ELEMENT: element})
        self.app.call("POST", f"/element/{element}/click", {})

    def type_into(self, selector, text):
        element = find_element(self.app, selector, timeout=10)
        self.app.call("POST", f"/element/{element}/value", {"text": text})

    def unpin(self):
        """What a turn of the wheel upwards does: the list stops following the end."""
        self.app.execute(f"document.querySelector('.message-list').dispatchEvent({WHEEL_UP})")

    def open_thread(self, title):
        """A real click on the thread's row in the sidebar."""
        row = self.app.wait_for("return [...document.querySelectorAll('.thread-row')].find((r) => r.textContent.includes(arguments[0]))", 10, 0.1, title)
        self.app.call("POST", f"/element/{next(iter(row.values()))}/click", {})

    def shot(self, name):
        if OUT:
            # Two frames, so the capture shows what the assertions just saw.
            self.app.frames()
            time.sleep(0.25)
            self.app.screenshot(os.path.join(OUT, name))

    def set_theme(self, theme):
        self.app.execute("const s = window.__brindlexStore; s.setState({settings: {...s.getState().settings, theme: arguments[0]}})", theme)
        self.app.wait_for("return document.documentElement.dataset.theme === arguments[0]", 10, 0.1, theme)

    def set_window(self, width, height):
        self.app.call("POST", "/window/rect", {"width": width, "height": height})
        self.app.wait_for("return innerWidth === arguments[0] && innerHeight === arguments[1]", 10, 0.1, width, height)
        time.sleep(0.2)

    def layout(self):
        """Where the list, the composer and the last turn are, and what overflows."""
        return self.js("""
            const list = document.querySelector('.message-list');
            const composer = document.querySelector('.composer');
            const view = list.closest('.thread-view');
            const turns = list.querySelectorAll(':scope > .turn, :scope > .shell-turn');
            list.scrollTop = list.scrollHeight;
            const last = turns[turns.length - 1];
            const wide = [...document.querySelectorAll('.thread-view, .thread-view *')]
              .filter((e) => e.getClientRects().length && !e.closest('pre, .table-scroll, .model-rows, .completion-list, svg'))
              .filter((e) => { const s = getComputedStyle(e); return s.overflowX === 'visible' && s.display !== 'inline' && e.clientWidth > 0 && e.scrollWidth > e.clientWidth + 1; })
              .map((e) => e.className || e.tagName).slice(0, 5);
            const status = composer.querySelector('.status-row');
            return {
              docScroll: document.documentElement.scrollWidth, inner: innerWidth, innerHeight,
              listScroll: list.scrollWidth, listClient: list.clientWidth,
              list: box(list), composer: box(composer), view: box(view), last: box(last),
              statusScroll: status.scrollWidth, statusClient: status.clientWidth, wide,
            };
        """)

    def assert_layout(self, where):
        facts = self.layout()
        self.assertLessEqual(facts["docScroll"], facts["inner"], f"{where}: the page scrolls sideways {facts}")
        self.assertLessEqual(facts["listScroll"], facts["listClient"], f"{where}: the message list scrolls sideways {facts}")
        self.assertLessEqual(facts["statusScroll"], facts["statusClient"], f"{where}: the composer's status row overflows {facts}")
        self.assertEqual(facts["wide"], [], f"{where}: boxes wider than their parents")
        composer, list_, view, last = facts["composer"], facts["list"], facts["view"], facts["last"]
        # Docked: the composer ends at the bottom of the column, inside the window, under the list.
        self.assertLessEqual(composer["bottom"], view["bottom"] + 0.5, where)
        self.assertGreaterEqual(composer["bottom"], view["bottom"] - 24, f"{where}: the composer is not at the bottom {facts}")
        self.assertLessEqual(composer["bottom"], facts["innerHeight"] + 0.5, where)
        self.assertLessEqual(list_["bottom"], composer["top"] + 0.5, f"{where}: the list runs under the composer {facts}")
        self.assertLessEqual(last["bottom"], composer["top"] + 0.5, f"{where}: the last turn is covered {facts}")
        self.assertGreater(list_["height"], 60, f"{where}: the composer leaves no room for the list {facts}")
        self.assertGreaterEqual(composer["left"], view["left"], where)
        self.assertLessEqual(composer["right"], view["right"] + 0.5, where)
        return facts

    def assert_contrast(self, selectors, minimum, where):
        ratios = self.js("""
            const out = {};
            for (const sel of arguments[0]) {
              const shown = [...document.querySelectorAll(sel)].filter((e) => e.getClientRects().length);
              if (shown.length) out[sel] = Math.min(...shown.slice(0, 12).map(contrast));
            }
            return out;
        """, selectors)
        low = {sel: ratio for sel, ratio in ratios.items() if ratio < minimum}
        self.assertEqual(low, {}, f"{where}: contrast below {minimum} (all: {ratios})")
        return ratios

    def assert_inside(self, selector, where):
        found = self.js("const e = document.querySelector(arguments[0]); return e && {r: box(e), ok: inside(box(e)), w: innerWidth, h: innerHeight};", selector)
        self.assertIsNotNone(found, f"{where}: {selector} is not open")
        self.assertTrue(found["ok"], f"{where}: {selector} leaves the window {found}")

    def escape(self, selector):
        self.type_into(selector, "\ue00c")

    # Tests ----------------------------------------------------------------------------------------

    def test_1_thread_in_dark_and_light_themes(self):
        app = self.app
        # Open the folded tool group, the command's body, the thought and the failed edit with real clicks.
        self.click(".group-summary")
        app.wait_for("return document.querySelectorAll('.tool-group .tool-row').length >= 5")
        self.click(".tool-row[data-kind='bash'] .tool-head")
        self.click(".thinking-head")
        self.click(".turn[data-turn='turn-err'] .tool-row .tool-head")
        app.wait_for("return !!document.querySelector('.tool-body .tool-text.mono') && !!document.querySelector('.thinking-body') && !!document.querySelector('.edit-diff')")

        code = self.js("""
            const pre = document.querySelector('.code-block pre');
            const block = pre.closest('.code-block');
            const md = block.closest('.markdown');
            const tool = document.querySelector('.tool-body .tool-text.mono');
            return {scroll: pre.scrollWidth, client: pre.clientWidth, overflow: getComputedStyle(pre).overflowX,
                    block: box(block), md: box(md), toolScroll: tool.scrollWidth, toolClient: tool.clientWidth,
                    toolBox: box(tool), list: box(document.querySelector('.message-list')),
                    language: block.querySelector('.code-language').textContent,
                    copy: block.querySelector('.code-copy').textContent,
                    table: box(document.querySelector('.table-scroll'))};
        """)
        # The long line scrolls inside the code block; the block keeps to the reply's width.
        self.assertGreater(code["scroll"], code["client"] + 20, code)
        self.assertIn(code["overflow"], ("auto", "scroll"), code)
        self.assertLessEqual(code["block"]["right"], code["md"]["right"] + 0.5, code)
        self.assertLessEqual(code["table"]["right"], code["md"]["right"] + 0.5, code)
        self.assertGreater(code["toolScroll"], code["toolClient"], code)
        self.assertLessEqual(code["toolBox"]["right"], code["list"]["right"], code)
        self.assertEqual((code["language"], code["copy"]), ("cmake", "Copy code"))

        for theme, name in (("orbit", "look-thread-dark.png"), ("glacier", "look-thread-light.png")):
            self.set_theme(theme)
            self.assert_layout(theme)
            self.assert_contrast(BODY_TEXT, 4.5, theme)
            self.assert_contrast(SECONDARY_TEXT, 4.5, theme)
            self.unpin()
            self.js("document.querySelector('.turn[data-turn=\"turn-md\"] .markdown h2').scrollIntoView({block: 'start'})")
            self.shot(name)
            self.js("document.querySelector('.thinking-row').scrollIntoView({block: 'start'})")
            self.shot(name.replace("thread-", "tools-"))
            self.js("document.querySelector('.turn[data-turn=\"turn-err\"]').scrollIntoView({block: 'start'})")
            self.shot(name.replace("thread-", "error-"))
            self.js("const l = document.querySelector('.message-list'); l.scrollTop = l.scrollHeight;")
            self.shot(name.replace("thread-", "thread-end-"))
        # Scrolled up, the jump button shows above the composer and brings the end back.
        self.unpin()
        self.js("document.querySelector('.message-list').scrollTop = 0")
        app.wait_for("return !!document.querySelector('.jump-latest')")
        jump = self.js("return {j: box(document.querySelector('.jump-latest')), c: box(document.querySelector('.composer'))}")
        self.assertLessEqual(jump["j"]["bottom"], jump["c"]["top"], jump)
        self.click(".jump-latest")
        app.wait_for("return !document.querySelector('.jump-latest')", 10)

    def test_2_model_menu(self):
        for theme in ("orbit", "linen"):
            self.set_theme(theme)
            self.click("button.chip[title$='Change model Ctrl+Shift+M']")
            self.app.wait_for("return !!document.querySelector('.model-menu.popover .model-row')")
            self.assert_inside(".model-menu.popover", theme)
            rows = self.js("return document.querySelectorAll('.model-menu .model-row').length")
            self.assertGreaterEqual(rows, 6)
            self.assert_contrast([".model-row .model-label", ".model-menu .menu-header", ".model-filters button", ".menu-footer"], 4.5, theme)
            if theme == "orbit":
                self.shot("look-model-menu.png")
            self.escape(".model-menu input")
            self.app.wait_for("return !document.querySelector('.model-menu')")

    def test_3_completion_list(self):
        self.type_into(".composer textarea", "/")
        self.app.wait_for("return document.querySelectorAll('.completion-list .completion-row').length > 5")
        self.assert_inside(".completion-list", "completion")
        self.assert_contrast([".completion-row > span:first-child", ".completion-row > .muted"], 4.5, "completion")
        facts = self.js("""
            const list = document.querySelector('.completion-list');
            return {list: box(list), composer: box(document.querySelector('.composer')), scrolls: list.scrollHeight > list.clientHeight};
        """)
        # It opens above the composer, over the list, and scrolls when it holds more than fits.
        self.assertLessEqual(facts["list"]["bottom"], facts["composer"]["top"], facts)
        self.assertTrue(facts["scrolls"], facts)
        self.shot("look-completion.png")
        self.escape(".composer textarea")
        self.app.wait_for("return !document.querySelector('.completion-list')")
        self.app.execute("const s = window.__brindlexStore; s.setState({threads: s.getState().threads.map((t) => ({...t, draft: ''}))})")

    def test_4_access_and_plus_menus(self):
        for trigger, label in (("button.chip[title='Access Ctrl+Shift+A']", "access"),
                               ("button[aria-label='Add context or run a command']", "plus")):
            self.click(trigger)
            self.app.wait_for("return !!document.querySelector('.context-menu .menu-item')")
            self.assert_inside(".context-menu", label)
            self.assert_contrast([".context-menu .menu-label"], 4.5, label)
            self.shot(f"look-{label}-menu.png")
            self.escape(".composer textarea")
            self.app.wait_for("return !document.querySelector('.context-menu')", 10)

    def test_5_request_card(self):
        for theme in ("glacier", "orbit"):
            self.set_theme(theme)
            self.app.execute("window.__brindlexStore.setState({requests: {[arguments[0]]: arguments[1]}})", THREAD, APPROVAL)
            self.app.wait_for("return !!document.querySelector('.request-card .card-actions .primary')")
            texts = self.js("return [...document.querySelectorAll('.request-card button, .request-card > span')].map((e) => e.textContent)")
            self.assertEqual([t for t in texts if t in ("Decline", "Allow & remember", "Allow once", "2 pending")],
                             ["2 pending", "Decline", "Allow & remember", "Allow once"])
            self.assert_layout(f"request card, {theme}")
            self.assert_inside(".request-card", theme)
            self.assert_contrast([".request-card h3", ".request-card > p", ".request-card > pre", ".card-actions button"], 4.5, theme)
            if theme == "orbit":
                self.shot("look-request-card.png")

    def test_6_question_card(self):
        self.app.execute("window.__brindlexStore.setState({requests: {[arguments[0]]: arguments[1]}})", THREAD, QUESTION)
        self.app.wait_for("return document.querySelectorAll('.question-options .option').length === 2")
        self.click(".question-options .option")
        self.app.wait_for("return !!document.querySelector('.option.chosen') && !document.querySelector('.card-actions .primary').disabled")
        self.assert_layout("question card")
        self.assert_inside(".request-card", "question card")
        self.assert_contrast([".question > p", ".question h4", ".option > span", ".card-actions button"], 4.5, "question card")
        borders = self.js("const o = document.querySelector('.option.chosen'), p = document.querySelector('.option:not(.chosen)'); "
                          "return [getComputedStyle(o).borderColor, getComputedStyle(p).borderColor]")
        self.assertNotEqual(borders[0], borders[1], "a chosen option looks like the others")
        self.shot("look-question-card.png")

    def test_8_queue_handoff_shell_mode_viewer_and_dialog(self):
        app = self.app
        queue = [{"id": f"q{i}", "text": text, "provider": "claude", "model": "claude-sonnet-4-5", "effort": "", "access": "edits"}
                 for i, text in enumerate(["Then run the whole test suite and report the failures in a table.",
                                           "Afterwards, update the README's build section."])]
        app.execute("const s = window.__brindlexStore; s.setState({threads: s.getState().threads.map((t) => ({...t, queue: arguments[0], queuePaused: true}))})", queue)
        try:
            app.wait_for("return !!document.querySelector('.queue-view')")
            self.click(".queue-head button[aria-expanded]")
            app.wait_for("return document.querySelectorAll('.queue-row').length === 2")
            self.assert_layout("queue")
            self.assert_contrast([".queue-text", ".queue-head > :first-child"], 4.5, "queue")
            self.shot("look-queue.png")
        finally:
            app.execute("const s = window.__brindlexStore; s.setState({threads: s.getState().threads.map((t) => ({...t, queue: undefined, queuePaused: undefined}))})")
        app.wait_for("return !document.querySelector('.queue-view')")

        self.click(".handoff-bar .link")
        app.wait_for("return !!document.querySelector('.handoff-preview')")
        self.assert_inside(".handoff-preview", "hand-off preview")
        self.assert_contrast([".handoff-preview pre", ".handoff-preview h4"], 4.5, "hand-off preview")
        self.shot("look-handoff.png")
        self.click(".handoff-preview button")
        app.wait_for("return !document.querySelector('.handoff-preview')")

        self.type_into(".composer textarea", "!")
        app.wait_for("return !!document.querySelector('.composer.shell-mode .shell-banner')")
        self.type_into(".composer textarea", "ls -la")
        self.assert_layout("shell mode")
        self.assert_contrast([".shell-banner > span", ".composer textarea"], 4.5, "shell mode")
        self.shot("look-shell-mode.png")
        app.execute("const s = window.__brindlexStore; s.setState({threads: s.getState().threads.map((t) => ({...t, draft: ''}))})")
        app.wait_for("return !document.querySelector('.composer.shell-mode')")

        self.click(".user-message .screenshot-chip button")
        app.wait_for("return !!document.querySelector('.image-viewer img') && document.querySelector('.image-viewer img').complete")
        viewer = self.js("const v = document.querySelector('.image-viewer'), i = v.querySelector('img'); "
                         "return {v: box(v), bar: box(v.querySelector('.viewer-bar')), i: box(i), w: innerWidth, h: innerHeight}")
        self.assertEqual((viewer["v"]["width"], viewer["v"]["height"]), (viewer["w"], viewer["h"]), viewer)
        self.assertGreater(viewer["i"]["top"], viewer["bar"]["bottom"] - 0.5, viewer)
        self.shot("look-image-viewer.png")
        self.click(".viewer-bar button[aria-label='Close']")
        app.wait_for("return !document.querySelector('.image-viewer')")

        self.click(".user-message .quote-chip button")
        app.wait_for("return !!document.querySelector('.user-message .quote-preview')")
        self.assert_contrast([".quote-preview h4", ".quote-preview .quote-text"], 4.5, "quote preview")
        self.shot("look-quote-preview.png")
        self.click(".quote-preview button")
        app.wait_for("return !document.querySelector('.quote-preview')")

        self.click(".turn[data-turn='turn-stop'] > button")
        app.wait_for("return !!document.querySelector('.modal .model-menu .model-row')")
        self.assert_inside(".modal", "try another model")
        self.assert_contrast([".modal-body > p", ".modal .model-label"], 4.5, "try another model")
        self.shot("look-try-another.png")
        self.click(".modal-head button[aria-label='Close']")
        app.wait_for("return !document.querySelector('.modal')")

    def test_9_empty_thread_and_attach_dialog(self):
        app = self.app
        self.open_thread("New thread")
        try:
            app.wait_for("return !!document.querySelector('.empty-thread h2')", 15)
            facts = self.js("""
                const list = document.querySelector('.message-list'), empty = list.querySelector('.empty-thread');
                const composer = document.querySelector('.composer'), view = list.closest('.thread-view');
                return {list: box(list), empty: box(empty), composer: box(composer), view: box(view),
                        title: empty.querySelector('h2').textContent, scroll: list.scrollWidth, client: list.clientWidth};
            """)
            self.assertEqual(facts["title"], "project")
            self.assertGreaterEqual(facts["composer"]["bottom"], facts["view"]["bottom"] - 24, facts)
            self.assertLessEqual(facts["empty"]["bottom"], facts["composer"]["top"] + 0.5, facts)
            self.assertLessEqual(facts["scroll"], facts["client"], facts)
            # Centred in the room above the composer.
            middle = (facts["empty"]["top"] + facts["empty"]["bottom"]) / 2
            self.assertAlmostEqual(middle, (facts["list"]["top"] + facts["list"]["bottom"]) / 2, delta=40)
            self.assert_contrast([".empty-thread h2", ".empty-thread .muted", ".empty-actions button"], 4.5, "empty thread")
            self.shot("look-empty-thread.png")
            self.click(".empty-actions button:nth-child(2)")
            app.wait_for("return !!document.querySelector('.modal .attach-dialog .thread-option')")
            self.click(".attach-dialog .thread-option")
            app.wait_for("return !!document.querySelector('.attach-preview .quote-text')", 15)
            self.assert_inside(".modal", "attach dialog")
            self.assert_contrast([".thread-option > span", ".attach-preview .quote-text", ".attach-steps span"], 4.5, "attach dialog")
            self.shot("look-attach-dialog.png")
            self.click(".modal-head button[aria-label='Close']")
            app.wait_for("return !document.querySelector('.modal')")
        finally:
            self.open_thread("Build setup")
            app.wait_for("return !!document.querySelector('.message-list .turn')", 15)

    def test_7_small_window(self):
        try:
            self.set_window(960, 600)
            self.assert_layout("960x600")
            self.assert_contrast(BODY_TEXT, 4.5, "960x600")
            self.click("button.chip[title$='Change model Ctrl+Shift+M']")
            self.app.wait_for("return !!document.querySelector('.model-menu.popover .model-row')")
            self.assert_inside(".model-menu.popover", "960x600")
            self.escape(".model-menu input")
            self.app.wait_for("return !document.querySelector('.model-menu')")
            self.app.execute("window.__brindlexStore.setState({requests: {[arguments[0]]: arguments[1]}})", THREAD, APPROVAL)
            self.app.wait_for("return !!document.querySelector('.request-card')")
            self.assert_layout("960x600 with a request card")
            self.assert_inside(".request-card", "960x600 with a request card")
            self.app.execute("window.__brindlexStore.setState({requests: {}})")
            self.app.wait_for("return !document.querySelector('.request-card')")
            self.shot("look-small-window.png")
            # The right panel takes its share of the smallest window; the column still holds.
            app = self.app
            app.execute("const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, right: true, rightTab: 'files'}})")
            app.wait_for("return !!document.querySelector('aside.right')")
            self.assert_layout("960x600 with the right panel")
            self.shot("look-small-window-panel.png")
            app.execute("const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, right: false}})")
            app.wait_for("return !document.querySelector('aside.right')")
        finally:
            self.set_window(1440, 900)


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


if __name__ == "__main__":
    sys.exit(run_agent_test_module(set_options, claude=False))
