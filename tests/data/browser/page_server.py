#!/usr/bin/env python3
# Loopback HTTP (or HTTPS, given a certificate and key) server of the browser tab tests: serves
# the fixture pages of its folder, "*.bin" as application/octet-stream.
# Usage: page_server.py [CERT KEY]; prints the port on the first line once listening.
import functools
import http.server
import os
import ssl
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {".html": "text/html; charset=utf-8", ".bin": "application/octet-stream",
                      ".png": "image/png", "": "application/octet-stream"}

    def log_message(self, *args):
        pass

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # a page that stops a load (a refused download) hangs up mid-answer


root = os.path.dirname(os.path.abspath(__file__))
server = Server(("127.0.0.1", 0), functools.partial(Handler, directory=root))
if len(sys.argv) == 3:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
