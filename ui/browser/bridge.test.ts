import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getWorkspace, setWorkspace } from "../shell/workspace/store";
import {
  answerBrowserRequest,
  CHANGED,
  DECLINED,
  handleBrowserEvent,
  keepScreenshot,
  MAX_SHOT_CHARS,
  NO_LONGER_SHARED,
  performSharedTabTool,
  UNAVAILABLE,
  UNKNOWN_TOOL,
  type BrowserRequest,
} from "./bridge";
import { NO_ANSWER, TAB_CLOSED } from "./calls";
import { browserState, claimSharedTab, releaseSharedTab, setBrowser } from "./store";
import { closeTab } from "./tabs";
import { fakeTabs, imageData, ORIGIN, sharedWorkspace } from "./testing";

const request = (name: string, args: unknown = {}, fields: Partial<BrowserRequest> = {}): BrowserRequest => ({
  token: `q-${name}`,
  threadId: "t",
  runId: "r1",
  name,
  args,
  ...fields,
});

/** The tool call's outcome: its content item, or its failure text. */
function outcome(promise: Promise<unknown>) {
  return promise.then(
    (value) => ({ value }),
    (failure: Error) => ({ error: failure.message }),
  );
}

let tabs: ReturnType<typeof fakeTabs>;

beforeEach(() => {
  vi.useFakeTimers();
  sharedWorkspace();
  tabs = fakeTabs();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("reading the shared tab", () => {
  it("answers the tab's data as JSON text, with the share's origin on the call", async () => {
    const result = outcome(performSharedTabTool(request("read_page")));
    await vi.advanceTimersByTimeAsync(0);
    expect(tabs.last("read")).toMatchObject({ id: "tab1", origin: ORIGIN });
    tabs.answer("read", { url: `${ORIGIN}/`, controls: [{ ref: "1" }] });
    expect(await result).toEqual({ value: { type: "text", text: JSON.stringify({ url: `${ORIGIN}/`, controls: [{ ref: "1" }] }) } });
  });

  it.each<[string, () => void]>([
    ["the tab is loading", () => setBrowser({ tabs: browserState().tabs.map((t) => ({ ...t, loading: true })) })],
    ["the run is not the share's", () => setBrowser({ share: { ...browserState().share!, runId: "other" } })],
    ["the panel shows another tab", () => setWorkspace({ ui: { ...getWorkspace().ui, rightTab: "files" } })],
    ["the zen layout is on", () => setWorkspace({ ui: { ...getWorkspace().ui, zen: true } })],
    ["another thread is open", () => setWorkspace({ activeThreadId: "u" })],
    ["an approval is pending", () => setBrowser({ confirm: { name: "click", label: "x", destination: "", decide: () => {} } })],
  ])("is unavailable when %s", async (_, change) => {
    change();
    expect(await outcome(performSharedTabTool(request("read_page")))).toEqual({ error: UNAVAILABLE });
    expect(tabs.sent).toHaveLength(0);
  });

  it("refuses an unknown tool without touching the tab", async () => {
    expect(await outcome(performSharedTabTool(request("evaluate")))).toEqual({ error: UNKNOWN_TOOL });
    expect(tabs.sent).toHaveLength(0);
  });

  it("sends scroll with its delta", async () => {
    const result = outcome(performSharedTabTool(request("scroll", { delta: -300 })));
    await vi.advanceTimersByTimeAsync(0);
    expect(tabs.last("scroll")).toMatchObject({ delta: -300, origin: ORIGIN });
    tabs.answer("scroll", { y: 0 });
    expect(await result).toEqual({ value: { type: "text", text: '{"y":0}' } });
  });

  it("gives up on a tab that never answers after 15 seconds", async () => {
    const result = outcome(performSharedTabTool(request("diagnostics")));
    await vi.advanceTimersByTimeAsync(14_999);
    let settled = false;
    void result.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await result).toEqual({ error: NO_ANSWER });
  });

  it("fails the pending call when the tab is closed, and ends the share", async () => {
    const result = outcome(performSharedTabTool(request("read_page")));
    await vi.advanceTimersByTimeAsync(0);
    closeTab("tab1");
    expect(await result).toEqual({ error: TAB_CLOSED });
    expect(browserState().share).toBeUndefined();
    expect(tabs.last("close")).toMatchObject({ id: "tab1" });
  });

  it("answers a tab error as the call's failure", async () => {
    const result = outcome(performSharedTabTool(request("read_page")));
    await vi.advanceTimersByTimeAsync(0);
    tabs.answer("read", null, "The page changed. Read it again.");
    expect(await result).toEqual({ error: "The page changed. Read it again." });
  });

  it("says the tab is no longer shared when the share ended during the call", async () => {
    const result = outcome(performSharedTabTool(request("read_page")));
    await vi.advanceTimersByTimeAsync(0);
    releaseSharedTab("r1");
    tabs.answer("read", {});
    expect(await result).toEqual({ error: NO_LONGER_SHARED });
  });

  it("ignores results for unknown tokens or another tab, and messages for unknown tabs", async () => {
    const result = outcome(performSharedTabTool(request("read_page")));
    await vi.advanceTimersByTimeAsync(0);
    const token = tabs.last("read")!.token;
    handleBrowserEvent({ type: "result", id: "tab1", token: "nope", data: 1, error: "" });
    handleBrowserEvent({ type: "result", id: "tab2", token, data: 2, error: "" });
    handleBrowserEvent({ type: "state", id: "ghost", url: "https://evil.example/", error: "" });
    handleBrowserEvent("not an object");
    expect(browserState().share).toBeDefined();
    handleBrowserEvent({ type: "result", id: "tab1", token, data: 3, error: "" });
    expect(await result).toEqual({ value: { type: "text", text: "3" } });
  });
});

describe("clicks and fills", () => {
  async function reachApproval(name = "click", args: unknown = { ref: "4" }) {
    const result = outcome(performSharedTabTool(request(name, args)));
    await vi.advanceTimersByTimeAsync(0);
    tabs.answer("target", { element: "button", label: "Save", destination: "https://example.com/next" });
    await vi.advanceTimersByTimeAsync(0);
    // Wrapped: an async function would wait for a promise it returns.
    return { result };
  }

  it("asks once, then clicks the approved target", async () => {
    const { result } = await reachApproval();
    const confirm = browserState().confirm!;
    expect(confirm).toMatchObject({ name: "click", label: "Save", destination: "https://example.com/next" });
    expect(tabs.last("click")).toBeUndefined();
    confirm.decide(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(browserState().confirm).toBeUndefined();
    expect(tabs.last("click")).toMatchObject({ ref: "4", origin: ORIGIN });
    tabs.answer("click", "Clicked. Read the page to verify.");
    expect(await result).toEqual({ value: { type: "text", text: '"Clicked. Read the page to verify."' } });
  });

  it("shows the value of a fill and labels an unlabelled element by its name", async () => {
    const result = outcome(performSharedTabTool(request("fill", { ref: "2", value: "hello" })));
    await vi.advanceTimersByTimeAsync(0);
    tabs.answer("target", { element: "input", label: "" });
    await vi.advanceTimersByTimeAsync(0);
    expect(browserState().confirm).toMatchObject({ name: "fill", label: "input", value: "hello", destination: "" });
    browserState().confirm!.decide(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(tabs.last("fill")).toMatchObject({ ref: "2", value: "hello" });
    tabs.answer("fill", "Filled. No submit key sent.");
    expect(await result).toEqual({ value: { type: "text", text: "\"Filled. No submit key sent.\"" } });
  });

  it("declines on Decline and sends no click", async () => {
    const { result } = await reachApproval();
    browserState().confirm!.decide(false);
    expect(await result).toEqual({ error: DECLINED });
    expect(tabs.last("click")).toBeUndefined();
  });

  it("declines after 55 seconds without a decision", async () => {
    const { result } = await reachApproval();
    await vi.advanceTimersByTimeAsync(54_999);
    expect(browserState().confirm).toBeDefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(await result).toEqual({ error: DECLINED });
    expect(browserState().confirm).toBeUndefined();
    expect(tabs.last("click")).toBeUndefined();
  });

  it("ends the approval 68 seconds after the request arrived when the target was slow", async () => {
    const result = outcome(performSharedTabTool(request("click", { ref: "4" })));
    await vi.advanceTimersByTimeAsync(14_000);
    tabs.answer("target", { element: "button", label: "Save" });
    await vi.advanceTimersByTimeAsync(53_999);
    expect(browserState().confirm).toBeDefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(await result).toEqual({ error: DECLINED });
    // An "Allow once" pressed now changes nothing.
    expect(tabs.last("click")).toBeUndefined();
  });

  it("refuses when the user switched threads while the target was read, and shows no approval", async () => {
    const result = outcome(performSharedTabTool(request("click", { ref: "4" })));
    await vi.advanceTimersByTimeAsync(0);
    setWorkspace({ activeThreadId: "u" });
    tabs.answer("target", { element: "button", label: "Save" });
    expect(await result).toEqual({ error: CHANGED });
    expect(browserState().confirm).toBeUndefined();
  });

  it("refuses a second click at once while one waits for approval", async () => {
    const { result: first } = await reachApproval();
    expect(await outcome(performSharedTabTool(request("click", { ref: "5" }, { token: "q2" })))).toEqual({ error: UNAVAILABLE });
    browserState().confirm!.decide(false);
    expect(await first).toEqual({ error: DECLINED });
  });

  it("declines a pending approval when the run ends", async () => {
    const { result } = await reachApproval();
    releaseSharedTab("r1");
    expect(await result).toEqual({ error: DECLINED });
    expect(browserState().share).toMatchObject({ id: "tab1", threadId: "t" });
    expect(browserState().share?.runId).toBeUndefined();
  });
});

describe("tab messages", () => {
  it("ends sharing on another origin, and the next call finds the tab unavailable", async () => {
    handleBrowserEvent({ type: "state", id: "tab1", url: "https://other.example/", title: "Other", loading: false, progress: 1, back: true, forward: false, error: "" });
    expect(browserState().share).toBeUndefined();
    expect(browserState().tabs[0]).toMatchObject({ url: "https://other.example/", title: "Other", back: true });
    expect(await outcome(performSharedTabTool(request("read_page")))).toEqual({ error: UNAVAILABLE });
  });

  it("keeps sharing on the same origin and keeps the address when the message has none", () => {
    handleBrowserEvent({ type: "state", id: "tab1", url: `${ORIGIN}/deeper`, title: "Deeper", loading: true, progress: 0.4, error: "" });
    handleBrowserEvent({ type: "state", id: "tab1", url: "", title: "Deeper", loading: false, progress: 1, error: "" });
    expect(browserState().share).toBeDefined();
    expect(browserState().tabs[0].url).toBe(`${ORIGIN}/deeper`);
  });

  it("ends sharing when the tab reports an error", () => {
    handleBrowserEvent({ type: "state", id: "tab1", url: `${ORIGIN}/`, error: "Could not connect" });
    expect(browserState().share).toBeUndefined();
    expect(browserState().tabs[0].error).toBe("Could not connect");
  });

  it("re-dispatches a key of the visible tab and shows its alerts with the origin", () => {
    const keys: string[] = [];
    const listener = (event: Event) => keys.push((event as CustomEvent).detail);
    window.addEventListener("brindlex:browser-key", listener);
    handleBrowserEvent({ type: "key", id: "tab1", key: "f" });
    setBrowser({ tabs: [...browserState().tabs, { ...browserState().tabs[0], id: "hidden" }] });
    handleBrowserEvent({ type: "key", id: "hidden", key: "w" });
    window.removeEventListener("brindlex:browser-key", listener);
    expect(keys).toEqual(["f"]);
    handleBrowserEvent({ type: "alert", id: "tab1", message: "Saved" });
    expect(getWorkspace().toasts.map((t) => t.text)).toContain(`${ORIGIN} · Saved`);
  });
});

describe("claiming the shared tab", () => {
  it.each<[string, () => void, string | undefined]>([
    ["a live share of this thread", () => undefined, ORIGIN],
    ["the panel closed", () => setWorkspace({ ui: { ...getWorkspace().ui, right: false } }), undefined],
    ["another thread", () => setWorkspace({ activeThreadId: "u" }), undefined],
    ["a tab with an error", () => setBrowser({ tabs: browserState().tabs.map((t) => ({ ...t, error: "x" })) }), undefined],
  ])("%s", (_, change, expected) => {
    setBrowser({ share: { id: "tab1", threadId: "t", provider: "claude", origin: ORIGIN }, captures: { threadId: "t", runId: "r0", shots: [] } });
    change();
    expect(claimSharedTab("t", "r2", "claude")).toBe(expected);
    if (expected) {
      expect(browserState().share?.runId).toBe("r2");
      expect(browserState().captures).toBeUndefined();
    }
  });

  it("never claims for Antigravity or another provider", () => {
    sharedWorkspace({ provider: "antigravity", share: false });
    setBrowser({ share: { id: "tab1", threadId: "t", provider: "antigravity", origin: ORIGIN } });
    expect(claimSharedTab("t", "r2", "antigravity")).toBeUndefined();
    sharedWorkspace({ share: false });
    setBrowser({ share: { id: "tab1", threadId: "t", provider: "claude", origin: ORIGIN } });
    expect(claimSharedTab("t", "r2", "codex")).toBeUndefined();
  });
});

describe("keeping screenshots", () => {
  const jpeg = imageData(64);
  it.each<[string, string, boolean]>([
    ["a JPEG", jpeg, true],
    ["a PNG", imageData(64, [0x89, 0x50, 0x4e, 0x47]), false],
    ["a cut JPEG without its end marker", imageData(64, [0xff, 0xd8, 0xff], [0x00, 0x00]), false],
    ["text that is not Base64", "not*base64!", false],
    ["an empty text", "", false],
  ])("%s", (_, data, kept) => {
    expect(keepScreenshot("t", "r1", "s1", data)).toBe(kept);
    expect(browserState().captures?.shots.length ?? 0).toBe(kept ? 1 : 0);
  });

  it("keeps a shot once per token, at the turn's position, only while the turn runs", () => {
    expect(keepScreenshot("t", "r1", "s1", jpeg)).toBe(true);
    expect(keepScreenshot("t", "r1", "s1", jpeg)).toBe(false);
    expect(browserState().captures).toEqual({ threadId: "t", runId: "r1", shots: [{ kind: "browserShot", id: "s1", position: 1, image: jpeg }] });
    expect(keepScreenshot("t", "r9", "s2", jpeg)).toBe(false);
    sharedWorkspace({ turn: { status: "done" } });
    expect(keepScreenshot("t", "r1", "s3", jpeg)).toBe(false);
  });

  it("drops the first of nine, and the oldest above 8 MiB", () => {
    for (let i = 1; i <= 9; i++) keepScreenshot("t", "r1", `s${i}`, jpeg);
    expect(browserState().captures!.shots.map((s) => s.id)).toEqual(["s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9"]);
    const big = imageData(2_300_000);
    for (let i = 1; i <= 4; i++) expect(keepScreenshot("t", "r1", `b${i}`, big)).toBe(true);
    // The oldest go first, small or not, until the rest fit.
    expect(browserState().captures!.shots.map((s) => s.id)).toEqual(["b2", "b3", "b4"]);
  });

  it("does not keep text over 3,200,000 characters", () => {
    const over = imageData(2_400_003);
    expect(over.length).toBeGreaterThan(MAX_SHOT_CHARS);
    expect(keepScreenshot("t", "r1", "s1", over)).toBe(false);
  });

  it("returns a screenshot that is not a JPEG to the agent without keeping it", async () => {
    const png = imageData(64, [0x89, 0x50, 0x4e, 0x47]);
    const result = outcome(performSharedTabTool(request("screenshot")));
    await vi.advanceTimersByTimeAsync(0);
    tabs.answer("screenshot", png);
    expect(await result).toEqual({ value: { type: "image", mimeType: "image/jpeg", data: png } });
    expect(browserState().captures).toBeUndefined();
  });
});

describe("answerBrowserRequest", () => {
  it("replies with the tool's content, or with an error result", async () => {
    const read = answerBrowserRequest(request("read_page"));
    await vi.advanceTimersByTimeAsync(0);
    tabs.answer("read", { a: 1 });
    await read;
    await answerBrowserRequest(request("teleport"));
    expect(tabs.replies).toEqual([
      { token: "q-read_page", result: { content: [{ type: "text", text: '{"a":1}' }] } },
      { token: "q-teleport", result: { isError: true, content: [{ type: "text", text: UNKNOWN_TOOL }] } },
    ]);
  });
});
