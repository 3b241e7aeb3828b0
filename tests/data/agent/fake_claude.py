#!/usr/bin/env python3
# Stands in for the claude CLI: records how it was started and what it found at its bridge
# socket, then exits without answering the handshake.
import json, os, socket, stat, sys

record = os.environ["BRINDLEX_TEST_RECORD"]
report = {"args": sys.argv[1:], "cwd": os.getcwd(),
          "NO_COLOR": os.environ.get("NO_COLOR"), "FORCE_COLOR": os.environ.get("FORCE_COLOR"),
          "pgid_is_pid": os.getpgid(0) == os.getpid()}
if "--mcp-config" in sys.argv:
    config = json.loads(sys.argv[sys.argv.index("--mcp-config") + 1])
    path = config["mcpServers"]["brindlex_browser"]["args"][1]
    report["socket_is_socket"] = stat.S_ISSOCK(os.stat(path).st_mode)
    report["folder_mode"] = oct(stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode))
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(5)
    s.connect(path)
    # A click, which a read-only run's bridge refuses at once.
    s.sendall(b'{"name":"click","arguments":{"ref":"1"}}\n')
    try:
        report["bridge_answer"] = s.makefile("rb").readline().decode()
    except Exception as e:
        report["bridge_answer"] = "error: " + str(e)
    s.close()
with open(record + ".tmp", "w") as f:
    json.dump(report, f)
os.rename(record + ".tmp", record)
# It speaks no protocol: the driver sees its output end during the handshake.
sys.exit(0)
