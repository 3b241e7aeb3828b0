#!/usr/bin/env python3
"""Runs a peer program between its client and itself and records the conversation.

usage: tee_peer.py TRANSCRIPT PROGRAM [ARGS...]

Standard input goes to the program and its standard output comes back unchanged, line by line;
each line is also appended to TRANSCRIPT as {"dir": "out"|"in", "msg": VALUE} ("raw" instead of
"msg" for a line that is not JSON). Standard error is passed through. Exits with the program's
status once its output has ended.
"""

import json
import subprocess
import sys
import threading

lock = threading.Lock()


def record(log, direction, line):
    text = line.decode("utf-8", "replace").rstrip("\r\n")
    if not text.strip():
        return
    try:
        entry = {"dir": direction, "msg": json.loads(text)}
    except ValueError:
        entry = {"dir": direction, "raw": text}
    with lock:
        log.write(json.dumps(entry, separators=(",", ":")) + "\n")
        log.flush()


def main():
    log = open(sys.argv[1], "a", encoding="utf-8")
    child = subprocess.Popen(sys.argv[2:], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def forward_input():
        try:
            for line in sys.stdin.buffer:
                record(log, "out", line)
                child.stdin.write(line)
                child.stdin.flush()
        except OSError:
            pass
        finally:
            try:
                child.stdin.close()
            except OSError:
                pass

    threading.Thread(target=forward_input, daemon=True).start()
    for line in child.stdout:
        record(log, "in", line)
        try:
            sys.stdout.buffer.write(line)
            sys.stdout.buffer.flush()
        except OSError:
            break
    return child.wait()


if __name__ == "__main__":
    sys.exit(main())
