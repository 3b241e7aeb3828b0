# Test stand-in for KiCad Routing Tools' autoroute.py, run by KiCad 10's Python: lays a fixed,
# checked list of tracks and vias on the Beacon sample board (KiCad 10's DRC: no open
# connection, no error). Arguments as the job passes them: SOURCE TARGET [--options].
import sys

import pcbnew

source, target = [a for a in sys.argv[1:] if not a.startswith("--")][:2]
board = pcbnew.LoadBoard(source)
nets = board.GetNetsByName()
X, Y = 100.0, 70.0  # the board file's offset of the design's upper-left corner


def point(x, y):
    return pcbnew.VECTOR2I(pcbnew.FromMM(X + x), pcbnew.FromMM(Y + y))


def track(net, *points):
    for (x1, y1), (x2, y2) in zip(points, points[1:]):
        segment = pcbnew.PCB_TRACK(board)
        segment.SetStart(point(x1, y1))
        segment.SetEnd(point(x2, y2))
        segment.SetWidth(pcbnew.FromMM(0.25))
        segment.SetLayer(pcbnew.F_Cu)
        segment.SetNet(nets[net])
        board.Add(segment)


def via(net, x, y):
    hole = pcbnew.PCB_VIA(board)
    hole.SetPosition(point(x, y))
    hole.SetWidth(pcbnew.FromMM(0.7))
    hole.SetDrill(pcbnew.FromMM(0.3))
    hole.SetNet(nets[net])
    board.Add(hole)


# Supply: left of the header, up to C1 and down to R3.
track("/+3V3", (3.1, 8.92), (1.0, 8.92), (1.0, 5.3), (7.05, 5.3))
track("/+3V3", (1.0, 8.92), (1.0, 22.7), (7.0875, 22.7))
track("/LED_A", (3.1, 11.46), (12.5, 11.46), (12.5, 9.0), (14.3875, 9.0))
track("/LED_B", (3.1, 14.0), (13.0, 14.0), (13.0, 14.7), (14.3875, 14.7))
# The key: to R3's second pad, and below the indicators to both of SW1's first pads.
track("/KEY_N", (3.1, 16.54), (10.6, 16.54), (10.6, 22.7), (8.9125, 22.7))
track("/KEY_N", (10.6, 18.6), (25.0, 18.6), (25.0, 11.75), (27.9, 11.75), (34.4, 11.75))
track("/LED_A_ANODE", (16.2125, 9.0), (20.6625, 9.0))
track("/LED_B_ANODE", (16.2125, 14.7), (20.6625, 14.7))
# The SMD ground pads reach the back pour through a via each.
for start, end in (((8.95, 5.3), (10.3, 5.3)), ((22.5375, 9.0), (23.9, 9.0)), ((22.5375, 14.7), (23.9, 14.7))):
    track("/GND", start, end)
    via("/GND", *end)
board.Save(target)
print("Routed %d tracks and 3 vias" % len(board.GetTracks()))
