"""Runs an end-to-end test inside a loopback-only network and a private mount namespace in which
the account and update hosts (or the hosts a test names) are 127.0.0.1 and a test CA made now is
trusted, so the real web view, libcurl and curl reach our mocks on 443 under the hosts' real names. Needs root (CI runs as root).

`enter()` re-executes the current script inside the namespaces of tests/support/loopback_hosts.sh
once and returns the folder with the test CA, server certificate and key; `inside_command` is the
command line every window test uses to run itself again in those namespaces.
"""

import os
import shutil
import subprocess
import sys
import tempfile

from harness import ends_with_test

HOSTS = ("auth.brindlex.dev", "updates.brindlex.dev")
LOOPBACK_HOSTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "loopback_hosts.sh")
MARK = "BRINDLEX_E2E_LOOPBACK"


def inside_command(hosts=(), ca=None):
    """The command line that runs this script again inside loopback_hosts.sh: loopback only, the
    hosts named as 127.0.0.1 and the certificate `ca` trusted when given."""
    command = ["/bin/sh", LOOPBACK_HOSTS]
    if ca:
        command += ["--ca", ca]
    return [*command, *hosts, "--", sys.executable, "-B", *sys.argv]


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def _make_certificates(folder, hosts):
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.crt", "-days", "2",
             "-subj", "/CN=Brindlex Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    _openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
             "-subj", f"/CN={hosts[0]}", cwd=folder)
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write("subjectAltName=" + ",".join(f"DNS:{host}" for host in hosts) + "\n"
                  "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
             "-out", "server.crt", "-days", "2", "-extfile", "server.ext", cwd=folder)


def enter(hosts=HOSTS):
    """Inside the namespaces: the certificate folder (its server certificate names `hosts`).
    Outside: re-executes and never returns."""
    if os.environ.get(MARK):
        return os.environ[MARK]
    for program in ("unshare", "ip", "openssl", "mount"):
        if not shutil.which(program):
            raise SystemExit(f"{program} is not installed (scripts/install.sh installs it)")
    folder = tempfile.mkdtemp(prefix="brindlex-net-")
    _make_certificates(folder, hosts)
    env = dict(os.environ, **{MARK: folder})
    sys.stdout.flush()
    # The run inside is this test's: it ends when this process ends.
    status = subprocess.run(ends_with_test(inside_command(hosts, os.path.join(folder, "ca.crt"))), env=env).returncode
    shutil.rmtree(folder, ignore_errors=True)
    sys.exit(status)
