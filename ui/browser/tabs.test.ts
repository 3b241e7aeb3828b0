import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { directCommands, native } from "../shell/native/native";
import { getWorkspace, setWorkspace } from "../shell/workspace/store";
import { makeProject } from "../shell/testing/workspace";
import { startBrowserBridge } from "./bridge";
import { browserState, findTab, MAX_TABS, setBrowser } from "./store";
import { forgetPreviewOrigin, navigateTab, notePreviewOrigins, openInBrowser, openTab, roundZoom, scopeOfFolder, selectTab, TABS_FULL, zoomTab } from "./tabs";
import { browserTab, fakeTabs, ORIGIN, SCOPE, sharedWorkspace } from "./testing";

let tabs: ReturnType<typeof fakeTabs>;

beforeEach(() => {
  sharedWorkspace();
  tabs = fakeTabs();
});

afterEach(() => vi.restoreAllMocks());

const toasts = () => getWorkspace().toasts.map((t) => t.text);

describe("zoom", () => {
  it.each([
    [1, 0.1, 1.1],
    [2, 0.1, 2],
    [0.5, -0.1, 0.5],
    [1.1, 0.1, 1.2],
    [0.7, -0.1, 0.6],
    [1.04, 0, 1],
  ])("%d by %d is %d", (from, step, to) => {
    expect(roundZoom(from + step)).toBe(to);
  });

  it("stores the zoom and sends it", () => {
    zoomTab(findTab("tab1")!, 2.3);
    expect(findTab("tab1")!.zoom).toBe(2);
    expect(tabs.last("zoom")).toMatchObject({ id: "tab1", zoom: 2 });
  });
});

describe("opening tabs", () => {
  it("refuses the 33rd tab", () => {
    setBrowser({ tabs: Array.from({ length: MAX_TABS - 1 }, (_, i) => browserTab({ id: `t${i}`, scope: `/elsewhere/${i}` })), active: {} });
    const last = openTab(SCOPE);
    expect(last).toMatchObject({ scope: SCOPE, project: "p", url: "", zoom: 1, width: 0 });
    expect(browserState().active[SCOPE]).toBe(last!.id);
    expect(openTab(SCOPE)).toBeUndefined();
    expect(browserState().tabs).toHaveLength(MAX_TABS);
    expect(toasts()).toContain(TABS_FULL);
  });

  it("ends sharing when another tab of the current scope becomes active", () => {
    const other = openTab(SCOPE)!;
    expect(browserState().share).toBeUndefined();
    selectTab(SCOPE, other.id);
    expect(browserState().active[SCOPE]).toBe(other.id);
  });
});

describe("navigateTab", () => {
  it("loads the address and ends a share of another origin", () => {
    navigateTab(findTab("tab1")!, "example.com");
    expect(findTab("tab1")).toMatchObject({ url: "https://example.com/", loading: true, progress: 0.03, error: "" });
    expect(tabs.last("go")).toMatchObject({ url: "https://example.com/", scope: SCOPE });
    expect(browserState().share).toBeUndefined();
  });

  it("keeps the share on its own origin", () => {
    navigateTab(findTab("tab1")!, `${ORIGIN}/settings`);
    expect(browserState().share).toBeDefined();
  });

  it("shows a refused address as the tab's error page", async () => {
    vi.spyOn(directCommands, "browserAction").mockRejectedValue(new Error("Use an HTTP or HTTPS address without credentials."));
    navigateTab(findTab("tab1")!, "localhost:3000");
    await vi.waitFor(() => expect(findTab("tab1")).toMatchObject({ error: "Use an HTTP or HTTPS address without credentials.", loading: false }));
  });

  it("does not navigate on bad input", () => {
    navigateTab(findTab("tab1")!, "file:///etc/passwd");
    expect(tabs.last("go")).toBeUndefined();
    expect(toasts()).toContain("Invalid address: Only HTTP and HTTPS addresses can open here.");
  });
});

describe("openInBrowser", () => {
  it("navigates the active tab when it is empty, else opens a new one", async () => {
    setBrowser({ tabs: [browserTab({ url: "" })] });
    setWorkspace({ ui: { ...getWorkspace().ui, right: false } });
    await openInBrowser("localhost:5173");
    expect(getWorkspace().ui).toMatchObject({ right: true, rightTab: "browser" });
    expect(browserState().tabs).toHaveLength(1);
    expect(findTab("tab1")!.url).toBe("http://localhost:5173/");
    await openInBrowser("https://example.com/docs");
    expect(browserState().tabs).toHaveLength(2);
    expect(browserState().tabs[1].url).toBe("https://example.com/docs");
  });

  it("opens outside when asked or when no project is open", async () => {
    const opened = vi.spyOn(native, "openUrl").mockResolvedValue(null);
    await openInBrowser("example.com", true);
    setWorkspace({ activeThreadId: undefined, projects: [] });
    await openInBrowser("https://example.org/");
    await openInBrowser("ftp://example.org/");
    expect(opened.mock.calls.map((call) => call[0])).toEqual(["https://example.com/", "https://example.org/"]);
    expect(toasts()).toContain("Invalid link: Only HTTP and HTTPS addresses can open here.");
  });

  it("without a link makes sure a tab exists and focuses its address field", async () => {
    vi.useFakeTimers();
    setBrowser({ tabs: [], active: {} });
    const keys: string[] = [];
    const listener = (event: Event) => keys.push((event as CustomEvent).detail);
    window.addEventListener("brindlex:browser-key", listener);
    await openInBrowser();
    vi.runAllTimers();
    window.removeEventListener("brindlex:browser-key", listener);
    vi.useRealTimers();
    expect(browserState().tabs).toHaveLength(1);
    expect(keys).toEqual(["l"]);
  });
});

describe("preview addresses", () => {
  it("puts new origins first, keeps each once and at most eight", () => {
    for (let port = 3001; port <= 3008; port++) notePreviewOrigins(SCOPE, `ready on http://localhost:${port}/`);
    notePreviewOrigins(SCOPE, "Listening on 0.0.0.0:3000");
    const list = browserState().previews[SCOPE];
    expect(list).toHaveLength(8);
    expect(list[0]).toBe("http://127.0.0.1:3000");
    expect(list).not.toContain("http://localhost:3001");
    notePreviewOrigins(SCOPE, "again http://localhost:3008");
    expect(browserState().previews[SCOPE].slice(0, 2)).toEqual(["http://localhost:3008", "http://127.0.0.1:3000"]);
  });

  it("forgets a preview terminal's address", () => {
    notePreviewOrigins(SCOPE, "http://127.0.0.1:5174 and http://localhost:5174");
    forgetPreviewOrigin(SCOPE, 5174);
    expect(browserState().previews[SCOPE]).toEqual(["http://localhost:5174"]);
  });

  it("files a subfolder's output under its project or worktree", () => {
    setWorkspace({ projects: [makeProject("p"), makeProject("q", { path: "/work/p/nested" })] });
    expect(scopeOfFolder("/work/p/web")).toBe("/work/p");
    expect(scopeOfFolder("/work/p/nested/app")).toBe("/work/p/nested");
    expect(scopeOfFolder("/work/pp")).toBe("/work/pp");
  });
});

describe("startBrowserBridge", () => {
  it("resets the native tabs, closes tabs of removed projects and ends a share that is no longer live", async () => {
    setBrowser({ tabs: [browserTab(), browserTab({ id: "gone", scope: "/work/gone", project: "gone" })], previews: { [SCOPE]: ["http://localhost:1"], "/work/gone": ["http://localhost:2"] } });
    const stop = await startBrowserBridge();
    expect(tabs.sent[0]).toEqual({ id: "app", op: "reset" });
    setWorkspace({ threads: [...getWorkspace().threads] });
    expect(browserState().tabs.map((t) => t.id)).toEqual(["tab1"]);
    expect(Object.keys(browserState().previews)).toEqual([SCOPE]);
    expect(browserState().share).toBeDefined();
    setWorkspace({ ui: { ...getWorkspace().ui, zen: true } });
    expect(browserState().share).toBeUndefined();
    stop();
  });
});
