// Find in thread: the literal search over a list of turns, its incremental passes and the bar.

import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { showMenu, closeMenu } from "../../shell/frame/menuStore";
import { getWorkspace, resetWorkspace, setWorkspace } from "../../shell/workspace/store";
import { FindEngine, findStatus, keepPlace, MATCH_LIMIT, queryPattern, searchElement } from "./find";
import { FindBar } from "./FindBar";
import { SEARCHING, useFindBars } from "./useFindBar";
import type { Turn } from "../../shell/workspace/turnRecords";

afterEach(cleanup);

function listOf(html: string): HTMLDivElement {
  const list = document.createElement("div");
  list.className = "message-list";
  list.innerHTML = html;
  document.body.append(list);
  return list;
}

const turn = (id: string, body: string) => `<section data-turn="${id}"><div class="markdown">${body}</div></section>`;
const texts = (matches: ReturnType<FindEngine["search"]>) => matches.map((m) => {
  const range = document.createRange();
  range.setStart(m.startNode, m.startOffset);
  range.setEnd(m.endNode, m.endOffset);
  return range.toString();
});

afterEach(() => {
  document.body.innerHTML = "";
});

describe("the search", () => {
  it.each([
    { name: "pattern characters are literal", html: "<p>a.b axb (x) [y] a+b $1 \\d</p>", query: "a.b", want: ["a.b"] },
    { name: "brackets and a backslash", html: "<p>a.b axb (x) [y] a+b $1 \\d</p>", query: "[y] a+b $1 \\d", want: ["[y] a+b $1 \\d"] },
    { name: "a lone parenthesis", html: "<p>f(x) and f(</p>", query: "f(", want: ["f(", "f("] },
    { name: "case-insensitive over Unicode", html: "<p>Straße STRASSE ÉCOLE école</p>", query: "école", want: ["ÉCOLE", "école"] },
    { name: "across formatted pieces of one paragraph, once", html: "<p>the <strong>quick</strong>brown fox</p>", query: "kbro", want: ["kbro"] },
    { name: "not across two searchable elements", html: "<p>ab</p></div><div class='markdown'><p>cd</p>", query: "bc", want: ["bc"] },
    { name: "code headers are skipped", html: "<div class='code-head'>typescript</div><pre>const typescript = 1</pre>", query: "typescript", want: ["typescript"] },
    { name: "hidden text is skipped", html: "<p><span aria-hidden='true'>icon</span>icon label</p>", query: "icon", want: ["icon"] },
  ])("$name", ({ html, query, want }) => {
    const list = listOf(turn("a", html));
    const found = texts(new FindEngine(list).search(query));
    // "Not across two elements": the joined text "ab"+"cd" must not yield "bc".
    expect(found).toEqual(want.filter((text) => !(query === "bc" && text === "bc")));
  });

  it("an empty query has no matches and no status", () => {
    const list = listOf(turn("a", "<p>x</p>"));
    expect(new FindEngine(list).search("")).toEqual([]);
    expect(findStatus("", 0, 0)).toBe("");
  });

  it("stops at 2,000 matches in all and marks the count", () => {
    const list = listOf(turn("a", `<p>${"word ".repeat(1_500)}</p>`) + turn("b", `<p>${"word ".repeat(1_000)}</p>`));
    const matches = new FindEngine(list).search("word");
    expect(matches).toHaveLength(MATCH_LIMIT);
    expect(findStatus("word", matches.length, 0)).toBe("1 / 2000+");
    expect(findStatus("word", 1_999, 4)).toBe("5 / 1999");
    expect(findStatus("word", 0, 0)).toBe("No matches");
  });

  it("searches the searchable parts of a turn only", () => {
    const list = listOf(
      `<section data-turn="a"><div class="user-message"><p class="prompt">fix it</p><button>fix</button></div>` +
        `<div class="quote-chips"><span class="quote-chip">fix</span></div><pre class="shell-output">fix ok</pre>` +
        `<button class="file-chip">src/fix.ts</button><p class="steer">fix later</p></section>`,
    );
    expect(texts(new FindEngine(list).search("fix"))).toHaveLength(4);
  });

  it("a pass searches changed and added turns again and keeps document order", async () => {
    const list = listOf(turn("b", "<p>beta alpha</p>") + turn("c", "<p>gamma</p>"));
    const engine = new FindEngine(list);
    const changed = vi.fn();
    engine.watch(changed);
    expect(texts(engine.search("a"))).toHaveLength(5);

    const walker = vi.spyOn(document, "createTreeWalker");
    // An earlier turn mounts above, and the last one streams on.
    list.insertAdjacentHTML("afterbegin", turn("a", "<p>aardvark</p>"));
    list.querySelector('[data-turn="c"] p')!.append(" and a delta");
    await Promise.resolve();
    expect(changed).toHaveBeenCalled();
    const matches = engine.search("a");
    // Only the two touched turns were walked again.
    const walked = walker.mock.calls.map(([root]) => (root as Element).closest?.("[data-turn]")?.getAttribute("data-turn")).filter(Boolean);
    expect(walked).toEqual(["a", "c"]);
    expect(matches.map((m) => m.startNode.parentElement!.closest("[data-turn]")!.getAttribute("data-turn"))).toEqual([
      "a", "a", "a", "b", "b", "b", "c", "c", "c", "c", "c",
    ]);
    walker.mockRestore();
    engine.stop();
  });

  it("a literal pattern never throws, whatever the query", () => {
    for (const query of ["(", "[", "\\", "*", "a{2", "?", "|", "/", "^$", "\u{1F600}"]) expect(() => queryPattern(query)).not.toThrow();
  });

  it("keeps the current match by place: the same start, else the next", () => {
    const list = listOf(turn("a", "<p>one x two x three x</p>"));
    const engine = new FindEngine(list);
    const before = engine.search("x");
    expect(keepPlace(before[1], engine.search("x"), 0)).toBe(1);
    // The matches of another query; the old place lies between the first and second.
    const node = before[1].startNode;
    const others = searchElement(list.querySelector(".markdown")!, queryPattern("t")!);
    const index = keepPlace(before[1], others, 0);
    expect(others[index].startNode).toBe(node);
    expect(others[index].startOffset).toBeGreaterThan(before[1].startOffset);
  });
});

describe("the find bar", () => {
  beforeEach(() => {
    resetWorkspace();
    setWorkspace({ activeThreadId: "t1" });
    useFindBars.setState({ bars: {} });
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => setTimeout(() => f(0), 0));
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    closeMenu();
  });

  function Harness() {
    return null;
  }
  void Harness;

  // The thread's turns in the store, as the thread view mounts them from there.
  function storeTurns(list: HTMLElement) {
    const ids = [...list.querySelectorAll("[data-turn]")].map((el) => el.getAttribute("data-turn")!);
    const turns: Turn[] = ids.map((id) => ({ id, prompt: "", provider: "claude", model: "", effort: "", access: "auto", startedAt: 1, status: "done", items: [] }));
    setWorkspace({ turns: { t1: turns } });
  }

  function mount(html: string) {
    const list = listOf(html);
    storeTurns(list);
    const ref = { current: list };
    render(<FindBar threadId="t1" list={ref} />);
    return list;
  }

  it("opens with the selected word as its query and shows the count", async () => {
    const list = mount(turn("a", "<p>alpha beta</p>") + turn("b", "<p>beta gamma</p>"));
    const word = list.querySelector("p")!.firstChild!;
    const selection = window.getSelection()!;
    selection.removeAllRanges();
    const range = document.createRange();
    range.setStart(word, 6);
    range.setEnd(word, 10);
    selection.addRange(range);
    await act(async () => window.dispatchEvent(new Event("brindlex:find")));
    const field = screen.getByRole("searchbox", { name: "Find in thread" }) as HTMLInputElement;
    expect(field.value).toBe("beta");
    expect(screen.getByText("1 / 2")).toBeTruthy();
    fireEvent.keyDown(field, { key: "Enter" });
    expect(screen.getByText("2 / 2")).toBeTruthy();
    fireEvent.keyDown(field, { key: "ArrowDown" });
    expect(screen.getByText("1 / 2")).toBeTruthy();
    fireEvent.keyDown(field, { key: "Enter", shiftKey: true });
    expect(screen.getByText("2 / 2")).toBeTruthy();
  });

  it("opens on a thread that is still opening, reads Searching… and counts once the whole thread is there", async () => {
    // The page shows the latest turns; the store has none of the thread yet.
    const list = listOf(turn("a", "<p>alpha beta</p>") + turn("b", "<p>beta gamma</p>"));
    render(<FindBar threadId="t1" list={{ current: list }} />);
    await act(async () => window.dispatchEvent(new Event("brindlex:find")));
    const field = screen.getByRole("searchbox", { name: "Find in thread" }) as HTMLInputElement;
    await act(async () => new Promise((resolve) => setTimeout(resolve, 5)));
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: "beta" } });
    expect(screen.getByText(SEARCHING)).toBeTruthy();
    // Nothing to step through meanwhile.
    expect((screen.getByRole("button", { name: "Next match" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(field, { key: "Enter" });
    expect(screen.getByText(SEARCHING)).toBeTruthy();
    // The whole thread arrives: the count follows at once, no debounce.
    act(() => storeTurns(list));
    expect(screen.getByText("1 / 2")).toBeTruthy();
    fireEvent.keyDown(field, { key: "Enter" });
    expect(screen.getByText("2 / 2")).toBeTruthy();
  });

  it("does not take a selection of 201 characters", async () => {
    const list = mount(turn("a", `<p>${"y".repeat(201)}</p>`));
    const node = list.querySelector("p")!.firstChild!;
    const range = document.createRange();
    range.setStart(node, 0);
    range.setEnd(node, 201);
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(range);
    await act(async () => window.dispatchEvent(new Event("brindlex:find")));
    expect((screen.getByRole("searchbox") as HTMLInputElement).value).toBe("");
  });

  it("Escape closes the bar and asks for the composer, but not while a menu is open", async () => {
    mount(turn("a", "<p>text</p>"));
    await act(async () => window.dispatchEvent(new Event("brindlex:find")));
    const focus = getWorkspace().focusComposer;
    act(() => showMenu({ x: 0, y: 0, items: [] }));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("search")).not.toBeNull();
    act(() => closeMenu());
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("search")).toBeNull();
    expect(getWorkspace().focusComposer).toBe(focus + 1);
  });

  it("searches again after the list changes, without moving the current match", async () => {
    vi.useFakeTimers();
    const list = mount(turn("b", "<p>note one</p><p>note two</p>"));
    await act(async () => window.dispatchEvent(new Event("brindlex:find")));
    const field = screen.getByRole("searchbox") as HTMLInputElement;
    fireEvent.change(field, { target: { value: "note" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(screen.getByText("2 / 2")).toBeTruthy();
    list.insertAdjacentHTML("afterbegin", turn("a", "<p>a note above</p>"));
    storeTurns(list);
    await act(async () => {
      await Promise.resolve();
      vi.advanceTimersByTime(220);
    });
    // Still on "note two", now the third match.
    expect(screen.getByText("3 / 3")).toBeTruthy();
    vi.useRealTimers();
  });

  it("each pass replaces the named highlights whole, as a query is typed key by key", async () => {
    // A registry as the web view keeps it: highlights by name, each a set of ranges.
    class FakeHighlight extends Set<AbstractRange> {
      priority = 0;
      constructor(...ranges: AbstractRange[]) {
        super(ranges);
      }
    }
    const registry = new Map<string, FakeHighlight>();
    vi.stubGlobal("CSS", { highlights: registry });
    vi.stubGlobal("Highlight", FakeHighlight);
    const list = mount(turn("a", "<p>Requests to localhost are logged; the log grows.</p>") + turn("b", "<p>logged again, lower down</p>"));
    void list;
    await act(async () => window.dispatchEvent(new Event("brindlex:find")));
    const field = screen.getByRole("searchbox") as HTMLInputElement;
    const text = (range: AbstractRange) => {
      const r = document.createRange();
      r.setStart(range.startContainer, range.startOffset);
      r.setEnd(range.endContainer, range.endOffset);
      return r.toString().toLowerCase();
    };
    const retired: FakeHighlight[] = [];
    let typed = "";
    for (const key of "logged") {
      typed += key;
      for (const highlight of registry.values()) retired.push(highlight);
      fireEvent.change(field, { target: { value: typed } });
      // Only the query as typed so far is shown, the current match once.
      expect([...registry.get("brindlex-find")!].map(text).every((shown) => shown === typed)).toBe(true);
      expect([...registry.get("brindlex-match")!].map(text)).toEqual([typed]);
      // Highlights of the shorter queries hold nothing that could still be painted.
      for (const old of retired) if (!([...registry.values()] as FakeHighlight[]).includes(old)) expect(old.size).toBe(0);
    }
    expect(registry.get("brindlex-find")!.size).toBe(2);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(registry.size).toBe(0);
    for (const old of retired) expect(old.size).toBe(0);
  });
});
