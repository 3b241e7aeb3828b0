// The composer's hook: its state (composerState.ts) and, for the thread shown, the actions its
// views call and what they show. Composer.tsx and the views beside it only draw what this holds.

import { useMemo } from "react";
import { updateThread } from "../../shell/actions/threadActions";
import { shortcutText } from "../../shell/keys";
import type { ScreenshotAttachment } from "../../shell/workspace/records";
import type { Quote } from "../../shell/workspace/turnRecords";
import { chooseCompletion, refreshCompletion } from "./completion/completionActions";
import { shellHistory } from "./completion/completion";
import type { BuiltinEffects } from "./composerActions";
import { appendToDraft, placeholderText, stillTypedByHand } from "./composerDraft";
import { composerCore, useComposerState, useComposerStore, type ComposerCore } from "./composerState";
import { fieldChange, fieldKeyDown, fieldPaste } from "./fieldEvents";
import { handoffBar, suggestedFollowUp } from "./followUps";
import { openAccessMenu, openEffortMenu, openFocusMenu, openPlusMenu } from "./menus/chipMenus";
import { sendOnce, type SendMode } from "./send/sendActions";
import { isQueueing } from "./send/sendKeys";

export function useComposer(threadId: string, projectId: string) {
  const store = useComposerStore(threadId, projectId);
  const local = useComposerState(threadId, store);
  const history = useMemo(() => shellHistory(store.turns), [store.turns]);
  if (!store.thread) return undefined;
  const core = composerCore({ threadId, projectId }, store.thread, store, local, history);
  const actions = composerActions(core);
  const shown = shownValues(core);
  return {
    ...core,
    ...actions,
    ...shown,
    onFieldChange: fieldChange(core, actions),
    onFieldPaste: fieldPaste(core),
    onFieldKeyDown: fieldKeyDown(core, actions, shown.suggestion),
  };
}

export type ComposerModel = NonNullable<ReturnType<typeof useComposer>>;

function composerActions(core: ComposerCore) {
  const { threadId, thread, draft, typedByHand, field } = core;
  const setDraft = (text: string, byHand: boolean) => {
    typedByHand.current = stillTypedByHand(typedByHand.current, draft, text, byHand);
    updateThread(threadId, { draft: text });
  };
  const builtins: BuiltinEffects = {
    openModelMenu: (query = "") => core.setModelMenu({ query }),
    openAccessMenu: () => openAccessMenu(core),
    openEffortMenu: () => openEffortMenu(core),
    setDraft: (text, byHand) => {
      setDraft(text, byHand);
      if (byHand && text === "!") typedByHand.current = true;
    },
  };
  const refresh = (text: string, cursor: number) => refreshCompletion(core, text, cursor);
  const insertTrigger = (trigger: string) => {
    const text = appendToDraft(draft, trigger);
    setDraft(text, trigger === "!" && draft === "");
    if (trigger === "!" && draft === "") typedByHand.current = true;
    field.current?.focus();
    if (trigger !== "!") refresh(text, text.length);
  };
  return {
    setDraft,
    insertTrigger,
    refreshCompletion: refresh,
    chooseCompletion: (index: number) => chooseCompletion(core, index, builtins, setDraft),
    send: (mode: SendMode) => sendOnce(core, mode, builtins, setDraft),
    openAccessMenu: builtins.openAccessMenu,
    openEffortMenu: builtins.openEffortMenu,
    openFocusMenu: () => openFocusMenu(core),
    openPlusMenu: () => openPlusMenu(core, { insertTrigger, setDraft }),
    toggleModelMenu: () => core.setModelMenu(core.modelMenu ? undefined : { query: "" }),
    removeQuote: (quote: Quote) => updateThread(threadId, { quotes: (thread.quotes ?? []).filter((q) => q !== quote) }),
    removeScreenshot: (shot: ScreenshotAttachment) => updateThread(threadId, { screenshots: (thread.screenshots ?? []).filter((s) => s !== shot) }),
  };
}

/** What the views show besides the thread: the placeholder, the hand-off bar, the suggested
 * follow-up (or the turn whose follow-up the helper model is to suggest) and the send button. */
function shownValues(core: ComposerCore) {
  const { thread, settings, lastTurn, shellMode, sendState, helperText } = core;
  const claudeSupports = thread.provider === "claude" && !!core.tools.find((tool) => tool.name === "claude")?.promptSuggestions;
  let suggestion = suggestedFollowUp(
    { promptSuggestions: settings.promptSuggestions, thread, pendingRequest: !!core.card, busy: core.preparing || core.confirmOpen || !!core.completion },
    lastTurn,
    claudeSupports,
  );
  const wantsHelper = suggestion === "helper" && lastTurn ? lastTurn : undefined;
  if (suggestion === "helper") suggestion = helperText && helperText.turnId === lastTurn?.id ? helperText.text : undefined;
  if (lastTurn && core.dismissed === lastTurn.id) suggestion = undefined;
  return {
    placeholder: placeholderText(core.running, core.now !== undefined, lastTurn !== undefined),
    bar: handoffBar(thread, core.turns, settings.shareContext, shellMode),
    suggestion,
    wantsHelper,
    sendLabel: shellMode ? "Run command" : isQueueing(sendState) ? "Queue message" : "Send message",
    keyText: settings.sendKey === "enter" ? "↵" : shortcutText("⌘↵"),
  };
}
