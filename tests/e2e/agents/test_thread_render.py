"""End-to-end: agent replies rendered in the real window. Each flow is a real Claude Code turn
typed into the composer and answered by the loopback mock model server:

1. a reply that streams its text and then stalls shows that text once, while stalled and after
   the complete message has arrived;
2. a hostile reply (raw HTML, a script, javascript:, remote and climbing links, a remote image)
   runs nothing, loads nothing from afar and never moves the main view, while its file
   reference opens the project file at its line;
3. highlighted code is built from syntax-tree elements and its copy button fills the clipboard;
4. a project image the reply names shows its pixels, read through the native side; one that
   is missing or leads out of the project says so.

    python3 -B tests/e2e/agents/test_thread_render.py --binary build-tests/brindlex --out build-tests/e2e

The links' default browser is a stand-in registered through the window's own XDG folders, so
a link that reaches the native side is recorded instead of opening anything.
"""

import os
import stat
import struct
import sys
import time
import zlib

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)
from agent_support import AgentWindowTest, find_element, read_transcript, run_agent_test_module  # noqa: E402

THREAD = "e2erender1"
FIELD = 'textarea[aria-label="Message"]'

STREAMED = "Streamed reply sentence that must appear exactly once in the thread."

HOSTILE = """Hostile reply check.

<img src=x onerror="window.__pwned=1">

<script>window.__pwned=2</script>

Inline <img src=x onerror="window.__pwned=5"> markup stays text.

Links: [run](javascript:window.__pwned=3), [site](https://example.com/page) and [up](../../x).

![r](https://example.com/r.png)

Look at `src/app.ts:12` next."""

TS_CODE = "const answer: number = 42;\nfunction greet(name: string) {\n  return `hi ${name}`;\n}\n"
HTML_CODE = '<img src=x onerror="window.__pwned=4">\n'
CODE = f"Code reply check.\n\n```ts\n{TS_CODE}```\n\n```html\n{HTML_CODE}```\n"

IMAGE = """Image reply check.

![Logo](assets/logo.png)

![Gone](assets/gone.png)

![Outside](assets/outside.png)
"""


def png_bytes(width, height, rgb):
    """A small valid PNG of one colour."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


FAKE_BROWSER = """#!/bin/sh
printf '%s\\n' "$@" >> "$BRINDLEX_TEST_OPENED"
"""

BINARY = None
OUT = None


def install_fake_browser(home):
    """A default handler for http(s) links in the app's XDG folders that only records what it
    was asked to open. Answers the record file."""
    record = os.path.join(home, "opened-links.txt")
    script = os.path.join(home, "fake-browser")
    with open(script, "w", encoding="utf-8") as out:
        out.write(FAKE_BROWSER.replace("$BRINDLEX_TEST_OPENED", record))
    os.chmod(script, os.stat(script).st_mode | stat.S_IXUSR)
    applications = os.path.join(home, "data", "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "brindlex-test-browser.desktop"), "w", encoding="utf-8") as out:
        out.write("[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\n"
                  f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    config = os.path.join(home, "config")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "mimeapps.list"), "w", encoding="utf-8") as out:
        out.write("[Default Applications]\nx-scheme-handler/http=brindlex-test-browser.desktop\n"
                  "x-scheme-handler/https=brindlex-test-browser.desktop\n")
    return record


def read_lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [line.rstrip("\n") for line in f if line.strip()]
    except OSError:
        return []


# Page scripts. Each finds the latest turn of the thread through the workspace store.
LATEST_TURN = """
    const turns = window.__brindlexStore.getState().turns[arguments[0]] || [];
    const turn = turns[turns.length - 1];
"""

# One turn (arguments[2], else the latest) as the page shows it: how often a text occurs in it.
TURN_STATE = """
    const state = window.__brindlexStore.getState();
    const turns = state.turns[arguments[0]] || [];
    const turn = arguments[2] ? turns.find((t) => t.id === arguments[2]) : turns[turns.length - 1];
    if (!turn) return null;
    const thread = state.threads.find((t) => t.id === arguments[0]);
    const section = document.querySelector(`section.turn[data-turn="${turn.id}"]`);
    const text = section ? section.textContent : '';
    const needle = arguments[1];
    return {id: turn.id, status: turn.status, threadStatus: thread && thread.status,
            count: needle ? text.split(needle).length - 1 : 0, rendered: !!section};
"""

# Everything in the page that could run or load agent-supplied markup.
PAGE_AUDIT = """
    const bad = [];
    for (const el of document.querySelectorAll('*')) {
        for (const attr of Array.from(el.attributes)) {
            const name = attr.name.toLowerCase();
            const value = attr.value.trim().toLowerCase();
            if (name.startsWith('on')) bad.push(`${el.tagName} ${name}`);
            if ((name === 'src' || name === 'href' || name === 'srcset' || name === 'xlink:href') &&
                (/^(https?:|javascript:|\\/\\/)/.test(value) || value === 'x'))
                bad.push(`${el.tagName} ${name}=${attr.value}`);
        }
    }
    const loads = performance.getEntriesByType('resource').map((e) => e.name)
        .filter((name) => /^(https?:)?\\/\\//i.test(name));
    return {bad, loads, pwned: typeof window.__pwned === 'undefined' ? null : String(window.__pwned),
            href: location.href};
"""


class ThreadRenderTest(AgentWindowTest):
    @classmethod
    def setUpClass(cls):
        def prepare():
            os.makedirs(os.path.join(cls.project, "src"))
            with open(os.path.join(cls.project, "src", "app.ts"), "w", encoding="utf-8") as out:
                out.write("".join(f"export const line{n} = {n};\n" for n in range(1, 21)))
            cls.opened = install_fake_browser(cls.home)
            os.makedirs(os.path.join(cls.project, "assets"))
            with open(os.path.join(cls.project, "assets", "logo.png"), "wb") as out:
                out.write(png_bytes(7, 5, (200, 30, 40)))
            # Named like a picture, but a link to a picture outside the project.
            outside = os.path.join(cls.home, "outside.png")
            with open(outside, "wb") as out:
                out.write(png_bytes(3, 3, (0, 0, 0)))
            os.symlink(outside, os.path.join(cls.project, "assets", "outside.png"))

        # One scripted reply per flow, consumed in the order the tests run (by name): the flows
        # share one window and one thread, so run the class whole.
        cls.open_window(BINARY, "brindlex-e2e-render-", {"anthropic": [
            {"text": STREAMED, "hang": 8},
            {"text": HOSTILE},
            {"text": CODE},
            {"text": IMAGE},
        ]}, THREAD, prepare)
        cls.app.wait_for("return document.readyState === 'complete' && !!window.__brindlexStore")

    @classmethod
    def tearDownClass(cls):
        cls.close_window()

    def shot(self, name):
        if OUT:
            os.makedirs(OUT, exist_ok=True)
            # The capture is the last frame the view painted: let it paint what the DOM holds now.
            self.app.frames()
            self.app.screenshot(os.path.join(OUT, name))

    def send(self, prompt):
        """Types a prompt into the composer and sends it; answers the new turn's id."""
        app = self.app
        before = app.execute(LATEST_TURN + "return turn ? turn.id : null;", THREAD)
        field = find_element(app, FIELD)
        app.call("POST", f"/element/{field}/value", {"text": prompt})
        app.call("POST", f"/element/{field}/value", {"text": "\ue007"})
        return app.wait_for(LATEST_TURN + "return turn && turn.id !== arguments[1] && turn.prompt === arguments[2] "
                            "? turn.id : null;", 30, 0.1, THREAD, before, prompt)

    def turn_state(self, turn_id, needle=None):
        return self.app.execute(TURN_STATE, THREAD, needle, turn_id)

    def poll(self, check, timeout, what, detail=None):
        """The first truthy value of check(), polled until the timeout; detail() explains a miss."""
        deadline = time.monotonic() + timeout
        while True:
            value = check()
            if value:
                return value
            if time.monotonic() > deadline:
                self.fail(f"timed out waiting for {what}" + (f": {detail()}" if detail else ""))
            time.sleep(0.1)

    def wait_finished(self, turn_id, needle=None, timeout=120):
        """The turn's state once it has ended and its thread is idle again."""
        def check():
            state = self.turn_state(turn_id, needle)
            ended = state and state["status"] != "running" and state["threadStatus"] != "running"
            return state if ended else None
        state = self.poll(check, timeout, f"turn {turn_id} to end")
        self.assertEqual(state["status"], "done", state)
        return state

    def stored_turn(self, turn_id):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            turns = read_transcript(self.storage, THREAD) or []
            found = [t for t in turns if t["id"] == turn_id and t.get("status") != "running"]
            if found:
                return found[0]
            time.sleep(0.2)
        self.fail(f"turn {turn_id} was not stored as finished")

    def click(self, element):
        self.app.call("POST", f"/element/{element}/click", {})

    def reply_element(self, turn_id, selector, index=0):
        """The WebDriver id of the index-th element matching selector inside the turn."""
        found = self.app.call("POST", "/elements", {"using": "css selector",
                                                     "value": f'section.turn[data-turn="{turn_id}"] {selector}'})
        self.assertGreater(len(found), index, f"{selector} is not in turn {turn_id}")
        return list(found[index].values())[0]

    def store_summary(self):
        """The parts of the workspace store a failed check needs to be understood."""
        return self.app.execute("""
            const s = window.__brindlexStore.getState();
            return JSON.stringify({ui: s.ui, diff: s.diff, toasts: s.toasts.map((t) => t.text)});
        """)

    def clear_toasts(self):
        self.app.execute("window.__brindlexStore.setState({toasts: []});")

    def toasts(self):
        return self.app.execute("return window.__brindlexStore.getState().toasts.map((t) => t.text);")

    def test_1_streamed_text_shows_once_while_stalled_and_after_the_message(self):
        turn_id = self.send("Stream a reply and stall")
        # The mock has sent both deltas and now holds the message open.
        stalled = self.poll(lambda: (lambda st: st if st and st["count"] else None)(self.turn_state(turn_id, STREAMED)),
                            90, "the streamed text")
        self.assertEqual(stalled["status"], "running", "the reply finished before the stall could be seen")
        self.assertEqual(stalled["count"], 1, stalled)
        self.shot("render-streaming.png")
        # Still running a moment later, and still once.
        time.sleep(1)
        again = self.turn_state(turn_id, STREAMED)
        self.assertEqual((again["status"], again["count"]), ("running", 1), again)

        done = self.wait_finished(turn_id, STREAMED)
        self.assertEqual(done["count"], 1, done)
        stored = self.stored_turn(turn_id)
        texts = [item["text"] for item in stored["items"] if item["kind"] == "text"]
        self.assertEqual(texts, [STREAMED], stored["items"])

    def test_2_a_hostile_reply_runs_nothing_loads_nothing_and_opens_its_file(self):
        app = self.app
        start = app.execute("return location.href;")
        turn_id = self.send("Send the hostile reply")
        self.wait_finished(turn_id)
        self.shot("render-hostile.png")

        section = f'section.turn[data-turn="{turn_id}"] .reply'
        shown = app.execute(f"""
            const reply = document.querySelector('{section}');
            return {{text: reply.textContent,
                    scripts: reply.querySelectorAll('script').length,
                    images: reply.querySelectorAll('img').length,
                    links: reply.querySelectorAll('a').length,
                    hrefs: Array.from(reply.querySelectorAll('[href]')).map((e) => e.getAttribute('href'))}};
        """)
        # Raw HTML is text, never elements; the remote image shows its alt text only.
        self.assertIn('<img src=x onerror="window.__pwned=1">', shown["text"])
        self.assertIn("<script>window.__pwned=2</script>", shown["text"])
        self.assertIn('<img src=x onerror="window.__pwned=5">', shown["text"])
        self.assertEqual((shown["scripts"], shown["images"]), (0, 0), shown)
        self.assertEqual(shown["links"], 3, shown)
        self.assertEqual(shown["hrefs"], [], shown)

        audit = app.execute(PAGE_AUDIT)
        self.assertEqual(audit["bad"], [], audit)
        self.assertEqual(audit["loads"], [], audit)
        self.assertIsNone(audit["pwned"], audit)

        # Neither the javascript: link nor the one climbing out of the project opens anything.
        for index, name in ((0, "run"), (2, "up")):
            self.clear_toasts()
            link = self.reply_element(turn_id, "a.reply-link", index)
            self.assertEqual(app.call("GET", f"/element/{link}/text"), name)
            self.click(link)
            app.wait_for("return window.__brindlexStore.getState().toasts.length > 0", 5)
            self.assertEqual(self.toasts(), ["This link doesn't point to a file in this project"], name)
            audit = app.execute(PAGE_AUDIT)
            self.assertEqual((audit["href"], audit["pwned"]), (start, None), name)

        # A web link goes to the browser panel when there is one (there is none in this build,
        # so to the default browser); held Shift always sends it to the default browser through
        # the native side. Either way the main view stays where it is.
        site = self.reply_element(turn_id, "a.reply-link", 1)
        self.assertEqual(app.call("GET", f"/element/{site}/text"), "site")
        self.click(site)
        in_panel = "const ui = window.__brindlexStore.getState().ui; return ui.right && ui.rightTab === 'browser';"
        self.poll(lambda: read_lines(self.opened) or app.execute(in_panel), 10, "the plain click's browser",
                  self.store_summary)
        before = read_lines(self.opened)
        self.shift_click(site)
        self.poll(lambda: len(read_lines(self.opened)) > len(before), 10, "the default browser", self.store_summary)
        self.assertEqual(set(read_lines(self.opened)), {"https://example.com/page"}, read_lines(self.opened))
        audit = app.execute(PAGE_AUDIT)
        self.assertEqual((audit["href"], audit["pwned"], audit["loads"], audit["bad"]), (start, None, [], []), audit)

        # The file reference opens the file at its line in the files panel.
        self.clear_toasts()
        code_file = self.reply_element(turn_id, 'button.code-file[title="Open src/app.ts:12"]')
        self.click(code_file)
        opened = self.poll(lambda: app.execute("""
            const s = window.__brindlexStore.getState();
            return s.diff && s.diff.kind === 'preview' ? {diff: s.diff, right: s.ui.right, tab: s.ui.rightTab} : null;
        """), 10, "the file preview", self.store_summary)
        self.assertEqual(opened["diff"]["path"], os.path.join(self.project, "src", "app.ts"), opened)
        self.assertEqual(opened["diff"]["line"], 12, opened)
        self.assertEqual((opened["right"], opened["tab"]), (True, "files"), opened)
        self.assertEqual(app.execute("return location.href;"), start)
        # The editor, whose code loads when the files tab is first shown, then takes the line and
        # the focus; the next test types into the composer only after that.
        self.poll(lambda: app.execute("""
            const s = window.__brindlexStore.getState();
            return !!s.diff && s.diff.line === undefined && !!document.querySelector('.cm-editor')
                && document.activeElement === document.querySelector('.cm-content');
        """), 10, "the editor at the line", self.store_summary)

    def shift_click(self, element):
        """A real pointer click with Shift held, through WebDriver input actions."""
        self.app.call("POST", "/actions", {"actions": [
            {"type": "key", "id": "keyboard", "actions": [
                {"type": "keyDown", "value": "\ue008"}, {"type": "pause", "duration": 0},
                {"type": "pause", "duration": 0}, {"type": "pause", "duration": 0},
                {"type": "keyUp", "value": "\ue008"}]},
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
                {"type": "pause", "duration": 0},
                {"type": "pointerMove", "duration": 0, "origin": {"element-6066-11e4-a52e-4f735466cecf": element},
                 "x": 0, "y": 0},
                {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0},
                {"type": "pause", "duration": 0}]},
        ]})
        self.app.call("DELETE", "/actions")

    def paste_from_system_clipboard(self):
        """What a real Ctrl+V through the X server pastes into a scratch field of the page: the
        system clipboard, not the page's idea of it (reading it from script needs a gesture)."""
        app = self.app
        app.execute("""
            const field = document.createElement('textarea');
            field.id = 'clipboard-probe';
            field.style = 'position:fixed;left:0;top:0;width:300px;height:80px;z-index:2147483647';
            document.body.appendChild(field);
            field.focus();
        """)
        try:
            app.press("ctrl+v")
            return self.poll(lambda: app.execute("return document.getElementById('clipboard-probe').value;"),
                             5, "the pasted clipboard")
        finally:
            app.execute("document.getElementById('clipboard-probe').remove();")

    def test_3_highlighted_code_is_tree_elements_and_copies(self):
        app = self.app
        turn_id = self.send("Send the code reply")
        self.wait_finished(turn_id)
        blocks = app.execute(f"""
            const blocks = document.querySelectorAll('section.turn[data-turn="{turn_id}"] .code-block');
            return Array.from(blocks).map((block) => {{
                const code = block.querySelector('pre > code');
                const inner = Array.from(code.querySelectorAll('*'));
                return {{language: block.querySelector('.code-language').textContent,
                        text: code.textContent,
                        classes: code.className,
                        tags: [...new Set(inner.map((e) => e.tagName))],
                        // highlight.js names sub-scopes with trailing underscores ("function_").
                        foreign: inner.filter((e) => !e.classList.length || !Array.from(e.classList)
                                      .every((c) => c.startsWith('hljs-') || /^[a-z]+_+$/.test(c)))
                                      .map((e) => e.outerHTML.slice(0, 80)),
                        tokens: inner.length}};
            }});
        """)
        self.assertEqual([b["language"] for b in blocks], ["ts", "html"], blocks)
        for block, source in zip(blocks, (TS_CODE, HTML_CODE)):
            self.assertEqual(block["text"], source, block)
            self.assertIn("hljs", block["classes"].split(), block)
            self.assertGreater(block["tokens"], 2, block)
            self.assertEqual(block["tags"], ["SPAN"], block)
            self.assertEqual(block["foreign"], [], block)
        self.assertIsNone(app.execute(PAGE_AUDIT)["pwned"])
        self.shot("render-code.png")

        copy = self.reply_element(turn_id, "button.code-copy", 0)
        self.assertEqual(app.call("GET", f"/element/{copy}/text"), "Copy code")
        self.click(copy)
        app.wait_for(f"""
            const b = document.querySelectorAll('section.turn[data-turn="{turn_id}"] button.code-copy')[0];
            return b && b.textContent === 'Copied';
        """, 5)
        self.assertEqual(self.paste_from_system_clipboard(), TS_CODE[:-1])
        # The feedback goes back after a moment.
        app.wait_for(f"""
            const b = document.querySelectorAll('section.turn[data-turn="{turn_id}"] button.code-copy')[0];
            return b && b.textContent === 'Copy code';
        """, 5)

    def test_4_a_project_image_shows_its_pixels(self):
        app = self.app
        turn_id = self.send("Send the image reply")
        self.wait_finished(turn_id)
        section = f'section.turn[data-turn="{turn_id}"] .reply'
        state = self.poll(lambda: app.execute(f"""
            const reply = document.querySelector('{section}');
            if (!reply) return null;
            const images = Array.from(reply.querySelectorAll('img.reply-image'));
            const notes = Array.from(reply.querySelectorAll('.image-note')).map((n) => n.textContent);
            const pending = reply.querySelectorAll('.image-pending').length;
            if (pending || images.some((i) => !i.complete)) return null;
            return {{images: images.map((i) => ({{alt: i.alt, width: i.naturalWidth, height: i.naturalHeight,
                                                  blob: i.src.startsWith('blob:')}})),
                    notes}};
        """), 20, "the reply's images", self.store_summary)
        self.shot("render-image.png")
        self.assertEqual(state["images"], [{"alt": "Logo", "width": 7, "height": 5, "blob": True}], state)
        self.assertEqual(state["notes"], ["Gone · Preview unavailable", "Outside · Preview unavailable"], state)
        self.assertEqual(app.execute(PAGE_AUDIT)["loads"], [])


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


if __name__ == "__main__":
    sys.exit(run_agent_test_module(set_options))
