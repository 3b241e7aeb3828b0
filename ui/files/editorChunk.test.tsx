// The editor's frame while the user types: the status bar follows the cursor and the tab shows
// the unsaved dot, while the tabs and the header render only when a flag they show changes.

import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { Profiler } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetWorkspace, setWorkspace } from "../shell/store";
import { installFakeNative, type FakeNative } from "../shell/testing/fakeNative";
import { makeProject } from "../shell/testing/workspace";
import { EditorView } from "./cmSetup";
import { CodeEditor, EditorTabs } from "./editorChunk";
import { resetEditor, useEditor } from "./EditorStore";

// jsdom lays nothing out, and CodeMirror measures text ranges.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

const ROOT = "/p";
const PATH = "/p/a.txt";
let bridge: FakeNative;

beforeEach(() => {
  resetEditor();
  bridge = installFakeNative();
  bridge.handlers.fs_read = () => ({ text: "one\ntwo\n", binary: false, size: 8, truncated: false });
  setWorkspace({ projects: [makeProject("p", { path: ROOT })], toasts: [], diff: { kind: "preview", cwd: ROOT, path: PATH } });
});
afterEach(() => {
  cleanup();
  bridge.restore();
  resetWorkspace();
});

describe("typing in the editor", () => {
  it("renders the status bar on every key, the tabs only when the file turns unsaved", async () => {
    let tabRenders = 0;
    render(
      <>
        <Profiler id="tabs" onRender={() => void tabRenders++}>
          <EditorTabs cwd={ROOT} selected={PATH} />
        </Profiler>
        <CodeEditor path={PATH} cwd={ROOT} />
      </>,
    );
    await waitFor(() => expect(document.querySelector(".cm-content")).toBeTruthy());
    const view = EditorView.findFromDOM(document.querySelector(".cm-editor") as HTMLElement)!;
    expect(screen.getByText("Ln 1, Col 1")).toBeTruthy();
    const before = tabRenders;

    for (const [at, col] of [[3, 5], [4, 6], [5, 7], [6, 8]] as const) {
      act(() => view.dispatch({ changes: { from: at, insert: "x" }, selection: { anchor: at + 1 } }));
      expect(screen.getByText(`Ln 1, Col ${col}`)).toBeTruthy();
    }
    expect(useEditor.getState().open[PATH].state?.doc.toString()).toBe("onexxxx\ntwo\n");
    expect(screen.getByLabelText("Unsaved changes")).toBeTruthy();
    // Once for the unsaved dot, not once per key.
    expect(tabRenders - before).toBe(1);

    // A selection swaps the language name for the mention button.
    act(() => view.dispatch({ selection: { anchor: 0, head: 3 } }));
    expect(screen.getByText("Add selection")).toBeTruthy();
    expect(tabRenders - before).toBe(1);
  });
});
