# Test stand-in for autoroute.py: writes the routed board, then swaps the routing folder for a
# link to a copy of it (as a router following a link of its own would leave it).
import os
import shutil
import sys

source, target = [a for a in sys.argv[1:] if not a.startswith("--")][:2]
shutil.copyfile(source, target)
folder = os.path.dirname(target)
os.rename(folder, folder + "-moved")
os.symlink(folder + "-moved", folder)
