// The completion list under the message field: opening it for the "/" or "@" word at the
// cursor as the draft changes, and putting the chosen entry into the draft (a built-in command
// alone in the draft runs instead).

import { service } from "../../../shell/slots";
import { neighbours, skillPrompt } from "../../neighbours";
import { threadRoot } from "../../../shell/workspace/threadState";
import { runBuiltin, type BuiltinEffects } from "../composerActions";
import type { ComposerCore } from "../composerState";
import { isShellDraft } from "../../../shell/workspace/focus";
import { commandEntries, mentionEntries, mentionText, replaceWord, triggerWord, type CommandContext } from "./completion";

/** What the commands may offer in this thread; `wholeDraft` when the command is all the draft holds. */
export function commandContext(core: ComposerCore, wholeDraft: boolean): CommandContext {
  const { thread, model, turns } = core;
  return {
    mainWorkspace: !thread.worktree,
    persistent: !!model?.efforts.includes("persistent"),
    persistentOn: thread.effort === "persistent",
    efforts: (model?.efforts.length ?? 0) > 0,
    finishedReply: turns.some((turn) => turn.status === "done" && !turn.shell),
    turns: turns.some((turn) => turn.status !== "running"),
    running: core.running,
    repository: core.repository,
    wholeDraft,
  };
}

/** Opens, updates or closes the list for the draft `text` with the cursor at `cursor`. */
export function refreshCompletion(core: ComposerCore, text: string, cursor: number): void {
  const { thread, project, setCompletion } = core;
  if (isShellDraft(text)) return setCompletion(undefined);
  const slashWord = triggerWord(text, cursor, "/");
  if (slashWord) {
    const entries = commandEntries({
      query: slashWord.query,
      saved: core.settings.commands,
      skills: neighbours.electricalSkills(),
      context: commandContext(core, text.trim() === text.slice(slashWord.start, cursor)),
      claudeCommands: thread.provider === "claude" ? core.slash : [],
    });
    return setCompletion(entries.length ? { kind: "/", start: slashWord.start, cursor, entries, highlight: 0 } : undefined);
  }
  const at = triggerWord(text, cursor, "@");
  if (at && project) {
    const folders = (project.folders ?? []).map((folder) => folder.path);
    const show = (files: string[]) => {
      const entries = mentionEntries(at.query, folders, files);
      setCompletion(entries.length ? { kind: "@", start: at.start, cursor, entries, highlight: 0 } : undefined);
    };
    show([]);
    const root = threadRoot(thread, project);
    const list = service("projectFileList");
    if (root && list) void list(root).then((files) => core.field.current?.value === text && show(files), () => {});
    return;
  }
  setCompletion(undefined);
}

/** Takes the list's entry at `index` into the draft, or runs a built-in command typed alone. */
export function chooseCompletion(core: ComposerCore, index: number, builtins: BuiltinEffects, setDraft: BuiltinEffects["setDraft"]): void {
  const { completion, draft, field } = core;
  if (!completion) return;
  core.setCompletion(undefined);
  if (completion.kind === "@") {
    const entry = completion.entries[index];
    const next = replaceWord(draft, completion.start, completion.cursor, mentionText(entry.path));
    setDraft(next.text, false);
    requestAnimationFrame(() => field.current?.setSelectionRange(next.cursor, next.cursor));
    return;
  }
  const entry = completion.entries[index];
  let insertText = `/${entry.name} `;
  if (entry.kind === "skill") insertText = skillPrompt(entry.skill.id);
  if (entry.kind === "builtin" || entry.kind === "ee") {
    const rest = draft.slice(0, completion.start) + draft.slice(completion.cursor);
    if (rest.trim() === "") {
      if (runBuiltin(entry.name, core.thread, builtins)) setDraft("", false);
      return;
    }
  }
  const next = replaceWord(draft, completion.start, completion.cursor, insertText);
  setDraft(next.text, false);
  requestAnimationFrame(() => field.current?.setSelectionRange(next.cursor, next.cursor));
}
