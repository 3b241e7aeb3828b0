"""The interface's file readers on many more mutated KiCad files than CI reads: the S-expression
reader, the index (boards, schematics, netlists), the viewer's board and schematic readers, Gerber,
Excellon, the BOM table and ZIP, each on KiCad's demo files and kicad-cli's outputs, mutated from
seeds well away from CI's (ui/electrical/readerMutation.kicad.test.ts, the same harness).

Prints per reader: cases, how many were read and how many refused with the reader's own text,
the time spent reading, the slowest case, and every fault (a case that threw, answered with a
text not its own, ran past the time bound or out of memory) with its seed.

    python3 bench/ee_readers_bench.py [--cases 25000] [--seed 1000001]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
UI = os.path.join(HERE, "..", "ui")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cases", type=int, default=25000, help="cases per reader")
    parser.add_argument("--seed", type=int, default=1_000_001, help="first seed (CI starts at 1)")
    parser.add_argument("--readers", default="", help="a pattern of reader names (default: all)")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="brindlex-readers-bench-") as scratch:
        out = os.path.join(scratch, "figures.json")
        env = dict(os.environ, BRINDLEX_READER_CASES=str(args.cases), BRINDLEX_READER_SEED=str(args.seed), BRINDLEX_READER_FIGURES=out)
        start = time.monotonic()
        vitest = subprocess.run(["npx", "vitest", "run", "electrical/readerMutation.kicad.test.ts", "-t", f"mutated.*({args.readers or '.'})", "--reporter=dot"],
                                cwd=UI, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        wall = time.monotonic() - start
        if not os.path.exists(out):
            sys.exit(vitest.stdout)
        with open(out, encoding="utf-8") as f:
            figures = json.load(f)

    b = figures["bounds"]
    print(f"seeds {args.seed}…{args.seed + args.cases - 1} per reader; a read's bounds {b['ms']} ms + {b['msPerMB']} ms per MiB "
          f"of input and a {b['memoryMb']} MB heap; {wall:.0f} s wall for the whole run")
    print(f"{'reader':10} {'sources':>7} {'cases':>7} {'read':>7} {'refused':>7} {'reading s':>9} {'ms/case':>7} {'slowest ms':>10} {'its bound':>9} {'faults':>6}  slowest case")
    faults = []
    for r in sorted(figures["readers"], key=lambda r: r["reader"]):
        per = r["ms"] / max(1, r["cases"])
        slowest = r["slowest"] or {"ms": 0, "bound": 0, "source": "", "seed": ""}
        print(f"{r['reader']:10} {figures['sources'][r['reader']]:>7} {r['cases']:>7} {r['read']:>7} {r['problems']:>7} "
              f"{r['ms'] / 1000:>9.1f} {per:>7.2f} {slowest['ms']:>10} {slowest['bound']:>9} {len(r['faults']):>6}  {slowest['source']} seed {slowest['seed']}")
        faults += r["faults"]
    for f in faults:
        print(f"fault: {f['reader']} · {f['source']} · seed {f['seed']}: {f['fault']}\n    steps: {'; '.join(f['steps'])}")
        print(f"    keep: {json.dumps({k: f[k] for k in ('reader', 'source', 'sha', 'seed', 'fault')})}")
    sys.exit(1 if faults or vitest.returncode else 0)


if __name__ == "__main__":
    main()
