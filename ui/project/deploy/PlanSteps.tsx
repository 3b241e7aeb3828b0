// The deployment plan's body: the steps to include, order and edit, the folders without a deploy
// command, the notices, and the lightweight model's check and suggestion buttons.

import { ArrowDown, ArrowUp } from "lucide-react";
import { LightweightModelChooser } from "../../shell/frame/LightweightModelChooser";
import { Spinner } from "../../shell/frame/elements";
import { PlatformIcon } from "../superbuild/PlatformIcon";
import { activeNeeds, type DeployPlan, type DeployStage } from "./deployPlan";
import { PLANNER_TEXTS, stepNumbers } from "./planner";
import type { PlannerModel } from "./useDeployPlan";

export function PlanSteps({ d, plan }: { d: PlannerModel; plan: DeployPlan }) {
  const { stages, enabled } = d;
  const numbers = stepNumbers(stages);
  return (
    <>
      {stages.length === 0 && <p className="plan-empty">{PLANNER_TEXTS.noCommand}</p>}
      <ol className="plan-stages">
        {stages.map((stage, index) => (
          <StepRow key={stage.path} d={d} stage={stage} index={index} number={numbers[index]} />
        ))}
      </ol>
      {plan.unresolved.length > 0 && (
        <details className="plan-unresolved" open={stages.length === 0}>
          <summary>{`${plan.unresolved.length} without a deploy command`}</summary>
          {plan.unresolved.map((path) => (
            <button key={path} type="button" className="button small" onClick={() => d.addManual(path)}>
              <span dir="auto">{d.nameOf(path)}</span>
            </button>
          ))}
        </details>
      )}
      <div className="plan-notices">
        {d.noEdges && <p>{PLANNER_TEXTS.noEdges}</p>}
        {plan.warnings.map((warning, i) => (
          <p key={i} className="plan-warning">
            {warning}
          </p>
        ))}
        {d.note && <p className="plan-note">{d.note}</p>}
      </div>
      {(enabled.length > 1 || plan.unresolved.length > 0) && <ModelButtons d={d} plan={plan} />}
    </>
  );
}

function StepRow({ d, stage, index, number }: { d: PlannerModel; stage: DeployStage; index: number; number: string }) {
  const name = d.nameOf(stage.path);
  const needs = Object.entries(activeNeeds(stage, d.stages));
  return (
    <li className={stage.enabled ? "plan-stage" : "plan-stage off"}>
      <div className="plan-stage-head">
        <span className="plan-position">{number}</span>
        <input type="checkbox" aria-label={`Include ${name}`} checked={stage.enabled} onChange={(event) => d.patchStage(index, { enabled: event.target.checked })} />
        <PlatformIcon platform={stage.platform} />
        <span className="plan-name" dir="auto">
          {name}
        </span>
        <span className="plan-source">{stage.source}</span>
        <button type="button" className="icon-button" aria-label={`Move ${name} up`} title={`Move ${name} up`} disabled={index === 0} onClick={() => d.move(index, -1)}>
          <ArrowUp size={13} aria-hidden />
        </button>
        <button type="button" className="icon-button" aria-label={`Move ${name} down`} title={`Move ${name} down`} disabled={index === d.stages.length - 1} onClick={() => d.move(index, 1)}>
          <ArrowDown size={13} aria-hidden />
        </button>
      </div>
      {(stage.enabled || stage.optional) && (
        <textarea
          className="mono plan-command"
          aria-label={`Commands for ${name}`}
          placeholder="Enter a deploy command"
          spellCheck={false}
          rows={Math.min(5, Math.max(1, stage.command.split("\n").length))}
          value={stage.command}
          onChange={(event) => d.editCommand(index, event.target.value)}
        />
      )}
      {stage.details !== undefined && (
        <details className="plan-details">
          <summary>{stage.optional ? "Why this step?" : "Show package script"}</summary>
          <pre className="mono">{stage.details}</pre>
        </details>
      )}
      {needs.map(([path, reason]) => (
        <p key={path} className="plan-need">{`After ${d.nameOf(path)} · ${reason}`}</p>
      ))}
    </li>
  );
}

function ModelButtons({ d, plan }: { d: PlannerModel; plan: DeployPlan }) {
  return (
    <div className="plan-model">
      <LightweightModelChooser />
      {plan.unresolved.length > 0 && (
        <button type="button" className="button small" title={PLANNER_TEXTS.suggestHint} disabled={d.busy || !d.helperReady} onClick={() => void d.suggest()}>
          Suggest missing steps
        </button>
      )}
      {d.enabled.length > 1 && (
        <button type="button" className="button small" title={PLANNER_TEXTS.checkHint} disabled={d.busy || !d.helperReady} onClick={() => void d.checkOrder()}>
          Check order
        </button>
      )}
      {d.busy && <Spinner size={12} label="Asking the model" />}
    </div>
  );
}
