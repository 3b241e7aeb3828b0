"""What the end-to-end tests of sharing a browser tab run (test_browser_share_claude.py and
test_browser_share_codex.py, one agent per process: each window gets a fresh namespace).

The browser panel of the real window shares a loopback page with a real Claude
Code or Codex thread. The agent (scripted by the mock model server) reads the page, clicks its
button once the user pressed "Allow once" (or is told "The user declined this action."), reads
the changed text and takes a screenshot that shows inside the running turn; a navigation to
another origin ends the share. A last flow has the agent start a Vite dev server through
`start_preview`: the question is answered, a terminal starts, and the address comes back.

Runs inside a loopback-only network namespace, like every agent test.
"""

import json
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import HarnessError, ends_with_test  # noqa: E402
from agent_support import (AgentWindowTest, ROOT, find_element, read_transcript, run_agent_test_module)  # noqa: E402

CODEX = os.path.join(ROOT, "tests", "agent-tools", "node_modules", ".bin", "codex")
VITE = os.path.join(ROOT, "tests", "agent-tools", "node_modules", ".bin", "vite")
BINARY = None
OUT = None

# The button comes first, so the page script's first control (ref "1") is the button.
PAGE = """<!doctype html><meta charset=utf-8><title>Share me</title>
<body style="margin:0;background:#dde"><button id=go onclick="out.textContent='Changed by click'">Change text</button>
<input id=name aria-label="Your name"><p id=out>Waiting for a click</p>"""

SERVER = """
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
handler.log_message = lambda *a: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
print(server.server_address[1], flush=True)
server.serve_forever()
"""

# Dialog titles as xdotool's regular expressions.
SHARE_DIALOG = r"Share this tab from the next message\?"
PREVIEW_DIALOG = r"Start development server\?"


def tool(provider, name, args):
    """One scripted call of a brindlex_browser tool, in the shape each CLI's model service uses."""
    if provider == "claude":
        return {"tool": {"name": f"mcp__brindlex_browser__{name}", "input": args}}
    return {"call": {"name": name, "namespace": "mcp__brindlex_browser", "arguments": args}}


def service(provider):
    return "anthropic" if provider == "claude" else "openai"


def script(provider):
    """The mock's replies for the four turns of a class, in order."""
    steps = [
        # Turn 1: read, click (allowed), read again, screenshot, then a slow last reply so the
        # screenshot can be seen while the turn still runs.
        tool(provider, "read_page", {}), tool(provider, "click", {"ref": "1"}), tool(provider, "read_page", {}),
        tool(provider, "screenshot", {}), {"text": "The text changed.", "delay": 6},
        # Turn 2: a click the user declines.
        tool(provider, "click", {"ref": "1"}), {"text": "Declined, as you wished."},
        # Turn 3: a dev server, then the same folder again.
        tool(provider, "start_preview", {"folder": "."}), tool(provider, "start_preview", {"folder": "."}),
        {"text": "Preview running."},
    ]
    return {service(provider): steps}


class ShareFlows:
    """The flows, run in order against one window; `PROVIDER` names the agent."""

    PROVIDER = "claude"
    THREAD = "e2eshare"

    @classmethod
    def setUpClass(cls):
        cls.pages = None
        # Filled in by `prepare`, before the window starts with it.
        cls.agent_env = {}
        cls.open_window(BINARY, f"brindlex-e2e-share-{cls.PROVIDER}-", script(cls.PROVIDER), cls.THREAD,
                        prepare=cls.prepare, extra_env=cls.agent_env)
        cls.page_folder = os.path.join(cls.home, "pages")
        os.makedirs(cls.page_folder)
        with open(os.path.join(cls.page_folder, "index.html"), "w", encoding="utf-8") as out:
            out.write(PAGE)
        cls.pages = subprocess.Popen(ends_with_test([sys.executable, "-c", SERVER, cls.page_folder]), stdout=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL, text=True)
        cls.page_port = int(cls.pages.stdout.readline().strip())

    @classmethod
    def tearDownClass(cls):
        try:
            if OUT and cls.app:
                os.makedirs(OUT, exist_ok=True)
                with open(os.path.join(OUT, f"browser-share-{cls.PROVIDER}.log"), "w", encoding="utf-8") as out:
                    out.write(cls.app.driver_log())
                cls.app.screenshot(os.path.join(OUT, f"browser-share-{cls.PROVIDER}.png"))
        except (OSError, HarnessError):
            pass
        if cls.pages:
            cls.pages.kill()
            cls.pages.wait()
        cls.close_window()

    @classmethod
    def prepare(cls):
        """The thread's agent and a project that runs `vite` as its dev script."""
        path = os.path.join(cls.storage, "state.json")
        with open(path, encoding="utf-8") as f:
            state = json.load(f)
        state["threads"][0]["provider"] = cls.PROVIDER
        if cls.PROVIDER == "codex":
            # The model the mock's Codex configuration names: a thread without one takes the
            # catalogue's default, whose requests offer Codex no tools against this provider.
            state["threads"][0]["model"] = "gpt-5.1-codex"
        state["settings"]["codexBin"] = CODEX
        with open(path, "w", encoding="utf-8") as out:
            json.dump(state, out)
        with open(os.path.join(cls.project, "package.json"), "w", encoding="utf-8") as out:
            json.dump({"name": "demo", "private": True, "scripts": {"dev": "vite"}}, out)
        with open(os.path.join(cls.project, "index.html"), "w", encoding="utf-8") as out:
            out.write("<!doctype html><title>Vite demo</title><p>Hello from Vite</p>")
        os.makedirs(os.path.join(cls.project, "node_modules", ".bin"))
        os.symlink(os.path.realpath(VITE), os.path.join(cls.project, "node_modules", ".bin", "vite"))
        if cls.PROVIDER == "codex":
            codex_home = os.path.join(cls.home, "codex-home")
            os.makedirs(codex_home)
            os.makedirs(os.path.join(cls.home, "tmp"))
            cls.agent_env.update({"CODEX_HOME": codex_home, "TMPDIR": os.path.join(cls.home, "tmp"),
                                  "BRINDLEX_MOCK_KEY": "sk-test-not-a-key"})
            cls.codex_home = codex_home

    @classmethod
    def open_window(cls, binary, prefix, script_, thread_id, prepare=None, extra_env=None):
        # The Codex configuration names the mock's port, known only once the mock runs; Codex
        # reads it when the first turn starts.
        super().open_window(binary, prefix, script_, thread_id, prepare=prepare, extra_env=extra_env)
        if cls.PROVIDER == "codex":
            with open(os.path.join(cls.codex_home, "config.toml"), "w", encoding="utf-8") as out:
                out.write('model = "gpt-5.1-codex"\nmodel_provider = "mock"\n\n[features]\nplugins = false\n\n'
                          '[model_providers.mock]\nname = "Mock"\n'
                          f'base_url = "http://127.0.0.1:{cls.mock.port}/v1"\n'
                          'wire_api = "responses"\nenv_key = "BRINDLEX_MOCK_KEY"\n')

    # Helpers --------------------------------------------------------------------------------

    def browser(self, expression):
        return self.app.execute(f"const s = window.__brindlexBrowser.getState(); return {expression};")

    def wait_browser(self, expression, timeout=30):
        self.app.wait_for(f"const s = window.__brindlexBrowser && window.__brindlexBrowser.getState(); "
                          f"return !!s && !!({expression});", timeout=timeout)

    def click(self, selector, timeout=60):
        element = find_element(self.app, selector, timeout=timeout)
        self.app.call("POST", f"/element/{element}/click", {})

    def send(self, text):
        field = find_element(self.app, 'textarea[aria-label="Message"]')
        self.app.call("POST", f"/element/{field}/value", {"text": text})
        self.app.call("POST", f"/element/{field}/value", {"text": "\ue007"})

    def wait_turns(self, count, timeout=150):
        deadline = time.monotonic() + timeout
        turns = None
        while time.monotonic() < deadline:
            turns = read_transcript(self.storage, self.THREAD)
            if turns and len(turns) >= count and turns[-1].get("status") not in (None, "running"):
                return turns
            time.sleep(0.25)
        self.fail(f"turn {count} did not end: {turns}")

    def tool_results(self):
        """The tool result texts of the conversation so far, in order: the latest model request
        carries the whole history."""
        texts = []
        for request in self.mock.requests(service(self.PROVIDER))[-1:]:
            body = request["body"]
            if self.PROVIDER == "claude":
                for message in body.get("messages", []):
                    for block in message.get("content", []) if isinstance(message.get("content"), list) else []:
                        if block.get("type") == "tool_result":
                            content = block.get("content")
                            texts.append(json.dumps(content) if not isinstance(content, str) else content)
            else:
                for item in body.get("input", []):
                    if isinstance(item, dict) and item.get("type") == "function_call_output":
                        texts.append(json.dumps(item.get("output")))
        return texts

    def wait_result(self, needle, timeout=90):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(needle in text for text in self.tool_results()):
                return
            time.sleep(0.3)
        self.fail(f"no tool result with {needle!r}: {[text[:300] for text in self.tool_results()]}")

    def share_tab(self):
        """Share tab, and Return on the GTK question. A key sent while the dialog is still
        being mapped can be lost, so a dialog still there is answered again."""
        self.click("button.browser-share:not([disabled])")
        for _ in range(3):
            window = self.app.x_search("--name", f"^{SHARE_DIALOG}$", timeout=10)
            if window is None:
                break
            time.sleep(0.3)
            self.app.x_keys(window, "Return")
            try:
                self.wait_browser("s.share && !s.share.runId", timeout=5)
                return
            except HarnessError:
                continue
        self.wait_browser("s.share && !s.share.runId", timeout=5)

    # Flows ----------------------------------------------------------------------------------

    def test_1_a_shared_tab_is_read_clicked_with_approval_and_captured(self):
        app = self.app
        app.wait_for("return !!window.__brindlexBrowser", timeout=30)
        # The header's "Browser" button opens the panel on an empty tab.
        self.click('button[aria-label^="Browser"]')
        address = find_element(app, 'input[aria-label="Address or search"]')
        url = f"http://127.0.0.1:{self.page_port}/"
        app.call("POST", f"/element/{address}/value", {"text": url + "\ue007"})
        self.wait_browser(f"s.tabs.some(t => t.url === '{url}' && !t.loading && t.title === 'Share me')")

        self.share_tab()
        self.assertEqual(self.browser("s.share.origin"), f"http://127.0.0.1:{self.page_port}")
        find_element(app, ".browser-share-bar")

        self.send("Check the page and press its button")
        # The approval bar names the button; "Allow once" lets the click through.
        self.click(".browser-approval button.primary", timeout=90)
        self.wait_result("Changed by click")
        # The screenshot shows inside the turn while it still runs.
        self.app.wait_for("return document.querySelector('img.capture') !== null", timeout=60)
        self.assertEqual(self.browser("s.captures && s.captures.shots.length"), 1)
        turns = self.wait_turns(1)
        self.assertEqual(turns[-1]["status"], "done", turns[-1])
        results = self.tool_results()
        self.assertIn("Waiting for a click", results[0])
        self.assertTrue(any("Clicked. Read the page to verify." in text for text in results), results)
        # The model was told about the shared tab.
        asked = json.dumps(self.mock.requests(service(self.PROVIDER))[0]["body"])
        self.assertIn(f"browser tab on http://127.0.0.1:{self.page_port}", asked)
        # Between messages the share waits for the next one.
        self.wait_browser("s.share && !s.share.runId")

    def test_2_a_declined_click_reaches_the_model(self):
        self.send("Press the button again")
        self.click(".browser-approval button:not(.primary)", timeout=90)
        self.wait_result("The user declined this action.")
        self.wait_turns(2)

    def test_3_another_origin_ends_the_share(self):
        address = find_element(self.app, 'input[aria-label="Address or search"]')
        self.app.call("POST", f"/element/{address}/clear", {})
        self.app.call("POST", f"/element/{address}/value", {"text": f"http://localhost:{self.page_port}/\ue007"})
        self.wait_browser("!s.share")
        self.app.wait_for("return document.querySelector('.browser-share-bar') === null")

    def test_4_start_preview_runs_the_dev_script_and_answers_its_address(self):
        self.send("Start a preview")
        window = self.app.x_search("--name", f"^{PREVIEW_DIALOG}$", timeout=90)
        self.assertIsNotNone(window, "the dev server question did not show")
        time.sleep(0.3)
        self.app.x_keys(window, "Return")
        self.wait_result("http://127.0.0.1:", timeout=90)
        turns = self.wait_turns(3)
        self.assertEqual(turns[-1]["status"], "done", turns[-1])
        # A preview's answer is its address alone (read_page answers name the page server's too).
        answer = re.compile(r'"text": "(http://127\.0\.0\.1:\d+)"')
        previews = [text for text in self.tool_results() if answer.search(text)]
        self.assertGreaterEqual(len(previews), 2, [text[:300] for text in self.tool_results()])
        addresses = {answer.search(text).group(1) for text in previews}
        # The second call came back with the same address, without a second question (nobody
        # answers one) and without a second server.
        self.assertEqual(len(addresses), 1, addresses)
        address = addresses.pop()
        port = int(address.rsplit(":", 1)[1])
        self.assertIn(address, self.browser(f"s.previews['{self.project}'] || []"))
        terms = self.app.execute("return window.__brindlexTerminals.get().terms.map(t => [t.previewPort, t.cwd, !!t.exited])")
        self.assertEqual(terms, [[port, self.project, False]])


def make_class(provider):
    return type(f"BrowserShare{provider.title()}Test", (ShareFlows, AgentWindowTest), {"PROVIDER": provider})


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


def main():
    return run_agent_test_module(set_options)
