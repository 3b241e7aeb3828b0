// The files tab: the active folder as a lazily listed tree with its header tools, the open
// editors' tabs, and the editor itself once a file preview for this folder is selected.

import { ChevronRight, FilePlus, FolderPlus, Eye, EyeOff, ListCollapse, Pin, RefreshCw } from "lucide-react";
import { lazy, memo, Suspense, useEffect, useMemo, useRef, useState, type DragEvent, type MouseEvent } from "react";
import { useShallow } from "zustand/react/shallow";
import { IconButton, Spinner } from "../shell/frame/elements";
import { native } from "../shell/native/native";
import { insertIntoComposer, setPanelPreview, setSettings } from "../shell/actions/layoutActions";
import { openMenu, confirmDialog } from "../shell/overlays";
import { openFolderInEditor, revealInFileManager } from "../shell/native/openWith";
import { baseName, dirName, isAtOrUnder, isValidRelativePath, relativePath } from "../shell/paths";
import { platformWord } from "../shell/platformWords";
import { moveReferences } from "../shell/actions/projectActions";
import { currentFolder } from "../shell/workspace/selectors";
import { hasRightTab, service, useSlots } from "../shell/slots";
import { getWorkspace, setWorkspace, useWorkspace } from "../shell/workspace/store";
import { newThread } from "../shell/actions/threadActions";
import { toast, toastError } from "../shell/toasts";
import { closeCleanFiles, hasUnsavedEdits } from "./EditorStore";
import { handOverFolder } from "../shell/actions/handOver";
import { FileGlyph, FolderGlyph } from "./icons";
import {
  entryMention,
  invalidateFileIndex,
  isAcceptableName,
  loadFolder,
  refreshTree,
  toggleFolder,
  togglePinWithNotice,
  useFileTree,
  workspaceFolderPaths,
  type FsEntry,
} from "./treeStore";

const editorChunk = () => import("./editorChunk");
const EditorTabs = lazy(() => editorChunk().then((chunk) => ({ default: chunk.EditorTabs })));
const CodeEditor = lazy(() => editorChunk().then((chunk) => ({ default: chunk.CodeEditor })));

const NAME_RULE = "Choose a name without slashes or Git metadata";

function projectAt(root: string) {
  return getWorkspace().projects.find((project) => project.path === root);
}

function openEntryFile(root: string, path: string): void {
  const electrical = service("isElectricalFile");
  // Only into a panel that is there: otherwise the file would open nowhere.
  if (electrical?.(path) && service("openElectrical") && hasRightTab("electrical")) {
    service("openElectrical")!(path);
    return;
  }
  setPanelPreview({ kind: "preview", cwd: root, path });
}

/** The repository the changed marker of an entry reads: its deepest workspace folder, else the root. */
function changedIn(root: string, entry: FsEntry, git: ReturnType<typeof getWorkspace>["git"]): boolean {
  const folders = workspaceFolderPaths(root)
    .map((folder) => root.replace(/\/+$/, "") + "/" + folder)
    .filter((folder) => isAtOrUnder(entry.path, folder))
    .sort((a, b) => b.length - a.length);
  const repository = folders[0] ?? root;
  const status = git[repository];
  if (!status) return false;
  const top = status.root || repository;
  if (!isAtOrUnder(top, root)) return false;
  return status.files.some((file) => {
    const full = top.replace(/\/+$/, "") + "/" + file.path;
    return entry.isDir ? isAtOrUnder(full, entry.path) : full === entry.path;
  });
}

async function trashEntry(root: string, entry: FsEntry): Promise<void> {
  if (hasUnsavedEdits(entry.path)) {
    toast("Save or close your edits before moving this file", "error");
    return;
  }
  const yes = await confirmDialog(`Move ${entry.name} to the Trash?`, { title: "Move to Trash", kind: "warning", okLabel: "Yes", cancelLabel: "No" });
  if (!yes) return;
  try {
    await native.fsTrash(root, entry.path);
    moveReferences(root, entry.path);
    closeCleanFiles(entry.path);
    toast(`Moved ${entry.name} to the Trash`, "success");
  } catch (failure) {
    toastError("Could not trash", failure);
  }
  void refreshTree();
}

async function addAsSubproject(root: string, entry: FsEntry): Promise<void> {
  const project = projectAt(root);
  if (!project) return;
  try {
    const folder = await native.workspaceFolder(root, entry.path, false);
    if (currentFolder(getWorkspace()) !== root) return;
    handOverFolder(folder);
    setWorkspace({ dialog: { kind: "workspace", projectId: project.id, folder: folder.path } });
  } catch (failure) {
    toastError("Could not add subproject", failure);
  }
}

function copyText(text: string): void {
  void navigator.clipboard?.writeText(text).then(
    () => toast("Path copied", "success"),
    (failure) => toastError("Could not copy", failure),
  );
}

function entryMenu(event: MouseEvent, root: string, entry: FsEntry, holdsSubproject: boolean, isWorkspaceFolder: boolean): void {
  const project = projectAt(root);
  const rel = relativePath(root, entry.path);
  const items: Parameters<typeof openMenu>[1] = [];
  if (!entry.isDir && project && isValidRelativePath(rel)) {
    const pinned = project.references?.includes(rel) ?? false;
    items.push({
      label: pinned ? "Unpin from workspace" : "Pin for agents",
      onClick: () => togglePinWithNotice(project.id, rel),
    });
  }
  if (entry.isDir) {
    if (project) {
      if (isWorkspaceFolder) items.push({ label: "New thread here", onClick: () => newThread(project.id, { folder: rel }) });
      else items.push({ label: "Add as subproject…", onClick: () => void addAsSubproject(root, entry) });
    }
    const startCreating = (isDir: boolean) => {
      useFileTree.setState((state) => ({ creating: { dir: entry.path, isDir }, open: { ...state.open, [entry.path]: true } }));
    };
    items.push({ label: "New file", onClick: () => startCreating(false) });
    items.push({ label: "New folder", onClick: () => startCreating(true) });
    const terminal = service("openTerminal");
    if (terminal) items.push({ label: "Open terminal here", onClick: () => terminal(entry.path) });
    items.push({ separator: true });
  }
  items.push({ label: "Mention in composer", onClick: () => insertIntoComposer(entryMention(root, entry.path, entry.isDir)) });
  const electrical = service("isElectricalFile");
  if (!entry.isDir && electrical?.(entry.path) && service("openElectrical")) {
    items.push({ label: "Open in Electrical", onClick: () => service("openElectrical")?.(entry.path) });
    items.push({ label: "Open as text", onClick: () => setPanelPreview({ kind: "preview", cwd: root, path: entry.path }) });
  }
  items.push({ label: "Open in external editor", onClick: () => void openFolderInEditor(entry.path) });
  items.push({ label: platformWord("revealInFileManager"), onClick: () => void revealInFileManager(entry.path) });
  items.push({ label: "Copy path", onClick: () => copyText(entry.path) });
  items.push({ label: "Copy relative path", onClick: () => copyText(rel) });
  items.push({ separator: true });
  items.push({
    label: "Rename",
    disabled: holdsSubproject || hasUnsavedEdits(entry.path),
    onClick: () => useFileTree.setState({ renaming: entry.path }),
  });
  items.push({
    label: "Move to Trash",
    danger: true,
    disabled: holdsSubproject,
    hint: holdsSubproject ? "Remove the subproject first" : undefined,
    onClick: () => void trashEntry(root, entry),
  });
  openMenu(event, items);
}

function RenameField({ root, entry, holdsSubproject }: { root: string; entry: FsEntry; holdsSubproject: boolean }) {
  const [value, setValue] = useState(entry.name);
  const cancelled = useRef(false);
  const commit = async () => {
    const name = value.trim();
    useFileTree.setState({ renaming: undefined });
    if (cancelled.current || !name || name === entry.name) return;
    if (holdsSubproject || hasUnsavedEdits(entry.path)) return;
    if (!isAcceptableName(name)) {
      toast("Choose another name", "error");
      return;
    }
    const to = dirName(entry.path) + "/" + name;
    try {
      await native.fsRename(root, entry.path, to);
      moveReferences(root, entry.path, to);
      closeCleanFiles(entry.path);
    } catch (failure) {
      toastError("Rename failed", failure);
    }
    void refreshTree();
  };
  return (
    <input
      className="tree-name-field"
      aria-label={`Rename ${entry.name}`}
      autoFocus
      value={value}
      onChange={(event) => setValue(event.target.value)}
      onClick={(event) => event.stopPropagation()}
      onFocus={(event) => event.currentTarget.select()}
      onKeyDown={(event) => {
        if (event.key === "Enter") event.currentTarget.blur();
        if (event.key === "Escape") {
          cancelled.current = true;
          setValue(entry.name);
          event.currentTarget.blur();
        }
      }}
      onBlur={() => void commit()}
    />
  );
}

export function NewEntryRow({ root, dir, isDir, depth }: { root: string; dir: string; isDir: boolean; depth: number }) {
  const [value, setValue] = useState("");
  const cancelled = useRef(false);
  const commit = async () => {
    const name = value.trim();
    useFileTree.setState({ creating: undefined });
    if (cancelled.current || !name) return;
    if (!isAcceptableName(name)) {
      toast(NAME_RULE, "error");
      return;
    }
    const path = dir.replace(/\/+$/, "") + "/" + name;
    try {
      await native.fsNew(root, path, isDir);
    } catch (failure) {
      toastError("Could not create", failure);
      return;
    }
    invalidateFileIndex(root);
    void loadFolder(root, dir);
    if (!isDir) setPanelPreview({ kind: "preview", cwd: root, path });
  };
  return (
    <div className="tree-row new-entry" style={{ paddingLeft: 8 + 12 * depth + 16 }}>
      {isDir ? <FolderGlyph open={false} /> : <FileGlyph name="" />}
      <input
        className="tree-name-field"
        autoFocus
        placeholder={isDir ? "folder name" : "file name"}
        aria-label={isDir ? "folder name" : "file name"}
        value={value}
        onChange={(event) => setValue(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") event.currentTarget.blur();
          if (event.key === "Escape") {
            cancelled.current = true;
            setValue("");
            event.currentTarget.blur();
          }
        }}
        onBlur={() => void commit()}
      />
    </div>
  );
}

/** What every row of one tree shares, read once at the top instead of in each row. */
interface TreeContext {
  root: string;
  selected: string | undefined;
  folders: string[];
  references: string[];
  git: ReturnType<typeof getWorkspace>["git"] | undefined;
}

export const FileTreeRow = memo(function FileTreeRow({ entry, depth, context }: { entry: FsEntry; depth: number; context: TreeContext }) {
  const { root } = context;
  const [open, children, creating, renaming] = useFileTree(
    useShallow((state) => [!!state.open[entry.path], state.kids[entry.path], state.creating?.dir === entry.path ? state.creating : undefined, state.renaming === entry.path] as const),
  );
  const selected = context.selected === entry.path;
  const rel = relativePath(root, entry.path);
  const folders = context.folders;
  const isWorkspaceFolder = entry.isDir && folders.includes(rel);
  const holdsSubproject = entry.isDir && folders.some((folder) => folder === rel || folder.startsWith(rel + "/"));
  const pinned = !entry.isDir && context.references.includes(rel);
  const changed = context.git !== undefined && changedIn(root, entry, context.git);

  useEffect(() => {
    if (entry.isDir && open && children === undefined) void loadFolder(root, entry.path);
  }, [entry.isDir, open, children, root, entry.path]);

  const onClick = () => {
    if (entry.isDir) toggleFolder(entry.path);
    else openEntryFile(root, entry.path);
  };
  const onDragStart = (event: DragEvent) => event.dataTransfer.setData("text/plain", entryMention(root, entry.path, entry.isDir));
  const classes = ["tree-row", selected && "active", entry.ignored && "ignored", changed && "changed"].filter(Boolean).join(" ");
  return (
    <>
      <div
        className={classes}
        role="treeitem"
        aria-expanded={entry.isDir ? open : undefined}
        aria-selected={selected}
        data-path={entry.path}
        style={{ paddingLeft: 8 + 12 * depth }}
        draggable
        onDragStart={onDragStart}
        onClick={onClick}
        onContextMenu={(event) => entryMenu(event, root, entry, holdsSubproject, isWorkspaceFolder)}
      >
        {entry.isDir ? (
          <span className="tree-chevron">
            <ChevronRight size={12} aria-hidden className={open ? "turned" : undefined} />
          </span>
        ) : (
          <span className="tree-chevron empty" />
        )}
        {entry.isDir ? <FolderGlyph open={open} /> : <FileGlyph name={entry.name} />}
        {renaming ? <RenameField root={root} entry={entry} holdsSubproject={holdsSubproject} /> : <span className="tree-name">{entry.name}</span>}
        {pinned ? <Pin size={11} aria-label="Pinned for agents" className="tree-pin" /> : null}
        {changed ? <span className="tree-changed-dot" aria-hidden /> : null}
      </div>
      {entry.isDir && open ? (
        <>
          {creating ? <NewEntryRow root={root} dir={entry.path} isDir={creating.isDir} depth={depth + 1} /> : null}
          {children === undefined ? (
            <div className="tree-row spinner-row" style={{ paddingLeft: 20 + 12 * (depth + 1) }}>
              <Spinner size={11} label="Loading" />
            </div>
          ) : (
            <EntryRows entries={children} depth={depth + 1} context={context} />
          )}
        </>
      ) : null}
    </>
  );
});

/** Folders listing at least this many entries build their rows a chunk at a time. */
const CHUNKED_FROM = 400;
/** Entries per chunk; a chunk after the first is built once it comes near the tree's view. */
const CHUNK_SIZE = 100;
/** The height of every row (`.tree-row`), which a chunk not built yet takes in its place. */
const ROW_HEIGHT = 24;

/** The rows of one folder's entries: all at once, or for a long listing, chunk by chunk. */
function EntryRows({ entries, depth, context }: { entries: FsEntry[]; depth: number; context: TreeContext }) {
  if (entries.length < CHUNKED_FROM) return entries.map((entry) => <FileTreeRow key={entry.path} entry={entry} depth={depth} context={context} />);
  const chunks = [];
  for (let start = 0; start < entries.length; start += CHUNK_SIZE)
    chunks.push(<RowChunk key={start} first={start === 0} entries={entries.slice(start, start + CHUNK_SIZE)} depth={depth} context={context} />);
  return chunks;
}

/**
 * A run of rows of a long folder. Until it comes within a screen of the tree's view it is an
 * empty block of exactly the rows' height, so the tree scrolls the same; it is built at once
 * when it holds an expanded folder, the entry being renamed or the selected one, and stays
 * built after that.
 */
function RowChunk({ first, entries, depth, context }: { first: boolean; entries: FsEntry[]; depth: number; context: TreeContext }) {
  const needed = useFileTree((state) => entries.some((entry) => state.open[entry.path] || state.renaming === entry.path));
  const selected = context.selected !== undefined && entries.some((entry) => entry.path === context.selected);
  const [near, setNear] = useState(first || typeof IntersectionObserver === "undefined");
  const built = near || needed || selected;
  const holder = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const element = holder.current;
    if (built || !element) return;
    const observer = new IntersectionObserver((records) => records.some((record) => record.isIntersecting) && setNear(true), {
      root: element.closest(".files-tree"),
      rootMargin: "100% 0px",
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [built]);
  if (!built) return <div ref={holder} className="tree-chunk-waiting" style={{ height: entries.length * ROW_HEIGHT }} aria-hidden />;
  return entries.map((entry) => <FileTreeRow key={entry.path} entry={entry} depth={depth} context={context} />);
}

const NO_PATHS: string[] = [];

function useTreeContext(root: string): TreeContext {
  const selected = useWorkspace((state) => (state.diff?.kind === "preview" ? state.diff.path : undefined));
  const project = useWorkspace((state) => state.projects.find((p) => p.path === root));
  // Git's changed markers only once the git area is there to show the changes.
  const gitShown = useSlots(() => hasRightTab("changes"));
  const git = useWorkspace((state) => state.git);
  const folders = useMemo(() => (project?.folders ?? []).map((folder) => folder.path), [project?.folders]);
  return useMemo(
    () => ({ root, selected, folders, references: project?.references ?? NO_PATHS, git: gitShown ? git : undefined }),
    [root, selected, folders, project?.references, gitShown, git],
  );
}

function Tree({ cwd }: { cwd: string }) {
  const top = useFileTree((state) => state.kids[cwd]);
  const context = useTreeContext(cwd);
  const creating = useFileTree((state) => state.creating);
  const showIgnored = useWorkspace((state) => state.settings.showIgnored);
  const startCreating = (isDir: boolean) => useFileTree.setState({ creating: { dir: cwd, isDir } });
  return (
    <>
      <div className="files-head">
        <span className="files-title" title={cwd}>{baseName(cwd)}</span>
        <IconButton icon={FilePlus} label="New file" onClick={() => startCreating(false)} />
        <IconButton icon={FolderPlus} label="New folder" onClick={() => startCreating(true)} />
        <IconButton
          icon={showIgnored ? EyeOff : Eye}
          label={showIgnored ? "Hide ignored files" : "Show ignored files"}
          onClick={() => {
            invalidateFileIndex(cwd);
            setSettings({ showIgnored: !showIgnored });
          }}
        />
        <IconButton icon={ListCollapse} label="Collapse all" onClick={() => useFileTree.setState({ open: {} })} />
        <IconButton icon={RefreshCw} label="Refresh" onClick={() => void refreshTree()} />
      </div>
      <div className="files-tree" role="tree" aria-label="Files">
        {creating?.dir === cwd ? <NewEntryRow root={cwd} dir={cwd} isDir={creating.isDir} depth={0} /> : null}
        {top === undefined ? <Spinner size={14} label="Loading" /> : <EntryRows entries={top} depth={0} context={context} />}
      </div>
    </>
  );
}

export function FilesPanel({ cwd }: { cwd: string }) {
  const showIgnored = useWorkspace((state) => state.settings.showIgnored);
  const folders = useWorkspace((state) => JSON.stringify((state.projects.find((p) => p.path === cwd)?.folders ?? []).map((f) => f.path)));
  const preview = useWorkspace((state) => (state.diff?.kind === "preview" && state.diff.cwd === cwd ? state.diff.path : undefined));

  useEffect(() => {
    void loadFolder(cwd, cwd);
    const { open, kids } = useFileTree.getState();
    for (const dir of Object.keys(kids)) if (dir !== cwd && isAtOrUnder(dir, cwd) && open[dir]) void loadFolder(cwd, dir);
  }, [cwd, showIgnored, folders]);

  useEffect(() => {
    const onFocus = () => void refreshTree();
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, []);

  const spinner = <Spinner size={16} label="Loading" />;
  if (preview) {
    return (
      <div className="files-panel">
        <Suspense fallback={spinner}>
          <EditorTabs cwd={cwd} selected={preview} />
          <CodeEditor key={preview} path={preview} cwd={cwd} />
        </Suspense>
      </div>
    );
  }
  return (
    <div className="files-panel">
      <Suspense fallback={null}>
        <EditorTabs cwd={cwd} />
      </Suspense>
      <Tree cwd={cwd} />
    </div>
  );
}

/** The right panel's body: the files of the active folder, nothing without one. */
export function FilesTab({ root }: { root: string | undefined }) {
  return root ? <FilesPanel cwd={root} /> : null;
}

