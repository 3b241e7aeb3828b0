"""End-to-end: find in a long thread of the real window. The thread is seeded on disk (no agent
runs), opened, and searched through Ctrl+F pressed on the real window:

1. a word that only the first turn holds is found without mounting the thread: only that turn
   joins the latest ones, its match highlighted in the list's view;
2. a word that occurs 2,500 times shows "1 / 2000+", and steps reach the last one;
3. a query that runs across two formatted pieces of one paragraph is counted once;
4. a query full of pattern characters is found literally;
5. Escape closes the bar;
6. a query typed key by key leaves no highlight of the shorter queries on the way painted;
7. for turns of every kind of content, the matches found with the turns not mounted are those
   the page engine finds once every turn is mounted.

    python3 -B tests/e2e/agents/test_find.py --binary build-tests/brindlex --out build-tests/e2e
"""

import json
import os
import shutil
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)
from harness import App, Display, HarnessError  # noqa: E402
from agent_support import PROJECT_ID, find_element, run_agent_test_module, seed_workspace  # noqa: E402

THREAD = "e2efind1"
TURNS = 150
FIRST_WORD = "zephyrquartz"
SPLIT_QUERY = "prefixed"
PATTERN_QUERY = "a.b*(c)[d]+?"

BINARY = None
OUT = None


def turn(n, text):
    return {"id": f"find{n:04d}", "prompt": f"Step {n} of the walk-through", "provider": "claude", "model": "",
            "effort": "", "access": "edits", "startedAt": 1700000000000 + n * 60000,
            "endedAt": 1700000000000 + n * 60000 + 5000, "status": "done", "exitCode": 0,
            "items": [{"kind": "text", "id": f"find{n:04d}:0", "text": text}]}


# Turns of every kind of searchable content, after the first one.
KINDS = [
    {"prompt": "Find the quick brown fox", "items": [
        {"kind": "text", "id": "k1:0", "text": "the **quick**brown fox and the *lazy* dog\n\nA second block with `inline code`.\n\n"
                                              "- one **bold** item\n- two\n\n1. first step\n2. second step\n\n> quoted wisdom"},
        {"kind": "steer", "id": "k1:1", "text": "steer towards the fox please"}]},
    {"prompt": "Show typescript", "items": [
        {"kind": "thinking", "id": "k2:0", "text": "thinking about the fox in private"},
        {"kind": "text", "id": "k2:1", "text": "```typescript\nconst typescript = 1;\n```\n\nAfter the block: typescript again, "
                                              "a [link to the docs](https://example.com/docs) and ![diagram](https://example.com/d.png)."},
        {"kind": "tool", "id": "k2:2", "name": "Bash", "input": {"command": "grep -r fox src"}, "status": "done",
         "result": "src/fox.ts: the fox output"}]},
    {"prompt": "Quote this", "quotes": [{"provider": "claude", "threadId": "t0", "turnId": "r0", "model": "opus",
                                         "truncated": False, "text": "a quoted fox reply", "folder": "quotedfolder"}],
     "items": [{"kind": "text", "id": "k3:0", "text": "| file | change |\n|---|---|\n| `a.ts` | budget |\n\nfish &amp; chips"}]},
    {"prompt": "Edit the fox file", "items": [
        {"kind": "tool", "id": "k4:0", "name": "Edit", "input": {"file_path": "PROJECT/src/fox.ts", "old_string": "old fox",
                                                                "new_string": "new fox"}, "status": "done", "result": "ok"},
        {"kind": "text", "id": "k4:1", "text": "Edited `src/fox.ts`; <span aria-hidden=\"true\">raw html</span> stays text."}]},
    {"prompt": "ls -la fox", "shell": True, "exitCode": 0, "items": [
        {"kind": "text", "id": "k5:0", "text": "\u001b[32mfox.ts\u001b[0m\ntotal 8 fox\n"}]},
    {"prompt": "Plan it", "items": [
        {"kind": "tool", "id": "k6:0", "name": "ExitPlanMode", "input": {"plan": "1. Catch the **fox**\n2. Write `fox.ts`"},
         "status": "done", "result": ""}]},
    {"prompt": "Odd constructs", "items": [
        {"kind": "text", "id": "k7:0", "text": "A claim with a note[^n] and a [ref link][docs].\n\n[docs]: https://example.com/ref\n\n"
                                              "[^n]: the footnote body\n\n- [x] task done\n- [ ] task open\n\n- loose one\n\n"
                                              "- loose two\n  - nested deep\n\nfirst line  \nafter the hard break\n\n"
                                              "| a | b |\n|---|---|\n| cell one | cell two | cell extra |\n\n"
                                              "<div>block html</div>\n\n`code\nwith newline` ends"}]},
]
KIND_QUERIES = ["fox", "kbro", "quick brown", "bold item", "first step", "quoted wisdom", "inline code", "steer towards",
                "typescript", "Copy code", "link to the docs", "diagram", "thinking about", "fox output",
                "quotedfolder", "opus reply", "filechange", "budget", "fish & chips", "src/fox.ts", "raw html",
                "ls -la", "Exit 0", "total 8", "Catch the fox", "footnote body", "Footnotes", "\u21a9", "ref link", "task done",
                "loose two", "nested deep", "after the hard", "line after", "cell extra", "cell two", "block html",
                "code with newline", "e", "o"]
TYPED_QUERY = "logged"


def seeded_turns(project="/nowhere"):
    turns = []
    for n in range(TURNS):
        # 2,500 occurrences of "needle" spread over the turns after the first.
        needles = " ".join(["needle"] * (2500 // (TURNS - 1) + (1 if n <= 2500 % (TURNS - 1) else 0))) if n > 0 else ""
        text = f"Reply {n} about the rollout.\n\n{needles}\n\nMore prose so each turn takes some room.\n\n" + \
            "\n".join(f"- item {i} of turn {n}" for i in range(6))
        if n == 0:
            text = f"The first reply names the {FIRST_WORD} only here.\n\n" + text
        if n == 60:
            text += "\n\nThe pre**fix**ed word and the literal a.b*(c)[d]+? text."
        record = turn(n, text)
        if n == 0:
            # The shorter queries of the typed one first match in the prompt, the whole one in
            # the reply: an element apart.
            record["prompt"] = "Check localhost first"
            record["items"][0]["text"] = "Its requests are logged twice.\n\n" + record["items"][0]["text"]
        if 1 <= n <= len(KINDS):
            kind = json.loads(json.dumps(KINDS[n - 1]).replace("PROJECT", project))
            record.update(kind)
            for i, item in enumerate(record["items"]):
                item["id"] = f"find{n:04d}:{i}"
        turns.append(record)
    return turns


FIND_STATE = """
    const bar = document.querySelector('.find-bar');
    if (!bar) return null;
    const field = bar.querySelector('input');
    const status = bar.querySelector('.find-status').textContent;
    const list = document.querySelector('.message-list');
    const mounted = list.querySelectorAll('[data-turn]').length;
    let inView = null;
    const highlight = CSS.highlights && CSS.highlights.get('brindlex-match');
    if (highlight) {
        for (const r of highlight) {
            const range = document.createRange();
            range.setStart(r.startContainer, r.startOffset);
            range.setEnd(r.endContainer, r.endOffset);
            const box = range.getBoundingClientRect();
            const frame = list.getBoundingClientRect();
            inView = {text: range.toString(), visible: box.top >= frame.top && box.bottom <= frame.bottom,
                      turn: range.startContainer.parentElement.closest('[data-turn]').dataset.turn};
        }
    }
    if (inView && highlight) {
        for (const r of highlight) {
            const range = document.createRange();
            range.setStart(r.startContainer, r.startOffset);
            range.setEnd(r.endContainer, r.endOffset);
            const box = range.getBoundingClientRect();
            const frame = list.getBoundingClientRect();
            inView.at = (box.top - frame.top) / list.clientHeight;
            inView.box = [box.left, box.top, box.right, box.bottom];
        }
        inView.scrollTop = list.scrollTop;
        inView.frame = (() => { const f = list.getBoundingClientRect(); return [f.left, f.top, f.right, f.bottom]; })();
    }
    return {query: field.value, status, mounted, inView, focused: document.activeElement === field,
            named: !!CSS.highlights, all: CSS.highlights ? CSS.highlights.get('brindlex-find').size : null};
"""


class FindTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="brindlex-e2e-find-")
        cls.display = cls.app = None
        try:
            project = os.path.join(cls.home, "project")
            os.makedirs(project)
            storage = os.path.join(cls.home, "data", "dev.brindlex.app")
            seed_workspace(storage, project, THREAD)
            os.makedirs(os.path.join(storage, "threads"), exist_ok=True)
            with open(os.path.join(storage, "threads", f"{THREAD}.json"), "w", encoding="utf-8") as out:
                json.dump(seeded_turns(project), out)
            with open(os.path.join(storage, "state.json"), encoding="utf-8") as f:
                state = json.load(f)
            state["threads"][0].update(title="Long walk-through", titleSet=True)
            with open(os.path.join(storage, "state.json"), "w", encoding="utf-8") as out:
                json.dump(state, out)
            cls.display = Display()
            cls.app = App(BINARY, cls.display, cls.home)
            cls.app.wait_for("return document.querySelectorAll('.message-list [data-turn]').length > 0", timeout=30)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for part in (cls.app, cls.display):
            if part is not None:
                part.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def shot(self, name):
        if OUT:
            os.makedirs(OUT, exist_ok=True)
            try:
                # Two frames, so the shot shows the state just checked.
                self.app.frames()
                self.app.screenshot(os.path.join(OUT, name))
            except (OSError, HarnessError):
                pass

    def search(self, query):
        """Ctrl+F on the real window, then the query typed into the bar's field."""
        app = self.app
        app.press("ctrl+f")
        app.wait_for("const b = document.querySelector('.find-bar input'); return b && document.activeElement === b")
        field = find_element(app, ".find-bar input")
        # Emptied as typing would, so the bar's own state empties too (WebDriver's clear sets
        # the element's value behind the bar's back, and the bar's next render puts it back).
        app.execute("const f = document.querySelector('.find-bar input');"
                    "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(f, '');"
                    "f.dispatchEvent(new Event('input', {bubbles: true}));")
        app.wait_for("return document.querySelector('.find-bar .find-status').textContent === ''")
        app.call("POST", f"/element/{field}/value", {"text": query})

    def wait_status(self, status, timeout=30):
        return self.app.wait_for(f"const s = (() => {{{FIND_STATE}}})(); return s && s.status === {json.dumps(status)} && s", timeout)

    def test_1_the_first_turns_word_is_found_without_mounting_the_thread(self):
        before = self.app.execute("return document.querySelectorAll('.message-list [data-turn]').length")
        self.search(FIRST_WORD)
        state = self.wait_status("1 / 1", timeout=60)
        self.assertTrue(state["named"], "the web view lacks named highlights")
        state = self.app.wait_for(f"const s = (() => {{{FIND_STATE}}})(); return s.inView && s.inView.visible && s", 10)
        self.assertEqual(state["inView"]["text"], FIRST_WORD)
        self.assertEqual(state["inView"]["turn"], "find0000")
        # Only the first turn joined the latest ones (which the list mounts a few more of as the
        # bar takes its room): nothing between them.
        ids = self.app.execute("return [...document.querySelectorAll('.message-list [data-turn]')].map((e) => e.dataset.turn)")
        tail = [f"find{n:04d}" for n in range(TURNS - len(ids) + 1, TURNS)]
        self.assertEqual(ids, ["find0000"] + tail)
        self.assertLessEqual(len(ids), before + 1 + 6)
        # At 38 % of the view, unless the list cannot scroll that far up.
        if state["inView"]["scrollTop"] > 0:
            self.assertAlmostEqual(state["inView"]["at"], 0.38, delta=0.03)
        else:
            self.assertLessEqual(state["inView"]["at"], 0.38 + 0.03)
        self.shot("find-first-turn.png")

    def test_2_many_occurrences_stop_at_the_limit(self):
        self.search("needle")
        self.wait_status("1 / 2000+")
        # Matches are highlighted in the turns that are mounted (those among the first 2,000),
        # the current one's once it has mounted.
        state = self.app.wait_for(f"const s = (() => {{{FIND_STATE}}})(); return s.inView && s.inView.visible && s", 10)
        in_page = self.app.execute("return new window.__brindlexFind(document.querySelector('.message-list')).search('needle').length")
        self.assertGreater(state["all"], 0)
        self.assertLessEqual(state["all"], in_page)
        self.assertLess(state["mounted"], TURNS // 2)
        self.app.press("Return")
        self.wait_status("2 / 2000+")
        self.app.press("shift+Return")
        self.app.press("shift+Return")
        self.wait_status("2000 / 2000+")
        self.shot("find-limit.png")

    def test_3_a_match_across_formatted_pieces_counts_once(self):
        self.search(SPLIT_QUERY)
        self.wait_status("1 / 1")
        # The count can show before the turn of the current match has mounted and scrolled.
        state = self.app.wait_for(f"const s = (() => {{{FIND_STATE}}})(); return s.inView && s.inView.visible && s", 10)
        self.assertEqual(state["inView"]["text"], SPLIT_QUERY)
        self.assertTrue(state["inView"]["visible"])

    def test_4_pattern_characters_are_literal(self):
        self.search(PATTERN_QUERY)
        self.wait_status("1 / 1")
        self.search("(")
        state = self.wait_status("1 / 1")
        self.assertEqual(state["query"], "(")

    def test_5_escape_closes_the_bar(self):
        self.search("rollout")
        self.app.press("Escape")
        self.app.wait_for("return document.querySelector('.find-bar') === null")
        self.app.wait_for("return document.activeElement && document.activeElement.tagName === 'TEXTAREA'")

    def test_6_typed_keys_leave_no_highlight_of_earlier_queries(self):
        app = self.app
        app.press("ctrl+f")
        app.wait_for("const b = document.querySelector('.find-bar input'); return b && document.activeElement === b")
        # The bar selects its field's text as it opens: the first key replaces it.
        app.wait_for("const b = document.querySelector('.find-bar input');"
                     "return b.selectionStart === 0 && b.selectionEnd === b.value.length")
        app.press("BackSpace")
        app.wait_for("return document.querySelector('.find-bar input').value === ''")
        # Key by key at a person's pace, each through the X server.
        for key in TYPED_QUERY:
            app.press(key)
            time.sleep(0.12)
        state = self.wait_status("1 / 1", timeout=30)
        state = app.wait_for(f"const s = (() => {{{FIND_STATE}}})(); return s.inView && s.inView.visible && s", 10)
        self.assertEqual(state["inView"]["text"], TYPED_QUERY)
        names = app.execute("""
            const out = {};
            for (const name of ['brindlex-find', 'brindlex-match']) {
                out[name] = [...CSS.highlights.get(name)].map((r) => {
                    const range = document.createRange();
                    range.setStart(r.startContainer, r.startOffset);
                    range.setEnd(r.endContainer, r.endOffset);
                    return range.toString();
                });
            }
            return out;""")
        self.assertEqual(names, {"brindlex-find": [TYPED_QUERY], "brindlex-match": [TYPED_QUERY]})
        # What is painted: the current-match colour only on the match itself.
        app.frames()
        time.sleep(0.3)
        stray = stray_match_pixels(painted(app), state["inView"]["box"], state["inView"]["frame"])
        self.shot("find-typed.png")
        self.assertEqual(stray, [], "the current-match colour is painted away from the match")
        app.press("Escape")
        app.wait_for("return document.querySelector('.find-bar') === null")

    def test_7_unmounted_turns_match_as_the_mounted_list_does(self):
        app = self.app
        app.execute("window.__brindlexFindUnmounted || null")
        unmounted = {q: app.execute(f"return window.__brindlexFindUnmounted({json.dumps(THREAD)}, arguments[0])", q)
                     for q in KIND_QUERIES}
        # Every turn mounted, as scrolling up mounts them (below the turn find mounted alone, up
        # to the place where turns join).
        app.wait_for(f"""
            const list = document.querySelector('.message-list');
            const second = list.querySelectorAll('[data-turn]')[1];
            list.scrollTop += second.getBoundingClientRect().top - list.getBoundingClientRect().top + 10;
            list.dispatchEvent(new Event('scroll'));
            return list.querySelectorAll('[data-turn]').length >= {TURNS};""", timeout=120, interval=0.2)
        time.sleep(0.5)
        for query in KIND_QUERIES:
            mounted = app.execute("""
                const list = document.querySelector('.message-list');
                return new window.__brindlexFind(list).search(arguments[0])
                    .map((m) => m.startNode.parentElement.closest('[data-turn]').dataset.turn);""", query)
            self.assertEqual(unmounted[query], mounted, query)
        self.assertGreater(len(unmounted["fox"]), 8)
        # The odd constructs show their texts (a note's body and back link, a reference link,
        # task items, nested items, the text after a hard break), but not a cell past the header
        # row's count, and a hard break parts the lines it ends.
        shown = ["footnote body", "Footnotes", "\u21a9", "ref link", "task done", "nested deep", "after the hard",
                 "cell two", "block html", "code with newline"]
        self.assertEqual([q for q in shown if not unmounted[q]], [])
        self.assertEqual((unmounted["cell extra"], unmounted["line after"]), ([], []))


def painted(app):
    """What the X server shows (the window fills the display from its corner), as PNG: the web
    view's own screenshot draws the page anew and would not show a stale paint."""
    import subprocess
    with tempfile.NamedTemporaryFile(suffix=".png") as out:
        subprocess.run(["import", "-window", "root", f"PNG24:{out.name}"], env=app.x_env(), check=True, timeout=30)
        with open(out.name, "rb") as f:
            data = f.read()
    if OUT:
        with open(os.path.join(OUT, "find-typed-x.png"), "wb") as f:
            f.write(data)
    return data


def stray_match_pixels(png, box, frame):
    """Pixels of the message list in the current-match colour (orange over the theme) that lie
    away from the current match's box; the screenshot is of the page, at one pixel per CSS pixel."""
    import struct
    import zlib
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    at, chunks, width, height = 8, [], 0, 0
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        body = png[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and color in (2, 6), (depth, color)
            channels = 3 if color == 2 else 4
        elif kind == b"IDAT":
            chunks.append(body)
        at += 12 + length
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b, c = previous[x], previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        previous = line
    margin = 3
    stray = []
    for y in range(max(0, int(frame[1])), min(height, int(frame[3]))):
        for x in range(max(0, int(frame[0])), min(width, int(frame[2]))):
            r, g, b = rows[y][x * channels:x * channels + 3]
            if r > 150 and 50 <= g <= 140 and b < 70 and r - g > 80:
                inside = box[0] - margin <= x <= box[2] + margin and box[1] - margin <= y <= box[3] + margin
                if not inside:
                    stray.append((x, y))
    return stray[:20]


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


if __name__ == "__main__":
    sys.exit(run_agent_test_module(set_options, claude=False))
