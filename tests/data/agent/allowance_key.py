#!/usr/bin/env python3
# Computes an allowance key the way the interface's remembered allowances expect it, written
# apart from the native code: argv[1] is a JSON object {provider, binary, access, cwd,
# workspace, line}; prints the 43-character key of an offered request.
import base64, hashlib, json, os, sys

given = json.loads(sys.argv[1])
cwd = os.path.realpath(given["cwd"])
st = os.stat(cwd)
line = given["line"]
if given["provider"] == "codex":
    params = dict(line["params"])
    for key in ("itemId", "threadId", "turnId", "approvalId", "reason", "startedAtMs"):
        params.pop(key, None)
    params["resolved"] = os.path.realpath(line["params"]["cwd"])
    kind, request = "command", params
else:
    tool = line["request"]["tool_name"]
    request = dict(line["request"]["input"])
    if tool == "Bash":
        request.pop("description", None)
    else:
        request["resolved"] = os.path.realpath(request["file_path"])
    kind = tool
workspace = given.get("workspace")
scope = {"folder": workspace["folder"], "root": workspace["root"]} if workspace else None
key = ["allow-v1", given["provider"], given.get("binary"), given["access"], cwd, st.st_dev, st.st_ino, scope, kind, request]
text = json.dumps(key, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
digest = hashlib.sha256(text.encode("utf-8")).digest()
print(base64.urlsafe_b64encode(digest).decode().rstrip("="))
