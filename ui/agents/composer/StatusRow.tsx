// The row under the message field: the plus menu, the model, effort, access and focus chips,
// the electrical chip and the session meter, then what Return does now and the send, steer and
// stop buttons.

import { Plus } from "lucide-react";
import { openSettings } from "../../shell/actions/layoutActions";
import { withShortcut } from "../../shell/keys";
import { accessLabel } from "../../shell/providers";
import { folderDisplayName } from "../../shell/paths";
import { useSlots } from "../../shell/slots";
import { SessionMeter } from "../meters/SessionMeter";
import { stopThread } from "../run/runtime";
import { effortChipLabel } from "./menus/menus";
import { focusShown } from "../../shell/workspace/focus";
import { isQueueing } from "./send/sendKeys";
import type { ComposerModel } from "./useComposer";

export function StatusRow({ composer }: { composer: ComposerModel }) {
  return (
    <div className="status-row">
      <OptionChips composer={composer} />
      <span className="spacer" />
      <SendHint composer={composer} />
      <SendButtons composer={composer} />
    </div>
  );
}

function OptionChips({ composer }: { composer: ComposerModel }) {
  const { thread, project, model, info, threadId } = composer;
  // The EE chip is the electrical area's.
  const ElectricalChip = useSlots((state) => state.services.ElectricalChip);
  return (
    <>
      <button ref={composer.plusButton} type="button" className="button quiet" aria-label="Add context or run a command" onClick={composer.openPlusMenu}>
        <Plus size={14} aria-hidden />
      </button>
      <button ref={composer.modelChip} type="button" className="button quiet chip" title={`${info.label} · ${withShortcut("Change model", "⌘⇧M")}`} onClick={composer.toggleModelMenu}>
        {model?.label ?? (thread.model || "CLI default")}
      </button>
      {(model?.efforts.length ?? 0) > 0 && (
        <button ref={composer.effortChip} type="button" className="button quiet chip" title={`Reasoning effort · ${effortChipLabel(thread.effort, model)}`} onClick={composer.openEffortMenu}>
          {effortChipLabel(thread.effort, model)}
        </button>
      )}
      <button ref={composer.accessChip} type="button" className="button quiet chip" title={withShortcut("Access", "⌘⇧A")} onClick={composer.openAccessMenu}>
        {accessLabel(thread.access, thread.provider).label}
      </button>
      {focusShown(project, thread) && (
        <button
          ref={composer.focusChip}
          type="button"
          className="button quiet chip"
          title={thread.folder ? `${thread.folder} · Agents can use the full workspace` : project?.path}
          onClick={composer.openFocusMenu}
        >
          {thread.folder && project ? folderDisplayName(project, thread.folder) : "Workspace"}
        </button>
      )}
      {!composer.shellMode && ElectricalChip && <ElectricalChip threadId={threadId} />}
      <SessionMeter threadId={threadId} />
    </>
  );
}

/** What Return does now: set up the agent, queue or send; with an empty field, the triggers. */
function SendHint({ composer }: { composer: ComposerModel }) {
  const { thread, draft, now, insertTrigger } = composer;
  if (composer.missing) {
    return <button type="button" className="button quiet link" onClick={() => openSettings("agents", thread.provider)}>{`Set up ${composer.info.label}`}</button>;
  }
  if (composer.running && draft.trim()) {
    return <span className="muted">Queue ↵{now ? ` · ${withShortcut(now === "steer" ? "Send now" : "Stop & send", "⌘↵")}` : ""}</span>;
  }
  if (draft.trim()) return <span className="muted">{`Send ${composer.keyText}`}</span>;
  return (
    <span className="composer-links">
      <button type="button" className="link" onClick={() => insertTrigger("/")}>Commands <kbd className="key-chip">/</kbd></button>
      <button type="button" className="link" onClick={() => insertTrigger("@")}>Files <kbd className="key-chip">@</kbd></button>
      <button type="button" className="link" onClick={() => insertTrigger("!")}>Shell <kbd className="key-chip">!</kbd></button>
    </span>
  );
}

function SendButtons({ composer }: { composer: ComposerModel }) {
  const { running, now, draft, send } = composer;
  return (
    <>
      {running && now && draft.trim() !== "" && !composer.shellMode && (
        <button type="button" className="button quiet" title={withShortcut(now === "steer" ? "Steer Codex now" : "Stop current turn and send now", "⌘↵")} onClick={() => void send(now)}>
          {now === "steer" ? "Send now" : "Stop & send"}
        </button>
      )}
      {running && <button type="button" className="button quiet" title="Stop esc" onClick={() => void stopThread(composer.threadId)}>Stop</button>}
      {(!running || draft.trim() !== "") && (
        <button type="button" className="button quiet primary" title={composer.keyText} onClick={() => void send(isQueueing(composer.sendState) ? "queue" : "send")}>
          {composer.sendLabel}
        </button>
      )}
    </>
  );
}
