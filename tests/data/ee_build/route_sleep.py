# Test stand-in for autoroute.py: a router that takes its time, with a child of its own, so a
# stop has a whole process group to end.
import subprocess
import sys
import time

subprocess.Popen(["sleep", "300"])
print("routing", flush=True)
time.sleep(300)
