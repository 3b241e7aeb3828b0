"""Benchmark of the electrical installer's download: the real `--brindlex-ee-setup freerouting`
fetches and verifies a 1 GiB release from our loopback HTTPS server (under github.com's name,
inside the network namespace of tests/support/loopback_hosts.sh), against `curl -o` plus
`openssl dgst -sha256` of the same file in the same run (not sha256sum, whose digest loop is
3.6 times slower and would hide a slow one of ours).

- time: from the installer's "Checking download" line to its next stage after "Verifying
  download" (the file is then verified and in the cache), against curl's and openssl's wall time
  together (goal: at most 1.15x);
- memory: the installer's resident set while it hashes, over its size when hashing began (goal:
  at most 16 MiB more).

The release is random data, so Freerouting's own step fails afterwards; that is outside what is
measured. Needs root for the namespace; A B A B rounds, medians.

    python3 bench/ee_install_bench.py --binary build-tests/brindlex [--rounds 3] [--size-mib 1024]
"""

import argparse
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import loopback_net  # noqa: E402

DATA = os.path.join(ROOT, "tests", "data", "ee_install")
URL_PATH = "/freerouting/freerouting/releases/download/v2.6.0/freerouting-cli-2.6.0-linux-x64.tar.gz"
DOT = " \u00b7 "


def make_release(served, size_mib):
    path = os.path.join(served, "files", URL_PATH.lstrip("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    digest = hashlib.sha256()
    block = os.urandom(1 << 20)
    with open(path, "wb") as f:
        for i in range(size_mib):
            # Each MiB differs, so nothing along the way can shortcut repeated blocks.
            chunk = i.to_bytes(8, "little") + block[8:]
            digest.update(chunk)
            f.write(chunk)
    releases = {"freeroutingLinuxX64": {"url": "https://github.com" + URL_PATH, "sha256": digest.hexdigest(),
                                        "bytes": size_mib << 20}}
    with open(os.path.join(served, "releases.json"), "w") as f:
        json.dump(releases, f)


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def installer_round(binary, served, home):
    """Seconds from "Checking download" to the stage after "Verifying download", and the RSS
    growth (KiB) while verifying."""
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    env = {"HOME": home, "PATH": "/usr/bin:/bin", "BRINDLEX_TEST_EE_RELEASES": os.path.join(served, "releases.json")}
    child = subprocess.Popen([binary, "--brindlex-ee-setup", "freerouting"], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
    marks = {}
    samples = []  # (time, rss)
    done = threading.Event()

    def sample():
        while not done.is_set():
            value = rss_kib(child.pid)
            if value is not None:
                samples.append((time.monotonic(), value))
            time.sleep(0.005)

    sampler = threading.Thread(target=sample)
    sampler.start()
    stages = []
    for line in child.stderr:
        now = time.monotonic()
        stage = line.rstrip("\n").split(DOT, 1)[-1]
        stages.append(stage)
        if stage not in marks:
            marks[stage] = now
        if len(stages) >= 2 and stages[-2] == "Verifying download":
            marks["verified"] = now
    child.wait()
    done.set()
    sampler.join()
    if "Checking download" not in marks or "Verifying download" not in marks or "verified" not in marks:
        raise SystemExit("the installer did not get through the download: " + " | ".join(stages))
    begin, verify, end = marks["Checking download"], marks["Verifying download"], marks["verified"]
    before = [rss for t, rss in samples if t <= verify]
    during = [rss for t, rss in samples if verify <= t <= end]
    growth = max(during, default=0) - (before[-1] if before else 0)
    return end - begin, growth


def peer_round(out_file):
    begin = time.monotonic()
    subprocess.run(["/usr/bin/curl", "-q", "--fail", "--silent", "--show-error", "-o", out_file, "https://github.com" + URL_PATH],
                   check=True)
    digest = subprocess.run(["/usr/bin/openssl", "dgst", "-sha256", out_file], check=True, capture_output=True, text=True)
    elapsed = time.monotonic() - begin
    os.remove(out_file)
    return elapsed, digest.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--size-mib", type=int, default=1024)
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    if os.geteuid() != 0:
        print("ee install: skipped (the loopback namespace needs root)")
        return
    certs = loopback_net.enter(("github.com", "files.pythonhosted.org"))
    # The files are large: they live beside the build, not in a memory-backed /tmp.
    work = os.path.join(os.path.dirname(binary), "bench-ee-install")
    shutil.rmtree(work, ignore_errors=True)
    served = os.path.join(work, "served")
    os.makedirs(served)
    try:
        make_release(served, options.size_mib)
        server = subprocess.Popen(["/usr/bin/python3", os.path.join(DATA, "https_server.py"), served,
                                   os.path.join(certs, "server.crt"), os.path.join(certs, "server.key"), "443"],
                                  stdout=subprocess.PIPE)
        server.stdout.readline()
        try:
            ours, theirs, growths = [], [], []
            for _ in range(options.rounds):
                elapsed, _digest = peer_round(os.path.join(work, "peer.bin"))
                theirs.append(elapsed)
                elapsed, growth = installer_round(binary, served, os.path.join(work, "home"))
                ours.append(elapsed)
                growths.append(growth)
        finally:
            server.kill()
            server.wait()
            server.stdout.close()
        a, b = statistics.median(ours), statistics.median(theirs)
        print(f"fetch and verify {options.size_mib} MiB: installer {a:.2f} s, curl -o + openssl dgst -sha256 {b:.2f} s,"
              f" ratio {a / b:.2f} (goal at most 1.15)")
        print(f"  rounds: installer {', '.join(f'{x:.2f}' for x in ours)} s; peer {', '.join(f'{x:.2f}' for x in theirs)} s")
        print(f"RSS growth while hashing: {max(growths) / 1024:.1f} MiB at most (goal at most 16 MiB)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
