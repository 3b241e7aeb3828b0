// The context tab: the workspace of the active thread (name, focus, "Manage"), its shared notes
// and its pinned files with the pin search over the project's file index.

import { FileText, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { openWorkspaceDialog, setPanelPreview, showRightTab } from "../../shell/actions/layoutActions";
import { fuzzyFilter } from "../../shell/fuzzy";
import { baseName, dirName } from "../../shell/paths";
import { toggleReference } from "../../shell/actions/projectActions";
import { service } from "../../shell/slots";
import { activeThread, currentProject } from "../../shell/workspace/selectors";
import { useWorkspace } from "../../shell/workspace/store";
import { FocusPicker } from "./FocusPicker";

function PinSearch({ root, projectId, pinned, onDone }: { root: string; projectId: string; pinned: string[]; onDone: () => void }) {
  const [query, setQuery] = useState("");
  const [files, setFiles] = useState<string[]>([]);
  const [cursor, setCursor] = useState(0);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    let live = true;
    void (service("projectFileList")?.(root) ?? Promise.resolve([])).then((paths) => live && setFiles(paths));
    field.current?.focus();
    return () => {
      live = false;
    };
  }, [root]);
  const matches = fuzzyFilter(query, files, (path) => path, 50);
  const toggle = (path: string) => toggleReference(projectId, path);
  return (
    <div className="pin-search">
      <input
        ref={field}
        placeholder="Find a file to pin"
        aria-label="Find a file to pin"
        value={query}
        onChange={(event) => {
          setQuery(event.target.value);
          setCursor(0);
        }}
        onKeyDown={(event) => {
          if (event.key === "ArrowDown") setCursor((c) => Math.min(c + 1, matches.length - 1));
          else if (event.key === "ArrowUp") setCursor((c) => Math.max(c - 1, 0));
          else if (event.key === "Enter" && matches[cursor]) toggle(matches[cursor]);
          else if (event.key === "Escape") onDone();
          else return;
          event.preventDefault();
        }}
      />
      <div className="pin-results" role="listbox">
        {matches.length === 0 ? <div className="pin-empty">No matching files.</div> : null}
        {matches.map((path, i) => (
          <div key={path} role="option" aria-selected={i === cursor} className={i === cursor ? "pin-result current" : "pin-result"} onClick={() => toggle(path)}>
            <input type="checkbox" readOnly checked={pinned.includes(path)} tabIndex={-1} />
            <span>{path}</span>
          </div>
        ))}
      </div>
      <button type="button" className="button small" onClick={onDone}>Done</button>
    </div>
  );
}

export function WorkspaceContext() {
  const project = useWorkspace(currentProject);
  const thread = useWorkspace(activeThread);
  const [searching, setSearching] = useState(false);
  if (!project) return null;
  if (thread?.worktree) return <div className="context-panel"><p className="context-note">Shared notes and pins stay in the main workspace.</p></div>;
  const pinned = project.references ?? [];
  const hasFolders = (project.folders?.length ?? 0) > 0;
  return (
    <div className="context-panel">
      <section>
        <h3>Workspace</h3>
        <div className="context-row">
          <strong>{project.name}</strong>
          <FocusPicker project={project} thread={thread} />
          <button type="button" className="button small" onClick={() => openWorkspaceDialog(project.id)}>Manage</button>
        </div>
        <p className="context-note">{hasFolders ? "Agents can use files across the whole workspace." : "Add subprojects to work across folders."}</p>
      </section>
      <section>
        <h3>Shared notes</h3>
        {project.notes ? (
          <button type="button" className="context-notes" onClick={() => openWorkspaceDialog(project.id, true)}>{project.notes}</button>
        ) : (
          <p className="context-note">{`Save project decisions or build instructions for every thread in ${project.name}.`}</p>
        )}
      </section>
      <section>
        <h3>Pinned files</h3>
        <p className="context-note">Agents get these paths with each message and can read the latest files when needed.</p>
        {pinned.map((path) => (
          <div key={path} className="context-pin">
            <button
              type="button"
              className="context-pin-open"
              onClick={() => {
                setPanelPreview({ kind: "preview", cwd: project.path, path: project.path.replace(/\/+$/, "") + "/" + path });
                showRightTab("files");
              }}
            >
              <FileText size={12} aria-hidden />
              <span>{baseName(path)}</span>
              <span className="context-pin-folder">{path.includes("/") ? dirName(path) : ""}</span>
            </button>
            <button type="button" className="icon-button" aria-label={`Unpin ${baseName(path)}`} title={`Unpin ${baseName(path)}`} onClick={() => toggleReference(project.id, path)}>
              <X size={12} aria-hidden />
            </button>
          </div>
        ))}
        {searching ? (
          <PinSearch root={project.path} projectId={project.id} pinned={pinned} onDone={() => setSearching(false)} />
        ) : (
          <button type="button" className="button small" onClick={() => setSearching(true)}>Pin a file</button>
        )}
      </section>
    </div>
  );
}
