# Test stand-in for autoroute.py: writes its result under another name than the one asked for.
import os
import shutil
import sys

source, target = [a for a in sys.argv[1:] if not a.startswith("--")][:2]
shutil.copyfile(source, os.path.join(os.path.dirname(target), "routed-" + os.path.basename(target)))
