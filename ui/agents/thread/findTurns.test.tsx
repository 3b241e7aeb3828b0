// Find without mounting: the matches of turns that are not in the page, counted from the texts they
// would show, against the page engine over the same thread rendered with every turn mounted.

import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetSaveScheduler } from "../../shell/workspace/persist";
import type { Thread } from "../../shell/workspace/records";
import { resetWorkspace, setWorkspace } from "../../shell/workspace/store";
import { FAKE_TIMERS, installFakeNative, type FakeNative } from "../../shell/testing/fakeNative";
import type { Turn, TurnItem } from "../../shell/workspace/turnRecords";

vi.mock("../run/runtime", () => ({ queueOrSend: vi.fn() }));

import { FindEngine, MATCH_LIMIT } from "./find";
import { prepareTurns, ThreadFind } from "./findHits";
import { useFindTarget } from "./findTarget";
import { markdownPageText } from "../render/pageText";
import { looseQuery, mayHold, plainForm, rewrites } from "./findTurns";
import { ThreadView } from "./ThreadView";

const ROOT = "/work/app";
const THREAD: Thread = {
  id: "t1", projectId: "p1", title: "Every kind", createdAt: 1, updatedAt: 1, provider: "claude", model: "", effort: "", access: "auto", sessions: {}, status: "idle",
};

let n = 0;
function turnOf(prompt: string, items: TurnItem[], extra: Partial<Turn> = {}): Turn {
  n++;
  return { id: `run${n}`, prompt, provider: "claude", model: "sonnet", effort: "", access: "auto", startedAt: 1, endedAt: 2, status: "done", items, ...extra };
}
const text = (id: string, value: string): TurnItem => ({ kind: "text", id, text: value });

// Replies with formatting across pieces of one paragraph and blocks that parse apart.
const MARKDOWN = [
  "the **quick**brown fox and the *lazy* dog\n\nA second block with `inline code` and ~~struck~~ words.\n\n- one **bold** item\n- two\n\n1. first step\n2. second step\n\n> quoted wisdom here",
  "## Heading with `code`\n\nSee `src/app.ts` and `/etc/hosts` for more; a link [to the docs](https://example.com/docs \"Docs\") and <https://auto.example.com>.",
  "```typescript\nconst typescript = 1;\nconst other = typescript + 1;\n```\n\nAfter the block: typescript again.\n\n```\nplain block with Copy code text\n```",
  "| file | change |\n|---|---|\n| `a.ts` | budget argument |\n| tests | +2 |\n\nTable above; fish &amp; chips &#65;BC and a \\*literal\\* star.",
  "An image ![diagram of flow](https://example.com/d.png) and ![](nothing) here, a project one ![shot](shot.png).\n\n- [x] done task\n- [ ] open task",
  "Raw <span aria-hidden=\"true\">html stays text</span> and a footnote[^1].\n\n[^1]: the note text\n\nSetext heading\n===\n\n***\n\nlast words",
  "line one\nline two with trailing  \nhard break after\n\n    indented code block\n    second line",
];

function seed(): Turn[] {
  n = 0;
  return [
    turnOf("Find the quick brown fox", [text("m1", MARKDOWN[0]), { kind: "steer", id: "s1", text: "steer towards the fox please" }]),
    turnOf("What about typescript?", [
      { kind: "thinking", id: "k1", text: "thinking about the fox in private" },
      text("m2", MARKDOWN[1]),
      { kind: "tool", id: "u1", name: "Bash", input: { command: "grep -r fox src" }, status: "done", result: "src/fox.ts: the fox output" },
      { kind: "tool", id: "u2", name: "Read", input: { file_path: `${ROOT}/src/fox.ts` }, status: "done", result: "fox file contents" },
      text("m3", MARKDOWN[2]),
    ]),
    turnOf("Quote this", [text("m4", MARKDOWN[3])], {
      quotes: [{ provider: "claude", threadId: "t0", turnId: "r0", model: "opus", truncated: false, text: "a quoted fox reply", folder: "quotedfolder" }],
    }),
    turnOf("Edit the fox file", [
      { kind: "tool", id: "u3", name: "Edit", input: { file_path: `${ROOT}/src/fox.ts`, old_string: "old fox", new_string: "new fox" }, status: "done", result: "ok" },
      { kind: "tool", id: "u4", name: "Write", input: { file_path: `${ROOT}/docs/fox-notes.md`, content: "fox notes" }, status: "done", result: "ok" },
      text("m5", MARKDOWN[4]),
    ]),
    turnOf("ls -la fox", [text("o1", "\u001b[32mfox.ts\u001b[0m\ntotal 8 fox\n")], { shell: true, exitCode: 0 }),
    turnOf("false fox", [text("o2", "")], { shell: true, exitCode: 1, error: "fox failed to run" }),
    turnOf("Plan it", [
      { kind: "tool", id: "u5", name: "ExitPlanMode", input: { plan: "1. Catch the **fox**\n2. Write `fox.ts`" }, status: "done", result: "" },
      { kind: "tool", id: "u6", name: "TodoWrite", input: { todos: [{ content: "todo about the fox", status: "pending" }] }, status: "error", result: "fox todo failed" },
      text("m6", MARKDOWN[5]),
    ]),
    turnOf("", [text("m7", MARKDOWN[6])], { autoReview: true }),
    turnOf("Still running with the fox", [text("m8", "streaming fox text so far")], { status: "running", endedAt: undefined }),
  ];
}

const QUERIES = [
  "fox", "kbro", "quick brown", "lazy dog", "inline code", "struck", "bold item", "first step", "quoted wisdom",
  "heading with code", "src/app.ts", "/etc/hosts", "to the docs", "example.com", "auto.example",
  "typescript", "Copy code", "text", "after the block",
  "budget", "fish & chips", "ABC", "*literal*", "fileChange", "a.ts", "changetests", "filechange",
  "diagram", "Image unavailable", "shot", "Preview unavailable", "done task", "open task",
  "html stays", "aria-hidden", "note text", "Footnotes", "setext heading", "last words",
  "line two", "hard break", "indented code", "second line",
  "quotedfolder", "opus reply", "a quoted fox",
  "ls -la", "Exit 0", "Failed", "fox failed", "total 8",
  "Catch the fox", "todo about", "fox todo failed",
  "steer towards", "thinking about", "fox output", "fox file contents", "docs/fox-notes.md", "src/fox.ts",
  "streaming fox", "Copy reply", "Fork thread", "e", " ", "o", "ç", "\\", "*", "1.", "-",
  // Across blocks that a count reads apart.
  "dog\nA second", "words.\n\none bold", "here\n",
];

let bridge: FakeNative;

beforeEach(() => {
  vi.useFakeTimers(FAKE_TIMERS);
  resetWorkspace();
  resetSaveScheduler();
  bridge = installFakeNative();
  // Project images are still loading: they show no text yet (a failed read adds a note later).
  bridge.handlers.fs_image = () => new Promise(() => undefined);
  useFindTarget.setState({ target: undefined });
  Element.prototype.scrollTo = function (this: Element, options?: ScrollToOptions | number) {
    if (typeof options === "object" && options.top !== undefined) this.scrollTop = options.top;
  } as Element["scrollTo"];
  setWorkspace({
    loaded: true,
    projects: [{ id: "p1", name: "app", path: ROOT, addedAt: 1 }],
    threads: [THREAD],
    activeProjectId: "p1",
    activeThreadId: "t1",
    turns: { t1: seed() },
  });
});
afterEach(() => {
  cleanup();
  bridge.restore();
  resetSaveScheduler();
  vi.useRealTimers();
});

const idsOf = (container: HTMLElement) => [...container.querySelectorAll(".message-list [data-turn]")].map((el) => el.getAttribute("data-turn"));

async function mountAll(container: HTMLElement, count: number) {
  const list = container.querySelector(".message-list") as HTMLElement;
  Object.defineProperty(list, "clientHeight", { configurable: true, value: 800 });
  for (let i = 0; i < 20 && idsOf(container).length < count; i++) {
    list.scrollTop = 0;
    await act(async () => list.dispatchEvent(new Event("scroll")));
  }
  expect(idsOf(container)).toHaveLength(count);
  return list;
}

// The turn of each match, in order: what the count, the order and the steps depend on.
function pageOrder(list: HTMLElement, query: string): string[] {
  return new FindEngine(list).search(query).map((m) => m.startNode.parentElement!.closest("[data-turn]")!.getAttribute("data-turn")!);
}

describe("find without mounting", () => {
  it("counts and orders every kind of content as the fully mounted list does", async () => {
    const turns = seed();
    setWorkspace({ turns: { t1: turns } });
    const { container } = render(<ThreadView />);
    const list = await mountAll(container, turns.length);
    // Nothing mounted: every turn is read from its record.
    const empty = document.createElement("div");
    const unmounted = new ThreadFind(new FindEngine(empty));
    let hitting = 0;
    for (const query of QUERIES) {
      const want = pageOrder(list, query);
      if (want.length > 0) hitting++;
      const got = unmounted.search(query, turns, { root: ROOT }).map((hit) => hit.turnId);
      expect({ query, got }).toEqual({ query, got: want });
    }
    // The table reaches matches in most kinds; a handful of queries are for excluded text.
    expect(hitting).toBeGreaterThan(QUERIES.length / 2);
  });

  it("agrees with the page when some turns are mounted and the rest are not", async () => {
    const turns = seed();
    setWorkspace({ turns: { t1: turns } });
    const { container } = render(<ThreadView />);
    const full = await mountAll(container, turns.length);
    const wanted = new Map(QUERIES.map((query) => [query, pageOrder(full, query)]));
    cleanup();
    // The thread as it opens: only its latest turns are in the page.
    const { container: again } = render(<ThreadView />);
    const list = again.querySelector(".message-list") as HTMLElement;
    expect(idsOf(again).length).toBeLessThan(turns.length);
    const find = new ThreadFind(new FindEngine(list));
    for (const query of QUERIES) {
      const hits = find.search(query, turns, { root: ROOT });
      expect({ query, got: hits.map((hit) => hit.turnId) }).toEqual({ query, got: wanted.get(query) });
      // Mounted turns carry their ranges in the page, the others none yet.
      for (const hit of hits) expect(hit.match !== undefined).toBe(idsOf(again).includes(hit.turnId));
    }
  });

  it("stops at 2,000 matches across turns that are not mounted", () => {
    const many = Array.from({ length: 30 }, (_, i) => turnOf(`word `.repeat(100).trim(), [text(`w${i}`, "word **word** `word`")]));
    const find = new ThreadFind(new FindEngine(document.createElement("div")));
    const hits = find.search("word", many, { root: ROOT });
    expect(hits).toHaveLength(MATCH_LIMIT);
    expect(hits.at(-1)?.turnId).toBe(many[19].id);
  });

  it("reads in slices that end at their deadline and go on to the same matches", () => {
    const many = Array.from({ length: 60 }, (_, i) => turnOf(`ask ${i}`, [text(`s${i}`, `**reply** ${i} with a fox`)]));
    const whole = new ThreadFind(new FindEngine(document.createElement("div"))).search("fox", many, { root: ROOT });
    const sliced = new ThreadFind(new FindEngine(document.createElement("div")));
    let clock = 0;
    const now = vi.spyOn(performance, "now").mockImplementation(() => (clock += 1));
    let result = sliced.searchUntil("fox", many, { root: ROOT }, clock + 10);
    let slices = 1;
    while (!result.done) {
      // Each slice stops after about its share of turns, with the hits so far in order.
      expect(result.hits.length).toBeLessThan(many.length);
      result = sliced.searchUntil("fox", many, { root: ROOT }, clock + 10);
      slices++;
    }
    now.mockRestore();
    expect(slices).toBeGreaterThan(3);
    expect(result.hits).toEqual(whole);
  });

  it("reads texts ahead in slices, for the thread's folder, and a search after them finds what one without them does", () => {
    const records = () => seed().map((turn) => ({ ...turn }));
    const fresh = records();
    const wanted = new Map(QUERIES.map((query) => [query, new ThreadFind(new FindEngine(document.createElement("div"))).search(query, fresh, { root: ROOT }).map((hit) => hit.turnId)]));
    const turns = records();
    // Texts read for another folder are not the ones this folder's search reads.
    expect(prepareTurns(turns, { root: "/elsewhere" }, Infinity)).toBe(true);
    let clock = 0;
    const now = vi.spyOn(performance, "now").mockImplementation(() => (clock += 1));
    let slices = 1;
    while (!prepareTurns(turns, { root: ROOT }, clock + 3)) slices++;
    now.mockRestore();
    expect(slices).toBeGreaterThan(2);
    const find = new ThreadFind(new FindEngine(document.createElement("div")));
    for (const query of QUERIES) expect({ query, got: find.search(query, turns, { root: ROOT }).map((hit) => hit.turnId) }).toEqual({ query, got: wanted.get(query) });
  });

  it("reads only the turns that changed on the next pass", () => {
    const turns = seed();
    const find = new ThreadFind(new FindEngine(document.createElement("div")));
    expect(find.search("fox", turns, { root: ROOT }).length).toBeGreaterThan(0);
    const count = vi.spyOn(find, "count");
    const changed = { ...turns[0], items: [...turns[0].items, text("m9", "one more fox")] };
    const next = [changed, ...turns.slice(1)];
    const before = find.search("fox", turns, { root: ROOT }).length;
    count.mockClear();
    const after = find.search("fox", next, { root: ROOT }).length;
    expect(after).toBe(before + 1);
    // Every turn is asked, but only the changed one is read: the others answer from the cache.
    const read = count.mock.results.filter((_, i) => count.mock.calls[i][0] === changed);
    expect(read).toHaveLength(1);
  });
});

describe("the quick test of a reply", () => {
  // Every piece of the page's text must pass it: a reply it turns away cannot hold the query.
  it.each(MARKDOWN.map((markdown, i) => ({ i, markdown })))("never turns away text the page shows (reply $i)", ({ markdown }) => {
    const page = markdownPageText(markdown, ROOT);
    for (let start = 0; start < page.length; start++) {
      for (const length of [1, 2, 3, 5, 8, 13, 21]) {
        const piece = page.slice(start, start + length);
        expect({ piece, ok: mayHold(markdown, rewrites(markdown), looseQuery(piece)) }).toEqual({ piece, ok: true });
        expect({ piece, upper: mayHold(markdown, rewrites(markdown), looseQuery(piece.toUpperCase())) }).toEqual({ piece, upper: true });
      }
    }
  });

  // The same over sources without links, images, references or definitions, so the quick test
  // itself decides for every piece.
  it.each([
    "the **quick**brown fox and the *lazy* dog\n\n- one **bold** item\n- two\n\n1. first step\n2. second step\n\n> quoted\n> wisdom here",
    "## Heading with `code` ##\n\nSee `src/app.ts` and <https://auto.example.com>, a\\*literal\\* star, a_b_c and ~~gone~~.",
    "```typescript\nconst typescript = 1;\n\nconst other = 2;\n```\nAfter the block.\n\n~~~\ntilde fence\n~~~",
    "| file | change |\n|:---|---:|\n| `a.ts` | budget argument |\n| tests | +2 |\nrow without pipes\n\nSetext\n---\n\n***\n\nline one\nline two  \nhard\\\nbreak",
    "    indented code\n\n\tcode with a tab\n\n* star item\n  continued\n\n+ plus item\n\n2) paren item\n\nRaw <b>html</b> text and `` code with ` tick ``",
  ].map((markdown, i) => ({ i, markdown })))("decides on its own without turning away page text (source $i)", ({ markdown }) => {
    expect(rewrites(markdown)).toBe(false);
    const page = markdownPageText(markdown, ROOT);
    for (let start = 0; start < page.length; start++) {
      for (const length of [1, 2, 3, 4, 6, 9, 14, 30]) {
        const piece = page.slice(start, start + length);
        expect({ piece, ok: mayHold(markdown, false, looseQuery(piece)) }).toEqual({ piece, ok: true });
        expect({ piece, plain: mayHold(markdown, false, looseQuery(piece.toUpperCase()), plainForm(markdown)) }).toEqual({ piece, plain: true });
      }
    }
  });

  it("turns away replies that cannot hold the query", () => {
    const source = "The `checkout` module **retries** every request.\n\n- it logs\n- it waits";
    const test = (query: string) => {
      const loose = looseQuery(query);
      const answer = mayHold(source, rewrites(source), loose);
      // The plain form made ahead of a search gives the same answers.
      expect({ query, plain: mayHold(source, rewrites(source), loose, plainForm(source)) }).toEqual({ query, plain: answer });
      return answer;
    };
    expect(test("retry twice")).toBe(false);
    expect(test("module retries")).toBe(true);
    expect(test("checkoutmodule")).toBe(true);
    // A match never crosses a blank line of the source.
    expect(test("request it logs")).toBe(false);
    expect(test("request.\n\n- it")).toBe(true);
    expect(test("it LOGS - it")).toBe(true);
    expect(test("every_request")).toBe(true);
    expect(test("retries  every req")).toBe(true);
    expect(test("retriesx")).toBe(false);
    // Only ASCII is looked up plainly: other text keeps the pattern (and its case folding).
    expect(plainForm("ſome text")).toBeUndefined();
    expect(mayHold("ſome text", false, looseQuery("some"), plainForm("ſome text"))).toBe(true);
    expect(mayHold("a Kelvin sign", false, looseQuery("\u212Aelvin"), plainForm("a Kelvin sign"))).toBe(true);
    // Links, images, references and definitions are always read.
    expect(rewrites("a [b](c) d")).toBe(true);
    expect(rewrites("&amp;")).toBe(true);
    expect(rewrites("a *b* `c`")).toBe(false);
  });
});

describe("stepping to a turn that is not mounted", () => {
  it("mounts that turn alone above the others, highlights its match and keeps the count", async () => {
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => setTimeout(() => f(0), 0));
    const turns = Array.from({ length: 200 }, (_, i) => turnOf(`ask ${i}`, [text(`r${i}`, i % 50 === 3 ? "the needle is **here**" : `reply ${i}`)]));
    setWorkspace({ turns: { t1: turns } });
    const { container } = render(<ThreadView />);
    const opened = idsOf(container);
    await act(async () => window.dispatchEvent(new Event("brindlex:find")));
    await act(async () => vi.advanceTimersByTime(10));
    // Opening find mounts no earlier turns.
    expect(idsOf(container)).toEqual(opened);
    const field = screen.getByRole("searchbox") as HTMLInputElement;
    await act(async () => {
      fireEvent.change(field, { target: { value: "needle" } });
      await vi.advanceTimersByTimeAsync(50);
    });
    expect(screen.getByText("1 / 4")).toBeTruthy();
    // The first match's turn is mounted, alone, above the latest turns.
    expect(idsOf(container)).toEqual([turns[3].id, ...opened]);
    await act(async () => {
      fireEvent.keyDown(field, { key: "Enter" });
      await vi.advanceTimersByTimeAsync(50);
    });
    expect(screen.getByText("2 / 4")).toBeTruthy();
    expect(idsOf(container)).toEqual([turns[53].id, ...opened]);
    const match = container.querySelector(`[data-turn="${turns[53].id}"] .markdown`)!;
    expect(match.textContent).toContain("needle");
    vi.unstubAllGlobals();
  });
});
