// The Tools view: the saved builds, the job result, the local tools, and the job actions by
// section (new board, PCB, schematic, Specctra), each enabled only when its tools are ready,
// nothing else runs and its files are saved.

import { useMemo } from "react";
import { insertIntoComposer } from "../../shell/actions/layoutActions";
import { useWorkspace } from "../../shell/workspace/store";
import { skillPrompt } from "../agent/skills";
import { LocalTools } from "../LocalTools";
import { savedBuilds } from "../panel/builds";
import { startJob } from "../panel/jobs";
import { isRunning, updateSession } from "../panel/store";
import type { EeTask } from "../readiness";
import { useEeTools } from "../toolsStore";
import { BEACON_SOURCE, BOARD_TASKS, SCHEMATIC_TASKS, actionOf, actionState, schematicOf, toolFiles } from "../review/actions";
import { absolutePath, useProfile, useSession, useUnsavedPaths } from "./hooks";
import { JobResult } from "./JobResult";

const dateFormat = new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "short" });
const CHECKED_WITH_SCHEMATIC: readonly EeTask[] = ["drc", "fabrication", "build"];

export function ToolsView({ root }: { root: string }) {
  const session = useSession(root);
  const profile = useProfile(root);
  const tools = useEeTools((state) => state.tools);
  const setup = useEeTools((state) => state.setup);
  const settings = useWorkspace((state) => state.settings);
  const unsavedPaths = useUnsavedPaths();
  const files = useMemo(() => toolFiles(session.files, profile.source, session.asset, session.drawing), [session.files, profile.source, session.asset, session.drawing]);
  // The person's picks live with the session: they hold while the panel switches views.
  const { toolBoard: board, toolSchematic: schematic } = session;
  const chosenBoard = board && files.boards.includes(board) ? board : files.board;
  const chosenSchematic = schematic && files.schematics.includes(schematic) ? schematic : files.schematic;

  const running = isRunning(session.job);
  const builds = useMemo(() => savedBuilds(session.files), [session.files]);
  const others = builds.filter((build) => build.job.report?.directory !== session.job?.report?.directory);
  const shownBuild = session.shownBuild ? builds.find((build) => build.job.id === session.shownBuild) : undefined;
  const job = !running && shownBuild ? shownBuild.job : session.job;

  const kicadFound = !!tools?.paths.kicad;
  const localFirst = !kicadFound || setup !== undefined;
  const unsaved = (path: string | undefined) => !!path && unsavedPaths.has(absolutePath(root, path));

  const action = (task: EeTask, source: string | undefined) => {
    const withSchematic = source !== undefined && CHECKED_WITH_SCHEMATIC.includes(task) ? schematicOf(source, session.files) : undefined;
    const state = actionState(task, {
      tools,
      saved: settings.eeTools,
      autoInstall: settings.eeAutoInstall !== false,
      setupRunning: setup !== undefined,
      jobRunning: running,
      unsaved: unsaved(source) || unsaved(withSchematic),
      withSchematic: task === "drc" && withSchematic !== undefined,
    });
    const { title } = actionOf(task);
    const start = () => {
      if (!source) return;
      updateSession(root, { shownBuild: undefined });
      void startJob(root, task, source);
    };
    return (
      <button key={task} type="button" className="ee-action" disabled={!state.enabled || !source} onClick={start}>
        <span className="ee-action-title">{title}</span>
        <span className="ee-action-subtitle">{state.subtitle}</span>
        {state.install ? <span className="ee-action-install">{state.install}</span> : null}
      </button>
    );
  };

  const selector = (label: string, list: string[], value: string | undefined, change: (path: string) => void) =>
    list.length ? (
      <select aria-label={label} value={value} onChange={(event) => change(event.target.value)}>
        {list.map((path) => (
          <option key={path} value={path}>
            {path}
          </option>
        ))}
      </select>
    ) : null;

  return (
    <div className="ee-tools">
      {others.length > 0 ? (
        // Offered once no job runs; while one runs it keeps its place unseen, so the result
        // does not move under the pointer when the job ends.
        <select
          aria-label="Saved builds"
          className={running ? "ee-held-place" : undefined}
          disabled={running}
          aria-hidden={running || undefined}
          value={shownBuild?.job.id ?? ""}
          onChange={(event) => updateSession(root, { shownBuild: event.target.value || undefined })}
        >
          <option value="">{session.job ? "Latest run" : `Open a saved build · ${others.length}`}</option>
          {others.map((build) => (
            <option key={build.job.id} value={build.job.id}>
              {build.job.source.slice(build.job.source.lastIndexOf("/") + 1).replace(/\.kicad_pcb$/i, "")} · {dateFormat.format(new Date(build.date))}
            </option>
          ))}
        </select>
      ) : null}
      {job ? <JobResult key={job.id} root={root} job={job} /> : null}
      {localFirst ? <LocalTools /> : null}

      <section className="ee-tool-section">
        <div className="ee-section-head">
          <h3>New board</h3>
          <button type="button" className="link-button" onClick={() => insertIntoComposer(skillPrompt("build", profile.source))}>
            Design with agent
          </button>
        </div>
        {action("beacon", BEACON_SOURCE)}
      </section>

      <section className="ee-tool-section">
        <div className="ee-section-head">
          <h3>PCB</h3>
          {selector("PCB for tools", files.boards, chosenBoard, (path) => updateSession(root, { toolBoard: path }))}
        </div>
        {chosenBoard && schematicOf(chosenBoard, session.files) ? action("build", chosenBoard) : null}
        {BOARD_TASKS.map((task) => action(task, chosenBoard))}
      </section>

      <section className="ee-tool-section">
        <div className="ee-section-head">
          <h3>Schematic</h3>
          {selector("Schematic for tools", files.schematics, chosenSchematic, (path) => updateSession(root, { toolSchematic: path }))}
        </div>
        {SCHEMATIC_TASKS.map((task) => action(task, chosenSchematic))}
      </section>

      <section className="ee-tool-section">
        <div className="ee-section-head">
          <h3>Specctra</h3>
          {selector("DSN for routing", files.dsns, files.dsn, (path) => updateSession(root, { asset: path }))}
        </div>
        {files.dsns.length ? action("freerouting", files.dsn) : <p className="ee-note">For Freerouting, export a Specctra DSN from KiCad’s PCB Editor and rescan the project.</p>}
      </section>

      {!localFirst ? <LocalTools /> : null}
      <p className="ee-note">
        Each run creates a folder in <code>brindlex-exports/</code>. Fabrication stops on DRC errors. Check the saved layers, holes, placements and warnings before ordering.
      </p>
    </div>
  );
}
