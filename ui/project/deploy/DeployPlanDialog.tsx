// The "Deployment plan" view of the Superbuild dialog: scans the project, shows the planned
// steps for the user to order, include, exclude and edit, asks the lightweight model to check
// the order or suggest missing steps, and hands one reviewed script back to the editor.

import { ArrowDown, ArrowUp, ChevronRight, RefreshCw } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { closeDialog } from "../../shell/frame/DialogHost";
import { LightweightModelChooser } from "../../shell/frame/LightweightModelChooser";
import { ModalFrame } from "../../shell/frame/ModalFrame";
import { Spinner } from "../../shell/frame/elements";
import { errorText } from "../../shell/native/ipc";
import { lightweightModel } from "../../shell/lightweightModel";
import { native } from "../../shell/native/native";
import { tildePath } from "../../shell/paths";
import type { Project, Superbuild, Thread } from "../../shell/workspace/records";
import { useWorkspace } from "../../shell/workspace/store";
import { newId } from "../../shell/workspace/ids";
import { activeNeeds, buildDeployPlan, checkDeployPlan, deployScript, type DeployPlan, type DeployStage } from "./deployPlan";
import { checkOrderWithModel, MODEL_TEXTS, suggestMissingSteps } from "./deployModel";
import { PlatformIcon } from "../superbuild/PlatformIcon";
import { validateSuperbuild } from "../superbuild/superbuilds";
import { workspaceBuildName } from "../superbuild/superbuildEditor";

/** What the planner keeps while the editor reviews its script, to come back to. */
export interface PlanHandOver {
  plan: DeployPlan;
  key: string;
}

export const PLANNER_TEXTS = {
  reading: "Reading deployment files…",
  noCommand: "No deploy command found. Add one below or draft a script in the editor.",
  noEdges: "No explicit dependencies found. This order is a suggestion.",
  suggestHint: "Send folder paths, config names, task names and project dependencies to the selected model",
  checkHint: "Share target paths, platforms, manifest labels and dependency names to check the order",
} as const;

interface Props {
  project: Project;
  thread: Thread | undefined;
  handOver?: PlanHandOver;
  onEditor: () => void;
  onReview: (build: Superbuild, kept: PlanHandOver) => void;
}

// What a scan depends on: a plan made for other inputs is stale.
function inputsKey(root: string, folders: string[], saved: Superbuild[]): string {
  return JSON.stringify([root, folders, saved]);
}

let scans = 0;

export function DeployPlanDialog({ project, thread, handOver, onEditor, onReview }: Props) {
  const home = useWorkspace((state) => state.home);
  const helperReady = useWorkspace((state) => lightweightModel(state) !== undefined);
  const worktree = thread?.worktree;
  const root = worktree?.path ?? project.path;
  const folders = worktree ? [] : (project.folders ?? []).map((folder) => folder.path);
  const saved = worktree ? [] : project.superbuilds ?? [];
  const key = inputsKey(root, folders, saved);
  const [plan, setPlan] = useState<DeployPlan | undefined>(handOver?.key === key ? handOver.plan : undefined);
  const [scanning, setScanning] = useState(false);
  const [error, setError] = useState<string>();
  const [note, setNote] = useState<string>();
  const [busy, setBusy] = useState(false);
  const [rescan, setRescan] = useState(0);
  const reopened = useRef(handOver?.key === key);
  // A model answer for a plan the user has changed since is dropped.
  const current = useRef(plan);
  current.current = plan;

  useEffect(() => {
    if (reopened.current) {
      reopened.current = false;
      return;
    }
    const request = ++scans;
    setScanning(true);
    setError(undefined);
    setNote(undefined);
    native.deploymentScan(root, folders).then(
      (scan) => {
        if (request !== scans) return;
        setPlan(buildDeployPlan(scan, folders, saved));
        setScanning(false);
      },
      (failure) => {
        if (request !== scans) return;
        setError(errorText(failure));
        setScanning(false);
      },
    );
    return () => {
      if (request === scans) scans++;
    };
    // The key holds the root, the folders and the saved builds.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, rescan]);

  const stages = plan?.stages ?? [];
  const enabled = stages.filter((stage) => stage.enabled);
  const failure = plan && stages.length > 0 ? checkDeployPlan(stages) : undefined;
  const noEdges = enabled.length > 1 && enabled.every((stage) => Object.keys(activeNeeds(stage, stages)).length === 0);
  const nameOf = (path: string) => (path === "." ? project.name : path);

  const change = (next: DeployPlan) => {
    setError(undefined);
    setNote(undefined);
    setPlan(next);
  };
  const setStages = (next: DeployStage[]) => plan && change({ ...plan, stages: next });
  const patchStage = (index: number, patch: Partial<DeployStage>) => setStages(stages.map((stage, i) => (i === index ? { ...stage, ...patch } : stage)));
  const move = (index: number, by: number) => {
    const next = stages.slice();
    const [stage] = next.splice(index, 1);
    next.splice(index + by, 0, stage);
    setStages(next);
  };
  const addManual = (path: string) => {
    if (!plan) return;
    change({ ...plan, stages: [...stages, { path, command: "", source: "Manual command", needs: {}, enabled: true }], unresolved: plan.unresolved.filter((entry) => entry !== path) });
  };

  const ask = async (question: (plan: DeployPlan) => Promise<void>) => {
    if (!plan) return;
    setBusy(true);
    setError(undefined);
    setNote(undefined);
    const asked = plan;
    try {
      await question(asked);
    } catch (failure) {
      if (current.current === asked) setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  const checkOrder = () =>
    ask(async (asked) => {
      const result = await checkOrderWithModel(asked);
      if (current.current !== asked) return;
      setPlan({ ...asked, stages: result.stages });
      setNote(result.note);
    });
  const suggest = () =>
    ask(async (asked) => {
      const next = await suggestMissingSteps(asked);
      if (current.current !== asked) return;
      setPlan(next);
      setNote(MODEL_TEXTS.suggested);
    });

  const reviewScript = () => {
    if (!plan) return;
    try {
      const build: Superbuild = {
        id: newId(),
        name: workspaceBuildName(project.superbuilds ?? []),
        script: deployScript(stages),
        workspace: true,
        targets: enabled.map((stage) => stage.path).filter((path) => path !== "."),
      };
      const invalid = validateSuperbuild(build, project.superbuilds ?? []);
      if (invalid) {
        setError(invalid);
        return;
      }
      onReview(build, { plan, key });
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const title = (
    <span className="superbuild-title">
      Superbuild <ChevronRight size={13} aria-hidden /> Deployment plan
    </span>
  );
  const count = `${enabled.length} ${enabled.length === 1 ? "step" : "steps"}`;
  const footer = (
    <>
      <button type="button" className="button" onClick={onEditor}>
        Script editor
      </button>
      <span className="spacer" />
      <span className="superbuild-note">{count}</span>
      <button type="button" className="button primary" disabled={!plan || failure !== undefined || busy || scanning} onClick={reviewScript}>
        Review script
      </button>
    </>
  );
  const status = error ?? failure;
  let position = 0;

  return (
    <ModalFrame title={title} label="Deployment plan" width={704} onClose={() => closeDialog()} footer={footer} className="superbuild-dialog">
      <div className="plan-head">
        <div>
          <strong dir="auto">{project.name + (worktree ? " · Worktree" : "")}</strong>
          <p className="superbuild-folder mono">{tildePath(root, home)}</p>
        </div>
        <button type="button" className="button small" disabled={scanning || busy} onClick={() => setRescan((n) => n + 1)}>
          <RefreshCw size={13} aria-hidden /> Rescan project
        </button>
      </div>
      {scanning ? (
        <p className="plan-reading">
          <Spinner size={13} /> {PLANNER_TEXTS.reading}
        </p>
      ) : plan ? (
        <>
          {stages.length === 0 && <p className="plan-empty">{PLANNER_TEXTS.noCommand}</p>}
          <ol className="plan-stages">
            {stages.map((stage, index) => {
              const name = nameOf(stage.path);
              const needs = Object.entries(activeNeeds(stage, stages));
              const editable = stage.enabled || stage.optional;
              return (
                <li key={stage.path} className={stage.enabled ? "plan-stage" : "plan-stage off"}>
                  <div className="plan-stage-head">
                    <span className="plan-position">{stage.enabled ? String(++position) : "–"}</span>
                    <input type="checkbox" aria-label={`Include ${name}`} checked={stage.enabled} onChange={(event) => patchStage(index, { enabled: event.target.checked })} />
                    <PlatformIcon platform={stage.platform} />
                    <span className="plan-name" dir="auto">
                      {name}
                    </span>
                    <span className="plan-source">{stage.source}</span>
                    <button type="button" className="icon-button" aria-label={`Move ${name} up`} title={`Move ${name} up`} disabled={index === 0} onClick={() => move(index, -1)}>
                      <ArrowUp size={13} aria-hidden />
                    </button>
                    <button type="button" className="icon-button" aria-label={`Move ${name} down`} title={`Move ${name} down`} disabled={index === stages.length - 1} onClick={() => move(index, 1)}>
                      <ArrowDown size={13} aria-hidden />
                    </button>
                  </div>
                  {editable && (
                    <textarea
                      className="mono plan-command"
                      aria-label={`Commands for ${name}`}
                      placeholder="Enter a deploy command"
                      spellCheck={false}
                      rows={Math.min(5, Math.max(1, stage.command.split("\n").length))}
                      value={stage.command}
                      onChange={(event) => patchStage(index, { command: event.target.value.replace(/\r\n/g, "\n"), source: "Edited command", platform: undefined, details: undefined })}
                    />
                  )}
                  {stage.details !== undefined && (
                    <details className="plan-details">
                      <summary>{stage.optional ? "Why this step?" : "Show package script"}</summary>
                      <pre className="mono">{stage.details}</pre>
                    </details>
                  )}
                  {needs.map(([path, reason]) => (
                    <p key={path} className="plan-need">{`After ${nameOf(path)} · ${reason}`}</p>
                  ))}
                </li>
              );
            })}
          </ol>
          {plan.unresolved.length > 0 && (
            <details className="plan-unresolved" open={stages.length === 0}>
              <summary>{`${plan.unresolved.length} without a deploy command`}</summary>
              {plan.unresolved.map((path) => (
                <button key={path} type="button" className="button small" onClick={() => addManual(path)}>
                  <span dir="auto">{nameOf(path)}</span>
                </button>
              ))}
            </details>
          )}
          <div className="plan-notices">
            {noEdges && <p>{PLANNER_TEXTS.noEdges}</p>}
            {plan.warnings.map((warning, i) => (
              <p key={i} className="plan-warning">
                {warning}
              </p>
            ))}
            {note && <p className="plan-note">{note}</p>}
          </div>
          {(enabled.length > 1 || plan.unresolved.length > 0) && (
            <div className="plan-model">
              <LightweightModelChooser />
              {plan.unresolved.length > 0 && (
                <button type="button" className="button small" title={PLANNER_TEXTS.suggestHint} disabled={busy || !helperReady} onClick={() => void suggest()}>
                  Suggest missing steps
                </button>
              )}
              {enabled.length > 1 && (
                <button type="button" className="button small" title={PLANNER_TEXTS.checkHint} disabled={busy || !helperReady} onClick={() => void checkOrder()}>
                  Check order
                </button>
              )}
              {busy && <Spinner size={12} label="Asking the model" />}
            </div>
          )}
        </>
      ) : null}
      {status && (
        <p className="superbuild-error" role="status">
          {status}
        </p>
      )}
    </ModalFrame>
  );
}
