"""End-to-end: the request, question and queue flows of a thread in the real window, each with a
real Claude Code turn typed into the composer and answered against the loopback mock model.

    python3 -B tests/e2e/agents/test_thread_requests.py --binary build-tests/brindlex --out build-tests/e2e

1. A Bash permission request shows its card; "Allow & remember" runs the command, stores the
   allowance in the project, and the identical request of the next turn is answered by itself.
2. AskUserQuestion with two questions pages "1 of 2", "2 of 2" and sends both answers at once.
3. A prompt typed while a reply hangs goes to the queue; Escape stops the turn, and the queue
   stays, paused, with nothing more sent to the model.

Each flow has its own window, storage and mock, so none depends on another's leftovers. The
script puts itself into a network namespace with nothing but loopback before it starts anything.
"""

import json
import os
import sys
import time

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)
from harness import HarnessError  # noqa: E402
from agent_support import (AgentWindowTest, ELEMENT, find_element, read_transcript,  # noqa: E402
                           run_agent_test_module, wait_until)

THREAD = "e2ethread1"
FIELD = 'textarea[aria-label="Message"]'
CARD = ".request-card"
RETURN = "\ue007"
ESCAPE = "\ue00c"

BINARY = None
OUT = None

# Records in the page, from the moment it is installed: every agent line the native side
# delivers, and whether a request card was ever on screen or in the store for the thread, even
# for one frame (a MutationObserver sees nodes that are added and removed within one task).
WATCH = """
const thread = arguments[0];
if (window.__e2eWatch) { window.__e2eWatch.lines = []; window.__e2eWatch.cardSeen = false; return true; }
const watch = window.__e2eWatch = {lines: [], cardSeen: false};
const deliver = window.__brindlexEvent;
window.__brindlexEvent = (name, payload) => {
  if (name === 'agent://line') watch.lines.push(JSON.parse(payload).line);
  return deliver(name, payload);
};
const isCard = (node) => node.nodeType === 1 && (node.matches('.request-card') || node.querySelector('.request-card'));
new MutationObserver((records) => {
  for (const record of records) for (const node of record.addedNodes) if (isCard(node)) watch.cardSeen = true;
}).observe(document.body, {subtree: true, childList: true});
window.__brindlexStore.subscribe((state) => {
  if ((state.requests[thread] || []).length > 0) watch.cardSeen = true;
});
return true;
"""


def tool_results(request):
    """The tool_result blocks of the last user message a model request carries."""
    messages = request["body"].get("messages") or []
    for message in reversed(messages):
        if message.get("role") == "user" and isinstance(message.get("content"), list):
            return [block for block in message["content"] if block.get("type") == "tool_result"]
    return []


def result_text(block):
    content = block.get("content")
    if isinstance(content, list):
        return "\n".join(part.get("text", "") for part in content if isinstance(part, dict))
    return content if isinstance(content, str) else json.dumps(content)


class ThreadFlow(AgentWindowTest):
    """One window on a fresh workspace with one Claude thread in "edits" access and a scripted mock."""

    SCRIPT = {}
    SHOT = ""

    @classmethod
    def setUpClass(cls):
        cls.open_window(BINARY, "brindlex-e2e-requests-", cls.SCRIPT, THREAD)
        try:
            cls.wait_ready()
            find_element(cls.app, FIELD)
            cls.app.execute(WATCH, THREAD)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def wait_ready(cls):
        cls.app.wait_for("return document.readyState === 'complete' && !!window.__brindlexStore", 60, 0.2)

    @classmethod
    def tearDownClass(cls):
        cls.close_window()

    # --- the window, as a person uses it

    def type_prompt(self, text, key=RETURN):
        field = find_element(self.app, FIELD)
        self.app.call("POST", f"/element/{field}/value", {"text": text})
        self.app.call("POST", f"/element/{field}/value", {"text": key})

    def press_in_field(self, key):
        field = find_element(self.app, FIELD)
        self.app.call("POST", f"/element/{field}/value", {"text": key})

    def click(self, xpath, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            try:
                button = self.app.call("POST", "/element", {"using": "xpath", "value": xpath})[ELEMENT]
                self.app.call("POST", f"/element/{button}/click", {})
                return
            except HarnessError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.2)

    def card_text(self):
        return self.app.execute("const c = document.querySelector('.request-card'); return c ? c.innerText : null;")

    def queue_text(self):
        return self.app.execute("const q = document.querySelector('.queue-view'); return q ? q.innerText : null;")

    def thread_state(self):
        return self.app.execute(
            "return window.__brindlexStore.getState().threads.find(t => t.id === arguments[0]) || null;", THREAD)

    def screenshot(self):
        if OUT and self.SHOT:
            os.makedirs(OUT, exist_ok=True)
            self.app.screenshot(os.path.join(OUT, self.SHOT))

    # --- what happened behind it

    def turns(self):
        return read_transcript(self.storage, THREAD) or []

    def wait_for_turn_end(self, count, timeout=90):
        def ended():
            turns = self.turns()
            return len(turns) >= count and turns[count - 1].get("status") not in (None, "running") and turns
        return wait_until(ended, timeout, f"turn {count} to end")[count - 1]

    def scripted_requests(self):
        """The model requests that consumed a scripted reply, in order."""
        return [r for r in self.mock.requests() if r.get("scripted") is not None]

    def lines_seen(self):
        return [json.loads(line) for line in self.app.execute("return window.__e2eWatch.lines;")]

    def card_seen(self):
        return self.app.execute("return window.__e2eWatch.cardSeen;")

    def reset_watch(self):
        self.app.execute(WATCH, THREAD)


# Claude Code lets plain file writes through by itself in "edits" access; running a program asks.
BASH = {"command": "python3 -c \"open('out.txt', 'a').write('brindlex-e2e\\n')\"", "description": "Write a marker file"}


class PermissionFlow(ThreadFlow):
    SCRIPT = {"anthropic": [
        {"tool": {"id": "toolu_e2e_first", "name": "Bash", "input": BASH}},
        {"text": "Wrote the marker."},
        {"tool": {"id": "toolu_e2e_second", "name": "Bash", "input": BASH}},
        {"text": "Wrote it again."},
    ]}
    SHOT = "requests-permission.png"

    def stored_allowances(self):
        try:
            with open(os.path.join(self.storage, "state.json"), encoding="utf-8") as f:
                state = json.load(f)
        except (OSError, ValueError):
            return None
        return state["projects"][0].get("allowances")

    def test_allow_and_remember_runs_the_command_and_answers_the_same_request_next_time(self):
        marker = os.path.join(self.project, "out.txt")
        self.type_prompt("Write the marker file")

        text = wait_until(self.card_text, 60, "the permission card")
        self.assertIn("Run this command?", text)
        self.assertIn(BASH["command"], text)
        self.assertFalse(os.path.exists(marker), "the command ran before it was allowed")
        self.screenshot()
        self.click("//div[contains(@class,'request-card')]//button[normalize-space()='Allow & remember']")

        first = self.wait_for_turn_end(1)
        self.assertEqual(first["status"], "done", first)
        self.assertEqual(self.card_text(), None)
        with open(marker, encoding="utf-8") as f:
            self.assertEqual(f.read(), "brindlex-e2e\n")
        tool = next(item for item in first["items"] if item["kind"] == "tool")
        self.assertEqual((tool["name"], tool["status"]), ("Bash", "done"), tool)

        # The model's next step carried the tool's result, not an error or a refusal.
        requests = self.scripted_requests()
        self.assertGreaterEqual(len(requests), 2, requests)
        results = tool_results(requests[1])
        self.assertEqual([block["tool_use_id"] for block in results], ["toolu_e2e_first"], results)
        self.assertFalse(results[0].get("is_error"), results)

        # The allowance lives in the project, in the store and on disk, for this provider and access.
        offer = next(line["brindlexAllowance"] for line in self.lines_seen()
                     if line.get("type") == "control_request" and line.get("brindlexAllowance"))
        stored = wait_until(self.stored_allowances, 15, "the allowance in state.json")
        self.assertEqual(len(stored), 1, stored)
        entry = stored[0]
        self.assertEqual((entry["key"], entry["provider"], entry["access"]), (offer["key"], "claude", "edits"))
        self.assertEqual(entry["label"], BASH["command"])
        self.assertNotIn("folder", entry)
        self.assertIsInstance(entry["created"], int)

        # The same request in the next turn is allowed by itself: no card, the command runs again.
        os.remove(marker)
        wait_until(lambda: self.thread_state()["status"] == "idle", 15, "the thread to be idle")
        self.reset_watch()
        self.type_prompt("Write it once more")
        second = self.wait_for_turn_end(2)
        self.assertEqual(second["status"], "done", second)
        self.assertFalse(self.card_seen(), "a request card showed for a remembered allowance")
        self.assertTrue(os.path.exists(marker), "the remembered command did not run")
        asked = [line for line in self.lines_seen()
                 if line.get("type") == "control_request" and line.get("request", {}).get("subtype") == "can_use_tool"]
        self.assertEqual(len(asked), 1, "Claude Code did not ask, so nothing was replayed")
        self.assertEqual(asked[0]["brindlexAllowance"]["key"], entry["key"])
        requests = self.scripted_requests()
        self.assertEqual(len(requests), 4, requests)
        self.assertEqual([block["tool_use_id"] for block in tool_results(requests[3])], ["toolu_e2e_second"])
        self.assertFalse(tool_results(requests[3])[0].get("is_error"))
        self.assertFalse(second.get("denials"), second)


QUESTIONS = [
    {"question": "Which colour should the board be?", "header": "Colour", "multiSelect": False,
     "options": [{"label": "Green", "description": "The usual solder mask"},
                 {"label": "Black", "description": "Matte black mask"}]},
    {"question": "How many layers?", "header": "Layers", "multiSelect": False,
     "options": [{"label": "Two", "description": "Cheaper"}, {"label": "Four", "description": "Better power"}]},
]


class QuestionFlow(ThreadFlow):
    SCRIPT = {"anthropic": [
        {"tool": {"id": "toolu_e2e_ask", "name": "AskUserQuestion", "input": {"questions": QUESTIONS}}},
        {"text": "Thanks, noted."},
    ]}
    SHOT = "requests-question.png"

    def test_two_questions_are_paged_and_both_answers_reach_the_model(self):
        self.type_prompt("Ask me about the board")

        text = wait_until(self.card_text, 60, "the question card")
        self.assertIn("Claude has a question", text)
        self.assertIn("1 of 2", text)
        self.assertIn(QUESTIONS[0]["question"], text)
        self.assertNotIn("Allow", text)
        self.screenshot()
        card = "//div[contains(@class,'request-card')]"
        self.click(f"{card}//button[.//span[normalize-space()='Black']]")
        self.click(f"{card}//button[normalize-space()='Next']")

        text = wait_until(lambda: (self.card_text() or "") if "2 of 2" in (self.card_text() or "") else None,
                          10, "the second question")
        self.assertIn(QUESTIONS[1]["question"], text)
        # The second question takes a typed answer; typing into it replaces any picked option.
        answer = find_element(self.app, f'{CARD} input[placeholder="Or type your own answer"]')
        self.app.call("POST", f"/element/{answer}/value", {"text": "Six, with a ground plane"})
        self.click(f"{card}//button[normalize-space()='Send answers']")

        turn = self.wait_for_turn_end(1)
        self.assertEqual(turn["status"], "done", turn)
        self.assertFalse(turn.get("denials"), turn)
        self.assertEqual(self.card_text(), None)
        requests = self.scripted_requests()
        self.assertEqual(len(requests), 2, requests)
        results = tool_results(requests[1])
        self.assertEqual([block["tool_use_id"] for block in results], ["toolu_e2e_ask"], results)
        self.assertFalse(results[0].get("is_error"), results)
        sent = result_text(results[0])
        for question, answer_text in ((QUESTIONS[0]["question"], "Black"), (QUESTIONS[1]["question"], "Six, with a ground plane")):
            self.assertIn(question, sent)
            self.assertIn(answer_text, sent)


class QueueFlow(ThreadFlow):
    SCRIPT = {"anthropic": [{"text": "Working on a long answer", "hang": 120}]}
    SHOT = "requests-queue.png"

    def test_a_prompt_typed_while_running_waits_and_escape_stops_and_pauses_the_queue(self):
        self.type_prompt("Write a long answer")
        wait_until(lambda: any(item.get("kind") == "text" and item.get("text") for item in
                               (self.app.execute("return (window.__brindlexStore.getState().turns[arguments[0]] || []).at(-1)?.items || [];", THREAD))),
                   60, "the reply to start streaming")
        self.assertEqual(len(self.scripted_requests()), 1)

        self.type_prompt("Then summarise it")
        queued = wait_until(lambda: self.thread_state().get("queue"), 10, "the prompt in the queue")
        self.assertEqual([item["text"] for item in queued], ["Then summarise it"])
        self.assertEqual(self.thread_state().get("draft") or "", "")
        view = self.queue_text()
        self.assertIn("1 queued", view)
        self.assertNotIn("paused", view)
        self.assertIn("Then summarise it", view)
        self.assertEqual(len(self.app.execute("return window.__brindlexStore.getState().turns[arguments[0]];", THREAD)), 1)

        self.press_in_field(ESCAPE)
        turn = self.wait_for_turn_end(1, timeout=30)
        self.assertEqual(turn["status"], "stopped", turn)
        wait_until(lambda: "Stopped ·" in self.app.execute("return document.body.innerText;"), 10, "the Stopped fact")
        view = wait_until(lambda: (self.queue_text() or "") if "paused" in (self.queue_text() or "") else None,
                          10, "the paused queue")
        self.assertIn("1 queued · paused", view)
        self.assertIn("Resume", view)
        self.screenshot()

        # Nothing follows the stop: the queued prompt stays and no new request reaches the model.
        time.sleep(3)
        state = self.thread_state()
        self.assertEqual(state["status"], "idle", state)
        self.assertTrue(state.get("queuePaused"), state)
        self.assertEqual([item["text"] for item in state.get("queue") or []], ["Then summarise it"])
        self.assertEqual(len(self.turns()), 1, self.turns())
        self.assertEqual(len(self.scripted_requests()), 1, self.scripted_requests())
        tools_asked = [r for r in self.mock.requests() if r["body"].get("tools")]
        self.assertEqual(len(tools_asked), 1, tools_asked)


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


if __name__ == "__main__":
    sys.exit(run_agent_test_module(set_options))
