#!/usr/bin/env python3
# Loopback HTTPS server for the electrical installer's tests. Serves files below ROOT/files and
# appends "HOST PATH" for every request to ROOT/requests.log. Beside a served file NAME, a test may
# put:
#   NAME.status    the status code to answer instead (empty body)
#   NAME.redirect  a Location to answer 302 with
#   NAME.rate      bytes per second to send the body at
#   NAME.nolength  send the body without a Content-Length, ending it by closing the connection
#   NAME.endless   send zeros without a Content-Length until the client goes away
# Usage: https_server.py ROOT CERT KEY [PORT]; prints the port on the first line once listening.
import http.server
import os
import ssl
import sys
import time

root, cert, key = sys.argv[1:4]
port = int(sys.argv[4]) if len(sys.argv) > 4 else 0
files = os.path.join(root, "files")


def sidecar(path, suffix):
    try:
        with open(path + suffix) as f:
            return f.read().strip()
    except OSError:
        return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.path.join(root, "requests.log"), "a") as log:
            log.write("%s %s\n" % (self.headers.get("Host", ""), self.path))
        path = os.path.normpath(os.path.join(files, self.path.split("?")[0].lstrip("/")))
        if not path.startswith(files + os.sep):
            return self.plain(404)
        status = sidecar(path, ".status")
        if status:
            return self.plain(int(status))
        location = sidecar(path, ".redirect")
        if location:
            self.send_response(302)
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        try:
            if sidecar(path, ".endless") is not None:
                return self.endless()
            if not os.path.isfile(path):
                return self.plain(404)
            self.send_body(path)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    def endless(self):
        self.send_response(200)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        block = b"\0" * 65536
        while True:
            self.wfile.write(block)

    def send_body(self, path):
        rate = sidecar(path, ".rate")
        without_length = sidecar(path, ".nolength") is not None
        self.send_response(200)
        if without_length:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(os.path.getsize(path)))
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        chunk = 1 << 20
        pause = 0
        if rate:
            chunk = max(1, int(rate) // 20)
            pause = 0.05
        with open(path, "rb") as f:
            while True:
                block = f.read(chunk)
                if not block:
                    break
                self.wfile.write(block)
                if pause:
                    self.wfile.flush()
                    time.sleep(pause)

    def plain(self, status):
        self.send_response(status)
        self.send_header("Content-Length", "0")
        self.end_headers()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", port), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
