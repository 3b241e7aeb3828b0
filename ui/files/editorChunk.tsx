// The editor's lazily loaded chunk: the tabs of the open files and the code editor with its
// header, banners, body (editor, image, Markdown preview, binary notice) and status bar.

import type { EditorState } from "@codemirror/state";
import { ArrowLeft, AtSign, Eye, ExternalLink, FileCode, Pin, PinOff, RotateCcw, Save, Search, X } from "lucide-react";
import { lazy, Suspense, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useShallow } from "zustand/react/shallow";
import { Spinner } from "../shell/frame/elements";
import { focusUnmoved } from "../shell/focusRequest";
import { errorText } from "../shell/native/ipc";
import { withShortcut, shortcutText } from "../shell/keys";
import { setPanelPreview, setSettings } from "../shell/actions/layoutActions";
import { confirmDialog } from "../shell/overlays";
import { openFolderInEditor } from "../shell/native/openWith";
import { baseName, formatSize, relativePath } from "../shell/paths";
import { togglePinWithNotice } from "./treeStore";
import { getWorkspace, useWorkspace, type WorkspaceState } from "../shell/workspace/store";
import { currentDark, EditorView, makeState, matchLanguage, newParts, openSearchPanel, themeFor, type Parts } from "./cmSetup";
import {
  checkDiskCopy,
  closeOpenFile,
  mentionFile,
  openFile,
  reloadOpenFile,
  saveOpenFile,
  updateOpenFile,
  useEditor,
  type OpenFileRecord,
} from "./EditorStore";
import { FileGlyph } from "./icons";
import { imageMimeType, ImageView } from "./ImageView";

const Markdown = lazy(() => import("../agents/render/Markdown").then((m) => ({ default: m.Markdown })));

const MISSING = /no such file|os error 2(?!\d)/i;

export function hasMixedLineEndings(text: string | null): boolean {
  if (!text) return false;
  return /\r(?!\n)/.test(text) || (text.includes("\r\n") && /(^|[^\r])\n/.test(text));
}

const isMarkdown = (path: string) => /\.(md|mdx|markdown)$/i.test(path);

/** The latest end of the last turn of every thread working in the folder; 0 when none. */
export function lastChangeIn(state: Pick<WorkspaceState, "threads" | "projects" | "turns">, cwd: string): number {
  let latest = 0;
  for (const thread of state.threads) {
    const folder = thread.worktree ? thread.worktree.path : state.projects.find((p) => p.id === thread.projectId)?.path;
    if (folder !== cwd) continue;
    const turns = state.turns[thread.id];
    const ended = turns?.[turns.length - 1]?.endedAt ?? 0;
    if (ended > latest) latest = ended;
  }
  return latest;
}

// ---- tabs -----------------------------------------------------------------------------------

/** The paths of the open files shown under a folder, in opening order. */
const tabPaths = (open: Record<string, OpenFileRecord>, cwd: string) => Object.values(open).filter((e) => e.root === cwd).map((e) => e.path);

export function EditorTabs({ cwd, selected }: { cwd: string; selected?: string }) {
  // Paths and flags only: typing replaces a record's editor state on every key, and the tabs
  // need not render for that.
  const paths = useEditor(useShallow((state) => tabPaths(state.open, cwd)));
  const dirty = useEditor(useShallow((state) => tabPaths(state.open, cwd).map((path) => state.open[path].dirty)));
  const saving = useEditor(useShallow((state) => tabPaths(state.open, cwd).map((path) => !!state.open[path].saving)));
  const strip = useRef<HTMLDivElement>(null);
  useEffect(() => {
    strip.current?.querySelector(".editor-tab.current")?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [selected, paths.length]);
  if (paths.length === 0) return null;

  const close = async (path: string) => {
    const name = baseName(path);
    if (useEditor.getState().open[path]?.dirty && !(await confirmDialog(`Discard unsaved changes to ${name}?`, { title: "Close file", kind: "warning", okLabel: "Discard" })))
      return;
    const order = tabPaths(useEditor.getState().open, cwd);
    const at = order.indexOf(path);
    closeOpenFile(path);
    if (selected !== path) return;
    const next = order[at + 1] ?? order[at - 1];
    setPanelPreview(next ? { kind: "preview", cwd, path: next } : undefined);
  };

  return (
    <div className="editor-tabs" ref={strip} role="tablist">
      {paths.map((path, index) => {
        const name = baseName(path);
        return (
          <div key={path} className={["editor-tab", path === selected && "current"].filter(Boolean).join(" ")} role="tab" aria-selected={path === selected}>
            <button type="button" className="editor-tab-label" title={relativePath(cwd, path)} onClick={() => setPanelPreview({ kind: "preview", cwd, path })}>
              {dirty[index] ? <span className="unsaved-dot" aria-label="Unsaved changes" /> : <FileGlyph name={name} size={12} />}
              <span>{name}</span>
            </button>
            <button type="button" className="editor-tab-close" title={`Close ${name}`} aria-label={`Close ${name}`} disabled={saving[index]} onClick={() => void close(path)}>
              <X size={11} aria-hidden />
            </button>
          </div>
        );
      })}
    </div>
  );
}

// ---- the editor -----------------------------------------------------------------------------

function TitleRow({ path, children }: { path: string; children?: React.ReactNode }) {
  return (
    <div className="editor-head">
      <button type="button" className="icon-button" title="Back to files" aria-label="Back to files" onClick={() => setPanelPreview(undefined)}>
        <ArrowLeft size={14} aria-hidden />
      </button>
      <span className="editor-path">{baseName(path)}</span>
      {children}
    </div>
  );
}

/** A record without its live editor state and saved document, which typing replaces on every key. */
type ShownRecord = Omit<OpenFileRecord, "state" | "savedDoc">;

function shownFields(entry: OpenFileRecord | undefined): ShownRecord | undefined {
  if (!entry) return undefined;
  const { state: _state, savedDoc: _savedDoc, ...shown } = entry;
  return shown;
}

export function CodeEditor({ path, cwd }: { path: string; cwd: string }) {
  // The frame renders again when a field it shows changes, not on every key typed.
  const entry = useEditor(useShallow((state) => shownFields(state.open[path])));
  const [failure, setFailure] = useState<string>();
  const lastChange = useWorkspace((state) => lastChangeIn(state, cwd));

  useEffect(() => {
    setFailure(undefined);
    const current = useEditor.getState().open[path];
    if (current) {
      if (current.root !== cwd) updateOpenFile(path, { root: cwd });
      void checkDiskCopy(path);
      return;
    }
    openFile(cwd, path).catch((error) => {
      const text = errorText(error);
      setFailure(MISSING.test(text) ? "This file was moved or deleted." : text);
    });
  }, [path, cwd]);

  useEffect(() => {
    const onFocus = () => void checkDiskCopy(path);
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [path]);

  useEffect(() => {
    if (lastChange !== 0) void checkDiskCopy(path);
  }, [lastChange, path]);

  if (!entry) {
    return (
      <div className="code-editor">
        <TitleRow path={path} />
        <div className="editor-message">{failure ?? <Spinner size={14} label="Loading" />}</div>
      </div>
    );
  }
  return <EditorBody entry={entry} cwd={cwd} lastChange={lastChange} />;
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

function EditorBody({ entry, cwd, lastChange }: { entry: ShownRecord; cwd: string; lastChange: number }) {
  const { path } = entry;
  const name = baseName(path);
  const markdown = isMarkdown(path);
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

  const ensureState = (): EditorState => {
    const current = useEditor.getState().open[path];
    if (current?.state) return current.state;
    const state = makeState(current?.original.text ?? "", {
      readOnly,
      name,
      parts: parts.current,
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
  };

  // Built for a shown text file; rebuilt when the path, preview, binary flag or revision change.
  useLayoutEffect(() => {
    if (!editorShown || !host.current) return;
    const state = ensureState();
    const built = new EditorView({ state, parent: host.current });
    view.current = built;
    const stored = useEditor.getState().open[path];
    built.scrollDOM.scrollTop = stored?.scrollTop ?? 0;
    built.scrollDOM.scrollLeft = stored?.scrollLeft ?? 0;
    built.dispatch({
      effects: [
        parts.current.theme.reconfigure(themeFor(currentDark())),
        parts.current.wrap.reconfigure(getWorkspace().settings.wrapCode ? EditorView.lineWrapping : []),
      ],
    });
    const description = matchLanguage(name);
    setLanguage(description?.name);
    description
      ?.load()
      .then((support) => {
        if (view.current === built) built.dispatch({ effects: parts.current.language.reconfigure(support) });
      })
      .catch(() => undefined);
    return () => {
      const current = useEditor.getState().open[path];
      if (current?.state) updateOpenFile(path, { scrollTop: built.scrollDOM.scrollTop, scrollLeft: built.scrollDOM.scrollLeft });
      built.destroy();
      if (view.current === built) view.current = undefined;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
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
    const editor = view.current;
    if (!editor) return;
    const doc = editor.state.doc;
    const line = doc.line(Math.min(Math.max(1, selection.line), doc.lines));
    const at = Math.min(line.from + (selection.column ?? 1) - 1, line.to);
    editor.dispatch({ selection: { anchor: at }, effects: EditorView.scrollIntoView(at, { y: "center" }) });
    // The code and the file may have taken a moment: text typed elsewhere meanwhile stays there.
    if (focusUnmoved(selection)) editor.focus();
    const now = getWorkspace().diff;
    if (now === selection) setPanelPreview({ kind: "preview", cwd: selection.cwd, path: selection.path });
  }, [selection, preview]);

  // Ctrl+S anywhere in the window (outside dialogs and the palette) saves.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!(event.metaKey || event.ctrlKey) || event.key.toLowerCase() !== "s" || event.defaultPrevented) return;
      const state = getWorkspace();
      if (state.dialog || state.palette) return;
      event.preventDefault();
      void saveOpenFile(path);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [path]);

  // The current text, only while a preview shows it (nobody types then).
  const previewDoc = useEditor((state) => (preview ? state.open[path]?.state?.doc : undefined));
  const pinned = project?.references?.includes(rel) ?? false;
  const external = entry.external;
  const diskText = external && !external.binary && !external.truncated ? external.text : null;

  let body;
  if (image && preview) {
    const svg = path.toLowerCase().endsWith(".svg") && !binary && !entry.original.truncated ? (previewDoc?.toString() ?? entry.original.text ?? undefined) : undefined;
    body = <ImageView root={cwd} path={path} file refresh={lastChange} svg={svg} />;
  } else if (binary) {
    body = <div className="editor-message">{`Binary or non-UTF-8 file · ${formatSize(entry.original.size)}`}</div>;
  } else if (markdown && preview) {
    body = (
      <div className="markdown-preview">
        <Suspense fallback={<Spinner size={14} label="Loading" />}>
          <Markdown text={previewDoc?.toString() ?? entry.original.text ?? ""} root={cwd} source={path} preview />
        </Suspense>
      </div>
    );
  } else {
    body = <div className="cm-host" ref={host} />;
  }

  return (
    <div className="code-editor">
      <div className="editor-head">
        <button type="button" className="icon-button" title="Back to files" aria-label="Back to files" onClick={() => setPanelPreview(undefined)}>
          <ArrowLeft size={14} aria-hidden />
        </button>
        <span className="editor-path" title={path}>{rel}</span>
        <span className="editor-tools">
          {markdown || (image && !binary) ? (
            <IconTool icon={preview ? FileCode : Eye} label={preview ? "Source" : image ? "Preview image" : "Preview Markdown"} onClick={() => setPreview(!preview)} />
          ) : null}
          {editorShown ? <IconTool icon={Search} label={withShortcut("Find", "⌘F")} onClick={() => view.current && openSearchPanel(view.current)} /> : null}
          {project && !binary ? (
            <IconTool
              icon={pinned ? PinOff : Pin}
              label={pinned ? "Unpin from workspace" : "Pin for agents"}
              onClick={() => togglePinWithNotice(project.id, rel)}
            />
          ) : null}
          <IconTool icon={AtSign} label={withShortcut("Mention file", "⌘L")} onClick={() => mentionFile(path, cwd, useEditor.getState().open[path]?.state)} />
          <IconTool icon={ExternalLink} label="Open in external editor" onClick={() => void openFolderInEditor(path)} />
          {entry.dirty ? <IconTool icon={RotateCcw} label="Discard edits" disabled={!!entry.saving} onClick={() => void reloadAction(entry)} /> : null}
          {!binary && !readOnly ? (
            <button
              type="button"
              className={["button", "small", entry.dirty && "primary"].filter(Boolean).join(" ")}
              disabled={!entry.dirty || !!entry.saving || !!external}
              onClick={() => void saveOpenFile(path)}
            >
              <Save size={12} aria-hidden />
              {withShortcut("Save", "⌘S")}
            </button>
          ) : null}
        </span>
      </div>
      {entry.error ? <div className="editor-banner error" role="alert">{entry.error}</div> : null}
      {external ? (
        <div className="editor-banner" role="status">
          <span>File changed on disk</span>
          <button type="button" className="button small" onClick={() => void reloadAction(entry)}>Reload</button>
          {diskText !== null ? (
            <button type="button" className="button small" onClick={() => setShowDisk(!showDisk)}>{showDisk ? "Hide disk copy" : "Review disk copy"}</button>
          ) : null}
          {diskText !== null && showDisk ? (
            <button type="button" className="button small" onClick={() => void replaceDiskCopy(entry)}>Replace disk copy…</button>
          ) : null}
        </div>
      ) : null}
      {external && diskText !== null && showDisk ? <pre className="disk-copy">{diskText}</pre> : null}
      <div className="editor-body">{body}</div>
      {!binary && !(image && preview) ? (
        <EditorStatus
          path={path}
          cwd={cwd}
          size={entry.original.size}
          notice={readOnly ? `${mixed ? "Mixed line endings" : "First 1.5 MB"} · Read only` : undefined}
          language={language}
          wrap={wrap}
        />
      ) : null}
    </div>
  );
}

/** "Ln 3, Col 7" for the main cursor, or nothing before the editor exists. */
function cursorText(state: EditorState | undefined): string | undefined {
  if (!state) return undefined;
  const head = state.selection.main.head;
  const line = state.doc.lineAt(head);
  return `Ln ${line.number}, Col ${head - line.from + 1}`;
}

/** The status bar: the only part of the editor's frame that follows every key. */
function EditorStatus({ path, cwd, size, notice, language, wrap }: { path: string; cwd: string; size: number; notice?: string; language?: string; wrap: boolean }) {
  const position = useEditor((state) => cursorText(state.open[path]?.state));
  const selected = useEditor((state) => {
    const main = state.open[path]?.state?.selection.main;
    return !!main && !main.empty;
  });
  return (
    <div className="editor-status">
      <span>{position ?? formatSize(size)}</span>
      {notice ? <span>{notice}</span> : null}
      {selected ? (
        <button type="button" className="button small" onClick={() => mentionFile(path, cwd, useEditor.getState().open[path]?.state)}>
          Add selection <span className="key-chip">{shortcutText("⌘L")}</span>
        </button>
      ) : (
        <span>{language ?? "Plain text"}</span>
      )}
      <label className="wrap-toggle">
        <input type="checkbox" checked={wrap} onChange={(event) => setSettings({ wrapCode: event.target.checked })} />
        Wrap code
      </label>
    </div>
  );
}

function IconTool({ icon: Icon, label, onClick, disabled }: { icon: typeof Eye; label: string; onClick: () => void; disabled?: boolean }) {
  return (
    <button type="button" className="icon-button" title={label} aria-label={label} disabled={disabled} onClick={onClick}>
      <Icon size={14} aria-hidden />
    </button>
  );
}
