// The "Deployment plan" view of the Superbuild dialog: scans the project, shows the planned
// steps for the user to order, include, exclude and edit, asks the lightweight model to check
// the order or suggest missing steps, and hands one reviewed script back to the editor. Its
// state and actions are in useDeployPlan.ts; the steps are drawn by PlanSteps.tsx.

import { ChevronRight, RefreshCw } from "lucide-react";
import { closeDialog } from "../../shell/frame/DialogHost";
import { ModalFrame } from "../../shell/frame/ModalFrame";
import { Spinner } from "../../shell/frame/elements";
import { tildePath } from "../../shell/paths";
import { PlanSteps } from "./PlanSteps";
import { PLANNER_TEXTS, stepCount } from "./planner";
import { useDeployPlan, type PlannerProps } from "./useDeployPlan";

export function DeployPlanDialog(props: PlannerProps) {
  const d = useDeployPlan(props);
  const { plan, scanning, busy } = d;
  const title = (
    <span className="superbuild-title">
      Superbuild <ChevronRight size={13} aria-hidden /> Deployment plan
    </span>
  );
  const footer = (
    <>
      <button type="button" className="button" onClick={props.onEditor}>
        Script editor
      </button>
      <span className="spacer" />
      <span className="superbuild-note">{stepCount(d.enabled.length)}</span>
      <button type="button" className="button primary" disabled={!plan || d.failure !== undefined || busy || scanning} onClick={d.reviewScript}>
        Review script
      </button>
    </>
  );
  const status = d.error ?? d.failure;
  return (
    <ModalFrame title={title} label="Deployment plan" width={704} onClose={() => closeDialog()} footer={footer} className="superbuild-dialog">
      <div className="plan-head">
        <div>
          <strong dir="auto">{d.project.name + (d.worktree ? " · Worktree" : "")}</strong>
          <p className="superbuild-folder mono">{tildePath(d.root, d.home)}</p>
        </div>
        <button type="button" className="button small" disabled={scanning || busy} onClick={d.rescan}>
          <RefreshCw size={13} aria-hidden /> Rescan project
        </button>
      </div>
      {scanning ? (
        <p className="plan-reading">
          <Spinner size={13} /> {PLANNER_TEXTS.reading}
        </p>
      ) : plan ? (
        <PlanSteps d={d} plan={plan} />
      ) : null}
      {status && (
        <p className="superbuild-error" role="status">
          {status}
        </p>
      )}
    </ModalFrame>
  );
}
