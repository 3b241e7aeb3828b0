#!/usr/bin/env python3
"""A scripted stand-in for an agent CLI, to test a protocol driver byte by byte.

usage: fake_peer.py SCRIPT.json LOG

SCRIPT is a list of steps, run in order:
  {"send": VALUE}       print VALUE as one compact JSON line
  {"raw": "TEXT"}       print TEXT and a line feed unchanged (garbage, CRLF, ...)
  {"bytes": "HEX"}      write these bytes unchanged (invalid UTF-8 and the like)
  {"read": N}           wait for N lines from the driver
  {"sleep": SECONDS}
  {"stderr": "TEXT"}    write TEXT to standard error
  {"close_stdout": true}  close standard output but keep running
  {"exit": CODE}        exit at once
  {"hang": true}        ignore the end of standard input and sleep until killed
After the last step the peer reads until its input ends, then exits with status 0.
Every line read from the driver is appended to LOG exactly as it arrived (bytes included).
"""

import json
import os
import signal
import sys
import time


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        steps = json.load(f)
    log = open(sys.argv[2], "ab", buffering=0)
    stdin = sys.stdin.buffer
    out = sys.stdout.buffer

    def read_line():
        line = stdin.readline()
        if line:
            log.write(line)
        return line

    for step in steps:
        if "send" in step:
            out.write(json.dumps(step["send"], separators=(",", ":")).encode() + b"\n")
            out.flush()
        elif "raw" in step:
            out.write(step["raw"].encode() + b"\n")
            out.flush()
        elif "bytes" in step:
            out.write(bytes.fromhex(step["bytes"]))
            out.flush()
        elif "read" in step:
            for _ in range(step["read"]):
                if not read_line():
                    break
        elif "sleep" in step:
            time.sleep(step["sleep"])
        elif "stderr" in step:
            sys.stderr.write(step["stderr"])
            sys.stderr.flush()
        elif "close_stdout" in step:
            out.close()
            os.close(1)
        elif "exit" in step:
            os._exit(step["exit"])
        elif "hang" in step:
            signal.signal(signal.SIGTERM, signal.SIG_IGN)
            while True:
                time.sleep(1)
    while read_line():
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
