"""End-to-end: a head hands work to a worker in the real window. The real Claude Code runs both
threads against the loopback mock model server, whose reply to the head copies the request's
`brindlex-` fence around one assignment:

1. the head's turn ends, its block becomes the "Delegated work" summary and a worker thread
   starts in the background with the assignment as its prompt, at the head's access level;
2. the worker's reply reaches the head's latest turn as its report, and the header's head
   control lists the worker as done;
3. the head's turn shows the report folded as "Subagent <title> <outcome>"; a real click folds it
   open on the assignment and the worker's reply, readable in a dark and a light theme (a
   screenshot of each goes to --out).

    python3 -B tests/e2e/agents/test_team.py --binary build-tests/brindlex --out build-tests/e2e
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)
from agent_support import (AgentWindowTest, EMPTY_FIELD, find_element, read_transcript,  # noqa: E402
                           run_agent_test_module, wait_until)
from test_thread_look import LOOK_JS  # noqa: E402

THREAD = "e2ehead1"
PROMPT = "Check the release and delegate the file count"
ASSIGNMENT = "Count the files in the project folder and report the number."
WORKER_REPLY = "There are exactly three files."
SCRIPT = {"anthropic": [
    {"text": "I will delegate the count.", "fence": [{"title": "Count files", "complexity": "light", "prompt": ASSIGNMENT}]},
    {"text": WORKER_REPLY},
]}

BINARY = None
OUT = None


class TeamTest(AgentWindowTest):
    @classmethod
    def setUpClass(cls):
        def make_head():
            path = os.path.join(cls.storage, "state.json")
            with open(path, encoding="utf-8") as f:
                state = json.load(f)
            state["threads"][0].update(title="Head of QA", titleSet=True, headInstructions="Own release quality.")
            with open(path, "w", encoding="utf-8") as out:
                json.dump(state, out)
        cls.open_window(BINARY, "brindlex-e2e-team-", SCRIPT, THREAD, prepare=make_head)

    @classmethod
    def tearDownClass(cls):
        cls.save_screenshot(OUT, "head-and-worker.png")
        cls.close_window()

    def state(self):
        try:
            with open(os.path.join(self.storage, "state.json"), encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def test_a_head_starts_a_worker_whose_report_reaches_it(self):
        app = self.app
        app.wait_for("return document.readyState === 'complete'")
        field = find_element(app, EMPTY_FIELD)
        app.call("POST", f"/element/{field}/value", {"text": PROMPT})
        app.call("POST", f"/element/{field}/value", {"text": "\ue007"})

        def head_done():
            turns = read_transcript(self.storage, THREAD)
            return turns if turns and turns[-1].get("status") == "done" else None
        turns = wait_until(head_done, 120, "the head's turn to end")
        texts = [item["text"] for item in turns[-1]["items"] if item["kind"] == "text"]
        self.assertEqual(len(texts), 1, texts)
        summary = texts[0]
        self.assertTrue(summary.startswith("I will delegate the count.\n\nDelegated work\n\n- Count files · Claude Code / "), summary)
        self.assertNotIn("```", summary)

        # The worker: a background thread of the head, at the head's access, with the light model.
        def worker_record():
            state = self.state()
            workers = [t for t in (state or {}).get("threads", []) if t.get("delegatedBy") == THREAD]
            return workers[0] if workers else None
        worker = wait_until(worker_record, 30, "the worker thread")
        self.assertEqual(worker["title"], "Count files")
        self.assertEqual(worker["access"], "edits")
        self.assertIn("haiku", worker["model"].lower())
        self.assertEqual(worker["workerReason"], "Selected by task complexity on the parent provider.")
        self.assertEqual(app.execute("return window.__brindlexStore.getState().activeThreadId"), THREAD)

        # The worker's run carried the assignment; its reply comes back as the head's report.
        def reported():
            turns = read_transcript(self.storage, THREAD)
            reports = turns[-1].get("workerReports") if turns else None
            return reports
        reports = wait_until(reported, 120, "the worker's report in the head's turn")
        self.assertEqual(len(reports), 1, reports)
        report = reports[0]
        self.assertEqual(report["outcome"], "finished")
        self.assertEqual(report["result"], WORKER_REPLY)
        self.assertEqual(report["task"], ASSIGNMENT)
        self.assertEqual(report["workerId"], worker["id"])
        worker_turns = read_transcript(self.storage, worker["id"])
        self.assertEqual(worker_turns[-1]["prompt"], ASSIGNMENT)
        asked = json.dumps([r["body"].get("messages") for r in self.mock.requests()])
        self.assertIn(ASSIGNMENT, asked)

        # The header's control lists the worker as done.
        button = app.wait_for("""
            const b = [...document.querySelectorAll('.thread-header button')].find(x => x.textContent.includes('Subagents'));
            if (b && b.getAttribute('aria-expanded') !== 'true') b.click();
            const row = document.querySelector('.head-panel .worker-row');
            return row && row.textContent""", timeout=20)
        self.assertIn("Count files", button)
        self.assertIn("Done", button)
        app.execute("document.querySelector('.head-panel') && document.querySelector('.thread-header [aria-expanded=true]').click()")

        # The head's turn shows the report folded; a real click opens it.
        summary = app.wait_for("""
            const s = document.querySelector('.turn:last-of-type .worker-report > summary');
            return s && s.textContent""", timeout=20)
        self.assertEqual(summary, "Subagent Count files finished")
        self.assertFalse(app.execute("return document.querySelector('.worker-report').open"))
        element = find_element(app, ".worker-report > summary")
        app.call("POST", f"/element/{element}/click", {})
        shown = app.wait_for("""
            const r = document.querySelector('.worker-report');
            if (!r.open) return null;
            const box = (e) => e.getBoundingClientRect();
            return {task: r.querySelector('.worker-task')?.textContent, result: r.querySelector('.markdown')?.textContent,
                    height: box(r.querySelector('.worker-report-body')).height}""", timeout=10)
        self.assertEqual(shown["task"], ASSIGNMENT)
        self.assertEqual(shown["result"].strip(), WORKER_REPLY)
        self.assertGreater(shown["height"], 20, shown)
        app.execute("document.querySelector('.worker-report').scrollIntoView({block: 'center'})")

        for theme, name in (("orbit", "team-report-dark.png"), ("glacier", "team-report-light.png")):
            app.execute("const s = window.__brindlexStore; s.setState({settings: {...s.getState().settings, theme: arguments[0]}})", theme)
            app.wait_for("return document.documentElement.dataset.theme === arguments[0]", 10, 0.1, theme)
            ratios = app.execute(LOOK_JS + """
                const out = {};
                for (const sel of arguments[0]) {
                  const shown = [...document.querySelectorAll(sel)].filter((e) => e.getClientRects().length);
                  out[sel] = shown.length ? Math.min(...shown.map(contrast)) : null;
                }
                return out;""", [".worker-report > summary", ".worker-report > summary strong", ".worker-outcome",
                                 ".worker-task", ".worker-report .markdown p"])
            low = {sel: ratio for sel, ratio in ratios.items() if ratio is None or ratio < 4.5}
            self.assertEqual(low, {}, f"{theme}: report text missing or below a contrast of 4.5 (all: {ratios})")
            self.save_screenshot(OUT, name)


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


if __name__ == "__main__":
    sys.exit(run_agent_test_module(set_options))
