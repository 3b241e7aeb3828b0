#!/usr/bin/env python3
"""Checks a recorded Codex app-server conversation against the protocol schema that the
installed codex prints (`codex app-server generate-json-schema --out DIR`).

usage: codex_schema_check.py SCHEMA_DIR TRANSCRIPT.jsonl

TRANSCRIPT holds one {"dir": "out"|"in", "msg": MESSAGE} per line, in the order the messages
travelled ("out": client to server, "in": server to client), as tee_peer.py records them.

Checked:
  - every client request against ClientRequest.json, every client notification against
    ClientNotification.json;
  - every client reply to a server request against JSONRPCError.json, or its result against
    the response schema of the request's method;
  - every server request against ServerRequest.json, and every server notification whose
    method the schema knows against ServerNotification.json;
  - the members the driver reads from the server exist in the schema with the expected types.
Prints one line per problem and exits 1 when there is any; prints "ok N" otherwise.

A JSON-schema subset: $ref (local), type, enum, const, properties, required,
additionalProperties, items, oneOf, anyOf, allOf, min/max length and items, boolean schemas.
Formats other than integer widths are not checked.
"""

import json
import os
import sys

RESPONSE_SCHEMAS = {
    "item/commandExecution/requestApproval": "CommandExecutionRequestApprovalResponse.json",
    "item/fileChange/requestApproval": "FileChangeRequestApprovalResponse.json",
    "item/tool/requestUserInput": "ToolRequestUserInputResponse.json",
    "mcpServer/elicitation/request": "McpServerElicitationRequestResponse.json",
    "item/permissions/requestApproval": "PermissionsRequestApprovalResponse.json",
}

# (schema file, definition, member path, expected JSON type) for each member the driver reads.
# `availableDecisions` of command approvals is sent on the wire but not declared in the schema,
# so the tests check it against the live conversation instead.
READS = [
    ("ServerNotification.json", "TurnCompletedNotification", ["threadId"], "string"),
    ("ServerNotification.json", "TurnCompletedNotification", ["turn", "id"], "string"),
    ("ServerNotification.json", "TurnStartedNotification", ["turn", "id"], "string"),
    ("ServerNotification.json", "TurnStartedNotification", ["threadId"], "string"),
    ("ServerNotification.json", "ItemStartedNotification", ["turnId"], "string"),
    ("ServerNotification.json", "ItemStartedNotification", ["threadId"], "string"),
    ("ServerNotification.json", "ServerRequestResolvedNotification", ["requestId"], None),
    ("ServerRequest.json", "CommandExecutionRequestApprovalParams", ["turnId"], "string"),
    ("ServerRequest.json", "PermissionsRequestApprovalParams", ["permissions"], None),
    ("ServerRequest.json", "ToolRequestUserInputParams", ["questions"], "array"),
    ("ServerRequest.json", "McpServerElicitationRequestParams", ["serverName"], "string"),
    ("ServerRequest.json", "McpServerElicitationRequestParams", ["turnId"], "string"),
    ("v2/ThreadStartResponse.json", None, ["thread", "id"], "string"),
    ("v2/ThreadStartResponse.json", None, ["model"], "string"),
    ("v2/ThreadStartResponse.json", None, ["reasoningEffort"], None),
    ("v2/ThreadResumeResponse.json", None, ["thread", "id"], "string"),
    ("v2/TurnStartResponse.json", None, ["turn", "id"], "string"),
]


class Schema:
    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            self.root = json.load(f)

    def resolve(self, node):
        while isinstance(node, dict) and "$ref" in node:
            ref = node["$ref"]
            if not ref.startswith("#/"):
                raise ValueError("non-local $ref " + ref)
            target = self.root
            for part in ref[2:].split("/"):
                target = target[part]
            node = target
        return node

    def errors(self, value, node, where="$"):
        """Every mismatch of value against node, as texts (empty when it matches)."""
        if node is True or node == {}:
            return []
        if node is False:
            return [where + ": no value allowed"]
        if "$ref" in node:
            return self.errors(value, self.resolve(node), where)
        out = []
        if "type" in node:
            types = node["type"] if isinstance(node["type"], list) else [node["type"]]
            if not any(type_matches(value, t, node.get("format")) for t in types):
                return [where + ": expected " + "/".join(types) + ", got " + json.dumps(value)[:80]]
        if "enum" in node and value not in node["enum"]:
            out.append(where + ": " + json.dumps(value)[:80] + " not in " + json.dumps(node["enum"])[:120])
        if "const" in node and value != node["const"]:
            out.append(where + ": expected const " + json.dumps(node["const"]))
        if isinstance(value, str):
            if "minLength" in node and len(value) < node["minLength"]:
                out.append(where + ": too short")
            if "maxLength" in node and len(value) > node["maxLength"]:
                out.append(where + ": too long")
        if isinstance(value, dict):
            props = node.get("properties", {})
            for key in node.get("required", []):
                if key not in value:
                    out.append(where + ": missing member " + key)
            extra = node.get("additionalProperties", True)
            for key, member in value.items():
                if key in props:
                    out.extend(self.errors(member, props[key], where + "." + key))
                elif extra is False:
                    out.append(where + ": unexpected member " + key)
                elif isinstance(extra, dict):
                    out.extend(self.errors(member, extra, where + "." + key))
        if isinstance(value, list):
            if "items" in node and isinstance(node["items"], (dict, bool)):
                for i, element in enumerate(value):
                    out.extend(self.errors(element, node["items"], "%s[%d]" % (where, i)))
            if "minItems" in node and len(value) < node["minItems"]:
                out.append(where + ": too few items")
            if "maxItems" in node and len(value) > node["maxItems"]:
                out.append(where + ": too many items")
        for sub in node.get("allOf", []):
            out.extend(self.errors(value, sub, where))
        if "anyOf" in node:
            results = [self.errors(value, sub, where) for sub in node["anyOf"]]
            if all(results):
                out.append(where + ": matches no anyOf branch (" + min(results, key=len)[0] + ")")
        if "oneOf" in node:
            results = [self.errors(value, sub, where) for sub in node["oneOf"]]
            matching = sum(1 for r in results if not r)
            if matching != 1:
                closest = min(results, key=lambda r: (discriminator_failed(r, where), len(r)))
                detail = closest[0] if closest else "several branches match"
                out.append(where + ": matches %d oneOf branches (%s)" % (matching, detail))
        return out

    def member_type(self, definition, path):
        """The schema node reached from a definition (or the root) along member names."""
        node = self.root["definitions"][definition] if definition else self.root
        for name in path:
            node = self.resolve(node)
            found = find_property(self, node, name)
            if found is None:
                return None
            node = found
        return self.resolve(node)


def discriminator_failed(errors, where):
    """Whether a branch failed on its tag member, so it is not the branch the value meant."""
    return any(e.startswith(where + ".method:") or e.startswith(where + ".type:") for e in errors)


def find_property(schema, node, name):
    node = schema.resolve(node)
    if "properties" in node and name in node["properties"]:
        return node["properties"][name]
    for key in ("allOf", "anyOf", "oneOf"):
        for sub in node.get(key, []):
            found = find_property(schema, sub, name)
            if found is not None:
                return found
    return None


def node_types(schema, node, seen=0):
    """The JSON types a node may take (unions followed)."""
    node = schema.resolve(node)
    if node is True or not isinstance(node, dict):
        return {"any"}
    types = set()
    if "type" in node:
        types.update(node["type"] if isinstance(node["type"], list) else [node["type"]])
    for key in ("allOf", "anyOf", "oneOf"):
        for sub in node.get(key, []):
            types |= node_types(schema, sub, seen + 1)
    return types or {"any"}


def type_matches(value, t, fmt):
    if t == "null":
        return value is None
    if t == "boolean":
        return isinstance(value, bool)
    if t == "string":
        return isinstance(value, str)
    if t == "object":
        return isinstance(value, dict)
    if t == "array":
        return isinstance(value, list)
    if t == "number":
        return isinstance(value, (int, float)) and not isinstance(value, bool)
    if t == "integer":
        if isinstance(value, bool) or not isinstance(value, int):
            return False
        if fmt and fmt.startswith("uint"):
            return value >= 0
        return True
    return False


def main():
    schema_dir, transcript = sys.argv[1], sys.argv[2]
    load = lambda name: Schema(os.path.join(schema_dir, name))
    client_request, client_note = load("ClientRequest.json"), load("ClientNotification.json")
    server_request, server_note = load("ServerRequest.json"), load("ServerNotification.json")
    rpc_error = load("JSONRPCError.json")
    note_methods = set()
    for alt in server_note.root.get("oneOf", []):
        note_methods.update(alt.get("properties", {}).get("method", {}).get("enum", []))

    problems, checked = [], 0
    pending = []  # server requests seen so far: (id, method)
    with open(transcript, encoding="utf-8") as f:
        records = [json.loads(line) for line in f if line.strip()]
    for n, record in enumerate(records, 1):
        msg, direction = record["msg"], record["dir"]
        label = "line %d (%s)" % (n, direction)
        if not isinstance(msg, dict):
            problems.append(label + ": not an object")
            continue
        if "jsonrpc" in msg:
            problems.append(label + ": carries a jsonrpc member")
        has_method, has_id = isinstance(msg.get("method"), str), "id" in msg and msg["id"] is not None
        errs = []
        if direction == "out":
            if has_method and has_id:
                errs = client_request.errors(msg, client_request.root)
            elif has_method:
                errs = client_note.errors(msg, client_note.root)
            else:
                method = next((m for i, m in pending if i == msg.get("id")
                               and type(i) is type(msg.get("id"))), None)
                if method is None:
                    errs = ["reply to an unknown server request id " + json.dumps(msg.get("id"))]
                elif "error" in msg:
                    errs = rpc_error.errors(msg, rpc_error.root)
                elif method in RESPONSE_SCHEMAS:
                    response = load(RESPONSE_SCHEMAS[method])
                    errs = response.errors(msg.get("result"), response.root, "$.result")
                else:
                    errs = ["result for a request the client does not handle: " + method]
        else:
            if has_method and has_id:
                pending.append((msg["id"], msg["method"]))
                errs = server_request.errors(msg, server_request.root)
            elif has_method and msg["method"] in note_methods:
                errs = server_note.errors(msg, server_note.root)
            else:
                continue
        checked += 1
        problems.extend(label + " " + json.dumps(msg.get("method", msg.get("id"))) + ": " + e for e in errs)

    for file, definition, path, expected in READS:
        schema = load(file)
        node = schema.member_type(definition, path)
        name = (definition or file) + "." + ".".join(path)
        if node is None:
            problems.append("schema has no member " + name)
        elif expected and expected not in node_types(schema, node) and "any" not in node_types(schema, node):
            problems.append("schema member %s is %s, not %s" % (name, sorted(node_types(schema, node)), expected))

    for p in problems:
        print(p)
    if problems:
        return 1
    print("ok %d" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main())
