#!/usr/bin/env python3
"""A loopback Supabase for the real `supabase` CLI, for tests and benchmarks only.

What `supabase migration list --remote` needs, all on this machine: a profile that points the
CLI's management API at a small HTTP server on 127.0.0.1 (a port the system picks) with the
project host "mock.test", an access token, and a real PostgreSQL 15 on 127.0.0.1:5432 that holds
`supabase_migrations.schema_migrations` and a login role that may become `postgres`. The CLI
reaches the database as db.<ref>.mock.test, so the caller runs inside a network and mount
namespace whose hosts file names that host as 127.0.0.1 (tests/support/loopback_hosts.sh).

As a library: `SupabaseStandIn(home, ...)`; as a program (for the native tests):

    stand_in.py --home HOME [--no-database] [--plain]

prints one JSON line {"api": port, "dsn": ..., "ref": ...} once everything answers, then serves
until its standard input closes, and stops the database on the way out. The database runs as the
`postgres` user (it refuses root) and dies with this process.
"""

import argparse
import ctypes
import json
import os
import pwd
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

REF = "abcdefghijklmnopqrst"
PROJECT_HOST = "mock.test"
DB_HOST = f"db.{REF}.{PROJECT_HOST}"
LOGIN_ROLE = "cli_login_postgres"
PG_BIN = "/usr/lib/postgresql/15/bin"
PR_SET_PDEATHSIG = 1


def _as_postgres(account):
    """The child's credentials become the postgres account's, then it is told to die with us
    (the death signal must be set after the change of user, which clears it)."""
    def run():
        os.setgid(account.pw_gid)
        os.setgroups([])
        os.setuid(account.pw_uid)
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
    return run


class _Api(BaseHTTPRequestHandler):
    """The part of the management API the listing uses: a temporary login role. Everything else
    is logged and answered 404, which the CLI takes in its stride."""

    def log_message(self, *args):
        pass

    def _answer(self, status, body=None):
        data = b"" if body is None else json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def _handle(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        stand_in = self.server.stand_in
        stand_in.requests.append({"method": self.command, "path": self.path,
                                  "authorization": self.headers.get("Authorization"), "body": body.decode(errors="replace")})
        authorised = self.headers.get("Authorization") == f"Bearer {stand_in.token}"
        if self.command == "POST" and self.path == f"/v1/projects/{REF}/cli/login-role":
            if not authorised:
                return self._answer(401, {"message": "Unauthorized"})
            return self._answer(201, {"role": LOGIN_ROLE, "password": stand_in.login_password, "ttl_seconds": 3600})
        self._answer(404, {"message": "Not found"})

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = _handle


class SupabaseStandIn:
    """`home` becomes the CLI's home folder (its .supabase profile and token are written there)."""

    def __init__(self, home, database=True, tls=True):
        self.home = home
        self.token = "sbp_" + secrets.token_hex(20)
        self.login_password = secrets.token_hex(16)
        self.superuser_password = secrets.token_hex(16)
        self.requests = []
        self.postgres = None
        self.data = None
        self.api = ThreadingHTTPServer(("127.0.0.1", 0), _Api)
        self.api.stand_in = self
        self.api.daemon_threads = True
        threading.Thread(target=self.api.serve_forever, daemon=True).start()
        try:
            self._write_profile()
            if database:
                self._start_database(tls)
        except BaseException:
            self.close()
            raise

    @property
    def api_port(self):
        return self.api.server_address[1]

    @property
    def dsn(self):
        return f"postgresql://postgres:{self.superuser_password}@127.0.0.1:5432/postgres"

    def _write_profile(self):
        folder = os.path.join(self.home, ".supabase")
        os.makedirs(folder, exist_ok=True)
        profile = os.path.join(folder, "mock-profile.yaml")
        with open(profile, "w") as out:
            out.write(f"name: mock\napi_url: http://127.0.0.1:{self.api_port}\n"
                      f"dashboard_url: http://127.0.0.1:{self.api_port}/dashboard\nproject_host: {PROJECT_HOST}\n")
        with open(os.path.join(folder, "profile"), "w") as out:
            out.write(profile)
        with open(os.path.join(folder, "access-token"), "w") as out:
            out.write(self.token)
        os.chmod(os.path.join(folder, "access-token"), 0o600)

    def _start_database(self, tls):
        account = pwd.getpwnam("postgres")
        self.data = tempfile.mkdtemp(prefix="brindlex-pg-")
        os.chown(self.data, account.pw_uid, account.pw_gid)
        as_postgres = _as_postgres(account)
        pwfile = os.path.join(self.data, "pw")
        with open(pwfile, "w") as out:
            out.write(self.superuser_password)
        os.chown(pwfile, account.pw_uid, account.pw_gid)
        cluster = os.path.join(self.data, "cluster")
        subprocess.run([f"{PG_BIN}/initdb", "-D", cluster, "-U", "postgres", "--auth=scram-sha-256",
                        f"--pwfile={pwfile}", "--no-sync", "-E", "UTF8", "--locale=C"],
                       preexec_fn=as_postgres, cwd=self.data, check=True, capture_output=True)
        options = ["-c", "listen_addresses=127.0.0.1", "-c", "port=5432", "-c", f"unix_socket_directories={self.data}",
                   "-c", "fsync=off", "-c", "logging_collector=off"]
        if tls:
            # A certificate made now, trusted by nobody: the CLI speaks TLS but does not verify it.
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                            "-keyout", "server.key", "-out", "server.crt", "-subj", f"/CN={DB_HOST}",
                            "-addext", f"subjectAltName=DNS:{DB_HOST}"],
                           preexec_fn=as_postgres, cwd=cluster, check=True, capture_output=True)
            options += ["-c", "ssl=on", "-c", "ssl_cert_file=server.crt", "-c", "ssl_key_file=server.key"]
        self.log = open(os.path.join(self.data, "postgres.log"), "wb")
        self.postgres = subprocess.Popen([f"{PG_BIN}/postgres", "-D", cluster, *options], preexec_fn=as_postgres,
                                         cwd=self.data, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + 30
        while subprocess.run(["pg_isready", "-q", "-h", "127.0.0.1", "-p", "5432"]).returncode != 0:
            if self.postgres.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("PostgreSQL did not start:\n" + self._log_text())
            time.sleep(0.05)
        self.sql("create schema supabase_migrations;"
                 "create table supabase_migrations.schema_migrations (version text primary key, statements text[], name text);"
                 f"create role {LOGIN_ROLE} login password '{self.login_password}';"
                 f"grant postgres to {LOGIN_ROLE};")

    def _log_text(self):
        try:
            with open(os.path.join(self.data, "postgres.log"), errors="replace") as f:
                return f.read()[-4000:]
        except OSError:
            return ""

    def sql(self, statements):
        """Runs SQL as the superuser; fails loudly."""
        done = subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", self.dsn, "-c", statements],
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError(f"psql failed: {done.stderr}")
        return done.stdout

    def set_history(self, versions):
        """The remote history becomes exactly these versions."""
        rows = ",".join(f"('{int(v)}', '{{}}', 'm{int(v)}')" for v in versions)
        self.sql("truncate supabase_migrations.schema_migrations;" +
                 (f"insert into supabase_migrations.schema_migrations values {rows};" if rows else ""))

    def drop_history(self):
        self.sql("drop schema supabase_migrations cascade;")

    def close(self):
        if self.postgres and self.postgres.poll() is None:
            self.postgres.send_signal(signal.SIGINT)  # fast shutdown
            try:
                self.postgres.wait(10)
            except subprocess.TimeoutExpired:
                self.postgres.kill()
                self.postgres.wait()
        self.api.shutdown()
        self.api.server_close()
        if self.data:
            shutil.rmtree(self.data, ignore_errors=True)


def project(folder, migrations=(), linked=True, config=True):
    """A project folder: supabase/config.toml, the migration files and, when linked, the ref."""
    base = os.path.join(folder, "supabase")
    os.makedirs(os.path.join(base, "migrations"), exist_ok=True)
    if config:
        with open(os.path.join(base, "config.toml"), "w") as out:
            out.write(f'project_id = "{os.path.basename(folder)}"\n')
    for name in migrations:
        with open(os.path.join(base, "migrations", name), "w") as out:
            out.write("select 1;\n")
    if linked:
        os.makedirs(os.path.join(base, ".temp"), exist_ok=True)
        with open(os.path.join(base, ".temp", "project-ref"), "w") as out:
            out.write(REF)
    return folder


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--home", required=True)
    parser.add_argument("--no-database", action="store_true")
    parser.add_argument("--plain", action="store_true", help="the database without TLS")
    options = parser.parse_args()
    stand_in = SupabaseStandIn(options.home, database=not options.no_database, tls=not options.plain)
    try:
        print(json.dumps({"api": stand_in.api_port, "dsn": stand_in.dsn, "ref": REF}), flush=True)
        sys.stdin.read()
    finally:
        stand_in.close()


if __name__ == "__main__":
    main()
