import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setWorkspace } from "../shell/workspace/store";
import { makeProject } from "../shell/testing/workspace";
import BrowserPanel from "./Panel";
import { browserState, setBrowser } from "./store";
import { browserTab, fakeTabs, ORIGIN, SCOPE, sharedWorkspace } from "./testing";

let tabs: ReturnType<typeof fakeTabs>;

beforeEach(() => {
  sharedWorkspace();
  tabs = fakeTabs();
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("BrowserPanel", () => {
  it("shows the share bar and the approval bar, and Allow once decides", () => {
    const decide = vi.fn();
    setBrowser({ confirm: { name: "fill", label: "Email", destination: "https://example.com/login", value: "ada@example.com", decide } });
    render(<BrowserPanel />);
    expect(screen.getByText(`Sharing · ${ORIGIN}`)).toBeTruthy();
    expect(screen.getByText("Fill “Email”?")).toBeTruthy();
    expect(screen.getByText("ada@example.com")).toBeTruthy();
    expect(screen.getByText("https://example.com/login")).toBeTruthy();
    fireEvent.click(screen.getByText("Allow once"));
    expect(decide).toHaveBeenCalledWith(true);
    expect(screen.getByText("Disconnect")).toBeTruthy();
  });

  it("lays the native view over its box and hides it when it goes", () => {
    const { unmount } = render(<BrowserPanel />);
    // jsdom measures nothing: an empty box hides the view.
    expect(tabs.sent.some((action) => action.op === "hide" && action.id === "tab1")).toBe(true);
    unmount();
    expect(tabs.last("cancelPick")).toMatchObject({ id: "tab1" });
  });

  it("offers previews, bookmarks and the common ports on an empty tab", () => {
    setWorkspace({ projects: [makeProject("p", { bookmarks: [{ title: "Docs", url: "https://docs.example.com/" }] })] });
    setBrowser({ tabs: [browserTab({ url: "", title: "" })], share: undefined, previews: { [SCOPE]: ["http://127.0.0.1:5173", "http://localhost:3000"] } });
    render(<BrowserPanel />);
    expect(screen.getByText("Open a local preview or search the web.")).toBeTruthy();
    expect(screen.getByText("Docs")).toBeTruthy();
    expect(screen.getByText("From this project’s terminal")).toBeTruthy();
    expect(screen.getByText("127.0.0.1:5173")).toBeTruthy();
    // localhost:3000 is already listed, so only the other two common ports are offered.
    expect(screen.queryByText("localhost:3000")).toBeTruthy();
    expect(screen.getByText("localhost:5173")).toBeTruthy();
    expect(screen.getByText("localhost:8080")).toBeTruthy();
    expect(screen.getAllByText(/^localhost:/)).toHaveLength(3);
    expect(screen.getByText("Tabs share cookies within this project until you close them.")).toBeTruthy();
    fireEvent.click(screen.getByText("localhost:8080"));
    expect(tabs.last("go")).toMatchObject({ url: "http://localhost:8080/", scope: SCOPE });
  });

  it("opens a tab for a scope without one, and lists every tab when 32 are open elsewhere", () => {
    setBrowser({ tabs: [], active: {}, share: undefined });
    const { unmount } = render(<BrowserPanel />);
    expect(browserState().tabs).toHaveLength(1);
    unmount();
    setBrowser({ tabs: Array.from({ length: 32 }, (_, i) => browserTab({ id: `x${i}`, scope: `/other/${i}`, title: `Tab ${i}` })), active: {} });
    render(<BrowserPanel />);
    expect(screen.getByText("32 tabs open")).toBeTruthy();
    expect(screen.getByText("Close a tab to start browsing here.")).toBeTruthy();
    act(() => fireEvent.click(screen.getAllByLabelText("Close tab")[0]));
    expect(browserState().tabs.some((tab) => tab.id === "x0")).toBe(false);
  });

  it("answers the shortcut keys of the visible tab", () => {
    setBrowser({ share: undefined });
    render(<BrowserPanel />);
    const key = (detail: string) => act(() => void window.dispatchEvent(new CustomEvent("brindlex:browser-key", { detail })));
    key("=");
    key("+");
    expect(browserState().tabs[0].zoom).toBe(1.2);
    key("0");
    expect(browserState().tabs[0].zoom).toBe(1);
    key("r");
    expect(tabs.last("reload")).toMatchObject({ id: "tab1" });
    key("f");
    expect(document.activeElement).toBe(screen.getByLabelText("Find on page"));
    key("t");
    expect(browserState().tabs).toHaveLength(2);
  });

  it("keeps a typed address that opens nothing and says why under the bar", () => {
    setBrowser({ share: undefined });
    render(<BrowserPanel />);
    const field = screen.getByLabelText("Address or search") as HTMLInputElement;
    const sentBefore = tabs.sent.length;
    for (const [text, reason] of [
      ["http://", "Enter a URL or search term."],
      ["localhost:99999", "Enter a URL or search term."],
      ["ftp://files.example.com", "Only HTTP and HTTPS addresses can open here."],
    ]) {
      act(() => field.focus());
      fireEvent.change(field, { target: { value: text } });
      fireEvent.keyDown(field, { key: "Enter" });
      expect(screen.getByRole("alert").textContent).toBe(reason);
      expect(field.value).toBe(text);
      expect(document.activeElement).toBe(field);
    }
    expect(tabs.sent.slice(sentBefore).some((action) => action.op === "go")).toBe(false);
    // Correcting the text clears the reason; a good address loads and leaves the field.
    fireEvent.change(field, { target: { value: "localhost:5173/app" } });
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.keyDown(field, { key: "Enter" });
    expect(tabs.last("go")).toMatchObject({ url: "http://localhost:5173/app" });
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows the failed address of an error page in the bar and the strip, and tries it again", () => {
    setBrowser({ share: undefined, tabs: [browserTab({ url: "http://127.0.0.1:4999/x", title: "", error: "Could not connect to 127.0.0.1: Connection refused" })] });
    render(<BrowserPanel />);
    expect(screen.getByText("Can’t display this page")).toBeTruthy();
    expect(screen.getByText("Could not connect to 127.0.0.1: Connection refused")).toBeTruthy();
    expect((screen.getByLabelText("Address or search") as HTMLInputElement).value).toBe("http://127.0.0.1:4999/x");
    expect(screen.getByRole("tab").textContent).toBe("127.0.0.1:4999");
    fireEvent.click(screen.getByText("Try again"));
    expect(tabs.last("go")).toMatchObject({ url: "http://127.0.0.1:4999/x" });
  });
});
