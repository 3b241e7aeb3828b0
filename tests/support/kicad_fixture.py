"""The small KiCad project the electrical tests read, made fresh in a folder with KiCad 9.

    /usr/bin/python3 tests/support/kicad_fixture.py OUT [--outputs]

Writes OUT/blink.kicad_pcb (pcbnew, from the installed footprints: R1, D1, J1 on top and a DNP
R2 flipped to the bottom; nets VCC, GND and LED; straight and arc tracks, a via, a filled GND zone
on the back, a 30 x 13 mm outline; the front is left to pads and tracks, so that a pad drawn
wrong shows in a comparison of its copper), OUT/blink.kicad_pro and OUT/blink.kicad_sch (the
installed library symbols copied in, wires from pin end to pin end, a rotated and a mirrored
symbol, power symbols, a junction, a local and a global label; R2 marked DNP).

With --outputs, kicad-cli writes beside them into OUT/out/: blink.net (kicadsexpr), bom.csv,
gerbers/ (Protel names) and gerbers.zip, blink.drl, F_Cu.svg and B_Cu.svg (black and white, page
fitted to the board; F_Cu_nodrill.svg and B_Cu_nodrill.svg without holes), the board as blink.glb, blink.step, blink.wrl and blink.stl, the
schematic's SVG, and pcbnew's own (ref, pad, net) list as pads.json.

Must run under /usr/bin/python3: KiCad's pcbnew module lives in Debian's interpreter only.
"""

import json
import math
import os
import re
import subprocess
import sys
import uuid
import zipfile

import pcbnew

FOOTPRINTS = "/usr/share/kicad/footprints"
SYMBOLS = "/usr/share/kicad/symbols"
KICAD_CLI = os.environ.get("KICAD_CLI", "kicad-cli")

# Board origin and size (mm). The outline is 30 x 13 so that the 3D exports measure 30 x 13 x h.
X0, Y0, W, H = 100.0, 100.0, 30.0, 13.0


def mm(value):
    return pcbnew.FromMM(value)


def point(x, y):
    return pcbnew.VECTOR2I(mm(x), mm(y))


def make_board(path):
    board = pcbnew.BOARD()
    nets = {}
    for name in ("VCC", "GND", "LED"):
        net = pcbnew.NETINFO_ITEM(board, name)
        board.Add(net)
        nets[name] = net

    def place(lib, name, ref, value, x, y, angle=0, bottom=False):
        fp = pcbnew.FootprintLoad(f"{FOOTPRINTS}/{lib}.pretty", name)
        fp.SetFPID(pcbnew.LIB_ID(lib, name))
        fp.SetReference(ref)
        fp.SetValue(value)
        fp.SetPosition(point(x, y))
        board.Add(fp)
        if angle:
            fp.SetOrientationDegrees(angle)
        if bottom:
            fp.Flip(fp.GetPosition(), pcbnew.FLIP_DIRECTION_TOP_BOTTOM)
        return fp

    j1 = place("Connector_PinHeader_2.54mm", "PinHeader_1x02_P2.54mm_Vertical", "J1", "Conn_01x02", 104, 104)
    r1 = place("Resistor_SMD", "R_1206_3216Metric", "R1", "330", 113, 104.5)
    d1 = place("LED_SMD", "LED_1206_3216Metric", "D1", "LED", 121, 104.5, angle=90)
    r2 = place("Resistor_SMD", "R_0603_1608Metric", "R2", "10k", 113, 109, bottom=True)
    r2.SetDNP(True)

    def pad(fp, number, net):
        p = fp.FindPadByNumber(number)
        p.SetNet(nets[net])
        return p.GetPosition()

    j1_1, j1_2 = pad(j1, "1", "VCC"), pad(j1, "2", "GND")
    r1_1, r1_2 = pad(r1, "1", "VCC"), pad(r1, "2", "LED")
    d1_k, d1_a = pad(d1, "1", "GND"), pad(d1, "2", "LED")
    pad(r2, "1", "VCC")
    pad(r2, "2", "GND")

    def track(start, end, net, layer=pcbnew.F_Cu, width=0.3):
        t = pcbnew.PCB_TRACK(board)
        t.SetStart(start)
        t.SetEnd(end)
        t.SetWidth(mm(width))
        t.SetLayer(layer)
        t.SetNet(nets[net])
        board.Add(t)

    # VCC: header pin 1 to R1 pad 1, straight on top.
    track(j1_1, pcbnew.VECTOR2I(j1_1.x + mm(3), r1_1.y), "VCC")
    track(pcbnew.VECTOR2I(j1_1.x + mm(3), r1_1.y), r1_1, "VCC")
    # LED: R1 pad 2 to the LED's anode through an arc track on top.
    arc = pcbnew.PCB_ARC(board)
    arc.SetStart(r1_2)
    arc.SetEnd(d1_a)
    mid_x = (r1_2.x + d1_a.x) // 2
    arc.SetMid(pcbnew.VECTOR2I(mid_x, min(r1_2.y, d1_a.y) - mm(2.0)))
    arc.SetWidth(mm(0.3))
    arc.SetLayer(pcbnew.F_Cu)
    arc.SetNet(nets["LED"])
    board.Add(arc)
    # GND: the LED's cathode down to a via, then along the bottom to header pin 2.
    via_at = pcbnew.VECTOR2I(d1_k.x, d1_k.y + mm(3))
    track(d1_k, via_at, "GND")
    via = pcbnew.PCB_VIA(board)
    via.SetPosition(via_at)
    via.SetWidth(mm(0.8))
    via.SetDrill(mm(0.4))
    via.SetNet(nets["GND"])
    board.Add(via)
    track(via_at, pcbnew.VECTOR2I(j1_2.x, via_at.y), "GND", layer=pcbnew.B_Cu, width=0.4)
    track(pcbnew.VECTOR2I(j1_2.x, via_at.y), j1_2, "GND", layer=pcbnew.B_Cu, width=0.4)

    for x1, y1, x2, y2 in ((X0, Y0, X0 + W, Y0), (X0 + W, Y0, X0 + W, Y0 + H),
                           (X0 + W, Y0 + H, X0, Y0 + H), (X0, Y0 + H, X0, Y0)):
        edge = pcbnew.PCB_SHAPE(board)
        edge.SetShape(pcbnew.SHAPE_T_SEGMENT)
        edge.SetStart(point(x1, y1))
        edge.SetEnd(point(x2, y2))
        edge.SetLayer(pcbnew.Edge_Cuts)
        edge.SetWidth(mm(0.1))
        board.Add(edge)

    def zone(layer, corners):
        z = pcbnew.ZONE(board)
        z.SetLayer(layer)
        z.SetNet(nets["GND"])
        z.SetIsFilled(True)
        z.SetLocalClearance(mm(0.3))
        z.SetMinThickness(mm(0.25))
        outline = z.Outline()
        outline.NewOutline()
        for x, y in corners:
            outline.Append(mm(x), mm(y))
        board.Add(z)
        return z

    zone(pcbnew.B_Cu, ((X0 + 0.5, Y0 + 0.5), (X0 + W - 0.5, Y0 + 0.5), (X0 + W - 0.5, Y0 + H - 0.5), (X0 + 0.5, Y0 + H - 0.5)))
    # pcbnew 9 fills zones only on a board it loaded itself (a fresh BOARD has no project and
    # the filler crashes), so save, load and fill.
    pcbnew.SaveBoard(path, board)
    board = pcbnew.LoadBoard(path)
    pcbnew.ZONE_FILLER(board).Fill(board.Zones())
    pcbnew.SaveBoard(path, board)

    listed = []
    for fp in board.GetFootprints():
        for p in fp.Pads():
            listed.append([fp.GetReference(), p.GetNumber(), p.GetNetname()])
    return sorted(listed)


# --- schematic -------------------------------------------------------------------------------

def library_symbol(library, name):
    """The (symbol "NAME" ...) block of an installed library, found by balancing parentheses."""
    text = open(f"{SYMBOLS}/{library}.kicad_sym", encoding="utf-8").read()
    start = text.index(f'\n\t(symbol "{name}"\n') + 1
    depth, i, quoted = 0, start, False
    while True:
        c = text[i]
        if quoted:
            if c == "\\":
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                break
        i += 1
    block = text[start:i + 1]
    # In the schematic's copy the top symbol carries the library prefix; its units do not.
    return block.replace(f'(symbol "{name}"', f'(symbol "{library}:{name}"', 1)


def pin_ends(block):
    """pin number -> library (x, y) of its connection point (Y up)."""
    ends = {}
    for m in re.finditer(r'\(pin \w+ \w+\s*\(at ([-\d.]+) ([-\d.]+) [-\d.]+\).*?\(number "([^"]*)"', block, re.S):
        ends[m.group(3)] = (float(m.group(1)), float(m.group(2)))
    return ends


def placed(lib_point, at, angle, mirror):
    x, y = lib_point
    r = math.radians(angle)
    xr = x * math.cos(r) - y * math.sin(r)
    yr = x * math.sin(r) + y * math.cos(r)
    if mirror == "x":
        yr = -yr
    elif mirror == "y":
        xr = -xr
    return (round(at[0] + xr, 4), round(at[1] - yr, 4))


def make_schematic(file, project):
    root = str(uuid.uuid4())
    libs = {
        "Device:R": library_symbol("Device", "R"),
        "Device:LED": library_symbol("Device", "LED"),
        "Connector_Generic:Conn_01x02": library_symbol("Connector_Generic", "Conn_01x02"),
        "power:VCC": library_symbol("power", "VCC"),
        "power:GND": library_symbol("power", "GND"),
    }
    parts = [
        # lib id, reference, value, footprint, at, angle, mirror, dnp, MPN
        ("Connector_Generic:Conn_01x02", "J1", "Conn_01x02", "Connector_PinHeader_2.54mm:PinHeader_1x02_P2.54mm_Vertical",
         (60.96, 76.2), 0, "y", False, ""),
        ("Device:R", "R1", "330", "Resistor_SMD:R_1206_3216Metric", (81.28, 66.04), 90, None, False, "RC0603FR-07330RL"),
        ("Device:LED", "D1", "LED", "LED_SMD:LED_1206_3216Metric", (101.6, 76.2), 90, None, False, "LTST-C191KRKT"),
        ("Device:R", "R2", "10k", "Resistor_SMD:R_0603_1608Metric", (81.28, 88.9), 0, None, True, "RC0603FR-0710KL"),
        ("power:VCC", "#PWR01", "VCC", "", (71.12, 58.42), 0, None, False, ""),
        ("power:GND", "#PWR02", "GND", "", (71.12, 101.6), 0, None, False, ""),
    ]
    ends = {}
    out = [f'(kicad_sch\n\t(version 20250114)\n\t(generator "eeschema")\n\t(generator_version "9.0")\n'
           f'\t(uuid "{root}")\n\t(paper "A4")\n\t(lib_symbols\n']
    for block in libs.values():
        out.append("\t" + block.replace("\n", "\n\t") + "\n")
    out.append("\t)\n")

    def prop(name, value, at, hide=False):
        hidden = "\n\t\t\t\t(hide yes)" if hide else ""
        return (f'\t\t(property "{name}" "{value}"\n\t\t\t(at {at[0]} {at[1]} 0)\n'
                f'\t\t\t(effects\n\t\t\t\t(font\n\t\t\t\t\t(size 1.27 1.27)\n\t\t\t\t){hidden}\n\t\t\t)\n\t\t)\n')

    for lib, ref, value, footprint, at, angle, mirror, dnp, mpn in parts:
        for number, lib_point in pin_ends(libs[lib]).items():
            ends[(ref, number)] = placed(lib_point, at, angle, mirror)
        mirror_text = f"\n\t\t(mirror {mirror})" if mirror else ""
        out.append(f'\t(symbol\n\t\t(lib_id "{lib}")\n\t\t(at {at[0]} {at[1]} {angle}){mirror_text}\n\t\t(unit 1)\n'
                   f'\t\t(exclude_from_sim no)\n\t\t(in_bom yes)\n\t\t(on_board yes)\n\t\t(dnp {"yes" if dnp else "no"})\n'
                   f'\t\t(uuid "{uuid.uuid4()}")\n')
        out.append(prop("Reference", ref, (at[0] + 2.54, at[1] - 2.54), hide=ref.startswith("#")))
        out.append(prop("Value", value, (at[0] + 2.54, at[1] + 2.54)))
        out.append(prop("Footprint", footprint, at, hide=True))
        out.append(prop("Datasheet", "~", at, hide=True))
        if mpn:
            out.append(prop("MPN", mpn, at, hide=True))
        for number in pin_ends(libs[lib]):
            out.append(f'\t\t(pin "{number}"\n\t\t\t(uuid "{uuid.uuid4()}")\n\t\t)\n')
        out.append(f'\t\t(instances\n\t\t\t(project "{project}"\n\t\t\t\t(path "/{root}"\n'
                   f'\t\t\t\t\t(reference "{ref}")\n\t\t\t\t\t(unit 1)\n\t\t\t\t)\n\t\t\t)\n\t\t)\n\t)\n')

    def wire(a, b):
        out.append(f'\t(wire\n\t\t(pts\n\t\t\t(xy {a[0]} {a[1]}) (xy {b[0]} {b[1]})\n\t\t)\n'
                   f'\t\t(stroke\n\t\t\t(width 0)\n\t\t\t(type default)\n\t\t)\n\t\t(uuid "{uuid.uuid4()}")\n\t)\n')

    def path(*points):
        for a, b in zip(points, points[1:]):
            wire(a, b)

    vcc, gnd = ends[("#PWR01", "1")], ends[("#PWR02", "1")]
    j1_1, j1_2 = ends[("J1", "1")], ends[("J1", "2")]
    r1_1, r1_2 = ends[("R1", "1")], ends[("R1", "2")]
    d1_k, d1_a = ends[("D1", "1")], ends[("D1", "2")]
    r2_1, r2_2 = ends[("R2", "1")], ends[("R2", "2")]
    def junction(at):
        out.append(f'\t(junction\n\t\t(at {at[0]} {at[1]})\n\t\t(diameter 0)\n\t\t(color 0 0 0 0)\n'
                   f'\t\t(uuid "{uuid.uuid4()}")\n\t)\n')

    def label(kind, name, at, extra=""):
        out.append(f'\t({kind} "{name}"{extra}\n\t\t(at {at[0]} {at[1]} 0)\n\t\t(effects\n\t\t\t(font\n'
                   f'\t\t\t\t(size 1.27 1.27)\n\t\t\t)\n\t\t\t(justify left bottom)\n\t\t)\n'
                   f'\t\t(uuid "{uuid.uuid4()}")\n\t)\n')

    # Wires meet only end to end; a junction marks each point where three meet.
    # VCC: the power symbol, R1 pin 1, header pin 1 and R2 pin 1.
    corner, tee = (vcc[0], r1_1[1]), (vcc[0], j1_1[1])
    path(vcc, corner)
    path(corner, r1_1)
    path(corner, tee)
    path(j1_1, tee)
    path(r2_1, (r2_1[0], r2_1[1] - 2.54), (tee[0] + 2.54, r2_1[1] - 2.54), (tee[0] + 2.54, tee[1]), tee)
    junction(corner)
    junction(tee)
    # LED: R1 pin 2 to the anode, named by a global label as the board names it.
    path(r1_2, (d1_a[0], r1_2[1]), d1_a)
    label("global_label", "LED", (d1_a[0], r1_2[1]), "\n\t\t(shape passive)")
    # GND: cathode, R2 pin 2 and header pin 2 to the ground symbol, with a local label.
    bottom = gnd[1] - 5.08
    t_r2, t_gnd = (r2_2[0], bottom), (gnd[0], bottom)
    path(d1_k, (d1_k[0], bottom), t_r2)
    path(t_r2, t_gnd)
    path(r2_2, t_r2)
    path(j1_2, (gnd[0], j1_2[1]), t_gnd)
    path(t_gnd, gnd)
    junction(t_r2)
    junction(t_gnd)
    label("label", "GND", (d1_k[0], bottom - 5.08))
    out.append(f'\t(sheet_instances\n\t\t(path "/"\n\t\t\t(page "1")\n\t\t)\n\t)\n\t(embedded_fonts no)\n)\n')
    with open(file, "w", encoding="utf-8") as f:
        f.write("".join(out))


def cli(*args):
    result = subprocess.run([KICAD_CLI, *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode not in (0, 2):  # 2: a 3D export without its standard models still writes
        raise SystemExit(f"kicad-cli {' '.join(args)} failed ({result.returncode}):\n{result.stdout}")
    return result


def make_outputs(folder):
    out = os.path.join(folder, "out")
    gerbers = os.path.join(out, "gerbers")
    os.makedirs(gerbers, exist_ok=True)
    board = os.path.join(folder, "blink.kicad_pcb")
    sch = os.path.join(folder, "blink.kicad_sch")
    cli("sch", "export", "netlist", "--format", "kicadsexpr", "-o", os.path.join(out, "blink.net"), sch)
    cli("sch", "export", "bom", "--fields", "Reference,Value,Footprint,MPN,${QUANTITY},${DNP}",
        "--labels", "Refs,Value,Footprint,MPN,Qty,DNP", "-o", os.path.join(out, "bom.csv"), sch)
    cli("sch", "export", "svg", "--exclude-drawing-sheet", "--black-and-white", "-o", out, sch)
    cli("pcb", "export", "gerbers", "-o", gerbers + "/", board)
    cli("pcb", "export", "drill", "-o", gerbers + "/", board)
    with zipfile.ZipFile(os.path.join(out, "gerbers.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        for name in sorted(os.listdir(gerbers)):
            z.write(os.path.join(gerbers, name), name)
    for layer in ("F.Cu", "B.Cu"):
        cli("pcb", "export", "svg", "-l", layer, "--mode-single", "--exclude-drawing-sheet", "--fit-page-to-board",
            "--black-and-white", "-o", os.path.join(out, layer.replace(".", "_") + ".svg"), board)
    # Copper as the Gerbers hold it: pads without their holes.
    for layer in ("F.Cu", "B.Cu"):
        cli("pcb", "export", "svg", "-l", layer, "--mode-single", "--exclude-drawing-sheet", "--fit-page-to-board",
            "--black-and-white", "--drill-shape-opt", "0", "-o", os.path.join(out, layer.replace(".", "_") + "_nodrill.svg"), board)
    cli("pcb", "export", "glb", "--subst-models", "-o", os.path.join(out, "blink.glb"), board)
    cli("pcb", "export", "step", "--subst-models", "-o", os.path.join(out, "blink.step"), board)
    cli("pcb", "export", "vrml", "-o", os.path.join(out, "blink.wrl"), board)
    cli("pcb", "export", "stl", "-o", os.path.join(out, "blink.stl"), board)


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    folder = os.path.abspath(sys.argv[1])
    os.makedirs(folder, exist_ok=True)
    pads = make_board(os.path.join(folder, "blink.kicad_pcb"))
    make_schematic(os.path.join(folder, "blink.kicad_sch"), "blink")
    if "--outputs" in sys.argv[2:]:
        make_outputs(folder)
        with open(os.path.join(folder, "out", "pads.json"), "w", encoding="utf-8") as f:
            json.dump(pads, f)
    print(json.dumps({"folder": folder, "pads": pads}))


if __name__ == "__main__":
    main()
