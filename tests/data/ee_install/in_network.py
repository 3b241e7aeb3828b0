#!/usr/bin/env python3
"""Runs one command the way a user on this machine would meet the electrical installer, inside the
loopback network of tests/support/loopback_hosts.sh (github.com and files.pythonhosted.org are
127.0.0.1 there and a test CA is trusted), and prints what happened as one JSON line.

    in_network.py --served DIR --cert CRT --key KEY [--python315] [--hide-kicad]
                  [--interrupt-in CACHE] -- COMMAND...

The HTTPS server of this folder answers on 127.0.0.1:443 from DIR. Within this mount namespace
only, --python315 lays a python3.15 (Debian's 3.11 through a link) into /usr/local/bin with an
overlay, and --hide-kicad binds /dev/null over /usr/bin/kicad-cli (no longer a regular file, so
no lookup takes it). --interrupt-in sends SIGINT to the command once a partial download shows in
a staging folder of that cache folder. Everything ends with this script.
"""
import argparse
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def mount(*args):
    subprocess.run(["mount", *args], check=True, capture_output=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--served", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--python315", action="store_true")
    parser.add_argument("--hide-kicad", action="store_true")
    parser.add_argument("--interrupt-in")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command

    server = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "https_server.py"), args.served, args.cert,
                               args.key, "443"], stdout=subprocess.PIPE)
    work = None
    mounted = []
    try:
        server.stdout.readline()
        work = tempfile.mkdtemp(prefix="brindlex-overlay-")
        if args.python315:
            mount("-t", "tmpfs", "brindlex-overlay", work)
            mounted.append(work)
            os.makedirs(os.path.join(work, "upper"))
            os.makedirs(os.path.join(work, "work"))
            os.symlink("/usr/bin/python3.11", os.path.join(work, "upper", "python3.15"))
            mount("-t", "overlay", "overlay", "-o",
                  "lowerdir=/usr/local/bin,upperdir=%s/upper,workdir=%s/work" % (work, work), "/usr/local/bin")
            mounted.append("/usr/local/bin")
        if args.hide_kicad:
            mount("--bind", "/dev/null", "/usr/bin/kicad-cli")
            mounted.append("/usr/bin/kicad-cli")
        child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        interrupted = False
        if args.interrupt_in:
            deadline = time.monotonic() + 60
            while child.poll() is None and time.monotonic() < deadline and not interrupted:
                for part in glob.glob(os.path.join(args.interrupt_in, ".brindlex-*", "*")):
                    try:
                        if os.path.getsize(part) > 0:
                            child.send_signal(signal.SIGINT)
                            interrupted = True
                    except OSError:
                        pass
                time.sleep(0.01)
        out, err = child.communicate(timeout=120)
        print(json.dumps({"status": child.returncode, "stdout": out.decode(), "stderr": err.decode(),
                          "interrupted": interrupted}))
    finally:
        server.kill()
        server.wait()
        # The layer's folder lies in the shared /tmp: it goes once nothing is mounted on it.
        for target in reversed(mounted):
            subprocess.run(["umount", "-l", target], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
