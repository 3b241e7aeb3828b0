// The overview's migrations panel: the Supabase migration files of the project root and of each
// workspace folder, their states, and a comparison with the linked project's history on request.

import { Database } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { siSupabase } from "simple-icons";
import { native } from "../../shell/native/native";
import type { Project } from "../../shell/workspace/records";
import { openFilePreview } from "../../shell/actions/repositoryActions";
import {
  COMPARE_GONE,
  comparisonError,
  entryPath,
  migrationEntries,
  READ_FAILED,
  selectedInspection,
  SHOWN_FIRST,
  shownEntries,
  summaryLine,
  type Inspection,
  type MigrationEntry,
} from "./migrations";

const inspect = (root: string, folder: string, compare = false) =>
  native.projectMigrations(root, folder || undefined, compare);

/** Every folder's inspection (null answers left out); undefined while reading. */
function useInspections(project: Project, refresh: number) {
  const [inspections, setInspections] = useState<Inspection[] | undefined>(undefined);
  const generation = useRef(0);
  const folders = (project.folders ?? []).map((folder) => folder.path);
  const folderKey = JSON.stringify(folders);
  useEffect(() => {
    const mine = ++generation.current;
    setInspections(undefined);
    const wanted = ["", ...(JSON.parse(folderKey) as string[])];
    void Promise.all(
      wanted.map((folder) =>
        inspect(project.path, folder).then(
          (report): Inspection | null => (report ? { folder, files: report.files, remote: report.remote } : null),
          (): Inspection => ({ folder, files: [], remote: null, error: READ_FAILED }),
        ),
      ),
    ).then((answers) => {
      if (generation.current === mine) setInspections(answers.filter((answer): answer is Inspection => answer !== null));
    });
    return () => {
      // eslint-disable-next-line react-hooks/exhaustive-deps -- a ticket, not a node: raising it here drops the answers still on their way
      generation.current++;
    };
  }, [project.path, folderKey, refresh]);
  /** Replaces one folder's inspection, unless the panel was rebuilt since `since`. */
  const replace = (since: number, folder: string, change: (inspection: Inspection) => Inspection) => {
    if (generation.current !== since) return;
    setInspections((list) => list?.map((inspection) => (inspection.folder === folder ? change(inspection) : inspection)));
  };
  return { inspections, replace, generation };
}

function SupabaseMark() {
  return (
    <svg className="supabase-mark" width={14} height={14} viewBox="0 0 24 24" aria-hidden>
      <path d={siSupabase.path} fill={`#${siSupabase.hex}`} />
    </svg>
  );
}

function EntryRow({ entry, onOpen }: { entry: MigrationEntry; onOpen?: () => void }) {
  const tag = entry.state.toLowerCase().replace(" ", "-");
  return (
    <button type="button" className="migration-entry" disabled={!onOpen} onClick={onOpen} title={entry.file}>
      <span className="migration-name" dir="auto">
        {entry.name}
      </span>
      <span className="migration-version">{entry.version}</span>
      <span className={`migration-state state-${tag}`}>{entry.state}</span>
    </button>
  );
}

export function MigrationsPanel({ project, refresh = 0 }: { project: Project; refresh?: number }) {
  const { inspections, replace, generation } = useInspections(project, refresh);
  const [chosen, setChosen] = useState<string | undefined>(undefined);
  const [expanded, setExpanded] = useState(false);
  const [checking, setChecking] = useState<string | undefined>(undefined);
  const selected = inspections ? selectedInspection(inspections, chosen) : undefined;
  const entries = useMemo(() => (selected ? migrationEntries(selected) : []), [selected]);

  const compare = (inspection: Inspection) => {
    const since = generation.current;
    const folder = inspection.folder;
    setChecking(folder);
    inspect(project.path, folder, true).then(
      (report) =>
        replace(since, folder, (old) =>
          report ? { folder, files: report.files, remote: report.remote } : { ...old, remote: null, error: COMPARE_GONE },
        ),
      (failure) => replace(since, folder, (old) => ({ ...old, remote: null, error: comparisonError(failure) })),
    ).finally(() => setChecking((current) => (current === folder ? undefined : current)));
  };

  const heading = selected ? (
    <>
      <SupabaseMark /> Supabase migrations
    </>
  ) : (
    <>
      <Database size={14} aria-hidden /> Database
    </>
  );
  const body = () => {
    if (!inspections || inspections.length === 0 || !selected) {
      return <div className="overview-note">{inspections ? "No Supabase migrations or config found in this project or its registered folders." : "Checking local files…"}</div>;
    }
    const shown = shownEntries(entries, expanded);
    return (
      <>
        {inspections.length > 1 ? (
          <label className="migration-folder">
            <span>Migration folder</span>
            <select
              aria-label="Migration folder"
              value={selected.folder}
              onChange={(event) => {
                setChosen(event.target.value);
                setExpanded(false);
              }}
            >
              {inspections.map((inspection) => (
                <option key={inspection.folder} value={inspection.folder}>
                  {inspection.folder || project.name}
                </option>
              ))}
            </select>
          </label>
        ) : null}
        <div className="overview-summary">{summaryLine(selected, entries)}</div>
        {selected.error ? (
          <div className="overview-status error" role="status">
            {selected.error}
          </div>
        ) : null}
        {entries.length === 0 && !selected.error ? <div className="overview-note">No migration files yet.</div> : null}
        <div className="migration-list">
          {shown.map((entry) => (
            <EntryRow
              key={`${entry.file ?? ""}:${entry.version}`}
              entry={entry}
              onOpen={entry.file ? () => openFilePreview(project.path, { path: entryPath(selected.folder, entry.file as string) }) : undefined}
            />
          ))}
        </div>
        {entries.length > SHOWN_FIRST ? (
          <button type="button" className="link-button" onClick={() => setExpanded(!expanded)}>
            {expanded ? "Show less" : `Show all ${entries.length}`}
          </button>
        ) : null}
      </>
    );
  };
  const busy = selected !== undefined && checking === selected.folder;
  return (
    <section className="overview-panel migrations-panel">
      <h3>
        <span className="overview-heading">{heading}</span>
        {selected ? (
          <button
            type="button"
            className="button small"
            title="Read migration history from the linked Supabase project"
            disabled={busy}
            onClick={() => compare(selected)}
          >
            {busy ? "Checking…" : selected.remote !== null ? "Recheck" : "Compare remote"}
          </button>
        ) : null}
      </h3>
      {body()}
    </section>
  );
}
