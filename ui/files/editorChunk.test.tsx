// The editor's frame while the user types: the status bar follows the cursor and the tab shows
// the unsaved dot, while the tabs and the header render only when a flag they show changes.

import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { Profiler } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openFilePreview } from "../shell/actions/repositoryActions";
import { getWorkspace, resetWorkspace, setWorkspace } from "../shell/workspace/store";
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

describe("opening a file at a line", () => {
  // The file answers when the test says, as a first open does after the editor's code loaded.
  function slowRead() {
    let answer!: () => void;
    bridge.handlers.fs_read = () =>
      new Promise((resolve) => (answer = () => resolve({ text: "one\ntwo\nthree\n", binary: false, size: 14, truncated: false })));
    return () => answer();
  }

  function mountAt(line: number) {
    setWorkspace({ diff: undefined, activeProjectId: "p" });
    const link = document.createElement("button");
    document.body.append(link);
    link.focus();
    act(() => openFilePreview(ROOT, { path: PATH, line }));
    const selection = getWorkspace().diff;
    expect(selection).toMatchObject({ kind: "preview", path: PATH, line });
    render(<CodeEditor path={PATH} cwd={ROOT} />);
    return link;
  }

  const cursorLine = () => useEditor.getState().open[PATH]?.state?.doc.lineAt(useEditor.getState().open[PATH]!.state!.selection.main.head).number;

  it("leaves the focus where the user moved it while the file loaded", async () => {
    const answer = slowRead();
    const link = mountAt(2);
    const composer = document.createElement("textarea");
    document.body.append(composer);
    composer.focus();
    await act(async () => answer());
    await waitFor(() => expect(cursorLine()).toBe(2));
    expect(document.activeElement).toBe(composer);
    composer.remove();
    link.remove();
  });

  it("takes the focus when it has not moved since the request", async () => {
    const answer = slowRead();
    const link = mountAt(3);
    await act(async () => answer());
    await waitFor(() => expect(cursorLine()).toBe(3));
    expect(document.activeElement).toBe(document.querySelector(".cm-content"));
    link.remove();
  });
});

