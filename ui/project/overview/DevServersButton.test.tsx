// The header's dev servers button: hidden without a live preview, one row per live preview of
// any project, opening an address in the panel or outside the app, and stopping one preview
// while the other keeps running (a failed stop leaves it listed).

import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetWorkspace, setWorkspace } from "../../shell/workspace/store";
import { installFakeNative, NativeFailure, type FakeNative } from "../../shell/testing/fakeNative";
import { makeProject, makeThread } from "../../shell/testing/workspace";
import { provideBrowser } from "../../browser/register";
import { provideTerminals } from "../../terminals/register";
import { resetTerminals, useTerminals, type TerminalRecord } from "../../terminals/TerminalStore";
import { DevServersButton } from "./DevServersButton";

// The terminals and the browser panel, registered as the entry registers them.
provideTerminals();
provideBrowser();

let bridge: FakeNative;
beforeEach(() => {
  bridge = installFakeNative();
  bridge.handlers.pty_kill = () => null;
  bridge.handlers.open_url = () => null;
  setWorkspace({
    projects: [makeProject("p", { name: "shop", path: "/work/shop" }), makeProject("q", { name: "blog", path: "/work/blog" })],
    threads: [makeThread("t", { projectId: "p", title: "Preview the cart", provider: "claude" })],
    activeProjectId: "p",
  });
});
afterEach(() => {
  cleanup();
  bridge.restore();
  resetTerminals();
  resetWorkspace();
});

const preview = (id: string, root: string, port: number, patch: Partial<TerminalRecord> = {}): TerminalRecord => ({
  id, cwd: root, workspace: root, root, title: `npm run dev`, previewPort: port, ...patch,
});

describe("DevServersButton", () => {
  it("is hidden until a preview runs; an ordinary or ended terminal does not count", () => {
    useTerminals.setState({ terms: [preview("x", "/work/shop", 3000, { exited: true }), { ...preview("y", "/work/shop", 0), previewPort: undefined }] });
    const view = render(<DevServersButton />);
    expect(view.container.innerHTML).toBe("");
  });

  it("lists previews of two projects, and stopping one leaves the other", async () => {
    const owner = { threadId: "t", title: "Old title", provider: "claude", startedAt: 1_700_000_000_000 };
    useTerminals.setState({ terms: [preview("a", "/work/shop", 5173, { cwd: "/work/shop/web", owner }), preview("b", "/work/blog", 4000)] });
    render(<DevServersButton />);
    const button = screen.getByRole("button", { name: "Dev servers (2)" });
    expect(button.getAttribute("title")).toBe("Dev servers");
    fireEvent.click(button);
    expect(screen.getByText("All projects")).toBeTruthy();
    expect([...document.querySelectorAll(".dev-server-name")].map((row) => row.textContent)).toEqual(["shop / web", "blog"]);
    const ownerLine = document.querySelector(".dev-server-owner") as HTMLElement;
    expect(ownerLine.textContent).toBe("Claude Code · Preview the cart");
    expect(ownerLine.title).toBe(`Started ${new Date(owner.startedAt).toLocaleString()}`);

    let release!: () => void;
    bridge.handlers.pty_kill = () => new Promise((resolve) => (release = () => resolve(null)));
    fireEvent.click(screen.getByRole("button", { name: "Stop shop / web on port 5173" }));
    await waitFor(() => expect(screen.getByText("Stopping…")).toBeTruthy());
    expect((screen.getByText("127.0.0.1:5173") as HTMLButtonElement).disabled).toBe(true);
    release();
    await waitFor(() => expect(screen.getByRole("button", { name: "Dev servers (1)" })).toBeTruthy());
    expect(bridge.callsOf("pty_kill").map((call) => call.args)).toEqual([{ id: "a" }]);
    expect([...document.querySelectorAll(".dev-server-name")].map((row) => row.textContent)).toEqual(["blog"]);
    expect(useTerminals.getState().terms.map((term) => term.id)).toEqual(["b"]);
  });

  it("opens another project's address outside the app and closes the panel", async () => {
    useTerminals.setState({ terms: [preview("b", "/work/blog", 4000)] });
    render(<DevServersButton />);
    fireEvent.click(screen.getByRole("button", { name: "Dev servers (1)" }));
    fireEvent.click(screen.getByText("127.0.0.1:4000"));
    expect(document.querySelector(".dev-servers-panel")).toBeNull();
    await waitFor(() => expect(bridge.callsOf("open_url").map((call) => call.args)).toEqual([{ url: "http://127.0.0.1:4000/" }]));
  });

  it("keeps a preview whose stop failed", async () => {
    bridge.handlers.pty_kill = () => {
      throw new NativeFailure("Could not signal the preview process group");
    };
    useTerminals.setState({ terms: [preview("a", "/work/shop", 5173)] });
    render(<DevServersButton />);
    fireEvent.click(screen.getByRole("button", { name: "Dev servers (1)" }));
    fireEvent.click(screen.getByRole("button", { name: "Stop shop on port 5173" }));
    await waitFor(() => expect(screen.getByText("Stop")).toBeTruthy());
    expect(useTerminals.getState().terms.map((term) => term.id)).toEqual(["a"]);
  });
});
