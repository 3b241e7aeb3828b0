"""The design index reader against KiCad on one generated 12 MB board, side by side in one run:

- the reader (`indexDesign`, the function the index worker runs: UTF-8 decode, S-expression
  reader, parts and pads) under Node through `ui/bench/ee_index.bench.ts`;
- `kicad-cli pcb export pos --format csv --units mm` on the same board (KiCad loading it and
  writing its placements), the smallest thing KiCad does with a whole board.

Goal: the reader in at most half of kicad-cli's time. The board is made by pcbnew from the
installed footprints (TQFP-100 parts on a grid, every pad on a net, tracks between them) and
stays below the reader's token limit.

Beside them, the agents' electrical context of one prompt with a full pin map (2,048 named
pins, `ui/bench/ee_context.bench.ts`): goal, within a 16 ms frame.

    python3 bench/ee_index_bench.py [--rounds 5] [--megabytes 12]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
UI = os.path.join(HERE, "..", "ui")

MAKE_BOARD = r"""
import sys, pcbnew
path, target = sys.argv[1], float(sys.argv[2]) * 1e6
FP = ("/usr/share/kicad/footprints/Package_QFP.pretty", "TQFP-100_14x14mm_P0.5mm")

def build(count):
    board = pcbnew.BOARD()
    nets = []
    for i in range(400):
        net = pcbnew.NETINFO_ITEM(board, f"/bus/N{i}")
        board.Add(net)
        nets.append(net)
    columns = max(1, int(count ** 0.5))
    previous = None
    model = pcbnew.FootprintLoad(*FP)
    model.SetFPID(pcbnew.LIB_ID("Package_QFP", FP[1]))
    for k in range(count):
        fp = pcbnew.FOOTPRINT(model)
        fp.SetReference(f"U{k + 1}")
        fp.SetValue("MCU")
        fp.SetPosition(pcbnew.VECTOR2I(pcbnew.FromMM(20 * (k % columns)), pcbnew.FromMM(20 * (k // columns))))
        board.Add(fp)
        pads = list(fp.Pads())
        for i, pad in enumerate(pads):
            pad.SetNet(nets[(i + k) % len(nets)])
        if previous is not None:
            for a, b in list(zip(previous, pads))[:40]:
                t = pcbnew.PCB_TRACK(board)
                t.SetStart(a.GetPosition())
                t.SetEnd(b.GetPosition())
                t.SetWidth(pcbnew.FromMM(0.2))
                t.SetLayer(pcbnew.F_Cu if (k + len(pads)) % 2 else pcbnew.B_Cu)
                t.SetNet(b.GetNet())
                board.Add(t)
        previous = pads
    pcbnew.SaveBoard(path, board)

import os
build(20)
per = os.path.getsize(path) / 20
build(max(1, int(target / per)))
print(os.path.getsize(path))
"""


def median_seconds(run, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times), times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--megabytes", type=float, default=12)
    args = parser.parse_args()
    for program in ("/usr/bin/kicad-cli", "/usr/bin/python3"):
        if not os.path.exists(program):
            sys.exit(f"{program} is missing: scripts/install.sh installs it")

    scratch = tempfile.mkdtemp(prefix="brindlex-ee-index-bench-")
    try:
        env = dict(os.environ, HOME=scratch, XDG_CONFIG_HOME=os.path.join(scratch, "config"))
        board = os.path.join(scratch, "large.kicad_pcb")
        size = int(subprocess.run(["/usr/bin/python3", "-c", MAKE_BOARD, board, str(args.megabytes)], env=env,
                                  check=True, stdout=subprocess.PIPE, text=True).stdout.split()[-1])

        pos = os.path.join(scratch, "positions.csv")
        command = ["/usr/bin/kicad-cli", "pcb", "export", "pos", "--format", "csv", "--units", "mm", "-o", pos, board]
        subprocess.run(command, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)  # settings, caches
        kicad, kicad_all = median_seconds(lambda: subprocess.run(command, env=env, check=True, stdout=subprocess.DEVNULL,
                                                                 stderr=subprocess.DEVNULL), args.rounds)
        placements = sum(1 for _ in open(pos, encoding="utf-8")) - 1

        report = os.path.join(scratch, "bench.json")
        vitest = subprocess.run(["npx", "vitest", "bench", "--run", "bench/ee_index.bench.ts", "--outputJson", report],
                                cwd=UI, env=dict(os.environ, BRINDLEX_EE_INDEX_BOARD=board),
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if vitest.returncode != 0:
            sys.exit(vitest.stdout)
        with open(report, encoding="utf-8") as f:
            benches = {b["name"]: b for file in json.load(f)["files"] for g in file["groups"] for b in g["benchmarks"]}
        reader = benches["indexDesign (decode, read, parts and pads)"]
        parse = benches["readSexpr alone"]
        with open(board, encoding="utf-8") as f:
            counts = f.read().count("(pad ")

        print(f"board: {size / 1e6:.1f} MB, {placements} footprints, {counts} pads")
        print(f"kicad-cli pcb export pos  median {kicad * 1000:8.1f} ms  (runs: {', '.join(f'{t * 1000:.0f}' for t in kicad_all)})")
        print(f"index reader (Node)       median {reader['median']:8.1f} ms  (mean {reader['mean']:.1f}, {reader['sampleCount']} samples)")
        print(f"  of which readSexpr      median {parse['median']:8.1f} ms")
        ratio = reader["median"] / (kicad * 1000)
        print(f"reader / kicad-cli: {ratio:.2f} (goal: at most 0.5) {'met' if ratio <= 0.5 else 'NOT met'}")
        context_figure(scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def context_figure(scratch):
    """electricalContext with 2,048 named pins, under Node, as the runtime builds it per turn."""
    report = os.path.join(scratch, "context.json")
    vitest = subprocess.run(["npx", "vitest", "bench", "--run", "bench/ee_context.bench.ts", "--outputJson", report],
                            cwd=UI, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if vitest.returncode != 0:
        sys.exit(vitest.stdout)
    with open(report, encoding="utf-8") as f:
        bench = [b for file in json.load(f)["files"] for g in file["groups"] for b in g["benchmarks"]][0]
    print(f"electricalContext, 2,048 named pins (Node)  median {bench['median']:6.2f} ms  p99 {bench['p99']:6.2f} ms"
          f"  ({bench['sampleCount']} samples; goal: within 16 ms) {'met' if bench['p99'] <= 16 else 'NOT met'}")


if __name__ == "__main__":
    main()
