// The command palette: one input over threads, projects, workspace folders, project files and
// the actions, in the mode the store names ("all" or "files"). The shell draws it while a mode is
// set, keyed by the mode, from a chunk of its own.

import { File, Folder, FolderGit2, MessageSquare } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ComponentType } from "react";
import { shortcutText } from "../keys";
import { showRightTab, setPanelPreview } from "../actions/layoutActions";
import { joinWorkspacePath } from "../paths";
import { currentFolder } from "../workspace/selectors";
import { hasRightTab, service } from "../slots";
import { getWorkspace, setWorkspace, useWorkspace } from "../workspace/store";
import { newThread, openFolderThread, openThread } from "../actions/threadActions";
import { paletteActions } from "./actions";
import {
  extendsQuery,
  fileItems,
  groupHeading,
  narrowCandidates,
  NOTHING_FOUND,
  paletteList,
  PLACEHOLDER_ALL,
  PLACEHOLDER_FILES,
  projectItems,
  threadItems,
  type Candidates,
  type PaletteItem,
} from "./paletteModel";
import type { Project } from "../workspace/records";
import { usePointerHighlight } from "../frame/pointerHighlight";

const KIND_ICONS: Record<string, ComponentType<{ size?: number; "aria-hidden"?: boolean }>> = {
  file: File,
  thread: MessageSquare,
  project: FolderGit2,
  folder: Folder,
};

export function closePalette(): void {
  setWorkspace({ palette: null });
}

function openFile(root: string, path: string): void {
  // Only into a panel that is there: otherwise the file would open nowhere.
  if (service("isElectricalFile")?.(path) && service("openElectrical") && hasRightTab("electrical")) {
    service("openElectrical")?.(path);
    return;
  }
  setPanelPreview({ kind: "preview", cwd: root, path: joinWorkspacePath(root, path) });
  showRightTab("files");
}

function openProject(project: Project): void {
  const latest = getWorkspace()
    .threads.filter((thread) => thread.projectId === project.id && !thread.delegatedBy)
    .sort((a, b) => b.updatedAt - a.updatedAt)[0];
  if (latest) openThread(latest.id);
  else newThread(project.id);
}

export function PaletteBox({ mode }: { mode: "all" | "files" }) {
  const threads = useWorkspace((state) => state.threads);
  const projects = useWorkspace((state) => state.projects);
  const root = useWorkspace(currentFolder);
  const [query, setQuery] = useState("");
  const [highlight, setHighlight] = useState(0);
  const hover = usePointerHighlight(setHighlight);
  const [files, setFiles] = useState<string[]>([]);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);

  // Focus moves in the same commit that mounts the box (Ctrl+P remounts it for the other mode),
  // and an Escape that still lands outside the field, on a busy machine, closes it all the same.
  useLayoutEffect(() => {
    input.current?.focus();
  }, []);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented || event.target === input.current) return;
      event.preventDefault();
      closePalette();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  useEffect(() => {
    const load = service("projectFileList");
    if (!root || !load) return;
    let live = true;
    load(root)
      .then((paths) => live && setFiles(paths))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [root]);

  const candidates: Candidates = useMemo(() => {
    const state = getWorkspace();
    return {
      files: root ? fileItems(files, (path) => openFile(root, path)) : [],
      actions: paletteActions(state).map((entry) => ({
        key: `action:${entry.id}`,
        label: entry.label,
        sub: "",
        group: "Actions" as const,
        icon: entry.icon,
        shortcut: entry.shortcut,
        run: () => void entry.run(),
      })),
      threads: mode === "all" ? threadItems(threads, projects, (thread) => openThread(thread.id)) : [],
      projects: mode === "all" ? projectItems(projects, openProject, (project, folder) => openFolderThread(project.id, folder)) : [],
    };
  }, [mode, threads, projects, files, root]);

  // As the query grows, later keystrokes filter only what still matched the last one.
  const narrowed = useRef<{ query: string; base: Candidates; pool: Candidates } | undefined>(undefined);
  const items = useMemo(() => {
    if (query.trim() === "") {
      narrowed.current = undefined;
      return paletteList(mode, query, candidates);
    }
    const last = narrowed.current;
    const from = last && last.base === candidates && extendsQuery(last.query, query) ? last.pool : candidates;
    const pool = narrowCandidates(query, from);
    narrowed.current = { query, base: candidates, pool };
    return paletteList(mode, query, pool);
  }, [mode, query, candidates]);

  useEffect(() => {
    list.current?.querySelector(".palette-item.highlight")?.scrollIntoView?.({ block: "nearest" });
  }, [highlight]);

  const run = (item: PaletteItem | undefined) => {
    if (!item) return;
    closePalette();
    item.run();
  };

  return (
    <div
      className="palette-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) closePalette();
      }}
    >
      <div className="palette" role="dialog" aria-label={mode === "files" ? "Go to file" : "Search"}>
        <input
          ref={input}
          className="palette-input"
          role="combobox"
          aria-expanded="true"
          aria-controls="palette-list"
          aria-activedescendant={items[highlight] ? `palette-${highlight}` : undefined}
          placeholder={mode === "files" ? PLACEHOLDER_FILES : PLACEHOLDER_ALL}
          value={query}
          dir="auto"
          onChange={(event) => {
            setQuery(event.target.value);
            setHighlight(0);
          }}
          onKeyDown={(event) => {
            if (event.key === "ArrowDown") setHighlight((at) => Math.min(at + 1, items.length - 1));
            else if (event.key === "ArrowUp") setHighlight((at) => Math.max(at - 1, 0));
            else if (event.key === "Enter") run(items[highlight]);
            else if (event.key === "Escape") {
              event.stopPropagation();
              closePalette();
            } else return;
            event.preventDefault();
          }}
        />
        <div className="palette-list" id="palette-list" role="listbox" ref={list}>
          {items.length === 0 ? <div className="palette-empty">{NOTHING_FOUND}</div> : null}
          {items.map((item, index) => {
            const heading = groupHeading(items, index);
            const Icon = (typeof item.icon === "string" ? KIND_ICONS[item.icon] : item.icon) as ComponentType<{ size?: number; "aria-hidden"?: boolean }>;
            return (
              <div key={item.key} className="palette-entry">
                {heading ? <div className="palette-heading">{heading}</div> : null}
                <div
                  id={`palette-${index}`}
                  role="option"
                  aria-selected={index === highlight}
                  className={["palette-item", index === highlight && "highlight"].filter(Boolean).join(" ")}
                  onMouseMove={hover(index)}
                  onMouseDown={(event) => event.preventDefault()}
                  onClick={() => run(item)}
                >
                  {Icon ? <Icon size={14} aria-hidden /> : null}
                  <span className="palette-label" dir="auto">
                    {item.label}
                  </span>
                  {item.sub ? (
                    <span className="palette-sub" dir="auto">
                      {item.sub}
                    </span>
                  ) : null}
                  {item.shortcut ? <kbd className="key-chip">{shortcutText(item.shortcut)}</kbd> : null}
                </div>
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
