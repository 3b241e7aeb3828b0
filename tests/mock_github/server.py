#!/usr/bin/env python3
"""A loopback stand-in for GitHub that the real `gh` and `git` talk to, for tests only.

TLS on 127.0.0.1 (port 443 by default) with a test certificate for github.com and
api.github.com; the caller runs it inside a namespace whose hosts file names both hosts as
127.0.0.1 (tests/support/loopback_hosts.sh). Host api.github.com answers the REST calls and the
GraphQL operations gh makes; host github.com serves git smart HTTP from bare repositories under
--git-root (OWNER/NAME.git) through `git http-backend`. The state (token, user, repositories,
pull requests) comes from a JSON file and changes as mutations arrive; every request is logged
as one JSON line. Prints the port on its first line once it listens.
"""
import argparse
import json
import os
import re
import ssl
import subprocess
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()


class World:
    def __init__(self, state, git_root, log_path):
        self.state = state
        self.git_root = git_root
        self.log_path = log_path
        self.state.setdefault("repos", {})
        for full, repo in self.state["repos"].items():
            self._fill_repo(full, repo)

    def _fill_repo(self, full, repo):
        owner, name = full.split("/")
        n = len(self.state["repos"])
        repo.setdefault("id", "R_%d" % n)
        repo.setdefault("name", name)
        repo.setdefault("owner", owner)
        repo.setdefault("description", "")
        repo.setdefault("isPrivate", False)
        repo.setdefault("primaryLanguage", None)
        repo.setdefault("updatedAt", "2026-01-02T03:04:05Z")
        repo.setdefault("defaultBranch", "main")
        repo.setdefault("pulls", [])

    def log(self, entry):
        with open(self.log_path, "a") as f:
            f.write(json.dumps(entry) + "\n")

    def repo(self, owner, name):
        return self.state["repos"].get("%s/%s" % (owner, name))

    def bare(self, owner, name):
        return os.path.join(self.git_root, owner, name + ".git")


def ref_exists(bare, branch):
    return subprocess.run(["git", "--git-dir", bare, "rev-parse", "--verify", "-q", "refs/heads/" + branch],
                          capture_output=True).returncode == 0


def repo_node(world, repo):
    full = "%s/%s" % (repo["owner"], repo["name"])
    url = "https://github.com/" + full
    return {
        "id": repo["id"], "name": repo["name"], "nameWithOwner": full,
        "owner": {"id": "U_" + repo["owner"], "login": repo["owner"]},
        "description": repo["description"], "isPrivate": repo["isPrivate"],
        "primaryLanguage": repo["primaryLanguage"], "updatedAt": repo["updatedAt"],
        "url": url, "sshUrl": "git@github.com:%s.git" % full,
        "hasIssuesEnabled": True, "hasWikiEnabled": True, "viewerPermission": "ADMIN",
        "defaultBranchRef": {"name": repo["defaultBranch"]}, "parent": None, "isFork": False,
        "mergeCommitAllowed": True, "rebaseMergeAllowed": True, "squashMergeAllowed": True,
        "isArchived": False, "isEmpty": False, "visibility": "PRIVATE" if repo["isPrivate"] else "PUBLIC",
        "pushedAt": repo["updatedAt"], "createdAt": repo["updatedAt"], "isInOrganization": False,
        "stargazerCount": 0, "forkCount": 0, "homepageUrl": "", "isTemplate": False,
    }


def pull_node(repo, pull):
    full = "%s/%s" % (repo["owner"], repo["name"])
    node = {
        "id": "PR_%d" % pull["number"], "number": pull["number"], "title": pull.get("title", ""),
        "body": pull.get("body", ""), "state": pull.get("state", "OPEN"), "isDraft": pull.get("isDraft", False),
        "url": "https://github.com/%s/pull/%d" % (full, pull["number"]),
        "headRefName": pull["headRefName"], "baseRefName": pull.get("baseRefName", "main"),
        "headRepositoryOwner": {"id": "U_" + repo["owner"], "login": repo["owner"]},
        "headRepository": {"id": repo["id"], "name": repo["name"]},
        "isCrossRepository": False, "maintainerCanModify": False,
        "reviewDecision": pull.get("reviewDecision"), "mergeStateStatus": pull.get("mergeStateStatus", "CLEAN"),
        "mergeable": "MERGEABLE", "additions": pull.get("additions", 0), "deletions": pull.get("deletions", 0),
        "updatedAt": pull.get("updatedAt", "2026-01-02T03:04:05Z"),
        "author": {"__typename": "User", "id": "U_" + pull.get("author", repo["owner"]),
                   "login": pull.get("author", repo["owner"]), "name": ""},
        "comments": {"nodes": [], "totalCount": 0, "pageInfo": {"hasNextPage": False, "endCursor": ""}},
        "statusCheckRollup": {"nodes": [{"commit": {"statusCheckRollup": {"contexts": {
            "nodes": pull.get("checks", []), "pageInfo": {"hasNextPage": False, "endCursor": ""}}}}}]},
        "baseRef": {"branchProtectionRule": {"requiresStrictStatusChecks": False}},
    }
    return node


def operation_name(query):
    m = re.search(r"\b(query|mutation)\s+(\w+)", query or "")
    return m.group(2) if m else ""


def introspection(query):
    # gh asks which fields a type has before it builds some queries; answer the fields it uses.
    fields = {
        "PullRequest": ["id", "number", "title", "state", "url", "isDraft", "headRefName", "baseRefName",
                        "reviewDecision", "mergeStateStatus", "additions", "deletions", "comments",
                        "statusCheckRollup", "author", "updatedAt", "body", "mergeable", "autoMergeRequest"],
        "Repository": ["id", "name", "nameWithOwner", "description", "isPrivate", "primaryLanguage",
                       "updatedAt", "url", "owner", "visibility"],
        "PullRequestReviewDecision": [], "MergeStateStatus": [],
    }
    data = {}
    for alias, name in re.findall(r"(\w+)\s*:\s*__type\s*\(\s*name\s*:\s*\"(\w+)\"", query):
        data[alias] = {"fields": [{"name": f} for f in fields.get(name, [])]}
    if not data:
        for name in re.findall(r"__type\s*\(\s*name\s*:\s*\"(\w+)\"", query):
            data["__type"] = {"fields": [{"name": f} for f in fields.get(name, [])]}
    return data


def graphql(world, body):
    query = body.get("query", "")
    v = body.get("variables") or {}
    op = operation_name(query)
    st = world.state
    login = st["user"]["login"]
    if re.search(r"__type\s*\(", query):
        return {"data": introspection(query)}
    if op == "UserCurrent":
        return {"data": {"viewer": {"login": login}}}
    owner, name = v.get("owner"), v.get("name") or v.get("repo")
    repo = world.repo(owner, name) if owner and name else None
    if op == "PullRequestForBranch":
        if not repo:
            return {"errors": [{"type": "NOT_FOUND", "message": "Could not resolve to a Repository"}]}
        head = v.get("headRefName")
        states = v.get("states")
        nodes = [pull_node(repo, p) for p in repo["pulls"] if p["headRefName"] == head
                 and (not states or p.get("state", "OPEN") in states)]
        return {"data": {"repository": {"pullRequests": {"nodes": nodes, "totalCount": len(nodes)},
                                        "defaultBranchRef": {"name": repo["defaultBranch"]}}}}
    if op == "PullRequestList":
        if not repo:
            return {"errors": [{"type": "NOT_FOUND", "message": "Could not resolve to a Repository"}]}
        states = v.get("state") or ["OPEN"]
        nodes = [pull_node(repo, p) for p in repo["pulls"] if p.get("state", "OPEN") in states][: v.get("limit", 30)]
        return {"data": {"repository": {"pullRequests": {
            "totalCount": len(nodes), "nodes": nodes, "pageInfo": {"hasNextPage": False, "endCursor": ""}}}}}
    if op == "PullRequestByNumber":
        found = [p for p in (repo or {}).get("pulls", []) if p["number"] == v.get("pr_number")]
        if not found:
            return {"errors": [{"type": "NOT_FOUND", "message": "Could not resolve to a PullRequest"}]}
        return {"data": {"repository": {"pullRequest": pull_node(repo, found[0])}}}
    if op == "PullRequestCreate" or "createPullRequest" in query:
        inp = v.get("input", {})
        target = next((r for r in st["repos"].values() if r["id"] == inp.get("repositoryId")), repo)
        number = max([p["number"] for r in st["repos"].values() for p in r["pulls"]] + [0]) + 1
        pull = {"number": number, "title": inp.get("title", ""), "body": inp.get("body", ""),
                "isDraft": inp.get("draft", False), "headRefName": inp.get("headRefName"),
                "baseRefName": inp.get("baseRefName"), "state": "OPEN"}
        target["pulls"].append(pull)
        return {"data": {"createPullRequest": {"pullRequest": pull_node(target, pull)}}}
    if op == "PullRequestMerge" or "mergePullRequest" in query:
        inp = v.get("input", {})
        for r in st["repos"].values():
            for p in r["pulls"]:
                if "PR_%d" % p["number"] == inp.get("pullRequestId"):
                    p["state"] = "MERGED"
                    p["mergeMethod"] = inp.get("mergeMethod")
                    bare = world.bare(r["owner"], r["name"])
                    # Squash the head into the base on the server, as GitHub does.
                    tree = subprocess.run(["git", "--git-dir", bare, "rev-parse", "refs/heads/%s^{tree}" % p["headRefName"]],
                                          capture_output=True, text=True).stdout.strip()
                    base = subprocess.run(["git", "--git-dir", bare, "rev-parse", "refs/heads/" + p["baseRefName"]],
                                          capture_output=True, text=True).stdout.strip()
                    if tree and base:
                        env = dict(os.environ, GIT_AUTHOR_NAME="GitHub", GIT_AUTHOR_EMAIL="noreply@github.com",
                                   GIT_COMMITTER_NAME="GitHub", GIT_COMMITTER_EMAIL="noreply@github.com")
                        commit = subprocess.run(["git", "--git-dir", bare, "commit-tree", tree, "-p", base, "-m", p["title"]],
                                                capture_output=True, text=True, env=env).stdout.strip()
                        subprocess.run(["git", "--git-dir", bare, "update-ref", "refs/heads/" + p["baseRefName"], commit])
                    return {"data": {"mergePullRequest": {"clientMutationId": None}}}
        return {"errors": [{"type": "NOT_FOUND", "message": "no such pull request"}]}
    if op == "RepositoryCreate" or "createRepository" in query:
        inp = v.get("input", {})
        owner = login
        full = "%s/%s" % (owner, inp.get("name"))
        if full in st["repos"]:
            return {"errors": [{"type": "UNPROCESSABLE", "path": ["createRepository"],
                                "message": "Name already exists on this account"}]}
        repo = {"isPrivate": inp.get("visibility") == "PRIVATE", "description": inp.get("description", "")}
        st["repos"][full] = repo
        world._fill_repo(full, repo)
        bare = world.bare(owner, inp.get("name"))
        os.makedirs(os.path.dirname(bare), exist_ok=True)
        subprocess.run(["git", "init", "-q", "--bare", "-b", "main", bare], check=True)
        return {"data": {"createRepository": {"repository": repo_node(world, repo)}}}
    if op == "RepositoryList":
        repos = [repo_node(world, r) for r in st["repos"].values() if r["owner"] == (v.get("owner") or login)]
        repos = repos[: v.get("perPage", 200)]
        conn = {"nodes": repos, "totalCount": len(repos), "pageInfo": {"hasNextPage": False, "endCursor": ""}}
        return {"data": {"repositoryOwner": {"login": login, "repositories": conn}, "viewer": {"login": login, "repositories": conn}}}
    if repo is not None:
        return {"data": {"repository": repo_node(world, repo)}}
    if owner and name:
        return {"errors": [{"type": "NOT_FOUND", "message": "Could not resolve to a Repository with the name '%s/%s'." % (owner, name)}]}
    return {"errors": [{"message": "mock: unknown operation " + op}]}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    world = None

    def log_message(self, *args):
        pass

    def _host(self):
        return (self.headers.get("Host") or "").split(":")[0]

    def _body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n else b""

    def _send(self, status, payload, headers=None):
        data = payload if isinstance(payload, bytes) else json.dumps(payload).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        for k, val in (headers or {}).items():
            self.send_header(k, val)
        self.end_headers()
        self.wfile.write(data)

    def _authorized(self):
        token = self.world.state.get("token")
        got = self.headers.get("Authorization", "")
        return token is not None and got in ("token " + token, "Bearer " + token)

    def handle_api(self, method):
        body = self._body()
        entry = {"host": "api.github.com", "method": method, "path": self.path,
                 "auth": self.headers.get("Authorization", "")}
        parsed = None
        if body:
            try:
                parsed = json.loads(body)
                entry["operation"] = operation_name(parsed.get("query", ""))
                entry["variables"] = parsed.get("variables")
                entry["query"] = parsed.get("query")
            except ValueError:
                entry["body"] = body.decode(errors="replace")
        with LOCK:
            self.world.log(entry)
            if not self._authorized():
                return self._send(401, {"message": "Bad credentials", "documentation_url": "https://docs.github.com/rest"})
            scopes = {"X-Oauth-Scopes": "repo, read:org, gist"}
            path = self.path.split("?")[0]
            if method == "GET" and path in ("/", ""):
                return self._send(200, {"current_user_url": "https://api.github.com/user"}, scopes)
            if method == "GET" and path == "/user":
                u = self.world.state["user"]
                return self._send(200, {"login": u["login"], "avatar_url": u.get("avatar_url", ""), "id": 1}, scopes)
            if method == "POST" and path == "/graphql":
                answer = graphql(self.world, parsed or {})
                return self._send(200, answer, scopes)
            m = re.match(r"^/repos/([^/]+)/([^/]+)/git/refs/heads/(.+)$", path)
            if method == "DELETE" and m:
                bare = self.world.bare(m.group(1), m.group(2))
                subprocess.run(["git", "--git-dir", bare, "update-ref", "-d", "refs/heads/" + m.group(3)])
                self.send_response(204)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            return self._send(404, {"message": "Not Found"})

    def handle_git(self, method):
        body = self._body()
        path, _, query = self.path.partition("?")
        self.world.log({"host": "github.com", "method": method, "path": path})
        env = dict(os.environ, GIT_PROJECT_ROOT=self.world.git_root, GIT_HTTP_EXPORT_ALL="1",
                   PATH_INFO=path, QUERY_STRING=query, REQUEST_METHOD=method, REMOTE_USER="mock",
                   REMOTE_ADDR="127.0.0.1", CONTENT_TYPE=self.headers.get("Content-Type", ""),
                   CONTENT_LENGTH=str(len(body)), GIT_HTTP_MAX_REQUEST_BUFFER="100M")
        if self.headers.get("Git-Protocol"):
            env["GIT_PROTOCOL"] = self.headers["Git-Protocol"]
        out = subprocess.run(["git", "-c", "http.receivepack=true", "http-backend"], input=body, env=env,
                             capture_output=True).stdout
        head, _, payload = out.partition(b"\r\n\r\n")
        if not _:
            head, _, payload = out.partition(b"\n\n")
        status, headers = 200, {}
        for line in head.decode(errors="replace").splitlines():
            k, _, val = line.partition(":")
            if k.lower() == "status":
                status = int(val.strip().split()[0])
            elif k:
                headers[k.strip()] = val.strip()
        self.send_response(status)
        for k, val in headers.items():
            self.send_header(k, val)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def _route(self, method):
        if self._host() == "github.com":
            return self.handle_git(method)
        return self.handle_api(method)

    def do_GET(self):
        self._route("GET")

    def do_POST(self):
        self._route("POST")

    def do_DELETE(self):
        self._route("DELETE")

    def do_PATCH(self):
        self._route("PATCH")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--state", required=True)
    p.add_argument("--git-root", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--port", type=int, default=443)
    a = p.parse_args()
    with open(a.state) as f:
        state = json.load(f)
    Handler.world = World(state, a.git_root, a.log)
    server = ThreadingHTTPServer(("127.0.0.1", a.port), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(a.cert, a.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
