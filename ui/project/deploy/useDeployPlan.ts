// The deployment planner's state and actions: the scan of the project into a plan, the user's
// edits of it, the lightweight model's order check and missing steps, and the script handed to
// the editor for review. The views in DeployPlanDialog.tsx and PlanSteps.tsx draw what this holds.

import { useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { lightweightModel } from "../../shell/lightweightModel";
import { errorText } from "../../shell/native/ipc";
import { native } from "../../shell/native/native";
import type { Project, Superbuild, Thread } from "../../shell/workspace/records";
import { newId } from "../../shell/workspace/ids";
import { useWorkspace } from "../../shell/workspace/store";
import { validateSuperbuild } from "../superbuild/superbuilds";
import { workspaceBuildName } from "../superbuild/superbuildEditor";
import { checkOrderWithModel, MODEL_TEXTS, suggestMissingSteps } from "./deployModel";
import { buildDeployPlan, checkDeployPlan, deployScript, type DeployPlan, type DeployStage } from "./deployPlan";
import { editedCommand, inputsKey, movedStage, orderUnfounded, withManualStep, type PlanHandOver } from "./planner";

export interface PlannerProps {
  project: Project;
  thread: Thread | undefined;
  handOver?: PlanHandOver;
  onEditor: () => void;
  onReview: (build: Superbuild, kept: PlanHandOver) => void;
}

type Setter<T> = Dispatch<SetStateAction<T>>;

// Counts scans: an answer that arrives after another scan started or the planner closed is dropped.
let scans = 0;

interface ScanInputs {
  root: string;
  folders: string[];
  saved: Superbuild[];
}

function scanPlan({ root, folders, saved }: ScanInputs, setPlan: Setter<DeployPlan | undefined>, setScanning: Setter<boolean>, setError: Setter<string | undefined>) {
  const request = ++scans;
  setScanning(true);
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
}

export function useDeployPlan(props: PlannerProps) {
  return withActions(usePlannerState(props));
}

export type PlannerModel = ReturnType<typeof withActions>;
type PlannerState = ReturnType<typeof usePlannerState>;

/** The planner's own state, with the scan of the project whenever what it reads changes. */
function usePlannerState({ project, thread, handOver, onReview }: PlannerProps) {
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
    setError(undefined);
    setNote(undefined);
    return scanPlan({ root, folders, saved }, setPlan, setScanning, setError);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- key holds the root, the folders and the saved builds, which are new arrays each render
  }, [key, rescan]);

  return {
    project, home, helperReady, worktree, root, key, plan, setPlan, scanning, error, setError, note, setNote, busy, setBusy,
    current, onReview, rescan: () => setRescan((n) => n + 1),
  };
}

function withActions(d: PlannerState) {
  const { plan } = d;
  const stages = plan?.stages ?? [];
  const change = (next: DeployPlan) => {
    d.setError(undefined);
    d.setNote(undefined);
    d.setPlan(next);
  };
  const setStages = (next: DeployStage[]) => plan && change({ ...plan, stages: next });
  const patchStage = (index: number, patch: Partial<DeployStage>) => setStages(stages.map((stage, i) => (i === index ? { ...stage, ...patch } : stage)));
  return {
    ...d,
    stages,
    enabled: stages.filter((stage) => stage.enabled),
    failure: plan && stages.length > 0 ? checkDeployPlan(stages) : undefined,
    noEdges: orderUnfounded(stages),
    nameOf: (path: string) => (path === "." ? d.project.name : path),
    patchStage,
    editCommand: (index: number, text: string) => patchStage(index, editedCommand(text)),
    move: (index: number, by: number) => setStages(movedStage(stages, index, by)),
    addManual: (path: string) => plan && change(withManualStep(plan, path)),
    checkOrder: () => checkOrder(d),
    suggest: () => suggest(d),
    reviewScript: () => reviewScript(d, stages),
  };
}

/** Asks the model about the plan as it is; an answer for a plan changed since is dropped. */
async function ask(d: PlannerState, question: (plan: DeployPlan) => Promise<void>): Promise<void> {
  if (!d.plan) return;
  d.setBusy(true);
  d.setError(undefined);
  d.setNote(undefined);
  const asked = d.plan;
  try {
    await question(asked);
  } catch (failure) {
    if (d.current.current === asked) d.setError(errorText(failure));
  } finally {
    d.setBusy(false);
  }
}

const checkOrder = (d: PlannerState) =>
  ask(d, async (asked) => {
    const result = await checkOrderWithModel(asked);
    if (d.current.current !== asked) return;
    d.setPlan({ ...asked, stages: result.stages });
    d.setNote(result.note);
  });

const suggest = (d: PlannerState) =>
  ask(d, async (asked) => {
    const next = await suggestMissingSteps(asked);
    if (d.current.current !== asked) return;
    d.setPlan(next);
    d.setNote(MODEL_TEXTS.suggested);
  });

/** Hands the included steps to the editor as one workspace build to review. */
function reviewScript(d: PlannerState, stages: DeployStage[]): void {
  const { plan, project } = d;
  if (!plan) return;
  try {
    const build: Superbuild = {
      id: newId(),
      name: workspaceBuildName(project.superbuilds ?? []),
      script: deployScript(stages),
      workspace: true,
      targets: stages.filter((stage) => stage.enabled).map((stage) => stage.path).filter((path) => path !== "."),
    };
    const invalid = validateSuperbuild(build, project.superbuilds ?? []);
    if (invalid) {
      d.setError(invalid);
      return;
    }
    d.onReview(build, { plan, key: d.key });
  } catch (failure) {
    d.setError(errorText(failure));
  }
}
