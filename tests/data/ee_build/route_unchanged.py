# Test stand-in for autoroute.py: writes the board back unchanged, so every connection stays open.
import shutil
import sys

source, target = [a for a in sys.argv[1:] if not a.startswith("--")][:2]
shutil.copyfile(source, target)
