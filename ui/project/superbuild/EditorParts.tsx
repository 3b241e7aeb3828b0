// The views of the Superbuild script editor: the list of the folder's scripts, the script's
// name, folder, goal and text with its check, and the footer's delete, back, save and run
// buttons. Their state and actions are in useSuperbuildEditor.ts.

import { Plus, ScanSearch, Trash2 } from "lucide-react";
import { detectPlatform } from "../../shell/superbuild/superbuild";
import { LightweightModelChooser } from "../../shell/frame/LightweightModelChooser";
import { tildePath } from "../../shell/paths";
import { PlatformIcon } from "./PlatformIcon";
import { backsToPlan, draftOf, EDITOR_TEXTS, footerNote, mainButtonLabel, newDraft, typedScript } from "./superbuildEditor";
import { GOAL_LIMIT, NAME_LIMIT } from "./superbuilds";
import type { EditorModel } from "./useSuperbuildEditor";

type Props = { e: EditorModel };

export function ScriptList({ e }: Props) {
  const { draft, saved } = e;
  return (
    <nav className="superbuild-scripts" aria-label="Scripts">
      <button type="button" className="button small" onClick={() => void e.plan()}>
        <ScanSearch size={13} aria-hidden /> Plan deployment
      </button>
      <h3>Scripts</h3>
      {e.list.map((entry) => (
        <button
          key={entry.id}
          type="button"
          className={entry.id === draft.id ? "superbuild-script current" : "superbuild-script"}
          aria-current={entry.id === draft.id ? "true" : undefined}
          onClick={() => entry.id !== draft.id && void e.switchTo(draftOf(entry))}
        >
          <PlatformIcon platform={detectPlatform(entry.script)} />
          <span dir="auto">{entry.name}</span>
        </button>
      ))}
      {!saved && (
        <button type="button" className="superbuild-script current" aria-current="true">
          <PlatformIcon platform={e.platform} />
          <span dir="auto">{draft.name.trim() || "Untitled"}</span>
        </button>
      )}
      <button type="button" className="button small" disabled={e.drafting || !saved || e.unsaved} onClick={() => void e.switchTo(newDraft(e.list, e.folder))}>
        <Plus size={13} aria-hidden /> New script
      </button>
    </nav>
  );
}

export function ScriptColumn({ e }: Props) {
  const { draft, inReview, message } = e;
  return (
    <div className="superbuild-main-column">
      <div className="superbuild-name-row">
        <PlatformIcon platform={e.platform} size={18} />
        {inReview ? (
          <strong dir="auto">{draft.name.trim()}</strong>
        ) : (
          <input aria-label="Script name" value={draft.name} maxLength={NAME_LIMIT} dir="auto" onChange={(event) => e.edit({ name: event.target.value })} />
        )}
      </div>
      <p className="superbuild-folder mono" title={e.cwd}>
        {e.runnable && e.cwd ? tildePath(e.cwd, e.home) : EDITOR_TEXTS.folderMissing}
      </p>
      {!inReview && <GoalBox e={e} />}
      <div className="superbuild-caption">
        <span>Bash</span>
        {e.platform && <span className="badge">{e.platform}</span>}
      </div>
      <textarea
        className="superbuild-script-text mono"
        aria-label="Bash script"
        placeholder={EDITOR_TEXTS.scriptPlaceholder}
        spellCheck={false}
        rows={12}
        readOnly={inReview}
        value={draft.script}
        onChange={(event) => e.edit({ script: typedScript(event.target.value) })}
      />
      {message ? (
        <p className="superbuild-error" role="alert">
          {message}
        </p>
      ) : (
        <p className="superbuild-foot">{inReview ? EDITOR_TEXTS.reviewNote : EDITOR_TEXTS.footNote}</p>
      )}
    </div>
  );
}

function GoalBox({ e }: Props) {
  const { draft } = e;
  return (
    <div className="superbuild-goal">
      <textarea
        aria-label="Describe the pipeline"
        placeholder={EDITOR_TEXTS.goalPlaceholder}
        maxLength={GOAL_LIMIT}
        rows={2}
        value={draft.goal}
        onChange={(event) => e.edit({ goal: event.target.value })}
      />
      <div className="superbuild-goal-row">
        <LightweightModelChooser />
        <button type="button" className="button small" disabled={!e.runnable || e.drafting || !e.helperReady || draft.goal.trim() === ""} onClick={() => void e.draftScript()}>
          {e.drafting ? "Drafting…" : "Draft script"}
        </button>
      </div>
    </div>
  );
}

export function EditorFooter({ e }: Props) {
  const { review, inReview, saved, unsaved, invalid, drafting } = e;
  return (
    <>
      {review ? (
        <>
          <button type="button" className="button" onClick={() => void e.close()}>
            {backsToPlan(review, e.fromPlan) ? "Back to plan" : "Back to editor"}
          </button>
          {backsToPlan(review, e.fromPlan) && (
            <button type="button" className="button" onClick={() => e.setReview(undefined)}>
              Edit script
            </button>
          )}
        </>
      ) : saved ? (
        <button type="button" className="button" onClick={() => void e.remove()}>
          <Trash2 size={13} aria-hidden /> Delete script
        </button>
      ) : null}
      <span className="superbuild-note">{footerNote(e.running, inReview, unsaved, saved !== undefined)}</span>
      <span className="spacer" />
      {!inReview && (
        <button type="button" className="button" disabled={invalid !== undefined || drafting || !unsaved} onClick={() => e.save()}>
          Save
        </button>
      )}
      <button
        type="button"
        className="button primary superbuild-main"
        disabled={!e.runnable || invalid !== undefined || drafting || e.running}
        onClick={(event) => {
          if (inReview && event.detail > 1) return;
          e.main();
        }}
      >
        <span>{mainButtonLabel(inReview, unsaved, saved !== undefined, e.draft.name)}</span>
      </button>
    </>
  );
}
