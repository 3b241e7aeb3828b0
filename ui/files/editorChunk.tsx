// The editor's lazily loaded chunk: the tabs of the open files and the code editor with its
// header, banners, body (editor, image, Markdown preview, binary notice) and status bar. The
// editor's state is in useEditorBody.ts, its frame's views in EditorFrame.tsx.

import { X } from "lucide-react";
import { lazy, Suspense, useEffect, useRef, useState } from "react";
import { useShallow } from "zustand/react/shallow";
import { Spinner } from "../shell/frame/elements";
import { errorText } from "../shell/native/ipc";
import { setPanelPreview } from "../shell/actions/layoutActions";
import { confirmDialog } from "../shell/overlays";
import { baseName, formatSize, relativePath } from "../shell/paths";
import { useWorkspace } from "../shell/workspace/store";
import { checkDiskCopy, closeOpenFile, openFile, updateOpenFile, useEditor, type OpenFileRecord } from "./EditorStore";
import { DiskBanner, EditorHead, EditorStatus, TitleRow } from "./EditorFrame";
import { lastChangeIn, openFailureText, readOnlyNotice } from "./editorRules";
import { FileGlyph } from "./icons";
import { ImageView } from "./ImageView";
import { useEditorBody, type EditorBodyModel, type ShownRecord } from "./useEditorBody";

const Markdown = lazy(() => import("../shell/markdown/Markdown").then((m) => ({ default: m.Markdown })));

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
      setFailure(openFailureText(errorText(error)));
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

function EditorBody({ entry, cwd, lastChange }: { entry: ShownRecord; cwd: string; lastChange: number }) {
  const e = useEditorBody(entry, cwd);
  const { external, diskText, showDisk, binary, image, preview } = e;
  return (
    <div className="code-editor">
      <EditorHead e={e} />
      {entry.error ? <div className="editor-banner error" role="alert">{entry.error}</div> : null}
      {external ? <DiskBanner e={e} /> : null}
      {external && diskText !== null && showDisk ? <pre className="disk-copy">{diskText}</pre> : null}
      <div className="editor-body">
        <EditorContent e={e} lastChange={lastChange} />
      </div>
      {!binary && !(image && preview) ? (
        <EditorStatus path={e.path} cwd={cwd} size={entry.original.size} notice={readOnlyNotice(entry.original.truncated, e.mixed)} language={e.language} wrap={e.wrap} />
      ) : null}
    </div>
  );
}

/** The editor's body: the image, the binary notice, the Markdown preview or the code editor's host. */
function EditorContent({ e, lastChange }: { e: EditorBodyModel; lastChange: number }) {
  const { entry, path, cwd, binary, preview, previewDoc } = e;
  if (e.image && preview) {
    const svg = path.toLowerCase().endsWith(".svg") && !binary && !entry.original.truncated ? (previewDoc?.toString() ?? entry.original.text ?? undefined) : undefined;
    return <ImageView root={cwd} path={path} file refresh={lastChange} svg={svg} />;
  }
  if (binary) return <div className="editor-message">{`Binary or non-UTF-8 file · ${formatSize(entry.original.size)}`}</div>;
  if (e.markdown && preview) {
    return (
      <div className="markdown-preview">
        <Suspense fallback={<Spinner size={14} label="Loading" />}>
          <Markdown text={previewDoc?.toString() ?? entry.original.text ?? ""} root={cwd} source={path} preview />
        </Suspense>
      </div>
    );
  }
  return <div className="cm-host" ref={e.host} />;
}
