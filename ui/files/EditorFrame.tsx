// The frame around an open file: the title row, the head with the file's tools, the banner of a
// copy changed on disk, and the status bar (the only part that follows every key).

import { ArrowLeft, AtSign, Eye, ExternalLink, FileCode, Pin, PinOff, RotateCcw, Save, Search } from "lucide-react";
import { setPanelPreview, setSettings } from "../shell/actions/layoutActions";
import { withShortcut, shortcutText } from "../shell/keys";
import { openFolderInEditor } from "../shell/native/openWith";
import { baseName, formatSize } from "../shell/paths";
import { openSearchPanel } from "./cmSetup";
import { mentionFile, saveOpenFile, useEditor } from "./EditorStore";
import { cursorText } from "./editorRules";
import { togglePinWithNotice } from "./treeStore";
import type { EditorBodyModel } from "./useEditorBody";

function BackButton() {
  return (
    <button type="button" className="icon-button" title="Back to files" aria-label="Back to files" onClick={() => setPanelPreview(undefined)}>
      <ArrowLeft size={14} aria-hidden />
    </button>
  );
}

export function TitleRow({ path }: { path: string }) {
  return (
    <div className="editor-head">
      <BackButton />
      <span className="editor-path">{baseName(path)}</span>
    </div>
  );
}

export function EditorHead({ e }: { e: EditorBodyModel }) {
  const { entry, path, cwd, rel, project, preview, image, binary } = e;
  return (
    <div className="editor-head">
      <BackButton />
      <span className="editor-path" title={path}>{rel}</span>
      <span className="editor-tools">
        {e.markdown || (image && !binary) ? (
          <IconTool icon={preview ? FileCode : Eye} label={preview ? "Source" : image ? "Preview image" : "Preview Markdown"} onClick={() => e.setPreview(!preview)} />
        ) : null}
        {e.editorShown ? <IconTool icon={Search} label={withShortcut("Find", "⌘F")} onClick={() => e.view.current && openSearchPanel(e.view.current)} /> : null}
        {project && !binary ? (
          <IconTool icon={e.pinned ? PinOff : Pin} label={e.pinned ? "Unpin from workspace" : "Pin for agents"} onClick={() => togglePinWithNotice(project.id, rel)} />
        ) : null}
        <IconTool icon={AtSign} label={withShortcut("Mention file", "⌘L")} onClick={() => mentionFile(path, cwd, useEditor.getState().open[path]?.state)} />
        <IconTool icon={ExternalLink} label="Open in external editor" onClick={() => void openFolderInEditor(path)} />
        {entry.dirty ? <IconTool icon={RotateCcw} label="Discard edits" disabled={!!entry.saving} onClick={() => void e.reload()} /> : null}
        {!binary && !e.readOnly ? (
          <button
            type="button"
            className={["button", "small", entry.dirty && "primary"].filter(Boolean).join(" ")}
            disabled={!entry.dirty || !!entry.saving || !!e.external}
            onClick={() => void saveOpenFile(path)}
          >
            <Save size={12} aria-hidden />
            {withShortcut("Save", "⌘S")}
          </button>
        ) : null}
      </span>
    </div>
  );
}

/** The banner of a file changed on disk: reload, or review the disk copy and replace it. */
export function DiskBanner({ e }: { e: EditorBodyModel }) {
  const { diskText, showDisk } = e;
  return (
    <div className="editor-banner" role="status">
      <span>File changed on disk</span>
      <button type="button" className="button small" onClick={() => void e.reload()}>Reload</button>
      {diskText !== null ? (
        <button type="button" className="button small" onClick={() => e.setShowDisk(!showDisk)}>{showDisk ? "Hide disk copy" : "Review disk copy"}</button>
      ) : null}
      {diskText !== null && showDisk ? (
        <button type="button" className="button small" onClick={() => void e.replaceDiskCopy()}>Replace disk copy…</button>
      ) : null}
    </div>
  );
}

/** The status bar: the only part of the editor's frame that follows every key. */
export function EditorStatus({ path, cwd, size, notice, language, wrap }: { path: string; cwd: string; size: number; notice?: string; language?: string; wrap: boolean }) {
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
