// The drawer's life with the layout: nothing before it is first shown, one terminal when it
// first shows, and from then on hidden and shown again without a terminal view mounted anew.

import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeNative, type FakeNative } from "../shell/testing/fakeNative";
import { getWorkspace, resetWorkspace, setWorkspace } from "../shell/workspace/store";
import type { Project } from "../shell/workspace/records";
import { resetTerminals, useTerminals } from "./TerminalStore";

// The terminal views without xterm: each counts its mounts and shows whether it is visible.
const views = vi.hoisted(() => ({ mounts: 0 }));
vi.mock("./viewChunk", async () => {
  const { useEffect } = await import("react");
  return {
    loadedLiveTerminals: () => undefined,
    TerminalView: ({ id, visible }: { id: string; visible: boolean }) => {
      useEffect(() => {
        views.mounts++;
      }, []);
      return <div className="xterm-host terminal-view" data-terminal={id} hidden={!visible} />;
    },
  };
});

const { TerminalDrawer } = await import("./TerminalDrawer");

const layout = (terminal: boolean, zen = false) => act(() => setWorkspace({ ui: { ...getWorkspace().ui, terminal, zen } }));

describe("the terminal drawer", () => {
  let bridge: FakeNative;

  beforeEach(() => {
    bridge = installFakeNative();
    resetWorkspace();
    resetTerminals();
    views.mounts = 0;
    setWorkspace({ home: "/home/ada", projects: [{ id: "p1", name: "app", path: "/code/app" } as Project], activeProjectId: "p1", loaded: true });
  });
  afterEach(() => {
    cleanup();
    bridge.restore();
  });

  it("draws nothing and starts no terminal before it is first shown", () => {
    const { container } = render(<TerminalDrawer />);
    layout(false, true);
    expect(container.innerHTML).toBe("");
    expect(useTerminals.getState().terms).toEqual([]);
    expect(views.mounts).toBe(0);
  });

  it("shows one terminal, then hides and shows again what is there", () => {
    const { container } = render(<TerminalDrawer />);
    layout(true);
    const drawer = container.querySelector(".terminal-drawer") as HTMLElement;
    expect(drawer.hidden).toBe(false);
    expect(useTerminals.getState().terms.map((term) => term.cwd)).toEqual(["/code/app"]);
    expect(container.querySelector(".terminal-view")?.hasAttribute("hidden")).toBe(false);
    expect(views.mounts).toBe(1);
    for (const hide of [() => layout(false), () => layout(true, true)]) {
      hide();
      expect(container.querySelector(".terminal-drawer")).toBe(drawer);
      expect(drawer.hidden).toBe(true);
      // A hidden drawer's terminal is not the visible one: it is fitted and focused when shown.
      expect(container.querySelector(".terminal-view")?.hasAttribute("hidden")).toBe(true);
      layout(true);
      expect(container.querySelector(".terminal-drawer")).toBe(drawer);
      expect(drawer.hidden).toBe(false);
      expect(container.querySelector(".terminal-view")?.hasAttribute("hidden")).toBe(false);
    }
    expect(useTerminals.getState().terms).toHaveLength(1);
    expect(views.mounts).toBe(1);
  });
});
