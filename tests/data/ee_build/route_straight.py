# Test stand-in for autoroute.py on KiCad 10's Python: joins the pads of every net with straight
# F.Cu tracks, one after the other in board order (for boards laid out so that no straight track
# crosses a pad of another net).
import sys

import pcbnew

source, target = [a for a in sys.argv[1:] if not a.startswith("--")][:2]
board = pcbnew.LoadBoard(source)
pads = {}
for footprint in board.GetFootprints():
    for pad in footprint.Pads():
        if pad.GetNetname():
            pads.setdefault(pad.GetNetname(), []).append(pad)
for net, members in pads.items():
    for a, b in zip(members, members[1:]):
        segment = pcbnew.PCB_TRACK(board)
        segment.SetStart(a.GetPosition())
        segment.SetEnd(b.GetPosition())
        segment.SetWidth(pcbnew.FromMM(0.25))
        segment.SetLayer(pcbnew.F_Cu)
        segment.SetNet(a.GetNet())
        board.Add(segment)
board.Save(target)
