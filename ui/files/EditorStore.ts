// The editor's store: every open file with its loaded content, its live editor state and its
// unsaved status; the disk check that tells an agent's rewrite from the user's own edits by
// comparing text; and the checked save, which sends the text it expects on disk.

import type { EditorState, Text } from "@codemirror/state";
import { create } from "zustand";
import { errorText } from "../shell/native/ipc";
import { native } from "../shell/native/native";
import type { FileText } from "../shell/native/nativeTypes";
import { baseName, isAtOrUnder, relativePath } from "../shell/paths";
import { toast, toastError } from "../shell/toasts";
import { insertIntoComposer } from "../shell/actions/layoutActions";
import { fenceLanguage } from "../shell/fenceLanguage";

export type { FileText };

export interface OpenFileRecord {
  root: string;
  path: string;
  original: FileText;
  dirty: boolean;
  saving?: boolean;
  state?: EditorState;
  savedDoc?: Text;
  error?: string;
  external?: FileText;
  revision: number;
  scrollTop: number;
  scrollLeft: number;
}

interface EditorStoreState {
  open: Record<string, OpenFileRecord>;
}

export const useEditor = create<EditorStoreState>()(() => ({ open: {} }));

const loads = new Map<string, Promise<void>>();

const readFile = (path: string, root: string) => native.fsRead(path, root);

function record(path: string): OpenFileRecord | undefined {
  return useEditor.getState().open[path];
}


export function openFile(root: string, path: string): Promise<void> {
  if (record(path)) return Promise.resolve();
  const pending = loads.get(path);
  if (pending) return pending;
  const load = readFile(path, root)
    .then((original) => {
      if (record(path)) return;
      const entry: OpenFileRecord = { root, path, original, dirty: false, revision: 0, scrollTop: 0, scrollLeft: 0 };
      useEditor.setState((state) => ({ open: { ...state.open, [path]: entry } }));
    })
    .finally(() => loads.delete(path));
  loads.set(path, load);
  return load;
}

export function updateOpenFile(path: string, fields: Partial<OpenFileRecord>): void {
  useEditor.setState((state) => {
    const current = state.open[path];
    if (!current) return state;
    return { open: { ...state.open, [path]: { ...current, ...fields } } };
  });
}

function removeField(entry: OpenFileRecord, ...keys: (keyof OpenFileRecord)[]): OpenFileRecord {
  const next = { ...entry };
  for (const key of keys) delete next[key];
  return next;
}

function replaceRecord(path: string, make: (entry: OpenFileRecord) => OpenFileRecord): void {
  useEditor.setState((state) => {
    const current = state.open[path];
    if (!current) return state;
    return { open: { ...state.open, [path]: make(current) } };
  });
}

export function closeOpenFile(path: string): void {
  useEditor.setState((state) => {
    if (!state.open[path]) return state;
    const open = { ...state.open };
    delete open[path];
    return { open };
  });
}

export function closeCleanFiles(prefix: string): void {
  useEditor.setState((state) => {
    const open: Record<string, OpenFileRecord> = {};
    let changed = false;
    for (const [path, entry] of Object.entries(state.open)) {
      if (isAtOrUnder(path, prefix) && !entry.dirty && !entry.saving) changed = true;
      else open[path] = entry;
    }
    return changed ? { open } : state;
  });
}

export function hasUnsavedEdits(prefix?: string): boolean {
  return Object.values(useEditor.getState().open).some(
    (entry) => (entry.dirty || !!entry.saving) && (prefix === undefined || isAtOrUnder(entry.path, prefix)),
  );
}

export function reloadOpenFile(path: string, file: FileText): void {
  replaceRecord(path, (entry) => ({
    ...removeField(entry, "state", "savedDoc", "error", "external"),
    revision: entry.revision + 1,
    original: file,
    dirty: false,
    scrollTop: 0,
    scrollLeft: 0,
  }));
}

const unreadable = (file: FileText) => file.binary || file.truncated;

export async function checkDiskCopy(path: string): Promise<void> {
  const entry = record(path);
  if (!entry || entry.saving || unreadable(entry.original)) return;
  const original = entry.original;
  let disk: FileText;
  try {
    disk = await readFile(path, entry.root);
  } catch (failure) {
    const now = record(path);
    if (now && now.original === original) updateOpenFile(path, { error: errorText(failure) });
    return;
  }
  const now = record(path);
  if (!now || now.saving || now.original !== original) return;
  if (disk.text === original.text && !unreadable(disk)) {
    if (now.external || now.error) replaceRecord(path, (current) => removeField(current, "external", "error"));
    return;
  }
  if (now.dirty || unreadable(disk)) {
    updateOpenFile(path, { external: disk });
    return;
  }
  reloadOpenFile(path, disk);
}

/** CR LF everywhere when the original held one anywhere; otherwise the text as it is. */
export function restoreLineEndings(text: string, originalText: string): string {
  if (!originalText.includes("\r\n")) return text;
  return text.replace(/\r?\n/g, "\r\n");
}

function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length;
}

export async function saveOpenFile(path: string, base?: FileText): Promise<void> {
  const entry = record(path);
  if (!entry?.state || !entry.dirty || entry.saving || (entry.external && !base)) return;
  const expected = base ?? entry.original;
  if (expected.text === null || unreadable(expected)) return;
  const doc = entry.state.doc;
  const text = restoreLineEndings(doc.toString(), entry.original.text ?? "");
  const name = baseName(path);
  replaceRecord(path, (current) => ({ ...removeField(current, "error"), saving: true }));
  try {
    await native.fsSave(entry.root, path, expected.text, text);
    replaceRecord(path, (current) => ({
      ...removeField(current, "external"),
      dirty: current.state ? !current.state.doc.eq(doc) : false,
      savedDoc: doc,
      original: { text, size: utf8Length(text), binary: false, truncated: false },
    }));
    toast(`Saved ${name}`, "success");
  } catch (failure) {
    if (errorText(failure) === "FILE_CHANGED") {
      updateOpenFile(path, { saving: false });
      await checkDiskCopy(path);
    } else {
      toastError(`Couldn't save ${name}`, failure);
    }
  } finally {
    replaceRecord(path, (current) => removeField(current, "saving"));
  }
}

/** The composer text that mentions a file, or the selected lines of it in a fence. */
export function mentionText(path: string, root: string, state?: EditorState): string {
  const mention = relativePath(root, path);
  const range = state?.selection.main;
  if (!state || !range || range.empty) return `@${/\s/.test(mention) ? JSON.stringify(mention) : mention} `;
  const first = state.doc.lineAt(range.from).number;
  const last = state.doc.lineAt(Math.max(range.from, range.to - 1)).number;
  const selected = state.sliceDoc(range.from, range.to);
  const longest = Math.max(0, ...(selected.match(/`+/g) ?? []).map((run) => run.length));
  const fence = "`".repeat(Math.max(3, longest + 1));
  const lines = first === last ? `${first}` : `${first}-${last}`;
  return `@${mention}:${lines}\n${fence}${fenceLanguage(path) ?? ""}\n${selected}\n${fence}\n`;
}

export function mentionFile(path: string, root: string, state?: EditorState): void {
  insertIntoComposer(mentionText(path, root, state));
}

/** Forgets every record and pending load (tests). */
export function resetEditor(): void {
  loads.clear();
  useEditor.setState({ open: {} }, true);
}

export const EditorStore = {
  openFile,
  updateOpenFile,
  closeOpenFile,
  closeCleanFiles,
  hasUnsavedEdits,
  reloadOpenFile,
  checkDiskCopy,
  saveOpenFile,
  restoreLineEndings,
  mentionFile,
};
