import { render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { App } from "./App";
import { resetSaveScheduler } from "./persist";
import { getWorkspace, resetWorkspace } from "./store";
import { installFakeNative, type FakeNative } from "./testing/fakeNative";

let bridge: FakeNative | undefined;
afterEach(() => {
  bridge?.restore();
  resetSaveScheduler();
  resetWorkspace();
});

describe("App", () => {
  it("renders the product name", () => {
    bridge = installFakeNative();
    render(<App />);
    expect(screen.getByRole("heading").textContent).toBe("Brindlex");
  });

  it("loads the workspace when it mounts", async () => {
    bridge = installFakeNative({ "state.json": JSON.stringify({ v: 5, projects: [{ id: "p", name: "a", path: "/a" }], threads: [] }) });
    render(<App />);
    await waitFor(() => expect(getWorkspace().loaded).toBe(true));
    expect(getWorkspace().projects.map((project) => project.path)).toEqual(["/a"]);
  });
});
