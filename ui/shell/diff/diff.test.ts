// parseDiff on diffs the real git writes in a temporary repository, and on hand-made texts.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync, unlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { parseDiff } from "./diff";

let repo: string;
const git = (...args: string[]) =>
  execFileSync("git", ["-c", "user.name=T", "-c", "user.email=t@example.com", "-c", "core.quotepath=false", ...args], {
    cwd: repo,
    encoding: "utf8",
    env: { ...process.env, GIT_CONFIG_GLOBAL: "/dev/null", GIT_CONFIG_NOSYSTEM: "1" },
  });
const write = (name: string, text: string | Buffer) => writeFileSync(join(repo, name), text);

// Each case builds on a fresh commit of the same base files.
const base: Record<string, string> = {
  "moved.txt": "one\ntwo\nthree\n",
  "gone.txt": "a\nb\n",
  "tail.txt": "first\nlast",
  "main.c": Array.from({ length: 30 }, (_, i) => (i === 9 ? "int main(void) {" : `  line ${i + 1}`)).join("\n") + "\n",
};

beforeAll(() => {
  repo = mkdtempSync(join(tmpdir(), "diff-test-"));
  git("init", "-q", "-b", "main");
  for (const [name, text] of Object.entries(base)) write(name, text);
  write("image.bin", Buffer.from([0, 1, 2, 3, 255, 0]));
  git("add", "-A");
  git("commit", "-qm", "base");
});
afterAll(() => rmSync(repo, { recursive: true, force: true }));

describe("parseDiff on real git output", () => {
  it("reads a rename without changes as one block with no lines under the new path", () => {
    git("mv", "moved.txt", "renamed.txt");
    const blocks = parseDiff(git("diff", "--cached", "-M", "--", "moved.txt", "renamed.txt"));
    git("reset", "-q", "--hard");
    expect(blocks).toEqual([{ path: "renamed.txt", lines: [], add: 0, del: 0, binary: false }]);
  });

  it("marks a binary change and counts nothing", () => {
    write("image.bin", Buffer.from([0, 9, 9, 9, 255, 0, 7]));
    const blocks = parseDiff(git("diff", "--", "image.bin"));
    git("checkout", "--", "image.bin");
    expect(blocks).toHaveLength(1);
    expect(blocks[0]).toMatchObject({ path: "image.bin", binary: true, add: 0, del: 0, lines: [] });
  });

  it("keeps the path of a deleted file from its diff --git line", () => {
    unlinkSync(join(repo, "gone.txt"));
    const blocks = parseDiff(git("diff", "--", "gone.txt"));
    git("checkout", "--", "gone.txt");
    expect(blocks[0].path).toBe("gone.txt");
    expect(blocks[0].lines).toEqual([{ t: "hunk", text: "" }, { t: "del", text: "a", o: 1 }, { t: "del", text: "b", o: 2 }]);
    expect(blocks[0].del).toBe(2);
  });

  it("skips the no-newline marker and numbers both sides", () => {
    write("tail.txt", "first\nlast\n");
    const [block] = parseDiff(git("diff", "--", "tail.txt"));
    git("checkout", "--", "tail.txt");
    expect(block.lines).toEqual([
      { t: "hunk", text: "" },
      { t: "ctx", text: "first", o: 1, n: 1 },
      { t: "del", text: "last", o: 2 },
      { t: "add", text: "last", n: 2 },
    ]);
  });

  // git ends the ---/+++ names of a file with a blank in its name with a tab.
  it("reads an untracked file against /dev/null as added lines from 1, path from +++", () => {
    write("new file.txt", "x\ny\n");
    let text = "";
    try {
      git("diff", "--no-index", "--", "/dev/null", "new file.txt");
    } catch (failure) {
      text = String((failure as { stdout: string }).stdout); // exit 1 means "differs"
    }
    unlinkSync(join(repo, "new file.txt"));
    const [block] = parseDiff(text);
    expect(block.path).toBe("new file.txt");
    expect(block.lines.filter((line) => line.t !== "hunk")).toEqual([{ t: "add", text: "x", n: 1 }, { t: "add", text: "y", n: 2 }]);
  });

  it("keeps a hunk's function name and starts numbering at the header's lines", () => {
    write("main.c", base["main.c"].replace("  line 17\n", "  line 17 changed\n"));
    const [block] = parseDiff(git("diff", "--", "main.c"));
    git("checkout", "--", "main.c");
    expect(block.lines[0]).toEqual({ t: "hunk", text: "int main(void) {" });
    expect(block.lines[1]).toEqual({ t: "ctx", text: "  line 14", o: 14, n: 14 });
    expect(block.lines.find((line) => line.t === "del")).toEqual({ t: "del", text: "  line 17", o: 17 });
    expect(block.lines.find((line) => line.t === "add")).toEqual({ t: "add", text: "  line 17 changed", n: 17 });
  });
});

describe("parseDiff on a file with unresolved conflicts (git's combined diff)", () => {
  const conflict = () => {
    git("checkout", "-q", "-b", "feature");
    write("app.js", "a\nB feature\nc\nd\n");
    git("commit", "-qam", "feature");
    git("checkout", "-q", "main");
    write("app.js", "a\nB main\nc\nd\nextra\n");
    git("commit", "-qam", "main");
    try {
      git("merge", "-q", "feature");
    } catch {
      // The conflict is the point.
    }
  };
  beforeAll(() => {
    write("app.js", "a\nb\nc\nd\n");
    git("add", "app.js");
    git("commit", "-qm", "app");
    conflict();
  });
  afterAll(() => {
    git("merge", "--abort");
    git("branch", "-D", "feature");
  });

  it("numbers the conflict's lines in the working-tree file, and in ours on the old side", () => {
    const blocks = parseDiff(git("diff", "--", "app.js"));
    expect(blocks).toHaveLength(1);
    expect(blocks[0]).toMatchObject({ path: "app.js", add: 6, del: 0, binary: false });
    expect(blocks[0].lines).toEqual([
      { t: "hunk", text: "" },
      { t: "ctx", text: "a", o: 1, n: 1 },
      { t: "add", text: "<<<<<<< HEAD", n: 2 },
      { t: "add", text: "B main", n: 3 },
      { t: "add", text: "=======", n: 4 },
      { t: "add", text: "B feature", n: 5 },
      { t: "add", text: ">>>>>>> feature", n: 6 },
      { t: "ctx", text: "c", o: 3, n: 7 },
      { t: "ctx", text: "d", o: 4, n: 8 },
      { t: "add", text: "extra", n: 9 },
    ]);
  });

  it("shows a resolution being written: lines of either side left out, the new text added", () => {
    write("app.js", "a\nB both\nc\nd\n");
    const blocks = parseDiff(git("diff", "--", "app.js"));
    write("app.js", "a\n<<<<<<< HEAD\nB main\n=======\nB feature\n>>>>>>> feature\nc\nd\nextra\n");
    expect(blocks[0]).toMatchObject({ path: "app.js", add: 1, del: 3 });
    expect(blocks[0].lines).toEqual([
      { t: "hunk", text: "" },
      { t: "ctx", text: "a", o: 1, n: 1 },
      { t: "del", text: "B main", o: 2 },
      { t: "del", text: "B feature", o: 2 },
      { t: "add", text: "B both", n: 2 },
      { t: "ctx", text: "c", o: 3, n: 3 },
      { t: "ctx", text: "d", o: 4, n: 4 },
      { t: "del", text: "extra", o: 5 },
    ]);
  });
});

describe("parseDiff on hand-made texts", () => {
  it.each<[string, string, unknown]>([
    ["an empty text", "", []],
    ["text that is no diff", "hello\nworld\n", []],
    [
      "a hunk header with a function name",
      "@@ -10,3 +12,4 @@ fn main()\n ctx\n+new\n",
      [{ path: "", add: 1, del: 0, binary: false, lines: [{ t: "hunk", text: "fn main()" }, { t: "ctx", text: "ctx", o: 10, n: 12 }, { t: "add", text: "new", n: 13 }] }],
    ],
    [
      "a diff starting at ---",
      "--- a/x.ts\n+++ b/x.ts\n@@ -1 +1 @@\n-a\n+b\n",
      [{ path: "x.ts", add: 1, del: 1, binary: false, lines: [{ t: "hunk", text: "" }, { t: "del", text: "a", o: 1 }, { t: "add", text: "b", n: 1 }] }],
    ],
    [
      "a removed line that reads like a header, inside a hunk",
      "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1,2 +1 @@\n--- old\n keep\n",
      [{ path: "x", add: 0, del: 1, binary: false, lines: [{ t: "hunk", text: "" }, { t: "del", text: "-- old", o: 1 }, { t: "ctx", text: "keep", o: 2, n: 1 }] }],
    ],
    [
      "a diff --git line without b/",
      "diff --git weird\n@@ -1 +1 @@\n+x\n",
      [{ path: "weird", add: 1, del: 0, binary: false, lines: [{ t: "hunk", text: "" }, { t: "add", text: "x", n: 1 }] }],
    ],
  ])("%s", (_name, text, expected) => {
    expect(parseDiff(text)).toEqual(expected);
  });

  it("keeps an empty context line inside a hunk but drops trailing empty ones", () => {
    const [block] = parseDiff("@@ -1,3 +1,3 @@\n a\n\n b\n\n\n");
    expect(block.lines.map((line) => line.t)).toEqual(["hunk", "ctx", "ctx", "ctx"]);
    expect(block.lines[2]).toEqual({ t: "ctx", text: "", o: 2, n: 2 });
  });
});
