"""End-to-end: a prompt typed into a thread of the real window runs a real Claude Code turn
against the loopback mock model server, and the thread's transcript on disk holds the folded
turn.

    python3 tests/e2e/agents/test_agent_run.py --binary build-tests/brindlex --out build-tests/e2e

The test puts itself into a network namespace with nothing but loopback before it starts
anything, so neither the window nor the agent can reach past this machine.
"""

import json
import os
import sys
import time

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)
from harness import HarnessError  # noqa: E402
from agent_support import (AgentWindowTest, EMPTY_FIELD, find_element, read_transcript,  # noqa: E402
                           run_agent_test_module)

REPLY = "Hello from the mock model."
PROMPT = "Say hello to the end-to-end test"
THREAD = "e2ethread1"

BINARY = None
OUT = None


class AgentRunTest(AgentWindowTest):
    @classmethod
    def setUpClass(cls):
        cls.open_window(BINARY, "brindlex-e2e-run-", {"anthropic": [{"text": REPLY}]}, THREAD)

    @classmethod
    def tearDownClass(cls):
        try:
            if OUT:
                os.makedirs(OUT, exist_ok=True)
                cls.app.screenshot(os.path.join(OUT, "agent-run.png"))
        except (OSError, HarnessError):
            pass
        cls.close_window()

    def transcript(self):
        return read_transcript(self.storage, THREAD)

    def test_a_prompt_runs_a_real_claude_turn_and_its_transcript_is_stored(self):
        app = self.app
        app.wait_for("return document.readyState === 'complete'")
        field = find_element(app, EMPTY_FIELD)
        app.call("POST", f"/element/{field}/value", {"text": PROMPT})
        app.call("POST", f"/element/{field}/value", {"text": "\ue007"})

        deadline = time.monotonic() + 120
        turns = None
        while time.monotonic() < deadline:
            turns = self.transcript()
            if turns and turns[-1].get("status") not in (None, "running"):
                break
            time.sleep(0.25)
        self.assertTrue(turns, "no transcript was written for the thread")
        turn = turns[-1]
        self.assertEqual(len(turns), 1, turns)
        self.assertEqual(turn["status"], "done", turn)
        self.assertEqual(turn["prompt"], PROMPT)
        self.assertEqual(turn["provider"], "claude")
        self.assertEqual(turn["access"], "edits")
        self.assertEqual(turn["exitCode"], 0)
        self.assertTrue(turn.get("sessionId"), turn)
        self.assertIsInstance(turn.get("endedAt"), int)
        texts = [item["text"] for item in turn["items"] if item["kind"] == "text"]
        # Streamed once: the complete message that follows the deltas adds no second copy.
        self.assertEqual(texts, [REPLY], turn["items"])
        self.assertGreater(turn.get("tokens", 0), 0, turn)

        # The model was asked with the typed prompt behind the runtime's instruction blocks.
        asked = self.mock.requests()
        sent = json.dumps([r["body"].get("messages") for r in asked])
        self.assertIn(PROMPT, sent)
        self.assertIn(f"```ask-{turn['id']}", sent)

        # The thread remembers the session for the next turn, in state.json.
        deadline = time.monotonic() + 10
        stored = {}
        while time.monotonic() < deadline:
            with open(os.path.join(self.storage, "state.json"), encoding="utf-8") as f:
                stored = next(t for t in json.load(f)["threads"] if t["id"] == THREAD)
            if stored.get("sessions", {}).get("claude") == turn["sessionId"] and stored.get("status") == "idle":
                break
            time.sleep(0.25)
        self.assertEqual(stored.get("sessions", {}).get("claude"), turn["sessionId"], stored)
        self.assertEqual(stored["title"], PROMPT)


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


if __name__ == "__main__":
    sys.exit(run_agent_test_module(set_options))
