# Test stand-in for autoroute.py: a router that takes its time, with a child of its own, so a
# stop has a whole process group to end. Writes "<its process group> <its child>" into the file
# BRINDLEX_TEST_PIDS names.
import os
import subprocess
import sys
import time

child = subprocess.Popen(["sleep", "300"])
pids = os.environ.get("BRINDLEX_TEST_PIDS")
if pids:
    with open(pids + ".partial", "w") as f:
        f.write("%d %d\n" % (os.getpgrp(), child.pid))
    os.rename(pids + ".partial", pids)
print("routing", flush=True)
time.sleep(300)
