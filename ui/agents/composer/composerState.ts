// The composer's state: what it reads from the stores, what it keeps itself (the completion
// list, the model menu, the drag, a dismissed or helper suggestion, the refs of its elements and
// of a send in progress) with the effects on them, and what follows for the thread shown.

import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { findModel, providerInfo } from "../../shell/providers";
import { provideServices } from "../../shell/slots";
import type { Thread } from "../../shell/workspace/records";
import { currentRepository } from "../../shell/workspace/selectors";
import { useWorkspace } from "../../shell/workspace/store";
import { currentRun } from "../run/runTable";
import { usePreparing } from "./attachments";
import { useCard } from "./card/RequestCard";
import type { Completion, HistoryCursor } from "./completion/completion";
import { fileDropHandler, growField, takeInsertion } from "./composerEffects";
import { isShellDraft } from "../../shell/workspace/focus";
import { nowAction, type SendState } from "./send/sendKeys";

const NO_TURNS: never[] = [];
const NO_COMMANDS: never[] = [];
const TOOL_NAME = { claude: "claude", codex: "codex", antigravity: "agy" } as const;

/** What the composer reads from the stores. */
export function useComposerStore(threadId: string, projectId: string) {
  const thread = useWorkspace((state) => state.threads.find((t) => t.id === threadId));
  const project = useWorkspace((state) => state.projects.find((p) => p.id === projectId));
  const settings = useWorkspace((state) => state.settings);
  const claudeModels = useWorkspace((state) => state.claudeModels);
  const codexModels = useWorkspace((state) => state.codexModels);
  const agyModels = useWorkspace((state) => state.agyModels);
  const tools = useWorkspace((state) => state.tools);
  const insert = useWorkspace((state) => state.composerInsert);
  const focusCount = useWorkspace((state) => state.focusComposer);
  const turns = useWorkspace((state) => state.turns[threadId] ?? NO_TURNS);
  const slash = useWorkspace((state) => state.slashCommands[threadId] ?? NO_COMMANDS);
  const repository = useWorkspace((state) => currentRepository(state) !== undefined);
  const preparing = usePreparing((state) => state.threads.has(threadId));
  const card = useCard(threadId);
  const models = { settings, claudeModels, codexModels, agyModels };
  return { thread, project, settings, models, tools, insert, focusCount, turns, slash, repository, preparing, card };
}

/** What the composer keeps itself, and its effects: a thread switch resets the field's
 * transient state, a focus request takes the focus, an insertion lands once, the model menu
 * opens on the window's event, the window's file drops come here, the field grows. */
export function useComposerState(threadId: string, store: ComposerStore) {
  const field = useRef<HTMLTextAreaElement>(null);
  const modelChip = useRef<HTMLButtonElement>(null);
  const effortChip = useRef<HTMLButtonElement>(null);
  const accessChip = useRef<HTMLButtonElement>(null);
  const focusChip = useRef<HTMLButtonElement>(null);
  const plusButton = useRef<HTMLButtonElement>(null);
  // Whether the shell command in the field was typed key by key into an empty composer.
  const typedByHand = useRef(false);
  const confirming = useRef(false);
  // A send waiting on the runtime; another press meanwhile would send the same draft twice.
  const sending = useRef(false);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [completion, setCompletion] = useState<Completion | undefined>();
  const [modelMenu, setModelMenu] = useState<{ query: string } | undefined>();
  const [dragging, setDragging] = useState(false);
  const [dismissed, setDismissed] = useState<string | undefined>();
  const [helperText, setHelperText] = useState<{ turnId: string; text?: string } | undefined>();
  const history = useRef<HistoryCursor>({ index: -1, typed: "" });
  const { insert, focusCount } = store;
  const draft = store.thread?.draft ?? "";

  useEffect(() => {
    typedByHand.current = false;
    history.current = { index: -1, typed: "" };
    setCompletion(undefined);
    setModelMenu(undefined);
  }, [threadId]);
  // A request to focus the composer always takes the focus. Mounting takes it too, unless a
  // palette, dialog or popover opened meanwhile holds it (the thread view's code can arrive after
  // the user has pressed Ctrl+K).
  const focusSeen = useRef<number | undefined>(undefined);
  useEffect(() => {
    const mounting = focusSeen.current === undefined;
    focusSeen.current = focusCount;
    if (mounting && document.activeElement?.closest('[role="dialog"]')) return;
    field.current?.focus();
  }, [focusCount]);
  useEffect(() => {
    takeInsertion(insert, threadId, field, typedByHand);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- each insertion is taken once, into the thread on show when it arrives
  }, [insert]);
  useEffect(() => {
    const open = (event: Event) => setModelMenu({ query: (event as CustomEvent<{ query?: string }>).detail?.query ?? "" });
    window.addEventListener("brindlex:model-menu", open);
    return () => window.removeEventListener("brindlex:model-menu", open);
  }, []);
  useEffect(() => provideServices({ handleFileDrop: fileDropHandler(threadId, setDragging) }), [threadId]);
  useLayoutEffect(() => growField(field.current), [draft]);

  const refs = { field, modelChip, effortChip, accessChip, focusChip, plusButton, typedByHand, confirming, sending, history };
  return { ...refs, confirmOpen, setConfirmOpen, completion, setCompletion, modelMenu, setModelMenu, dragging, setDragging, dismissed, setDismissed, helperText, setHelperText };
}

export type ComposerStore = ReturnType<typeof useComposerStore>;
export type ComposerLocal = ReturnType<typeof useComposerState>;

/** Everything the composer's actions read, for the thread shown. */
export type ComposerCore = ReturnType<typeof composerCore>;

export function composerCore(ids: { threadId: string; projectId: string }, thread: Thread, store: ComposerStore, local: ComposerLocal, shellHistory: string[]) {
  const { turns, settings, tools } = store;
  const draft = thread.draft ?? "";
  const shellMode = isShellDraft(draft);
  const lastTurn = turns.at(-1);
  const running = thread.status === "running";
  const runningAgent = running && lastTurn?.status === "running" && !lastTurn.shell ? lastTurn.provider : undefined;
  const sendState: SendState = {
    running,
    runningAgent,
    shellMode,
    attachments: !!(thread.quotes?.length || thread.screenshots?.length),
    sameOptions: !!lastTurn && lastTurn.provider === thread.provider && lastTurn.model === thread.model && lastTurn.access === thread.access,
    sendKey: settings.sendKey,
  };
  const probe = tools.find((tool) => tool.name === TOOL_NAME[thread.provider]);
  return {
    ...store,
    ...local,
    ...ids,
    thread,
    draft,
    shellMode,
    shellHistory,
    lastTurn,
    running,
    sendState,
    now: nowAction(sendState),
    run: currentRun(ids.threadId),
    model: findModel(store.models, thread.provider, thread.model),
    info: providerInfo(thread.provider),
    missing: tools.length > 0 && !probe?.path,
  };
}
