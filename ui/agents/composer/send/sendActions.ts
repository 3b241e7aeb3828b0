// Sending the draft: a shell command (asking first unless it was typed by hand), a saved or
// built-in command, /model with a query, steering a Codex run, or a prompt to the runtime after
// the electrical tool check. The draft, quotes and screenshots clear only once the runtime took
// the prompt, and only as they went with it.

import { openSettings } from "../../../shell/actions/layoutActions";
import { updateThread } from "../../../shell/actions/threadActions";
import { confirmDialog } from "../../../shell/overlays";
import { toast } from "../../../shell/toasts";
import { getWorkspace } from "../../../shell/workspace/store";
import { boardJobOf, confirmElectricalTools } from "../../neighbours";
import { answerControl, queueOrSend, runShellCommand, stopAndSend } from "../../run/runtime";
import { threadRoot } from "../../../shell/workspace/threadState";
import { commandContext } from "../completion/completionActions";
import { reservedCall, withoutClaudePrefix } from "../completion/completion";
import { runBuiltin, type BuiltinEffects } from "../composerActions";
import { clearedAfterSend, sameSnapshot, sendSnapshot } from "../composerDraft";
import type { ComposerCore } from "../composerState";
import { expandSavedCommand, savedCommandCall } from "../../../shell/workspace/savedCommands";

export type SendMode = "send" | "queue" | "steer" | "interrupt";

type SetDraft = BuiltinEffects["setDraft"];

const threadOf = (threadId: string) => getWorkspace().threads.find((t) => t.id === threadId);

// What shows that the runtime took a prompt: a new turn, or a new item at the end of the queue.
const sentMark = (threadId: string) => {
  const state = getWorkspace();
  const queue = state.threads.find((t) => t.id === threadId)?.queue;
  return `${state.turns[threadId]?.at(-1)?.id ?? ""}\u0000${queue?.at(-1)?.id ?? ""}`;
};

/** Sends the draft unless a send is still waiting on the runtime. */
export async function sendOnce(core: ComposerCore, mode: SendMode, builtins: BuiltinEffects, setDraft: SetDraft): Promise<void> {
  if (core.sending.current) return;
  core.sending.current = true;
  try {
    await sendDraft(core, mode, builtins, setDraft);
  } finally {
    core.sending.current = false;
  }
}

async function sendDraft(core: ComposerCore, mode: SendMode, builtins: BuiltinEffects, setDraft: SetDraft): Promise<void> {
  const { thread, threadId, draft, run } = core;
  const text = draft.trim();
  if ((text === "" && !thread.screenshots?.length) || core.confirming.current || core.preparing) return;
  if (core.shellMode) return sendShellCommand(core);
  if (runsAsCommand(core, text, builtins, setDraft)) return;
  if (mode === "steer" && run) {
    const ok = await answerControl(threadId, { type: "steer", text }, run.turnId);
    if (ok && threadOf(threadId)?.draft === draft) updateThread(threadId, { draft: "" });
    return;
  }
  if (core.missing) {
    openSettings("agents", thread.provider);
    return;
  }
  if (!(await electricalToolsReady(core, text))) return;
  if (!(await delivered(core, mode, text))) return;
  const after = threadOf(threadId);
  if (!after) return;
  updateThread(threadId, clearedAfterSend(after, { draft, quotes: thread.quotes, screenshots: thread.screenshots }));
}

async function sendShellCommand(core: ComposerCore): Promise<void> {
  const { threadId, draft } = core;
  const command = draft.slice(1).trim();
  if (core.running || command === "") return;
  if (!core.typedByHand.current || command.includes("\n")) {
    const ok = await confirmShellCommand(core, command);
    const after = threadOf(threadId);
    if (!ok || !after || after.draft !== draft || after.status === "running" || getWorkspace().activeThreadId !== threadId) return;
  }
  updateThread(threadId, { draft: "" });
  core.typedByHand.current = false;
  core.history.current = { index: -1, typed: "" };
  await runShellCommand(threadId, command);
}

async function confirmShellCommand(core: ComposerCore, command: string): Promise<boolean> {
  core.confirming.current = true;
  core.setConfirmOpen(true);
  try {
    return await confirmDialog(command, { title: "Run this local command?", kind: "warning", okLabel: "Run", cancelLabel: "Cancel" });
  } catch {
    return false;
  } finally {
    core.confirming.current = false;
    core.setConfirmOpen(false);
  }
}

/** A saved command expands in the field, a built-in one runs, /model opens the menu; true when one did. */
function runsAsCommand(core: ComposerCore, text: string, builtins: BuiltinEffects, setDraft: SetDraft): boolean {
  const call = savedCommandCall(text, core.settings.commands);
  if (call) {
    const expansion = expandSavedCommand(call.command, call.args);
    setDraft(expansion.text, false);
    requestAnimationFrame(() => core.field.current?.setSelectionRange(expansion.start, expansion.end));
    return true;
  }
  const reserved = reservedCall(text, commandContext(core, true));
  if (reserved) {
    if (reserved.kind === "unavailable") toast(reserved.reason);
    else if (runBuiltin(reserved.name, core.thread, builtins)) setDraft("", false);
    return true;
  }
  const modelQuery = /^\/model\s+([\s\S]+)$/.exec(text);
  if (modelQuery) {
    core.setModelMenu({ query: modelQuery[1].trim() });
    return true;
  }
  return false;
}

/** A board job waits for the electrical tool check, and goes only if nothing it sends changed meanwhile. */
async function electricalToolsReady(core: ComposerCore, text: string): Promise<boolean> {
  const { thread, threadId } = core;
  const job = thread.access === "plan" ? undefined : boardJobOf(text);
  const root = threadRoot(thread, core.project);
  // Without a root there is nothing to check; the send itself reports the missing folder.
  if (!job || root === undefined) return true;
  const before = sendSnapshot(thread, root);
  core.confirming.current = true;
  let ok = false;
  try {
    ok = await confirmElectricalTools(root, job);
  } finally {
    core.confirming.current = false;
  }
  const state = getWorkspace();
  const after = state.threads.find((t) => t.id === threadId);
  const afterProject = after && state.projects.find((p) => p.id === after.projectId);
  return ok && !!after && sameSnapshot(before, sendSnapshot(after, threadRoot(after, afterProject)));
}

/** Hands the prompt to the runtime; true once it took it. */
async function delivered(core: ComposerCore, mode: SendMode, text: string): Promise<boolean> {
  const { thread, threadId, draft, run } = core;
  const stripped = thread.provider === "claude" ? withoutClaudePrefix(text, core.slash) : text;
  const body = stripped === "" ? "Describe the attached screenshots." : stripped;
  if (mode === "interrupt" && run) {
    const { quotes, screenshots } = thread;
    const ok = await stopAndSend(threadId, run.turnId, body, quotes, screenshots);
    const after = threadOf(threadId);
    return ok && !!after && after.draft === draft && after.quotes === quotes && after.screenshots === screenshots;
  }
  const before = sentMark(threadId);
  const pending = queueOrSend(threadId, body, thread.quotes, thread.screenshots);
  // The runtime takes the prompt at once unless it must load the transcript first; until it
  // has, the draft stays, and when it refused (no folder, a run in the way) it stays for good.
  if (sentMark(threadId) === before) {
    await pending;
    if (sentMark(threadId) === before) return false;
  }
  return true;
}
