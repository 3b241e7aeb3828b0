#!/usr/bin/env python3
"""Loopback stand-in for the two model services the real agent CLIs talk to in tests.

Serves, on 127.0.0.1 only:
  POST /v1/messages   Anthropic Messages, streamed as server-sent events (Claude Code)
  POST /v1/responses  OpenAI Responses, streamed as server-sent events (Codex; also
                      ChatGPT sign-in's /backend-api/codex/responses)
and answers the other start-up requests of both CLIs with harmless empty replies.

Each test writes a script file naming, per service, the replies in the order the CLI asks for
them (one reply per model request that carries tools, i.e. per step of the agent loop):

  {"anthropic": [REPLY, ...], "openai": [REPLY, ...]}

REPLY is an object with any of
  "text": "..."                      a text block / output message
  "tool": {"name": N, "input": {..}} Anthropic tool_use block (Claude Code asks permission for it)
  "call": {"name": N, "arguments": {..}, "namespace": NS?}  OpenAI function_call item (Codex
                                     asks approval for a shell command, or a question)
An MCP tool is called by its full name with "tool" (mcp__brindlex_browser__read_page) and by
its bare name in the server's namespace with "call" (read_page in mcp__brindlex_browser): Codex
refuses the flat name.
  "error": {"status": S, "type": T, "message": M}
                                     instead of a reply, the service's error answer with that
                                     HTTP status (a request the service refuses)
  "delay": seconds                   wait before answering
  "hang": seconds                    stream the start, then stall this long (a turn to stop)
  "fence": [ENTRY, ...]             after the text, the run's final action block: a fence named
                                     like the one the request's instructions show ("brindlex-" and
                                     the run id) holding the entries as JSON (a head's assignments
                                     and notes)
  "superbuild": N                    after the text, the line that offers the N-th saved Superbuild
                                     for review: "[[superbuild-" and the run's token from the
                                     request's instructions, ":", N and "]]"
  "stream": {"lines": N, "per_second": R}
                                     instead of "text": N generated Markdown lines (paragraphs,
                                     lists, code blocks), one text delta per line, R lines a
                                     second (a long reply streaming at a steady rate)
The script may also carry "headers": {SERVICE: {NAME: VALUE}}, sent with every streamed reply of
that service (an account's rate-limit headers), and "documents": {PATH_SUFFIX: JSON}, served to
GET requests whose path ends in the suffix (an account's usage endpoint).
Requests beyond the script, and side requests without tools (titles, summaries), get a short
text reply, unless the script holds "anthropic_plain" or "openai_plain" (the replies, in order,
to requests without tools, such as a drafted commit message) or a "side" entry {"match": TEXT,
"text": ...} naming a text the request's body holds (that entry answers it, once; side entries
are looked at first). Every request is appended to the log file as one JSON line, so tests can check
what the CLI sent. The chosen port is printed on stdout once the server listens.

Python 3 standard library only.
"""

import argparse
import json
import re
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DEFAULT_TEXT = "OK."


class Script:
    """The scripted replies of both services, consumed in order under one lock."""

    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        names = ("anthropic", "openai")
        self.queues = {name: list(data.get(name, [])) for name in names}
        # Extra response headers per service (an account's rate-limit headers), and JSON bodies
        # served for GET paths ending in a key (an account's usage endpoint).
        self.headers = {service: dict(data.get("headers", {}).get(service, {})) for service in ("anthropic", "openai")}
        self.documents = dict(data.get("documents", {}))
        self.used = {name: 0 for name in names}
        # Replies to requests without tools: matched entries first, then each service's plain
        # queue in order (an entry with no match answers any request of its service).
        self.side = list(data.get("side", [])) + [
            dict(entry, service=name) for name in names for entry in data.get(name + "_plain", [])]
        self.lock = threading.Lock()

    def side_reply(self, body, service):
        """The first unused side entry for this service whose match text the request holds, or None."""
        text = json.dumps(body, ensure_ascii=False)
        with self.lock:
            for i, entry in enumerate(self.side):
                if entry.get("service", service) == service and entry.get("match", "") in text:
                    return self.side.pop(i)
        return None

    def next(self, service):
        with self.lock:
            queue = self.queues[service]
            if not queue:
                return None, None
            self.used[service] += 1
            return queue.pop(0), self.used[service]


class Log:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def write(self, record):
        if not self.path:
            return
        with self.lock, open(self.path, "a", encoding="utf-8") as f:
            f.write(json.dumps(record, separators=(",", ":")) + "\n")


def sse(event, data):
    return ("event: %s\ndata: %s\n\n" % (event, json.dumps(data, separators=(",", ":")))).encode()


# One screen of a long reply, repeated: every block kind a reply mixes, with a fence that opens
# and closes inside the cycle so the text is valid Markdown wherever the stream is cut.
STREAM_CYCLE = [
    "## Step {n}: check the {word} path",
    "",
    "The `{word}` handler in `src/{word}/index.ts` retries on every failure, so a slow upstream "
    "turns into a burst of requests. Line {i} of the reply.",
    "",
    "- keep the retry budget per request, not per process",
    "- log the **attempt number** with each retry",
    "- add a test for the `{word}` timeout",
    "",
    "```ts",
    "export async function {word}Retry(call: () => Promise<Response>, budget = 3) {{",
    "  for (let attempt = 1; attempt <= budget; attempt++) {{",
    "    const response = await call();",
    "    if (response.ok) return response;",
    "  }}",
    "  throw new Error(\"{word}: out of retries\");",
    "}}",
    "```",
    "",
    "1. Run `npm test -- {word}` and read the first failure.",
    "",
]
STREAM_WORDS = ["checkout", "billing", "search", "upload", "session", "webhook", "locale", "cache"]


def stream_lines(count):
    """The generated lines of a streamed reply, each ending in a line break."""
    lines = []
    for i in range(count):
        cycle = i // len(STREAM_CYCLE)
        template = STREAM_CYCLE[i % len(STREAM_CYCLE)]
        lines.append(template.format(n=cycle + 1, i=i + 1, word=STREAM_WORDS[cycle % len(STREAM_WORDS)]) + "\n")
    return lines


def text_pieces(reply, text):
    """The text deltas of a reply: its streamed lines, paced, or the text in two halves."""
    stream = reply.get("stream")
    if stream:
        rate = float(stream.get("per_second", 200))
        start = time.monotonic()
        for i, line in enumerate(stream_lines(int(stream.get("lines", 0)))):
            # Paced against the start, so a late write does not slow the rest of the stream.
            wait = start + i / rate - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            yield line
        return
    # Two deltas so the CLI streams partial messages for real.
    half = len(text) // 2
    for piece in (text[:half], text[half:]):
        if piece:
            yield piece


FENCE = re.compile(r"```(brindlex-[A-Za-z0-9-]+)")


def with_fence(reply, body):
    """The reply with its "fence" entries written out as the block the request asks for: the
    last `brindlex-` fence the request's text names."""
    if "fence" not in reply:
        return reply
    names = FENCE.findall(json.dumps(body, ensure_ascii=False))
    text = reply.get("text", "")
    if names:
        text += "\n\n```%s\n%s\n```\n" % (names[-1], json.dumps(reply["fence"]))
    return dict(reply, text=text)


SUPERBUILD = re.compile(r"\[\[superbuild-([A-Za-z0-9_-]+):")


def with_superbuild(reply, body):
    """The reply with its "superbuild" marker line written out for the token the request names."""
    if "superbuild" not in reply:
        return reply
    tokens = SUPERBUILD.findall(json.dumps(body, ensure_ascii=False))
    text = reply.get("text", "")
    if tokens:
        text += "\n[[superbuild-%s:%s]]" % (tokens[-1], reply["superbuild"])
    return dict(reply, text=text)


def reply_text(reply, has_other):
    """The whole text of a reply, or None when it has none."""
    if reply.get("stream"):
        return "".join(stream_lines(int(reply["stream"].get("lines", 0))))
    text = reply.get("text")
    return DEFAULT_TEXT if text is None and not has_other else text


def anthropic_events(reply, model, counter):
    """The event stream of one Anthropic message for a reply."""
    msg_id = "msg_mock_%d" % counter
    yield sse("message_start", {
        "type": "message_start",
        "message": {"id": msg_id, "type": "message", "role": "assistant", "model": model, "content": [],
                    "stop_reason": None, "stop_sequence": None,
                    "usage": {"input_tokens": 12, "output_tokens": 1, "cache_creation_input_tokens": 0,
                              "cache_read_input_tokens": 0}}})
    index = 0
    text = reply_text(reply, "tool" in reply)
    if text is not None:
        yield sse("content_block_start", {"type": "content_block_start", "index": index,
                                          "content_block": {"type": "text", "text": ""}})
        for piece in text_pieces(reply, text):
            yield sse("content_block_delta", {"type": "content_block_delta", "index": index,
                                              "delta": {"type": "text_delta", "text": piece}})
        if reply.get("hang"):
            yield ("hang", reply["hang"])
        yield sse("content_block_stop", {"type": "content_block_stop", "index": index})
        index += 1
    stop_reason = "end_turn"
    tool = reply.get("tool")
    if tool is not None:
        tool_id = tool.get("id", "toolu_mock_%d" % counter)
        yield sse("content_block_start", {"type": "content_block_start", "index": index,
                                          "content_block": {"type": "tool_use", "id": tool_id,
                                                            "name": tool["name"], "input": {}}})
        yield sse("content_block_delta", {"type": "content_block_delta", "index": index,
                                          "delta": {"type": "input_json_delta",
                                                    "partial_json": json.dumps(tool.get("input", {}))}})
        yield sse("content_block_stop", {"type": "content_block_stop", "index": index})
        stop_reason = "tool_use"
    yield sse("message_delta", {"type": "message_delta",
                                "delta": {"stop_reason": stop_reason, "stop_sequence": None},
                                "usage": {"output_tokens": 7}})
    yield sse("message_stop", {"type": "message_stop"})


def anthropic_whole(reply, model, counter):
    """A non-streamed Anthropic message (side requests that ask for one)."""
    return {"id": "msg_mock_%d" % counter, "type": "message", "role": "assistant", "model": model,
            "content": [{"type": "text", "text": reply.get("text", DEFAULT_TEXT)}],
            "stop_reason": "end_turn", "stop_sequence": None,
            "usage": {"input_tokens": 12, "output_tokens": 7}}


def openai_events(reply, model, counter):
    """The event stream of one Responses answer for a reply."""
    resp_id = "resp_mock_%d" % counter
    base = {"id": resp_id, "object": "response", "created_at": int(time.time()), "model": model,
            "status": "in_progress", "output": []}
    yield sse("response.created", {"type": "response.created", "response": base})
    out_index = 0
    output = []
    text = reply_text(reply, "call" in reply)
    if text is not None:
        item_id = "msg_mock_%d" % counter
        yield sse("response.output_item.added", {
            "type": "response.output_item.added", "output_index": out_index,
            "item": {"type": "message", "id": item_id, "role": "assistant", "status": "in_progress",
                     "content": []}})
        for piece in text_pieces(reply, text):
            yield sse("response.output_text.delta", {
                "type": "response.output_text.delta", "item_id": item_id, "output_index": out_index,
                "content_index": 0, "delta": piece})
        if reply.get("hang"):
            yield ("hang", reply["hang"])
        item = {"type": "message", "id": item_id, "role": "assistant", "status": "completed",
                "content": [{"type": "output_text", "text": text, "annotations": []}]}
        yield sse("response.output_item.done", {"type": "response.output_item.done",
                                                "output_index": out_index, "item": item})
        output.append(item)
        out_index += 1
    call = reply.get("call")
    if call is not None:
        item = {"type": "function_call", "id": "fc_mock_%d" % counter,
                "call_id": call.get("call_id", "call_mock_%d" % counter), "name": call["name"],
                "arguments": json.dumps(call.get("arguments", {})), "status": "completed"}
        if "namespace" in call:
            item["namespace"] = call["namespace"]
        yield sse("response.output_item.added", {"type": "response.output_item.added",
                                                 "output_index": out_index, "item": item})
        yield sse("response.output_item.done", {"type": "response.output_item.done",
                                                "output_index": out_index, "item": item})
        output.append(item)
    done = dict(base, status="completed", output=output,
                usage={"input_tokens": 12, "input_tokens_details": {"cached_tokens": 0}, "output_tokens": 7,
                       "output_tokens_details": {"reasoning_tokens": 0}, "total_tokens": 19})
    yield sse("response.completed", {"type": "response.completed", "response": done})


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    counter = 0
    counter_lock = threading.Lock()

    def log_message(self, fmt, *args):  # the request log file is the record; keep stderr quiet
        pass

    def next_counter(self):
        with Handler.counter_lock:
            Handler.counter += 1
            return Handler.counter

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        try:
            return json.loads(raw.decode("utf-8")) if raw else None
        except ValueError:
            return raw.decode("utf-8", "replace")

    def send_json(self, status, value):
        body = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def stream(self, events, service=None):
        self.send_response(200)
        for name, value in (self.server.script.headers.get(service) or {}).items():
            self.send_header(name, str(value))
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        try:
            for chunk in events:
                if isinstance(chunk, tuple):
                    # Stall until the deadline or until the client goes away.
                    deadline = time.time() + float(chunk[1])
                    while time.time() < deadline:
                        time.sleep(0.1)
                        try:
                            self.wfile.write(b": keep-alive\n\n")
                            self.wfile.flush()
                        except OSError:
                            return
                    continue
                self.wfile.write(chunk)
                self.wfile.flush()
        except OSError:
            pass

    def record(self, body, service, index):
        self.server.log.write({"method": self.command, "path": self.path, "service": service,
                               "scripted": index, "body": body})

    def do_GET(self):
        path = self.path.split("?")[0]
        self.record(None, None, None)
        document = next((doc for suffix, doc in self.server.script.documents.items() if path.endswith(suffix)), None)
        if document is not None:
            self.send_json(200, document)
        elif path.endswith("/models"):
            # Codex asks its provider for models; an empty list keeps its built-in ones.
            self.send_json(200, {"object": "list", "data": [], "models": []})
        else:
            self.send_json(200, {})

    def do_HEAD(self):
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_POST(self):
        path = self.path.split("?")[0]
        body = self.read_body()
        if path.endswith("/v1/messages"):
            self.anthropic(body)
        elif path.endswith("/responses"):
            self.openai(body)
        elif path.endswith("/count_tokens"):
            self.record(body, "anthropic", None)
            self.send_json(200, {"input_tokens": 12})
        else:
            self.record(body, None, None)
            self.send_json(200, {})

    def scripted(self, body, service):
        """The request's counter and its reply: the service's next scripted one when the request
        offers tools (a turn), the default text otherwise. Recorded, and delayed as it says."""
        counter = self.next_counter()
        reply, index = (None, None)
        if body.get("tools"):
            reply, index = self.server.script.next(service)
        else:
            reply = self.server.script.side_reply(body, service)
        self.record(body, service, index)
        reply = with_superbuild(with_fence(reply or {"text": DEFAULT_TEXT}, body), body)
        if reply.get("delay"):
            time.sleep(float(reply["delay"]))
        return counter, reply

    def refuse(self, error, service):
        """The service's own error answer: Anthropic's {"type": "error", "error": ...}, OpenAI's
        {"error": ...}."""
        detail = {"type": error.get("type", "invalid_request_error"), "message": error.get("message", "Refused.")}
        self.send_json(int(error.get("status", 400)), {"type": "error", "error": detail} if service == "anthropic" else {"error": detail})

    def anthropic(self, body):
        body = body if isinstance(body, dict) else {}
        counter, reply = self.scripted(body, "anthropic")
        if reply.get("error"):
            return self.refuse(reply["error"], "anthropic")
        model = body.get("model", "claude-mock")
        if body.get("stream"):
            self.stream(anthropic_events(reply, model, counter), "anthropic")
        else:
            self.send_json(200, anthropic_whole(reply, model, counter))

    def openai(self, body):
        body = body if isinstance(body, dict) else {}
        counter, reply = self.scripted(body, "openai")
        if reply.get("error"):
            return self.refuse(reply["error"], "openai")
        self.stream(openai_events(reply, body.get("model", "gpt-mock"), counter), "openai")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--script", required=True, help="JSON file of scripted replies")
    parser.add_argument("--log", default="", help="file to append one JSON line per request to")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.script = Script(args.script)
    server.log = Log(args.log)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
