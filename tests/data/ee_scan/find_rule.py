# The design scan's rule computed apart from the program: find(1) walks and prunes, this script
# judges each name and sorts, and prints [[path, size, modified ms], ...] as JSON.
#   /usr/bin/python3 find_rule.py ROOT
import json
import re
import subprocess
import sys

root = sys.argv[1]
skip = ["out", ".git", ".tox", "dist", "venv", "Pods", ".next", ".nuxt", ".venv", "build", ".turbo", ".cache",
        "target", "vendor", "coverage", "__pycache__", "DerivedData", "node_modules", ".pytest_cache"]
names = []
for name in skip:
    names += ["-name", name, "-o"]
command = ["find", root, "-mindepth", "1", "-maxdepth", "16", "(", "-name", ".*", "-o", "-type", "d", "("] + names + [
    "-name", "*-backups", "-o", "-name", "*.kicad_pcb.autoroute", ")", ")", "-prune", "-o",
    "-type", "f", "-printf", "%P\\0%s\\0%T@\\0"]
fields = subprocess.run(command, check=True, capture_output=True).stdout.split(b"\0")[:-1]

extensions = re.compile(r"\.(kicad_pro|kicad_sch|kicad_pcb|kicad_mod|dsn|ses|net|wrl|vrml|step|stp|iges|igs|glb|stl"
                        r"|obj|gbr|ger|gerber|pho|gtl|gbl|gts|gbs|gto|gbo|gtp|gbp|gko|gm1|gm2|gml|drl|xln|exc|cnc"
                        r"|g\+?0*([0-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5])|csv|zip)$")
named = {"drc.json", "erc.json", "before-drc.json", "pin-map.json"}
words = ["bom", "gerber", "fabrication", "fab/", "cam/", "manufactur", "parts", "materials"]
found = []
for i in range(0, len(fields), 3):
    path = fields[i].decode()
    size = int(fields[i + 1])
    whole, _, fraction = fields[i + 2].decode().partition(".")
    milliseconds = int(whole) * 1000 + int((fraction + "000")[:3])
    name = path.rsplit("/", 1)[-1].lower()
    if name.startswith("~") or "~lock" in name:
        continue
    if not (extensions.search(name) or name in named):
        continue
    if re.match(r"brindlex-exports/(router|beacon|build)-", path) and "/input/" in path:
        continue
    if name.endswith((".csv", ".zip")) and not any(word in path.lower() for word in words):
        continue
    found.append([path, size, milliseconds])
found.sort(key=lambda f: (f[0].startswith("brindlex-exports/"), f[0].encode()))
print(json.dumps(found))
