// The icon picker of a project or workspace folder (loaded only when opened): every Lucide
// icon, searchable, drawn as a windowed grid, with a colour of the theme's, a swatch or a
// custom one. Saving stores {icon, color} as the target's mark.

import { Folder, Search, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { closeDialog } from "../frame/DialogHost";
import { ModalFrame } from "../frame/ModalFrame";
import { fuzzyFilter } from "../fuzzy";
import { folderDisplayName } from "../paths";
import { updateProject } from "../actions/projectActions";
import type { Dialog, Mark, Project } from "../workspace/records";
import { useWorkspace } from "../workspace/store";
import { CUSTOM_COLOUR_START, iconDisplayName, iconNames, iconQuery, isMarkColour, MARK_COLOURS } from "./iconNames";
import { ICON_SET } from "./iconSet";

const COLUMNS = 10;
const ROW_HEIGHT = 39;
const DRAWN_ROWS = 12;

const ALL_NAMES = iconNames(Object.keys(ICON_SET));

function startIcon(project: Project, folder: string | undefined, mark: Mark | undefined): string {
  if (mark?.icon) return mark.icon;
  if (folder) return "Folder";
  return project.folders?.length ? "Folders" : "FolderGit2";
}

function saveMark(project: Project, folder: string | undefined, mark: Mark | undefined): void {
  if (folder === undefined) {
    updateProject(project.id, { mark });
    return;
  }
  updateProject(project.id, {
    folders: project.folders?.map((entry) => (entry.path === folder ? { ...entry, mark } : entry)),
  });
}

export default function IconPicker({ dialog }: { dialog: Dialog }) {
  const projects = useWorkspace((state) => state.projects);
  if (dialog.kind !== "projectIcon") return null;
  const project = projects.find((entry) => entry.id === dialog.projectId);
  if (!project) return null;
  const folder = dialog.path ? project.folders?.find((entry) => entry.path === dialog.path) : undefined;
  if (dialog.path && !folder) return null;
  return <Picker project={project} folder={folder?.path} mark={folder ? folder.mark : project.mark} />;
}

function Picker({ project, folder, mark }: { project: Project; folder?: string; mark?: Mark }) {
  const [icon, setIcon] = useState(() => startIcon(project, folder, mark));
  const [colour, setColour] = useState<string | undefined>(isMarkColour(mark?.color) ? mark?.color : undefined);
  const [custom, setCustom] = useState(CUSTOM_COLOUR_START);
  const [query, setQuery] = useState("");
  const [scroll, setScroll] = useState(0);
  const grid = useRef<HTMLDivElement>(null);

  const names = useMemo(() => {
    const needle = iconQuery(query);
    return needle === "" ? ALL_NAMES : fuzzyFilter(needle, ALL_NAMES, (name) => name, Infinity);
  }, [query]);
  const selected = Math.max(0, names.indexOf(icon));
  const target = folder ? folderDisplayName(project, folder) : project.name;
  const Preview = ICON_SET[icon] ?? Folder;

  // Keep the selection in view as the arrow keys move it.
  useEffect(() => {
    const element = grid.current;
    if (!element) return;
    const row = Math.floor(selected / COLUMNS);
    const top = row * ROW_HEIGHT;
    if (top < element.scrollTop) element.scrollTop = top;
    else if (top + ROW_HEIGHT > element.scrollTop + element.clientHeight) element.scrollTop = top + ROW_HEIGHT - element.clientHeight;
  }, [selected]);

  const save = (name = icon) => {
    saveMark(project, folder, colour ? { icon: name, color: colour } : { icon: name });
    closeDialog();
  };
  const move = (step: number) => {
    const next = Math.min(names.length - 1, Math.max(0, selected + step));
    if (names[next]) setIcon(names[next]);
  };

  const firstRow = Math.max(0, Math.floor(scroll / ROW_HEIGHT) - 2);
  const drawn = names.slice(firstRow * COLUMNS, (firstRow + DRAWN_ROWS) * COLUMNS);
  const rows = Math.ceil(names.length / COLUMNS);

  const footer = (
    <>
      <button type="button" className="button" disabled={!mark?.icon} onClick={() => { saveMark(project, folder, undefined); closeDialog(); }}>
        Reset
      </button>
      <span className="spacer" />
      <button type="button" className="button" onClick={closeDialog}>
        Cancel
      </button>
      <button type="button" className="button primary" onClick={() => save()}>
        Save icon
      </button>
    </>
  );

  return (
    <ModalFrame title="Project icon" width={466} onClose={closeDialog} footer={footer} className="icon-picker">
      <div className="icon-preview">
        <Preview size={28} color={colour} aria-hidden />
        <div className="icon-preview-text">
          <span className="icon-target" dir="auto">{target}</span>
          <span className="icon-name">{iconDisplayName(icon)}</span>
        </div>
        <span className="icon-count">{ALL_NAMES.length} Lucide icons</span>
      </div>
      <div className="swatches" role="radiogroup" aria-label="Icon color">
        <button type="button" role="radio" aria-checked={colour === undefined} className="swatch theme-swatch" title="Theme color" aria-label="Theme color" onClick={() => setColour(undefined)} />
        {MARK_COLOURS.map((value) => (
          <button key={value} type="button" role="radio" aria-checked={colour === value} className="swatch" style={{ background: value }} title={value} aria-label={value} onClick={() => setColour(value)} />
        ))}
        <label className="swatch custom-swatch" title="Custom color">
          <input
            type="color"
            aria-label="Custom color"
            value={custom}
            onChange={(event) => {
              setCustom(event.target.value);
              setColour(event.target.value);
            }}
          />
        </label>
      </div>
      <div className="icon-search">
        <Search size={14} aria-hidden />
        <input
          autoFocus
          placeholder="Search Lucide icons"
          aria-label="Search Lucide icons"
          value={query}
          onChange={(event) => {
            setQuery(event.target.value);
            const first = fuzzyFilter(iconQuery(event.target.value), ALL_NAMES, (name) => name, 1)[0];
            if (first && iconQuery(event.target.value) !== "") setIcon(first);
          }}
          onKeyDown={(event) => {
            if (event.key === "Enter") {
              event.preventDefault();
              if (query.trim() === "" || names.includes(icon)) save();
            } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
              event.preventDefault();
              grid.current?.focus();
            }
          }}
        />
        {query ? <span className="icon-matches">{names.length}</span> : null}
        {query ? (
          <button type="button" className="icon-button" title="Clear search" aria-label="Clear search" onClick={() => setQuery("")}>
            <X size={13} aria-hidden />
          </button>
        ) : null}
      </div>
      {names.length === 0 ? (
        <div className="palette-empty">No icons found</div>
      ) : (
        <div
          ref={grid}
          className="icon-grid"
          tabIndex={0}
          role="listbox"
          aria-label="Icons"
          onScroll={(event) => setScroll(event.currentTarget.scrollTop)}
          onKeyDown={(event) => {
            const steps: Record<string, number> = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -COLUMNS, ArrowDown: COLUMNS };
            if (event.key in steps) {
              event.preventDefault();
              move(steps[event.key]);
            } else if (event.key === "Enter") {
              event.preventDefault();
              save();
            }
          }}
        >
          <div style={{ height: rows * ROW_HEIGHT, position: "relative" }}>
            {drawn.map((name, index) => {
              const at = firstRow * COLUMNS + index;
              const Icon = ICON_SET[name] ?? Folder;
              return (
                <button
                  key={name}
                  type="button"
                  role="option"
                  aria-selected={name === icon}
                  className={["icon-cell", name === icon && "selected"].filter(Boolean).join(" ")}
                  title={iconDisplayName(name)}
                  aria-label={iconDisplayName(name)}
                  tabIndex={-1}
                  style={{ top: Math.floor(at / COLUMNS) * ROW_HEIGHT, left: `${(at % COLUMNS) * 10}%` }}
                  onClick={() => setIcon(name)}
                  onDoubleClick={() => save(name)}
                >
                  <Icon size={18} color={colour} aria-hidden />
                </button>
              );
            })}
          </div>
        </div>
      )}
    </ModalFrame>
  );
}
