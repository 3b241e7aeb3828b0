#!/usr/bin/env python3
"""Beacon: a 40 x 28 mm two-layer GPIO breakout for a 3.3 V host, with two indicator LEDs and a
push button, designed from the installed KiCad 10 libraries.

    python3 -I -S design_beacon.py OUTPUT [--libraries /usr/share/kicad]

Writes a new folder OUTPUT with Beacon.kicad_sch, Beacon.kicad_pcb (placed, not routed),
Beacon.kicad_pro, fp-lib-table, sym-lib-table and pin-map.json. Every file is composed in memory
before anything is written, and every identifier is derived from a fixed name, so two runs on the
same libraries give identical files. Needs nothing beyond the standard library.
"""

import argparse
import json
import math
import os
import sys
import uuid

NAME = "Beacon"
PREFIX = "dev.brindlex/Beacon/01/"
GRID = 1.27
BOARD_X, BOARD_Y = 100.0, 70.0
WIDTH, HEIGHT = 40.0, 28.0

TITLE = {"title": "Beacon", "rev": "01", "company": "Brindlex", "comment": "3.3 V  /  Dual indicator and user key"}

# Ref, symbol, footprint, maker, value, MPN, nets by pad, board x y rotation, reference text x y,
# schematic x y rotation (grid units).
PARTS = [
    ("J1", "Connector_Generic:Conn_01x05", "Connector_PinHeader_2.54mm:PinHeader_1x05_P2.54mm_Vertical",
     "W\u00fcrth Elektronik", "Host", "61300511121", ["+3V3", "LED_A", "LED_B", "KEY_N", "GND"],
     (3.1, 8.92, 0), (3.1, 22.3), (60, 55, 0)),
    ("C1", "Device:C", "Capacitor_SMD:C_0805_2012Metric", "KEMET", "100n", "C0805C104K5RACTU", ["+3V3", "GND"],
     (8, 5.3, 0), (8, 3.15), (50, 87, 0)),
    ("R1", "Device:R", "Resistor_SMD:R_0805_2012Metric", "Yageo", "1k", "RC0805FR-071KL", ["LED_A", "LED_A_ANODE"],
     (15.3, 9, 0), (15.3, 6.85), (113, 48, 90)),
    ("D1", "Device:LED", "LED_SMD:LED_0805_2012Metric", "Lite-On", "Red", "LTST-C170KRKT", ["GND", "LED_A_ANODE"],
     (21.6, 9, 180), (21.6, 6.85), (144, 48, 180)),
    ("R2", "Device:R", "Resistor_SMD:R_0805_2012Metric", "Yageo", "1k", "RC0805FR-071KL", ["LED_B", "LED_B_ANODE"],
     (15.3, 14.7, 0), (15.3, 12.55), (113, 64, 90)),
    ("D2", "Device:LED", "LED_SMD:LED_0805_2012Metric", "Lite-On", "Green", "LTST-C170KGKT", ["GND", "LED_B_ANODE"],
     (21.6, 14.7, 180), (21.6, 12.55), (144, 64, 180)),
    ("R3", "Device:R", "Resistor_SMD:R_0805_2012Metric", "Yageo", "10k", "RC0805FR-0710KL", ["+3V3", "KEY_N"],
     (8, 22.7, 0), (8, 24.85), (113, 91, 90)),
    ("SW1", "Switch:SW_Push", "Button_Switch_THT:SW_PUSH_6mm", "Omron", "User key", "B3F-1000", ["KEY_N", "GND"],
     (27.9, 11.75, 0), (31.15, 6.8), (144, 91, 0)),
    ("H1", "Mechanical:MountingHole", "MountingHole:MountingHole_2.2mm_M2", "", "M2", "", [],
     (36.4, 3.6, 0), None, (58, 116, 0)),
    ("H2", "Mechanical:MountingHole", "MountingHole:MountingHole_2.2mm_M2", "", "M2", "", [],
     (36.4, 24.4, 0), None, (69, 116, 0)),
]

FIXED_DATASHEETS = {
    "J1": "https://www.we-online.com/components/products/datasheet/61300511121.pdf",
    "C1": "https://search.kemet.com/component-documentation/download/specsheet/C0805C104K5RACTU",
    "SW1": "https://omronfs.omron.com/en_US/ecb/products/pdf/en-b3f.pdf",
}
YAGEO_DATASHEETS = "https://www.yageo.com/upload/media/product/productsearch/datasheet/rchip/PYu-RC_Group_51_RoHS_L_12.pdf#"

PIN_NOTES = ["Regulated 3.3 V supply", "Host output, high lights D1 (red)", "Host output, high lights D2 (green)",
             "Host input, low while pressed. Debounce in firmware.", "Common ground"]

FOOTPRINT_DIR, SYMBOL_DIR = "${KICAD10_FOOTPRINT_DIR}", "${KICAD10_SYMBOL_DIR}"


class Quoted(str):
    """A string the files write in double quotes (names, values, paths), unlike bare atoms."""


def key_uuid(key):
    return Quoted(str(uuid.uuid5(uuid.NAMESPACE_URL, PREFIX + key)))


def num(value):
    text = "%.6f" % value
    text = text.rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def datasheet(ref, maker, mpn):
    if ref in FIXED_DATASHEETS:
        return FIXED_DATASHEETS[ref]
    if maker == "Yageo":
        return YAGEO_DATASHEETS + mpn
    if maker == "Lite-On":
        return "https://optoelectronics.liteon.com/upload/download/DS22-2000-228/" + mpn + ".pdf"
    return ""


# --- S-expressions ---------------------------------------------------------------------------

def parse_sexpr(text, what):
    """One expression of quoted strings (backslash escapes), parentheses and bare atoms."""
    stack, top, i, n = [], None, 0, len(text)
    while i < n:
        c = text[i]
        if c in " \t\r\n":
            i += 1
        elif c == "(":
            stack.append([])
            i += 1
        elif c == ")":
            if not stack:
                sys.exit(what)
            done = stack.pop()
            if stack:
                stack[-1].append(done)
            elif top is None:
                top = done
            else:
                sys.exit(what)
            i += 1
        elif c == '"':
            i += 1
            out = []
            while True:
                if i >= n:
                    sys.exit(what)
                c = text[i]
                if c == "\\" and i + 1 < n:
                    out.append({"n": "\n", "t": "\t", "r": "\r"}.get(text[i + 1], text[i + 1]))
                    i += 2
                elif c == '"':
                    i += 1
                    break
                else:
                    out.append(c)
                    i += 1
            if not stack:
                sys.exit(what)
            stack[-1].append(Quoted("".join(out)))
        else:
            j = i
            while j < n and text[j] not in ' \t\r\n()"':
                j += 1
            if not stack:
                sys.exit(what)
            stack[-1].append(text[i:j])
            i = j
    if stack or top is None:
        sys.exit(what)
    return top


def atom(value):
    if isinstance(value, Quoted):
        return '"' + value.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'
    return value


def write_sexpr(node, depth=0):
    """KiCad's layout: a list of atoms on one line, nested lists on lines of their own."""
    pad = "\t" * depth
    head = [atom(node[0])]
    rest = node[1:]
    while rest and not isinstance(rest[0], list):
        head.append(atom(rest[0]))
        rest = rest[1:]
    if not rest:
        return pad + "(" + " ".join(head) + ")"
    if node[0] == "pts":
        return pad + "(pts\n" + pad + "\t" + " ".join(write_sexpr(p).strip() for p in rest) + "\n" + pad + ")"
    lines = [pad + "(" + " ".join(head)]
    for child in rest:
        lines.append(write_sexpr(child, depth + 1) if isinstance(child, list) else pad + "\t" + atom(child))
    lines.append(pad + ")")
    return "\n".join(lines)


def at(x, y, angle=None):
    node = ["at", num(x), num(y)]
    if angle is not None:
        node.append(num(angle))
    return node


def font(size, thickness=None, bold=False):
    node = ["font", ["size", num(size), num(size)]]
    if thickness is not None:
        node.append(["thickness", num(thickness)])
    if bold:
        node.append(["bold", "yes"])
    return node


def stroke(width):
    return ["stroke", ["width", num(width)], ["type", "solid" if width else "default"]]


def child(node, name):
    for item in node[1:]:
        if isinstance(item, list) and item and item[0] == name:
            return item
    return None


# --- Libraries -------------------------------------------------------------------------------

def read_text(path, missing):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except (OSError, UnicodeError):
        sys.exit(missing)


def library_symbol(libraries, lib_id):
    library, name = lib_id.split(":")
    missing = "Symbol %s was not found in the KiCad 10 library" % lib_id
    text = read_text(os.path.join(libraries, "symbols", library + ".kicad_sym"), missing)
    start = text.find('\n\t(symbol "%s"\n' % name)
    if start < 0:
        sys.exit(missing)
    start += 1
    end = text.find("\n\t)\n", start)
    if end < 0:
        sys.exit(missing)
    block = text[start:end + 3]
    block = block.replace('(symbol "%s"' % name, '(symbol "%s"' % lib_id, 1)
    return "\n".join("\t" + line for line in block.split("\n"))


def library_footprint(libraries, fp_id):
    library, name = fp_id.split(":")
    path = os.path.join(libraries, "footprints", library + ".pretty", name + ".kicad_mod")
    text = read_text(path, "Footprint %s was not found in the KiCad 10 library" % fp_id)
    node = parse_sexpr(text, "Invalid KiCad 10 footprint")
    if not node or node[0] != "footprint":
        sys.exit("Invalid KiCad 10 footprint")
    return node


def library_table(libraries, kind, used):
    text = read_text(os.path.join(libraries, "template", kind), "Missing KiCad library in %s" % kind)
    rows = []
    for line in text.split("\n"):
        stripped = line.strip()
        for name in used:
            if stripped.startswith('(lib (name "%s")' % name) or stripped.startswith("(lib (name %s)" % name):
                rows.append("\t" + stripped)
    if len(rows) != len(used):
        sys.exit("Missing KiCad library in %s" % kind)
    head = "(fp_lib_table" if kind == "fp-lib-table" else "(sym_lib_table"
    return head + "\n\t(version 7)\n" + "\n".join(rows) + "\n)"


# --- Schematic -------------------------------------------------------------------------------

def g(units):
    return units * GRID


def title_block():
    return ["title_block", ["title", Quoted(TITLE["title"])], ["rev", Quoted(TITLE["rev"])],
            ["company", Quoted(TITLE["company"])], ["comment", "1", Quoted(TITLE["comment"])]]


def sch_text(text, x, y, size=1.27, bold=False):
    effects = ["effects", font(size, size * 0.2 if bold else None, bold), ["justify", "left", "bottom"]]
    return ["text", Quoted(text), ["exclude_from_sim", "no"], at(g(x), g(y), 0), effects,
            ["uuid", key_uuid("text/" + text)]]


def sch_wire(x1, y1, x2, y2):
    key = "wire/%s/%s/%s/%s" % (num(x1), num(y1), num(x2), num(y2))
    # The wire's own width: the project's sparse net class names none, which would draw nothing.
    return ["wire", ["pts", ["xy", num(g(x1)), num(g(y1))], ["xy", num(g(x2)), num(g(y2))]],
            stroke(0.1524), ["uuid", key_uuid(key)]]


def sch_label(net, x, y, right=False):
    justify = ["justify", "right", "bottom"] if right else ["justify", "left", "bottom"]
    return ["label", Quoted(net), at(g(x), g(y), 180 if right else 0), ["effects", font(1.27), justify],
            ["uuid", key_uuid("label/%s/%s" % (num(x), num(y)))]]


def labelled_wire(net, x1, x2, y, label_x, right=False):
    return [sch_wire(x1, y, x2, y), sch_label(net, label_x, y, right)]


def property_offsets(ref):
    """Where Reference and the other fields sit, in grid units from the symbol."""
    if ref == "J1":
        return (0, -7), (0, 7)
    if ref == "C1":
        return (6, -1), (6, 1.5)
    if ref.startswith("D"):
        return (0, -5), (0, 4)
    return (0, -4), (0, 4)


def placed_symbol(part, sheet_uuid):
    ref, lib_id, fp_id, maker, value, mpn, nets, _, _, (sx, sy, srot) = part
    hole = lib_id == "Mechanical:MountingHole"
    (rx, ry), (ox, oy) = property_offsets(ref)
    fields = [("Reference", ref), ("Value", value), ("Footprint", fp_id), ("Datasheet", datasheet(ref, maker, mpn)),
              ("Manufacturer", maker), ("MPN", mpn)]
    node = ["symbol", ["lib_id", Quoted(lib_id)], at(g(sx), g(sy), srot), ["unit", "1"], ["body_style", "1"],
            ["exclude_from_sim", "no"], ["in_bom", "no" if hole else "yes"], ["on_board", "yes"],
            ["in_pos_files", "no" if hole else "yes"], ["dnp", "no"], ["uuid", key_uuid(ref)]]
    for name, text in fields:
        dx, dy = (rx, ry) if name == "Reference" else (ox, oy)
        # A field's angle turns with its symbol: a quarter-turned one keeps its text level at 90.
        prop = ["property", Quoted(name), Quoted(text), at(g(sx + dx), g(sy + dy), 90 if srot in (90, 270) else 0)]
        if name not in ("Reference", "Value"):
            prop.append(["hide", "yes"])
        prop += [["show_name", "no"], ["do_not_autoplace", "no"], ["effects", font(1.27)]]
        node.append(prop)
    for number in range(1, len(nets) + 1):
        node.append(["pin", Quoted(str(number)), ["uuid", key_uuid("%s-%d" % (ref, number))]])
    node.append(["instances", ["project", Quoted(NAME), ["path", Quoted("/" + sheet_uuid),
                                                        ["reference", Quoted(ref)], ["unit", "1"]]]])
    return node


def compose_schematic(libraries):
    sheet_uuid = key_uuid("sheet")
    symbols = []
    for lib_id in dict.fromkeys(part[1] for part in PARTS):
        symbols.append(library_symbol(libraries, lib_id))
    items = []
    for pin, net in enumerate(PARTS[0][6]):
        items += labelled_wire(net, 44, 56, 51 + 2 * pin, 44, right=True)
    items += [sch_wire(50, 80, 50, 84), sch_label("+3V3", 50, 80), sch_wire(50, 90, 50, 94), sch_label("GND", 50, 94)]
    # Resistor at 110-116; the LED's anode at 141 and cathode at 147, the key's pins at 140 and 148.
    for y, net, middle, end, ground in ((48, "LED_A", "LED_A_ANODE", 141, 147), (64, "LED_B", "LED_B_ANODE", 141, 147),
                                        (91, "+3V3", "KEY_N", 140, 148)):
        items += labelled_wire(net, 98, 110, y, 98)
        items += labelled_wire(middle, 116, end, y, 121)
        items += labelled_wire("GND", ground, 156, y, 156)
    texts = [
        sch_text("BEACON   /   GPIO breakout", 30, 20, size=3.2, bold=True),
        sch_text("3.3 V host    \u2022    2 active-high indicators    \u2022    1 active-low key    \u2022    40 \u00d7 28 mm",
                 30, 25),
        sch_text("01     Host interface", 30, 38, bold=True),
        sch_text("J1 uses a 2.54 mm single-row header. Pin 1 has a square pad.", 30, 70),
        sch_text("02     Supply bypass", 30, 76, bold=True),
        sch_text("03     Status indicators", 98, 38, bold=True),
        sch_text("LED_A drives the red indicator. LED_B drives the green indicator.", 98, 74),
        sch_text("04     User input", 98, 82, bold=True),
        sch_text("Configure KEY_N as an input. Debounce in firmware.", 98, 99),
        sch_text("R3 holds KEY_N high until SW1 closes to ground.", 98, 102),
        sch_text("05     Mounting", 30, 106, bold=True),
    ]
    tree_head = ["kicad_sch", ["version", "20251024"], ["generator", Quoted("brindlex")], ["uuid", sheet_uuid],
                 ["paper", Quoted("A4")], title_block()]
    body = [write_sexpr(node, 1) for node in tree_head[1:]]
    body.append("\t(lib_symbols\n" + "\n".join(symbols) + "\n\t)")
    body += [write_sexpr(node, 1) for node in items + texts]
    body += [write_sexpr(placed_symbol(part, sheet_uuid), 1) for part in PARTS]
    body.append(write_sexpr(["sheet_instances", ["path", Quoted("/"), ["page", Quoted("1")]]], 1))
    body.append(write_sexpr(["embedded_fonts", "no"], 1))
    return "(kicad_sch\n" + "\n".join(body) + "\n)"


# --- Board -----------------------------------------------------------------------------------

LAYERS = [("0", "F.Cu", "signal", None), ("2", "B.Cu", "signal", None), ("9", "F.Adhes", "user", "F.Adhesive"),
          ("11", "B.Adhes", "user", "B.Adhesive"), ("13", "F.Paste", "user", None), ("15", "B.Paste", "user", None),
          ("5", "F.SilkS", "user", "F.Silkscreen"), ("7", "B.SilkS", "user", "B.Silkscreen"),
          ("1", "F.Mask", "user", None), ("3", "B.Mask", "user", None), ("17", "Dwgs.User", "user", "User.Drawings"),
          ("19", "Cmts.User", "user", "User.Comments"), ("21", "Eco1.User", "user", "User.Eco1"),
          ("23", "Eco2.User", "user", "User.Eco2"), ("25", "Edge.Cuts", "user", None), ("27", "Margin", "user", None),
          ("31", "F.CrtYd", "user", "F.Courtyard"), ("29", "B.CrtYd", "user", "B.Courtyard"),
          ("35", "F.Fab", "user", None), ("33", "B.Fab", "user", None)]


def bx(x):
    return BOARD_X + x


def by(y):
    return BOARD_Y + y


def layers():
    node = ["layers"]
    for number, name, kind, user in LAYERS:
        row = [number, Quoted(name), kind]
        if user:
            row.append(Quoted(user))
        node.append(row)
    return node


def setup():
    mask = [["color", Quoted("#153250E6")], ["thickness", "0.01"]]
    stackup = ["stackup",
               ["layer", Quoted("F.SilkS"), ["type", Quoted("Top Silk Screen")], ["color", Quoted("White")]],
               ["layer", Quoted("F.Paste"), ["type", Quoted("Top Solder Paste")]],
               ["layer", Quoted("F.Mask"), ["type", Quoted("Top Solder Mask")]] + mask,
               ["layer", Quoted("F.Cu"), ["type", Quoted("copper")], ["thickness", "0.035"]],
               ["layer", Quoted("dielectric 1"), ["type", Quoted("core")], ["thickness", "1.51"],
                ["material", Quoted("FR4")], ["epsilon_r", "4.5"], ["loss_tangent", "0.02"]],
               ["layer", Quoted("B.Cu"), ["type", Quoted("copper")], ["thickness", "0.035"]],
               ["layer", Quoted("B.Mask"), ["type", Quoted("Bottom Solder Mask")]] + mask,
               ["layer", Quoted("B.Paste"), ["type", Quoted("Bottom Solder Paste")]],
               ["layer", Quoted("B.SilkS"), ["type", Quoted("Bottom Silk Screen")], ["color", Quoted("White")]],
               ["copper_finish", Quoted("ENIG")], ["dielectric_constraints", "no"]]
    return ["setup", stackup, ["pad_to_mask_clearance", "0"], ["tenting", ["front", "yes"], ["back", "yes"]]]


def rotate(x, y, angle):
    """A board offset turned into the footprint's own frame (KiCad's angles turn anticlockwise on
    screen, with y pointing down)."""
    a = math.radians(angle)
    return x * math.cos(a) - y * math.sin(a), x * math.sin(a) + y * math.cos(a)


def footprint(part, libraries):
    ref, lib_id, fp_id, maker, value, mpn, nets, (x, y, angle), ref_text, _ = part
    library = library_footprint(libraries, fp_id)
    dropped = ("version", "generator", "generator_version", "property", "layer", "embedded_fonts")
    node = ["footprint", Quoted(fp_id), ["layer", Quoted("F.Cu")], ["uuid", key_uuid("pcb-" + ref)],
            at(bx(x), by(y), angle if angle else None)]
    items = [item for item in library[2:] if not (isinstance(item, list) and item and item[0] in dropped)]
    head = [item for item in items if isinstance(item, list) and item[0] in ("descr", "tags")]
    node += head
    fields = [("Reference", ref), ("Value", value), ("Footprint", fp_id), ("Datasheet", datasheet(ref, maker, mpn)),
              ("Manufacturer", maker), ("MPN", mpn)]
    for name, text in fields:
        if name == "Reference" and ref_text:
            lx, ly = rotate(ref_text[0] - x, ref_text[1] - y, angle)
            prop = ["property", Quoted(name), Quoted(text), at(lx, ly, 0), ["layer", Quoted("F.SilkS")]]
            effects = ["effects", font(0.85, 0.14)]
        else:
            prop = ["property", Quoted(name), Quoted(text), at(0, 0, 0), ["layer", Quoted("F.Fab")], ["hide", "yes"]]
            effects = ["effects", font(1, 0.15)]
        prop += [["uuid", key_uuid(ref + "/" + name)], effects]
        node.append(prop)
    node += [["path", Quoted("/" + key_uuid(ref))], ["sheetname", Quoted("/")],
             ["sheetfile", Quoted(NAME + ".kicad_sch")]]
    for index, item in enumerate(items):
        if item in head:
            continue
        if isinstance(item, list) and item[0] in ("fp_line", "fp_rect", "fp_circle", "fp_arc", "fp_poly", "fp_text",
                                                   "pad"):
            item = [entry for entry in item if not (isinstance(entry, list) and entry and entry[0] == "uuid")]
            if item[0] == "pad":
                item = pad(item, ref, lib_id, nets, angle)
            item.append(["uuid", key_uuid("pcb/%s/%d" % (ref, index))])
        node.append(item)
    return node


def pad(item, ref, lib_id, nets, angle):
    number = item[1]
    out = []
    for part in item:
        if isinstance(part, list) and part[0] == "at":
            own = float(part[3]) if len(part) > 3 else 0.0
            total = (own + angle) % 360
            part = ["at", part[1], part[2]] + ([num(total)] if total else [])
        out.append(part)
    if number:
        net = nets[int(number) - 1]
        if lib_id == "Device:LED":
            function = "K" if number == "1" else "A"
        elif lib_id.startswith("Connector_Generic:"):
            function = "Pin_" + number
        elif lib_id == "Switch:SW_Push":
            function = number
        else:
            function = None
        out.append(["net", Quoted("/" + net)])
        if function:
            out.append(["pinfunction", Quoted(function)])
        out.append(["pintype", Quoted("passive")])
    return out


def gr_line(x1, y1, x2, y2, layer, width):
    key = "line/%s/%s/%s/%s/%s" % (layer, num(x1), num(y1), num(x2), num(y2))
    return ["gr_line", ["start", num(bx(x1)), num(by(y1))], ["end", num(bx(x2)), num(by(y2))], stroke(width),
            ["layer", Quoted(layer)], ["uuid", key_uuid(key)]]


def gr_arc(cx, cy, start_angle):
    """A quarter of a circle of radius 2 around the corner centre, anticlockwise on screen."""
    points = []
    for degrees in (start_angle, start_angle + 45, start_angle + 90):
        a = math.radians(degrees)
        points.append((cx + 2 * math.cos(a), cy + 2 * math.sin(a)))
    (x1, y1), (x2, y2), (x3, y3) = points
    return ["gr_arc", ["start", num(bx(x1)), num(by(y1))], ["mid", num(bx(x2)), num(by(y2))],
            ["end", num(bx(x3)), num(by(y3))], stroke(0.05), ["layer", Quoted("Edge.Cuts")],
            ["uuid", key_uuid("arc" + str(start_angle))]]


def gr_text(text, x, y, layer, size=0.85, thickness=0.14, justify=None, bold=False):
    justify = list(justify or [])
    if layer.startswith("B."):
        justify.append("mirror")
    effects = ["effects", font(size, thickness, bold)]
    if justify:
        effects.append(["justify"] + justify)
    return ["gr_text", Quoted(text), at(bx(x), by(y), 0), ["layer", Quoted(layer)],
            ["uuid", key_uuid("text/%s/%s/%s/%s" % (layer, text, num(x), num(y)))], effects]


def gr_poly(points, layer):
    key = "poly/" + layer + "/" + "/".join("%s,%s" % (num(px), num(py)) for px, py in points)
    return ["gr_poly", ["pts"] + [["xy", num(bx(px)), num(by(py))] for px, py in points], stroke(0.1),
            ["fill", "yes"], ["layer", Quoted(layer)], ["uuid", key_uuid(key)]]


def star(cx, cy, outer, inner):
    points = []
    for i in range(16):
        r = outer if i % 2 == 0 else inner
        a = math.radians(-90 + i * 22.5)
        points.append((round(cx + r * math.cos(a), 6), round(cy + r * math.sin(a), 6)))
    return points


def outline():
    items = [gr_line(2, 0, 38, 0, "Edge.Cuts", 0.05), gr_line(40, 2, 40, 26, "Edge.Cuts", 0.05),
             gr_line(38, 28, 2, 28, "Edge.Cuts", 0.05), gr_line(0, 26, 0, 2, "Edge.Cuts", 0.05)]
    items += [gr_arc(2, 2, 180), gr_arc(38, 2, 270), gr_arc(38, 26, 0), gr_arc(2, 26, 90)]
    return items


def silkscreen():
    items = []
    for index, label in enumerate(["3V3", "LED A", "LED B", "KEY", "GND"]):
        items.append(gr_text(label, 5.4, 8.92 + 2.54 * index, "F.SilkS", justify=["left"]))
    items.append(gr_poly([(2.5, 6.2), (3.7, 6.2), (3.1, 6.95)], "F.SilkS"))
    items.append(gr_poly(star(20.0, 2.2, 1.1, 0.45), "F.SilkS"))
    items += [gr_text("BEACON", 13.2, 2.2, "F.SilkS", size=1.2, thickness=0.2, bold=True),
              gr_text("USER KEY", 31.15, 19.4, "F.SilkS"),
              gr_text("A", 24.6, 6.85, "F.SilkS"), gr_text("B", 24.6, 12.55, "F.SilkS"),
              gr_text("BRINDLEX   /   REV 01", 20.0, 25.9, "F.SilkS"),
              gr_line(12.8, 4.9, 25.6, 4.9, "F.SilkS", 0.12), gr_line(12.8, 17.0, 25.6, 17.0, "F.SilkS", 0.12)]
    items += [gr_text("BEACON   /   3V3 GPIO", 17.5, 20.2, "B.SilkS", size=1.2, thickness=0.2, bold=True),
              gr_text("A   RED      B   GREEN", 17.5, 22.6, "B.SilkS"),
              gr_text("KEY   ACTIVE LOW", 17.5, 24.6, "B.SilkS")]
    return items


def ground_zone():
    corners = [(0, 0), (WIDTH, 0), (WIDTH, HEIGHT), (0, HEIGHT)]
    return ["zone", ["net", Quoted("/GND")], ["layer", Quoted("B.Cu")], ["uuid", key_uuid("gnd")],
            ["hatch", "edge", "0.5"], ["connect_pads", ["clearance", "0.25"]], ["min_thickness", "0.25"],
            ["fill", "yes", ["thermal_gap", "0.3"], ["thermal_bridge_width", "0.35"]],
            ["polygon", ["pts"] + [["xy", num(bx(x)), num(by(y))] for x, y in corners]]]


def compose_board(libraries):
    head = [["version", "20260206"], ["generator", Quoted("brindlex")],
            ["general", ["thickness", "1.6"], ["legacy_teardrops", "no"]], ["paper", Quoted("A4")], title_block(),
            layers(), setup()]
    items = head + [footprint(part, libraries) for part in PARTS] + outline() + silkscreen() + [ground_zone()]
    return "(kicad_pcb\n" + "\n".join(write_sexpr(node, 1) for node in items) + "\n)"


# --- Project, tables, pin map ----------------------------------------------------------------

def compose_project():
    rules = {"min_clearance": 0.2, "min_track_width": 0.2, "min_via_diameter": 0.6, "min_through_hole_diameter": 0.3,
             "min_hole_clearance": 0.25, "min_copper_edge_clearance": 0.4, "min_text_height": 0.8,
             "min_text_thickness": 0.12, "min_hole_to_hole": 0.25, "min_via_annular_width": 0.15,
             "min_silk_clearance": 0.12}
    default = {"name": "Default", "clearance": 0.2, "track_width": 0.25, "via_diameter": 0.7, "via_drill": 0.3,
               "microvia_diameter": 0.3, "microvia_drill": 0.1, "diff_pair_width": 0.25, "diff_pair_gap": 0.25,
               "diff_pair_via_gap": 0.25}
    project = {"meta": {"filename": NAME + ".kicad_pro", "version": 1},
               "kicad_routing_tools": {"same_net_pad_clearance": 0.2, "records_rev": 3},
               "board": {"design_settings": {"rules": rules}},
               "net_settings": {"meta": {"version": 3}, "classes": [default]}}
    return json.dumps(project, indent=2, ensure_ascii=False)


def compose_pin_map():
    pins = []
    for index, net in enumerate(PARTS[0][6]):
        pad_number = str(index + 1)
        pins.append({"ref": "J1", "pad": pad_number, "signal": "Pin_" + pad_number, "net": "/" + net,
                     "type": "passive", "name": "", "gpio": "", "note": PIN_NOTES[index]})
    return json.dumps({"source": NAME + ".kicad_pcb", "pins": pins}, indent=2, ensure_ascii=False)


def main():
    parser = argparse.ArgumentParser(prog="design_beacon.py", description="Design the Beacon sample board.")
    parser.add_argument("output", help="the folder to create")
    parser.add_argument("--libraries", default="/usr/share/kicad",
                        help="KiCad's shared folder with symbols, footprints and template")
    args = parser.parse_args()
    libraries, base = args.libraries, args.output
    for folder in ("symbols", "footprints", "template"):
        if not os.path.isdir(os.path.join(libraries, folder)):
            parser.error("%s has no %s folder. Pass the KiCad 10 shared folder with --libraries." % (libraries, folder))
    if os.path.lexists(base):
        parser.error("Choose a new output directory to keep any existing board intact.")

    fp_libraries = list(dict.fromkeys(part[2].split(":")[0] for part in PARTS))
    sym_libraries = list(dict.fromkeys(part[1].split(":")[0] for part in PARTS))
    files = [
        (NAME + ".kicad_sch", compose_schematic(libraries)),
        (NAME + ".kicad_pcb", compose_board(libraries)),
        (NAME + ".kicad_pro", compose_project()),
        ("fp-lib-table", library_table(libraries, "fp-lib-table", fp_libraries)),
        ("sym-lib-table", library_table(libraries, "sym-lib-table", sym_libraries)),
        ("pin-map.json", compose_pin_map()),
    ]
    os.mkdir(base, 0o700)
    for name, text in files:
        with open(os.path.join(base, name), "x", encoding="utf-8", newline="\n") as f:
            f.write(text.strip() + "\n")
    print("Designed Beacon in %s with %d footprints. Ready for routing." % (base, len(PARTS)))


if __name__ == "__main__":
    main()
