// The message field's events: typing (which keeps the completion list and the shell history
// cursor in step), pasting, and the keys: the completion list's arrows, Return, Tab and Escape;
// Tab and Escape on a suggested follow-up; the arrows through the shell history; and Return,
// which sends, queues, steers or adds a line as the send keys decide.

import type { ChangeEvent, KeyboardEvent } from "react";
import { toast } from "../../shell/toasts";
import { stepHistory, type Completion } from "./completion/completion";
import { typedInput } from "./composerDraft";
import type { ComposerCore } from "./composerState";
import { returnAction } from "./send/sendKeys";
import type { SendMode } from "./send/sendActions";

type FieldKey = KeyboardEvent<HTMLTextAreaElement>;

export interface FieldActions {
  setDraft(text: string, byHand: boolean): void;
  refreshCompletion(text: string, cursor: number): void;
  chooseCompletion(index: number): void;
  send(mode: SendMode): Promise<void>;
}

export function fieldChange(core: ComposerCore, actions: FieldActions) {
  return (event: ChangeEvent<HTMLTextAreaElement>) => {
    const text = event.target.value;
    actions.setDraft(text, typedInput((event.nativeEvent as InputEvent).inputType));
    core.history.current = { index: -1, typed: text };
    actions.refreshCompletion(text, event.target.selectionStart ?? text.length);
  };
}

export function fieldPaste(core: ComposerCore) {
  return () => {
    core.typedByHand.current = false;
  };
}

export function fieldKeyDown(core: ComposerCore, actions: FieldActions, suggestion: string | undefined) {
  return (event: FieldKey) => {
    if (core.completion && completionKey(core, core.completion, actions, event)) return;
    if (suggestion && suggestionKey(core, suggestion, actions, event)) return;
    if (historyKey(core, actions, event)) return;
    returnKey(core, actions, event);
  };
}

/** True when the key was the list's; keys that move the cursor along close it and go on. */
function completionKey(core: ComposerCore, completion: Completion, actions: FieldActions, event: FieldKey): boolean {
  if (event.key === "ArrowDown" || event.key === "ArrowUp") {
    event.preventDefault();
    const delta = event.key === "ArrowDown" ? 1 : -1;
    const highlight = Math.min(completion.entries.length - 1, Math.max(0, completion.highlight + delta));
    core.setCompletion({ ...completion, highlight } as Completion);
    return true;
  }
  if ((event.key === "Enter" || event.key === "Tab") && !event.nativeEvent.isComposing) {
    event.preventDefault();
    actions.chooseCompletion(completion.highlight);
    return true;
  }
  if (event.key === "Escape") {
    event.preventDefault();
    event.stopPropagation();
    core.setCompletion(undefined);
    return true;
  }
  if (["ArrowLeft", "ArrowRight", "Home", "End"].includes(event.key)) core.setCompletion(undefined);
  return false;
}

function suggestionKey(core: ComposerCore, suggestion: string, actions: FieldActions, event: FieldKey): boolean {
  if (event.key === "Tab" && !event.shiftKey && core.draft === "") {
    event.preventDefault();
    actions.setDraft(suggestion, false);
    return true;
  }
  if (event.key === "Escape" && !core.running) {
    event.preventDefault();
    core.setDismissed(core.lastTurn?.id);
    return true;
  }
  return false;
}

/** The arrows in shell mode step through earlier commands; true when the key was theirs. */
function historyKey(core: ComposerCore, actions: FieldActions, event: FieldKey): boolean {
  const { draft, history } = core;
  if (!core.shellMode || (event.key !== "ArrowUp" && event.key !== "ArrowDown")) return false;
  if (event.shiftKey || event.altKey || event.metaKey || event.ctrlKey || draft.includes("\n")) return false;
  // Stepping starts from the draft as it is now, typed or restored.
  const cursor = history.current.index === -1 ? { index: -1, typed: draft } : history.current;
  const step = stepHistory(core.shellHistory, cursor, event.key === "ArrowUp" ? "older" : "newer");
  if (step) {
    event.preventDefault();
    history.current = step.cursor;
    // A recalled command was not typed here: it asks before it runs.
    actions.setDraft(step.draft, false);
  }
  return true;
}

function returnKey(core: ComposerCore, actions: FieldActions, event: FieldKey): void {
  const press = {
    key: event.key,
    shift: event.shiftKey,
    alt: event.altKey,
    meta: event.metaKey,
    ctrl: event.ctrlKey,
    composing: event.nativeEvent.isComposing,
    repeat: event.repeat,
  };
  const action = returnAction(press, core.sendState);
  if (action === "ignore" || action === "newline") {
    if (action === "ignore" && event.key === "Enter" && (event.metaKey || event.ctrlKey || event.repeat)) event.preventDefault();
    return;
  }
  event.preventDefault();
  if (typeof action === "object") toast(action.toast);
  else void actions.send(action);
}
