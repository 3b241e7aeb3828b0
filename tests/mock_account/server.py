"""A loopback stand-in for the account service and the update server, one HTTPS listener for
both host names (auth.brindlex.dev, updates.brindlex.dev). Standard library only.

Account: `code`, `verify`, `sync`, `logout` as the interface sends them, with the CORS answers a
page on brindlex://localhost needs (a preflight for every JSON POST). `fail` queues statuses per
endpoint (429 with a `retryAfter`, 413, 401 …); `log` records every request with its headers.
Updates: `files` maps a path (/x86_64/latest.json, /downloads/…) to the bytes it serves.
"""

import json
import ssl
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

APP_ORIGIN = "brindlex://localhost"
RIGHT_CODE = "123456"


class MockServices:
    def __init__(self, cert, key, host="127.0.0.1", port=443):
        self.lock = threading.Lock()
        self.log = []
        self.fail = {}          # endpoint -> [status, (status, body) or (status, body, headers)], used in order
        self.files = {}         # path -> bytes
        self.tokens = set()
        self.challenges = 0
        self.profile = {"email": "ada@example.com", "computers": 2, "total": 424242}
        services = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _send(self, status, body=b"", headers=()):
                self.send_response(status)
                for name, value in headers:
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if body:
                    self.wfile.write(body)

            def _cors(self):
                if self.headers.get("Origin") == APP_ORIGIN:
                    return [("Access-Control-Allow-Origin", APP_ORIGIN)]
                return []

            def _record(self, body):
                entry = {"method": self.command, "path": self.path, "host": self.headers.get("Host"),
                         "origin": self.headers.get("Origin"), "authorization": self.headers.get("Authorization"),
                         "cookie": self.headers.get("Cookie"), "body": body}
                with services.lock:
                    services.log.append(entry)

            def do_OPTIONS(self):
                self._record(None)
                self._send(204, headers=self._cors() + [("Access-Control-Allow-Methods", "POST"),
                                                        ("Access-Control-Allow-Headers", "Content-Type, Authorization"),
                                                        ("Access-Control-Max-Age", "0")])

            def do_GET(self):
                self._record(None)
                with services.lock:
                    data = services.files.get(self.path)
                if data is None:
                    self._send(404, b"not found")
                else:
                    self._send(200, data, [("Content-Type", "application/octet-stream")])

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                raw = self.rfile.read(length)
                try:
                    body = json.loads(raw or b"null")
                except ValueError:
                    body = raw.decode(errors="replace")
                self._record(body)
                status, answer, *extra = services.answer(self.path.lstrip("/"), body, self.headers.get("Authorization"))
                data = answer if isinstance(answer, bytes) else json.dumps(answer).encode()
                self._send(status, data, self._cors() + [("Content-Type", "application/json")] + list(extra[0] if extra else []))

        self.server = ThreadingHTTPServer((host, port), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def answer(self, endpoint, body, authorization):
        with self.lock:
            queued = self.fail.get(endpoint)
            if queued:
                forced = queued.pop(0)
                return forced if isinstance(forced, tuple) else (forced, {})
            bearer = authorization[len("Bearer "):] if authorization and authorization.startswith("Bearer ") else None
            if endpoint == "code":
                self.challenges += 1
                return 200, {"challenge": f"ch-{self.challenges}"}
            if endpoint == "verify":
                if not isinstance(body, dict) or body.get("code") != RIGHT_CODE or body.get("challenge") != f"ch-{self.challenges}":
                    return 403, {"error": "invalid code"}
                token = f"tok-{self.challenges}-Zq8vX2"
                self.tokens.add(token)
                return 200, {"token": token}
            if endpoint == "sync":
                if bearer not in self.tokens:
                    return 401, {}
                return 200, dict(self.profile, activity=[])
            if endpoint == "logout":
                self.tokens.discard(bearer)
                return 200, {}
            return 404, {}

    def requests(self, method=None, path=None):
        with self.lock:
            return [entry for entry in self.log
                    if (method is None or entry["method"] == method) and (path is None or entry["path"] == path)]

    def close(self):
        self.server.shutdown()
        self.server.server_close()
