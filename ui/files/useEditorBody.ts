// The state of an open file's editor: the CodeMirror view built over the record's state (kept in
// the editor store, so typing never renders the frame), the preview and disk copy toggles, the
// theme and wrap setting, a jump to the line the panel names, Ctrl+S, and reloading the file or
// replacing the disk copy. The views in
// EditorFrame.tsx and editorChunk.tsx draw what this holds.

import type { EditorState } from "@codemirror/state";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { setPanelPreview } from "../shell/actions/layoutActions";
import { focusUnmoved } from "../shell/focusRequest";
import { confirmDialog } from "../shell/overlays";
import { baseName, relativePath } from "../shell/paths";
import type { PanelSelection } from "../shell/workspace/records";
import { getWorkspace, useWorkspace } from "../shell/workspace/store";
import { currentDark, EditorView, makeState, matchLanguage, newParts, themeFor, type Parts } from "./cmSetup";
import { mentionFile, reloadOpenFile, saveOpenFile, updateOpenFile, useEditor, type OpenFileRecord } from "./EditorStore";
import { hasMixedLineEndings, isMarkdown } from "./editorRules";
import { imageMimeType } from "./ImageView";

/** A record without its live editor state and saved document, which typing replaces on every key. */
export type ShownRecord = Omit<OpenFileRecord, "state" | "savedDoc">;

type Preview = Extract<PanelSelection, { kind: "preview" }>;

export function useEditorBody(entry: ShownRecord, cwd: string) {
  const { path } = entry;
  const name = baseName(path);
  const image = imageMimeType(path) !== undefined;
  const binary = entry.original.binary;
  // Scanning 1.5 MB on every keystroke's render would cost more than the keystroke itself.
  const mixed = useMemo(() => hasMixedLineEndings(entry.original.text), [entry.original]);
  const readOnly = entry.original.truncated || mixed;
  const [preview, setPreview] = useState(image);
  const [showDisk, setShowDisk] = useState(false);
  const [language, setLanguage] = useState<string>();
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | undefined>(undefined);
  const parts = useRef<Parts>(newParts());
  const wrap = useWorkspace((state) => state.settings.wrapCode);
  const theme = useWorkspace((state) => state.theme);
  const selection = useWorkspace((state) => (state.diff?.kind === "preview" && state.diff.path === path ? state.diff : undefined));
  const project = useWorkspace((state) => state.projects.find((p) => p.path === cwd));
  const rel = relativePath(cwd, path);
  const editorShown = !binary && !preview;

  // Built for a shown text file; rebuilt when the path, preview, binary flag or revision change.
  useLayoutEffect(() => {
    if (!editorShown || !host.current) return;
    return mountEditor(host.current, view, parts.current, { path, cwd, name, readOnly }, setLanguage);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- name follows path; cwd and readOnly count only when the file's first editor state is made, and a reload makes a new revision
  }, [path, editorShown, entry.revision]);

  useEffect(() => {
    view.current?.dispatch({ effects: parts.current.theme.reconfigure(themeFor(currentDark())) });
  }, [theme]);
  useEffect(() => {
    view.current?.dispatch({ effects: parts.current.wrap.reconfigure(wrap ? EditorView.lineWrapping : []) });
  }, [wrap]);

  // Jump to a line named by the panel's selection, then forget the line.
  useEffect(() => {
    if (!selection?.line) return;
    if (preview) {
      setPreview(false);
      return;
    }
    if (view.current) jumpToLine(view.current, selection, selection.line);
  }, [selection, preview]);

  // Ctrl+S anywhere in the window (outside dialogs and the palette) saves.
  useEffect(() => saveOnCtrlS(path), [path]);

  // The current text, only while a preview shows it (nobody types then).
  const previewDoc = useEditor((state) => (preview ? state.open[path]?.state?.doc : undefined));
  const external = entry.external;
  return {
    entry, path, cwd, name, rel, project, markdown: isMarkdown(path), image, binary, mixed, readOnly, editorShown,
    preview, setPreview, showDisk, setShowDisk, language, wrap, host, view, previewDoc, external,
    pinned: project?.references?.includes(rel) ?? false,
    diskText: external && !external.binary && !external.truncated ? external.text : null,
    reload: () => reloadAction(entry),
    replaceDiskCopy: () => replaceDiskCopy(entry),
  };
}

export type EditorBodyModel = ReturnType<typeof useEditorBody>;

interface FileFlags {
  path: string;
  cwd: string;
  name: string;
  readOnly: boolean;
}

/** The record's editor state, made on first show with the hooks that keep the store in step. */
function ensureState({ path, cwd, name, readOnly }: FileFlags, parts: Parts): EditorState {
  const current = useEditor.getState().open[path];
  if (current?.state) return current.state;
  const state = makeState(current?.original.text ?? "", {
    readOnly,
    name,
    parts,
    wrap: getWorkspace().settings.wrapCode,
    hooks: {
      save: () => (void saveOpenFile(path), true),
      mention: (state) => (mentionFile(path, cwd, state), true),
      changed: (state) => {
        const saved = useEditor.getState().open[path]?.savedDoc;
        // Lengths differ after almost every keystroke: the full comparison runs only when they match.
        const dirty = saved ? state.doc !== saved && (state.doc.length !== saved.length || !state.doc.eq(saved)) : false;
        updateOpenFile(path, { state, dirty });
      },
    },
  });
  updateOpenFile(path, { state, savedDoc: state.doc });
  return state;
}

async function reloadAction(entry: ShownRecord): Promise<void> {
  const name = baseName(entry.path);
  if (entry.dirty && !(await confirmDialog(`Discard your unsaved edits to ${name}?`, { title: "Reload file", kind: "warning", okLabel: "Reload" }))) return;
  const current = useEditor.getState().open[entry.path];
  if (!current) return;
  reloadOpenFile(entry.path, current.external ?? current.original);
}

async function replaceDiskCopy(entry: ShownRecord): Promise<void> {
  const name = baseName(entry.path);
  if (!(await confirmDialog(`Replace the version of ${name} on disk with your edits?`, { title: "Replace file", kind: "warning", okLabel: "Replace" }))) return;
  const current = useEditor.getState().open[entry.path];
  if (current?.external) await saveOpenFile(entry.path, current.external);
}

/** Builds the view in `parent` where the record last scrolled to, with the theme, wrap and the
 * file's language as it loads; the cleanup keeps the scroll place and destroys the view. */
function mountEditor(parent: HTMLElement, view: RefObject<EditorView | undefined>, parts: Parts, file: FileFlags, setLanguage: (name: string | undefined) => void) {
  const { path } = file;
  const built = new EditorView({ state: ensureState(file, parts), parent });
  view.current = built;
  const stored = useEditor.getState().open[path];
  built.scrollDOM.scrollTop = stored?.scrollTop ?? 0;
  built.scrollDOM.scrollLeft = stored?.scrollLeft ?? 0;
  built.dispatch({
    effects: [parts.theme.reconfigure(themeFor(currentDark())), parts.wrap.reconfigure(getWorkspace().settings.wrapCode ? EditorView.lineWrapping : [])],
  });
  const description = matchLanguage(file.name);
  setLanguage(description?.name);
  description
    ?.load()
    .then((support) => {
      if (view.current === built) built.dispatch({ effects: parts.language.reconfigure(support) });
    })
    .catch(() => undefined);
  return () => {
    const current = useEditor.getState().open[path];
    if (current?.state) updateOpenFile(path, { scrollTop: built.scrollDOM.scrollTop, scrollLeft: built.scrollDOM.scrollLeft });
    built.destroy();
    if (view.current === built) view.current = undefined;
  };
}

function jumpToLine(editor: EditorView, selection: Preview, lineNumber: number): void {
  const doc = editor.state.doc;
  const line = doc.line(Math.min(Math.max(1, lineNumber), doc.lines));
  const at = Math.min(line.from + (selection.column ?? 1) - 1, line.to);
  editor.dispatch({ selection: { anchor: at }, effects: EditorView.scrollIntoView(at, { y: "center" }) });
  // The code and the file may have taken a moment: text typed elsewhere meanwhile stays there.
  if (focusUnmoved(selection)) editor.focus();
  const now = getWorkspace().diff;
  if (now === selection) setPanelPreview({ kind: "preview", cwd: selection.cwd, path: selection.path });
}

function saveOnCtrlS(path: string) {
  const onKey = (event: KeyboardEvent) => {
    if (!(event.metaKey || event.ctrlKey) || event.key.toLowerCase() !== "s" || event.defaultPrevented) return;
    const state = getWorkspace();
    if (state.dialog || state.palette) return;
    event.preventDefault();
    void saveOpenFile(path);
  };
  window.addEventListener("keydown", onKey);
  return () => window.removeEventListener("keydown", onKey);
}
