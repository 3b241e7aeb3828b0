// One job in the Tools view: how it stands, its progress while it runs, and once it has a
// report what its DRC and ERC reports say, the rendered assembly and links of a build, the
// command log and its output files.

import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent } from "react";
import { Spinner } from "../../shell/frame/elements";
import { errorText } from "../../shell/native/ipc";
import { insertIntoComposer } from "../../shell/actions/layoutActions";
import { directCommands, native } from "../../shell/native/native";
import { revealInFileManager } from "../../shell/native/openWith";
import { baseName } from "../../shell/paths";
import { platformWord } from "../../shell/platformWords";
import { previewFile } from "../../shell/actions/repositoryActions";
import { toastError } from "../../shell/toasts";
import { openElectricalFile } from "../panel/design";
import { failureSummary, JOB_STATE_WORDS, jobState, stepFailure } from "../panel/jobEnd";
import { stopJob } from "../panel/jobs";
import type { PanelJob } from "../panel/store";
import { useEeTools } from "../toolsStore";
import {
  FOLD_AFTER,
  ISSUES_SHOWN,
  MORE_ISSUES,
  afterNote,
  assemblyPicture,
  buildLinks,
  issueCountText,
  jobTitle,
  openerOf,
  reportFiles,
  resultFigures,
  reviewText,
  type ReportName,
  type ResultFigures,
} from "../review/jobResult";
import { absolutePath } from "./hooks";

type Reports = { figures: ResultFigures } | { error: string };

/** The job's DRC and ERC reports, read as UTF-8 JSON; nothing when the job saved none (a check
 * that never ran counts no issues, it does not find none). */
function useReports(root: string, job: PanelJob): Reports | undefined {
  const files = job.report?.files;
  const finished = job.report?.ok === true;
  const [reports, setReports] = useState<Reports | undefined>();
  useEffect(() => {
    const saved = files ? (Object.entries(reportFiles(files, finished)) as [ReportName, string][]) : [];
    if (saved.length === 0) return;
    let live = true;
    void (async () => {
      const read: Partial<Record<ReportName, Record<string, unknown>>> = {};
      try {
        for (const [name, path] of saved) {
          const bytes = await directCommands.eeRead(root, path);
          read[name] = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
        }
        if (live) setReports({ figures: resultFigures(read, job.task) });
      } catch (failure) {
        if (live) setReports({ error: errorText(failure) });
      }
    })();
    return () => {
      live = false;
    };
  }, [root, files, job.task, finished]);
  return reports;
}

/** The rendered assembly as a picture address, while the view shows it. */
function usePicture(root: string, path: string | undefined): string | undefined {
  const [url, setUrl] = useState<string | undefined>();
  useEffect(() => {
    if (!path) return;
    let live = true;
    let made: string | undefined;
    directCommands.eeRead(root, path).then(
      (bytes) => {
        if (!live) return;
        made = URL.createObjectURL(new Blob([bytes], { type: "image/png" }));
        setUrl(made);
      },
      () => undefined,
    );
    return () => {
      live = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [root, path]);
  return url;
}

// When a running job ends, its Stop gives way to the result's buttons in the same place, the
// head's end: for this long after the end a click there is the one meant for Stop, and does
// nothing.
const CLICKS_IGNORED_AFTER_END_MS = 800;

/** Swallows clicks on the head's buttons just after the job it shows stopped running. */
function useClickGuardAfterEnd(running: boolean): (event: MouseEvent) => void {
  const endedAt = useRef<number | undefined>(undefined);
  const wasRunning = useRef(running);
  // Before the browser paints the ended result, so no click can reach it unguarded.
  useLayoutEffect(() => {
    if (wasRunning.current && !running) endedAt.current = performance.now();
    wasRunning.current = running;
  }, [running]);
  return (event) => {
    if (endedAt.current === undefined || performance.now() - endedAt.current >= CLICKS_IGNORED_AFTER_END_MS) return;
    event.preventDefault();
    event.stopPropagation();
  };
}

function openOutput(root: string, path: string): void {
  const opener = openerOf(path);
  if (opener === "system") void native.openPath(absolutePath(root, path)).catch((failure) => toastError("Could not open", failure));
  else if (opener === "panel") openElectricalFile(root, path);
  else void previewFile(root, { path });
}

export function JobResult({ root, job }: { root: string; job: PanelJob }) {
  const setup = useEeTools((state) => state.setup);
  const tools = useEeTools((state) => state.tools);
  const state = jobState(job);
  const guard = useClickGuardAfterEnd(state === "running");
  const reports = useReports(root, job);
  const picture = usePicture(root, assemblyPicture(job));
  const waitsForSetup = setup?.owner === job.id;
  const report = job.report;
  const figures = reports && "figures" in reports ? reports.figures : undefined;
  const note = afterNote(job);
  const links = buildLinks(job);
  const finishedBuild = report?.ok && (job.task === "build" || job.task === "beacon");
  const failure = state === "failed" && report ? stepFailure(report.log, tools) : undefined;
  const summary = failure ? failureSummary(failure) : undefined;
  const box = useRef<HTMLElement>(null);

  // A job starts from an action further down the list: its progress and Stop come into view.
  // The view keys this result by the job, so this runs once per job.
  const startsRunning = state === "running";
  useEffect(() => {
    if (startsRunning) box.current?.scrollIntoView?.({ block: "nearest" });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only a result that mounts running scrolls; one that starts running later stays where it is
  }, []);

  const outputs = (report?.files ?? []).map((path) => (
    <button key={path} type="button" className="button small ee-output" title={path} onClick={() => openOutput(root, path)}>
      {baseName(path)}
    </button>
  ));

  return (
    <section ref={box} className="ee-job" data-state={state} aria-label="Job result">
      <div className="ee-job-head" onClickCapture={guard}>
        {state === "running" ? <Spinner size={12} label="Running" /> : <span className="ee-job-state">{JOB_STATE_WORDS[state]}</span>}
        <strong>{jobTitle(job)}</strong>
        <span className="ee-head-space" />
        {report ? (
          <>
            <button type="button" className="button small" onClick={() => insertIntoComposer(reviewText(job))}>
              Review results in chat
            </button>
            <button type="button" className="button small" onClick={() => void revealInFileManager(absolutePath(root, report.directory))}>
              {platformWord("showOutputs")}
            </button>
          </>
        ) : null}
        {state === "running" && !waitsForSetup ? (
          <button type="button" className="button small" onClick={() => stopJob(root, job.id)}>
            Stop
          </button>
        ) : null}
      </div>
      <div className="ee-job-source" dir="auto">
        {job.source}
      </div>
      {job.problem ? (
        <div className="ee-problem" role="alert">
          {job.problem}
        </div>
      ) : null}
      {failure && summary ? (
        <div className="ee-problem ee-failure" role="alert">
          <div className="ee-failure-summary" title={failure.command}>
            {summary}
          </div>
          {failure.line ? (
            <div className="ee-failure-line" dir="auto">
              {failure.line}
            </div>
          ) : null}
          {failure.reason && failure.reason !== summary ? <div dir="auto">{failure.reason}</div> : null}
          {failure.hint ? <div className="ee-failure-hint">{failure.hint}</div> : null}
        </div>
      ) : null}
      {state === "running" ? (
        job.progress ? (
          <div className="ee-progress" role="status">
            <div className="ee-progress-line">
              <span title={job.progress.command}>{job.progress.label}</span>
              <span className="ee-progress-count">
                {job.progress.index} / {job.progress.total}
              </span>
            </div>
            <progress max={job.progress.total} value={Math.max(0, job.progress.index - 0.5)} />
          </div>
        ) : (
          <div className="ee-progress" role="status">
            {waitsForSetup ? "Waiting for setup…" : "Checking local tools…"}
          </div>
        )
      ) : null}
      {reports && "error" in reports ? <div className="ee-problem">{reports.error}</div> : null}
      {finishedBuild ? (
        <div className="ee-build">
          {picture ? (
            <button
              type="button"
              className="ee-assembly"
              title="Inspect in 3D"
              aria-label="Inspect in 3D"
              onClick={() => openElectricalFile(root, `${report!.directory}/assembly.glb`)}
            >
              <img src={picture} alt="" />
            </button>
          ) : null}
          <div className="ee-links">
            {links.map((link) => (
              <button key={link.label} type="button" className="link-button" onClick={() => openElectricalFile(root, link.path)}>
                {link.label}
              </button>
            ))}
          </div>
        </div>
      ) : null}
      {figures?.connections ? (
        <div className="ee-figures">
          <span>
            Open connections {figures.connections.before} → {figures.connections.after}
          </span>
          {figures.erc !== undefined ? <span>ERC {figures.erc}</span> : null}
          {figures.mismatches !== undefined ? <span>Mismatches {figures.mismatches}</span> : null}
        </div>
      ) : null}
      {note ? <p className="ee-note">{note}</p> : null}
      {figures ? (
        <details className="ee-issues" open={figures.issues.length > 0}>
          <summary>{issueCountText(figures)}</summary>
          <ul>
            {figures.issues.slice(0, ISSUES_SHOWN).map((issue, index) => (
              <li key={index} className={`ee-issue ${issue.severity}`}>
                <span className="ee-issue-severity">{issue.severity}</span> <span dir="auto">{issue.description}</span>
                {issue.items.length ? (
                  <ul>
                    {issue.items.map((item, at) => (
                      <li key={at} dir="auto">
                        {item}
                      </li>
                    ))}
                  </ul>
                ) : null}
              </li>
            ))}
          </ul>
          {figures.issues.length > ISSUES_SHOWN ? <p className="ee-note">{MORE_ISSUES}</p> : null}
        </details>
      ) : null}
      {report ? (
        <details className="ee-log" open={!report.ok}>
          <summary>Command log</summary>
          <pre>{report.log}</pre>
        </details>
      ) : null}
      {outputs.length > FOLD_AFTER ? (
        <details className="ee-outputs">
          <summary>{outputs.length} output files</summary>
          <div className="ee-output-list">{outputs}</div>
        </details>
      ) : outputs.length ? (
        <div className="ee-output-list">{outputs}</div>
      ) : null}
    </section>
  );
}
