"""Runs an end-to-end test inside a loopback-only network and a private mount namespace in which
the account and update hosts are 127.0.0.1 and a test CA made now is trusted, so the real web
view and libcurl reach our mocks on 443 under the hosts' real names. Needs root (CI runs as root).

`enter()` re-executes the current script inside the namespaces once and returns the folder with
the test CA, server certificate and key.
"""

import os
import shutil
import subprocess
import sys
import tempfile

HOSTS = ("auth.brindlex.dev", "updates.brindlex.dev")
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
MARK = "BRINDLEX_E2E_LOOPBACK"


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def _make_certificates(folder):
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.crt", "-days", "2",
             "-subj", "/CN=Brindlex Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    _openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
             "-subj", f"/CN={HOSTS[0]}", cwd=folder)
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write("subjectAltName=" + ",".join(f"DNS:{host}" for host in HOSTS) + "\n"
                  "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
             "-out", "server.crt", "-days", "2", "-extfile", "server.ext", cwd=folder)
    with open(os.path.join(folder, "hosts"), "w") as hosts:
        hosts.write("127.0.0.1 localhost\n127.0.0.1 " + " ".join(HOSTS) + "\n")
    with open(SYSTEM_BUNDLE, "rb") as system, open(os.path.join(folder, "ca.crt"), "rb") as ca, \
            open(os.path.join(folder, "bundle.crt"), "wb") as bundle:
        bundle.write(system.read() + b"\n" + ca.read())


def enter():
    """Inside the namespaces: the certificate folder. Outside: re-executes and never returns."""
    if os.environ.get(MARK):
        return os.environ[MARK]
    if os.geteuid() != 0:
        raise SystemExit("this end-to-end test needs root for its network and mount namespaces")
    for program in ("unshare", "ip", "openssl", "mount"):
        if not shutil.which(program):
            raise SystemExit(f"{program} is not installed (scripts/install.sh installs it)")
    folder = tempfile.mkdtemp(prefix="brindlex-net-")
    _make_certificates(folder)
    # The X sockets get a folder of their own too: the web process reaches the display through
    # its socket file (it has no share in this network namespace's abstract sockets), and a
    # display number another namespace also uses must not lead it to the other server.
    script = ("ip link set lo up && ip addr add 127.0.0.2/8 dev lo && "
              f"mount --bind {folder}/hosts /etc/hosts && mount --bind {folder}/bundle.crt {SYSTEM_BUNDLE} && "
              "mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && "
              'exec "$@"')
    env = dict(os.environ, **{MARK: folder})
    command = ["unshare", "-n", "-m", "--propagation", "private", "sh", "-c", script, "sh",
               sys.executable, "-B", *sys.argv]
    status = subprocess.run(command, env=env).returncode
    shutil.rmtree(folder, ignore_errors=True)
    sys.exit(status)
