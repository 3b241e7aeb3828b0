// The composer: the message field with its send keys, shell mode (which runs a command at once
// only when it was typed by hand), completion of "/" commands and "@" files, shell history,
// attachments, the option chips, the request and question card, the queue and the chips that
// suggest what to send next. The draft lives on the thread, so it survives switching.

import { Plus } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { folderDisplayName } from "../../shell/paths";
import { openSettings, openWorkspaceDialog, showRightTab } from "../../shell/actions/layoutActions";
import { chooseFolder, confirmDialog, openMenuAt, type MenuItem } from "../../shell/overlays";
import { accessLabel, findModel, providerInfo, providerSetting } from "../../shell/providers";
import { openFolder } from "../../shell/actions/threadActions";
import type { ProviderId, Thread } from "../../shell/workspace/records";
import { provideServices, service } from "../../shell/slots";
import { useWorkspace, getWorkspace } from "../../shell/workspace/store";
import { chooseThreadModel, moveThreadToFolder, updateThread } from "../../shell/actions/threadActions";
import { updateProject } from "../../shell/actions/projectActions";
import { toast } from "../../shell/toasts";
import { boardJobOf, confirmElectricalTools, neighbours, skillPrompt } from "../neighbours";
import { answerControl, queueOrSend, runShellCommand, stopAndSend, stopThread } from "../run/runtime";
import { currentRun } from "../run/runTable";
import type { Turn } from "../types";
import { shellFolder, threadRoot } from "../run/threadState";
import { currentRepository } from "../../shell/workspace/selectors";
import { QuoteChips } from "../thread/QuoteChips";
import { appendMentions, attachScreenshots, currentFileMention, handleDrop, usePreparing } from "./attachments";
import {
  commandEntries,
  mentionEntries,
  mentionText,
  replaceWord,
  reservedCall,
  shellHistory,
  stepHistory,
  triggerWord,
  withoutClaudePrefix,
  type CommandContext,
  type CommandEntry,
  type HistoryCursor,
  type MentionEntry,
} from "./completion";
import { changeAccess, runBuiltin } from "./composerActions";
import { ElectricalChip } from "../../electrical/agent/ElectricalChip";
import { HandoffBarView, QueueView, ScreenshotChips, SuggestionChip } from "./ComposerParts";
import { HELPER_DELAY_MS, handoffBar, helperFollowUp, suggestedFollowUp } from "./followUps";
import { FOLLOW_UP_INSTRUCTION } from "../helper/helperPrompts";
import { lightweightModel } from "../../shell/lightweightModel";
import { native } from "../../shell/native/native";
import { accessEntries, effortChipLabel, effortEntries, focusMenuItems, focusShown, isShellDraft, type Entry } from "./menus/menus";
import { ModelMenu } from "./menus/ModelMenu";
import { SessionMeter } from "../meters/SessionMeter";
import { RequestCard, useCard } from "./card/RequestCard";
import { expandSavedCommand, savedCommandCall } from "./savedCommands";
import { isQueueing, nowAction, returnAction, type SendState } from "./sendKeys";
import { shortcutText, withShortcut } from "../../shell/keys";


// What a send that waited for the electrical tool check must still find as it was.
const sendSnapshot = (thread: Thread, root: string | undefined) => ({
  id: thread.id,
  draft: thread.draft,
  screenshots: thread.screenshots,
  access: thread.access,
  provider: thread.provider,
  model: thread.model,
  folder: thread.folder,
  root,
});
const sameSnapshot = (a: ReturnType<typeof sendSnapshot>, b: ReturnType<typeof sendSnapshot>) =>
  (Object.keys(a) as (keyof typeof a)[]).every((key) => a[key] === b[key]);
// What shows that the runtime took a prompt: a new turn, or a new item at the end of the queue.
const sentMark = (threadId: string) => {
  const state = getWorkspace();
  const queue = state.threads.find((t) => t.id === threadId)?.queue;
  return `${state.turns[threadId]?.at(-1)?.id ?? ""}\u0000${queue?.at(-1)?.id ?? ""}`;
};
// Insertions already put into a composer: a composer mounted later must not take one again.
const takenInserts = new WeakSet<object>();
// Where the platform cannot size the field to its content, the composer measures it itself.
const fieldSizesItself = () => typeof CSS !== "undefined" && typeof CSS.supports === "function" && CSS.supports("field-sizing", "content");
const NO_TURNS: never[] = [];
const NO_COMMANDS: never[] = [];
const TOOL_NAME = { claude: "claude", codex: "codex", antigravity: "agy" } as const;

type Completion =
  | { kind: "/"; start: number; cursor: number; entries: CommandEntry[]; highlight: number }
  | { kind: "@"; start: number; cursor: number; entries: MentionEntry[]; highlight: number };

function menuItems(entries: Entry[], act: (action: string) => void): MenuItem[] {
  return entries.map((entry) =>
    entry.kind === "separator"
      ? { separator: true as const }
      : entry.kind === "header"
        ? { header: entry.label }
        : { label: entry.label, hint: entry.hint, checked: entry.checked, onClick: () => act(entry.action) },
  );
}

function tryMenu(anchor: Element | null, items: MenuItem[]) {
  if (!anchor) return;
  try {
    openMenuAt(anchor, items);
  } catch (failure) {
    toast(String((failure as Error).message ?? failure), "error");
  }
}

/** Asks the helper model for a follow-up, once the reply has settled for a moment. */
function HelperAsk({ threadId, turn, onAnswer }: { threadId: string; turn: Turn; onAnswer: (answer: { turnId: string; text?: string }) => void }) {
  useEffect(() => {
    let live = true;
    const timer = setTimeout(() => {
      const state = getWorkspace();
      const current = state.threads.find((t) => t.id === threadId);
      const provider = state.settings.shareContext ? state.settings.helper : (current?.provider ?? turn.provider);
      const ask = (helper: ProviderId, input: string) => {
        const model = lightweightModel(state, helper);
        if (!model) return Promise.reject(new Error("no lightweight model"));
        return native.oneshot(helper, model.model, FOLLOW_UP_INSTRUCTION, input, undefined, providerSetting(state.settings, helper, "Bin"), true);
      };
      void helperFollowUp(turn, provider, ask).then((text) => live && onAnswer({ turnId: turn.id, text }));
    }, HELPER_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
    // One ask per mounted turn; the key remounts it for the next.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return null;
}

export function Composer({ threadId, projectId }: { threadId: string; projectId: string }) {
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
  const lastTurn = turns.at(-1);
  const models = { settings, claudeModels, codexModels, agyModels };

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
    if (!insert || takenInserts.has(insert)) return;
    takenInserts.add(insert);
    const now = getWorkspace().threads.find((t) => t.id === threadId);
    if (!now) return;
    const draft = now.draft ?? "";
    const skill = neighbours.electricalSkills().find((entry) => insert.text.startsWith(`/${entry.command} `));
    let text: string;
    if (skill) {
      if (isShellDraft(draft)) {
        toast("Exit shell mode before adding an electrical task.");
        return;
      }
      text = draft === "" ? insert.text : `${insert.text}\n${draft}`;
    } else {
      text = draft === "" || /\s$/.test(draft) ? draft + insert.text : `${draft} ${insert.text}`;
    }
    typedByHand.current = false;
    updateThread(threadId, { draft: text });
    requestAnimationFrame(() => {
      field.current?.focus();
      field.current?.setSelectionRange(text.length, text.length);
    });
    // Each insertion is taken once.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [insert]);
  useEffect(() => {
    const open = (event: Event) => setModelMenu({ query: (event as CustomEvent<{ query?: string }>).detail?.query ?? "" });
    window.addEventListener("brindlex:model-menu", open);
    return () => window.removeEventListener("brindlex:model-menu", open);
  }, []);
  useEffect(
    () =>
      provideServices({
        handleFileDrop: (payload) => {
          if (payload.type === "leave") return setDragging(false);
          const over = document.elementFromPoint?.(payload.position.x, payload.position.y);
          const onTarget = !!over?.closest(".composer-dock, .message-list, .project-overview");
          if (payload.type !== "drop") return setDragging(onTarget && !isShellDraft(getWorkspace().threads.find((t) => t.id === threadId)?.draft ?? ""));
          setDragging(false);
          const state = getWorkspace();
          // The drop belongs to the thread shown when it landed; handleDrop checks it is still shown.
          const now = state.threads.find((t) => t.id === state.activeThreadId);
          const root = now ? threadRoot(now, state.projects.find((p) => p.id === now.projectId)) : undefined;
          void handleDrop(payload.paths, { onTarget, threadId: state.activeThreadId, projectId: state.activeProjectId, root }, {
            openFolder: (path) => void openFolder(path),
            addMentions: (id, mentions) => {
              const t = getWorkspace().threads.find((entry) => entry.id === id);
              if (t) updateThread(id, { draft: appendMentions(t.draft ?? "", mentions) });
            },
            attach: (id, paths) => attachScreenshots(id, paths),
          });
        },
      }),
    [threadId],
  );

  const draft = thread?.draft ?? "";
  const shellMode = isShellDraft(draft);
  const shellHistoryList = useMemo(() => shellHistory(turns), [turns]);
  useLayoutEffect(() => {
    const el = field.current;
    if (!el || fieldSizesItself()) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight}px`;
  }, [draft]);
  if (!thread) return null;
  const running = thread.status === "running";
  const run = currentRun(threadId);
  const runningAgent = running && lastTurn?.status === "running" && !lastTurn.shell ? lastTurn.provider : undefined;
  const state: SendState = {
    running,
    runningAgent,
    shellMode,
    attachments: !!(thread.quotes?.length || thread.screenshots?.length),
    sameOptions: !!lastTurn && lastTurn.provider === thread.provider && lastTurn.model === thread.model && lastTurn.access === thread.access,
    sendKey: settings.sendKey,
  };
  const now = nowAction(state);
  const model = findModel(models, thread.provider, thread.model);
  const info = providerInfo(thread.provider);
  const probe = tools.find((tool) => tool.name === TOOL_NAME[thread.provider]);
  const missing = tools.length > 0 && !probe?.path;
  const commandContext = (wholeDraft: boolean): CommandContext => ({
    mainWorkspace: !thread.worktree,
    persistent: !!model?.efforts.includes("persistent"),
    persistentOn: thread.effort === "persistent",
    efforts: (model?.efforts.length ?? 0) > 0,
    finishedReply: turns.some((turn) => turn.status === "done" && !turn.shell),
    turns: turns.some((turn) => turn.status !== "running"),
    running,
    repository,
    wholeDraft,
  });

  const setDraft = (text: string, byHand: boolean) => {
    if (!byHand) typedByHand.current = false;
    else if (draft === "" && text === "!") typedByHand.current = true;
    else if (!isShellDraft(text)) typedByHand.current = false;
    updateThread(threadId, { draft: text });
  };

  const refreshCompletion = (text: string, cursor: number) => {
    if (isShellDraft(text)) return setCompletion(undefined);
    const slashWord = triggerWord(text, cursor, "/");
    if (slashWord) {
      const entries = commandEntries({
        query: slashWord.query,
        saved: settings.commands,
        skills: neighbours.electricalSkills(),
        context: commandContext(text.trim() === text.slice(slashWord.start, cursor)),
        claudeCommands: thread.provider === "claude" ? slash : [],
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
      if (root && list) void list(root).then((files) => field.current?.value === text && show(files), () => {});
      return;
    }
    setCompletion(undefined);
  };

  const chooseCompletion = (index: number) => {
    if (!completion) return;
    setCompletion(undefined);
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
        if (runBuiltin(entry.name, thread, builtinEffects)) setDraft("", false);
        return;
      }
    }
    const next = replaceWord(draft, completion.start, completion.cursor, insertText);
    setDraft(next.text, false);
    requestAnimationFrame(() => field.current?.setSelectionRange(next.cursor, next.cursor));
  };

  const openAccessMenu = () =>
    tryMenu(
      accessChip.current,
      menuItems(accessEntries(thread, project), (action) => {
        if (action.startsWith("access:")) void changeAccess(thread, action.slice(7) as Thread["access"]);
        else if (action === "default" && project && thread.access !== "full") updateProject(project.id, { defaultAccess: thread.access });
        else if (action === "clear-default" && project) updateProject(project.id, { defaultAccess: undefined });
        else if (action === "settings") openSettings("general");
      }),
    );
  const openEffortMenu = () =>
    tryMenu(
      effortChip.current,
      menuItems(effortEntries(thread.provider, model, thread.effort), (action) => updateThread(threadId, { effort: action.slice(7) })),
    );
  const builtinEffects = {
    openModelMenu: (query = "") => setModelMenu({ query }),
    openAccessMenu,
    openEffortMenu,
    setDraft: (text: string, byHand: boolean) => {
      setDraft(text, byHand);
      if (byHand && text === "!") typedByHand.current = true;
    },
  };

  const send = async (mode: "send" | "queue" | "steer" | "interrupt") => {
    if (sending.current) return;
    sending.current = true;
    try {
      await sendDraft(mode);
    } finally {
      sending.current = false;
    }
  };
  const sendDraft = async (mode: "send" | "queue" | "steer" | "interrupt") => {
    const text = draft.trim();
    if ((text === "" && !thread.screenshots?.length) || confirming.current || preparing) return;
    if (shellMode) {
      const command = draft.slice(1).trim();
      if (running || command === "") return;
      if (!typedByHand.current || command.includes("\n")) {
        confirming.current = true;
        setConfirmOpen(true);
        let ok = false;
        try {
          ok = await confirmDialog(command, { title: "Run this local command?", kind: "warning", okLabel: "Run", cancelLabel: "Cancel" });
        } catch {
          ok = false;
        } finally {
          confirming.current = false;
          setConfirmOpen(false);
        }
        const after = getWorkspace().threads.find((t) => t.id === threadId);
        if (!ok || !after || after.draft !== draft || after.status === "running" || getWorkspace().activeThreadId !== threadId) return;
      }
      updateThread(threadId, { draft: "" });
      typedByHand.current = false;
      history.current = { index: -1, typed: "" };
      await runShellCommand(threadId, command);
      return;
    }
    const call = savedCommandCall(text, settings.commands);
    if (call) {
      const expansion = expandSavedCommand(call.command, call.args);
      setDraft(expansion.text, false);
      requestAnimationFrame(() => field.current?.setSelectionRange(expansion.start, expansion.end));
      return;
    }
    const reserved = reservedCall(text, commandContext(true));
    if (reserved) {
      if (reserved.kind === "unavailable") toast(reserved.reason);
      else if (runBuiltin(reserved.name, thread, builtinEffects)) setDraft("", false);
      return;
    }
    const modelQuery = /^\/model\s+([\s\S]+)$/.exec(text);
    if (modelQuery) {
      setModelMenu({ query: modelQuery[1].trim() });
      return;
    }
    if (mode === "steer" && run) {
      const ok = await answerControl(threadId, { type: "steer", text }, run.turnId);
      if (ok && getWorkspace().threads.find((t) => t.id === threadId)?.draft === draft) updateThread(threadId, { draft: "" });
      return;
    }
    if (missing) {
      openSettings("agents", thread.provider);
      return;
    }
    const job = thread.access === "plan" ? undefined : boardJobOf(text);
    const root = threadRoot(thread, project);
    // Without a root there is nothing to check; the send itself reports the missing folder.
    if (job && root !== undefined) {
      const before = sendSnapshot(thread, root);
      confirming.current = true;
      let ok = false;
      try {
        ok = await confirmElectricalTools(root, job);
      } finally {
        confirming.current = false;
      }
      const state = getWorkspace();
      const after = state.threads.find((t) => t.id === threadId);
      const afterProject = after && state.projects.find((p) => p.id === after.projectId);
      if (!ok || !after || !sameSnapshot(before, sendSnapshot(after, threadRoot(after, afterProject)))) return;
    }
    const stripped = thread.provider === "claude" ? withoutClaudePrefix(text, slash) : text;
    const body = stripped === "" ? "Describe the attached screenshots." : stripped;
    if (mode === "interrupt" && run) {
      const { quotes, screenshots } = thread;
      const ok = await stopAndSend(threadId, run.turnId, body, quotes, screenshots);
      const after = getWorkspace().threads.find((t) => t.id === threadId);
      if (!ok || !after || after.draft !== draft || after.quotes !== quotes || after.screenshots !== screenshots) return;
    } else {
      const before = sentMark(threadId);
      const pending = queueOrSend(threadId, body, thread.quotes, thread.screenshots);
      // The runtime takes the prompt at once unless it must load the transcript first; until it
      // has, the draft stays, and when it refused (no folder, a run in the way) it stays for good.
      if (sentMark(threadId) === before) {
        await pending;
        if (sentMark(threadId) === before) return;
      }
    }
    const after = getWorkspace().threads.find((t) => t.id === threadId);
    if (!after) return;
    // Only what went with the prompt is cleared; anything added since stays for the next one.
    const patch: Partial<Thread> = { skipContext: false };
    if (!after.draft || after.draft === draft) patch.draft = "";
    if (after.quotes === thread.quotes) patch.quotes = [];
    if (after.screenshots === thread.screenshots) patch.screenshots = [];
    updateThread(threadId, patch);
  };

  const chooseScreenshots = async () => {
    try {
      const chosen = await chooseFolder({ multiple: true, directory: false, filters: [{ name: "Images", extensions: ["png", "jpg", "jpeg", "webp", "heic"] }] });
      const paths = chosen === null ? [] : Array.isArray(chosen) ? chosen : [chosen];
      if (paths.length) await attachScreenshots(threadId, paths);
    } catch (failure) {
      toast(String((failure as Error).message ?? failure), "error");
    }
  };
  const insertTrigger = (trigger: string) => {
    const text = draft === "" || /\s$/.test(draft) ? draft + trigger : `${draft} ${trigger}`;
    setDraft(text, trigger === "!" && draft === "");
    if (trigger === "!" && draft === "") typedByHand.current = true;
    field.current?.focus();
    if (trigger !== "!") refreshCompletion(text, text.length);
  };
  const openPlusMenu = () => {
    const items: MenuItem[] = [
      { header: "Add context or run a command" },
      { label: "Attach screenshots…", onClick: () => void chooseScreenshots() },
      { label: "Mention a file", shortcut: "@", onClick: () => insertTrigger("@") },
    ];
    const current = currentFileMention(getWorkspace().diff, threadRoot(thread, project));
    if (current !== undefined) {
      items.push({ label: "Attach current file", onClick: () => setDraft(appendMentions(draft, [mentionText(current).trimEnd()]) + " ", false) });
    }
    if (thread.autoReviewInbox) items.push({ label: "Turn off automatic inbox review", onClick: () => updateThread(threadId, { autoReviewInbox: false }) });
    items.push({ label: "View context", onClick: () => showRightTab("context") });
    if (!thread.worktree) {
      items.push(
        { label: "Attach a reply…", onClick: () => useWorkspace.setState({ dialog: { kind: "context", threadId } }) },
        { label: "Shared notes…", onClick: () => openWorkspaceDialog(projectId, true) },
        { label: "Manage subprojects…", onClick: () => openWorkspaceDialog(projectId) },
      );
    }
    if (!shellMode) items.push({ label: "Browse commands", shortcut: "/", onClick: () => insertTrigger("/") });
    if (draft === "") items.push({ label: "Local shell command", shortcut: "!", onClick: () => insertTrigger("!") });
    tryMenu(plusButton.current, items);
  };
  const openFocusMenu = () => {
    if (!project) return;
    const items = focusMenuItems({
      project,
      thread,
      shellMode,
      choose: (folder) => moveThreadToFolder(threadId, folder),
      openWorkspace: (notes) => openWorkspaceDialog(projectId, notes),
    });
    tryMenu(focusChip.current, items);
  };

  const placeholder = running
    ? now
      ? "Queue a follow-up or send now"
      : "Queue a follow-up"
    : lastTurn
      ? "Reply or type / for commands"
      : "Describe a task or type / for commands";
  const bar = handoffBar(thread, turns, settings.shareContext, shellMode);
  const claudeSupports = thread.provider === "claude" && !!tools.find((tool) => tool.name === "claude")?.promptSuggestions;
  let suggestion = suggestedFollowUp(
    { promptSuggestions: settings.promptSuggestions, thread, pendingRequest: !!card, busy: preparing || confirmOpen || !!completion },
    lastTurn,
    claudeSupports,
  );
  const wantsHelper = suggestion === "helper" && lastTurn ? lastTurn : undefined;
  if (suggestion === "helper") suggestion = helperText && helperText.turnId === lastTurn?.id ? helperText.text : undefined;
  if (lastTurn && dismissed === lastTurn.id) suggestion = undefined;
  const sendLabel = shellMode ? "Run command" : isQueueing(state) ? "Queue message" : "Send message";
  const keyText = settings.sendKey === "enter" ? "↵" : shortcutText("⌘↵");

  return (
    <div className={`composer composer-dock${shellMode ? " shell-mode" : ""}${dragging && !shellMode ? " drop-target" : ""}`}>
      {wantsHelper && <HelperAsk key={wantsHelper.id} threadId={threadId} turn={wantsHelper} onAnswer={setHelperText} />}
      <RequestCard threadId={threadId} />
      <QueueView thread={thread} />
      {bar && <HandoffBarView thread={thread} bar={bar} />}
      {suggestion && (
        <SuggestionChip
          text={suggestion}
          onUse={() => setDraft(suggestion!, false)}
          onDismiss={() => setDismissed(lastTurn?.id)}
        />
      )}
      {shellMode && (
        <div className="shell-banner">
          <span>{`Local shell ${shellFolder(thread, project) ?? ""}`.trim()}</span>
          <button type="button" onClick={() => setDraft(draft.slice(1), false)}>Leave shell mode</button>
          <span className="muted">{running ? "Wait for the current run to finish" : "Output stays in this thread"}</span>
          <span className="muted">Runs as you, outside agent permissions</span>
          {shellHistoryList.length > 0 && <span className="muted">↑ ↓ History</span>}
        </div>
      )}
      <QuoteChips quotes={thread.quotes} onRemove={(quote) => updateThread(threadId, { quotes: (thread.quotes ?? []).filter((q) => q !== quote) })} />
      <ScreenshotChips shots={thread.screenshots} onRemove={(shot) => updateThread(threadId, { screenshots: (thread.screenshots ?? []).filter((s) => s !== shot) })} />
      {preparing && <p className="muted">Preparing image…</p>}
      {completion && (
        <div className="completion-list" role="listbox" aria-label={completion.kind === "/" ? "Commands" : "Project files"}>
          <div className="menu-header">{completion.kind === "/" ? "Commands" : "Project files"}</div>
          {completion.entries.map((entry, i) => (
            <div
              key={completion.kind === "/" ? (entry as CommandEntry).name : (entry as MentionEntry).path}
              role="option"
              aria-selected={i === completion.highlight}
              className={i === completion.highlight ? "completion-row highlighted" : "completion-row"}
              onMouseDown={(event) => {
                event.preventDefault();
                chooseCompletion(i);
              }}
            >
              <span>{completion.kind === "/" ? `/${(entry as CommandEntry).name}` : (entry as MentionEntry).label}</span>
              <span className="muted">{entry.hint}</span>
            </div>
          ))}
        </div>
      )}
      {modelMenu && (
        <ModelMenu
          current={{ provider: thread.provider, model: thread.model }}
          initialQuery={modelMenu.query}
          onClose={() => setModelMenu(undefined)}
          onChoose={(provider, chosen) => {
            const latest = getWorkspace().threads.find((t) => t.id === threadId);
            if (latest) chooseThreadModel(latest, provider, chosen.id);
            setModelMenu(undefined);
          }}
        />
      )}
      <textarea
        ref={field}
        aria-label="Message"
        value={draft}
        placeholder={placeholder}
        onChange={(event) => {
          // Paste, drop and undo put text in that nobody typed; only keystrokes count as typed.
          const kind = (event.nativeEvent as InputEvent).inputType;
          const text = event.target.value;
          setDraft(text, kind === "insertText" || kind === "insertLineBreak" || kind?.startsWith("deleteContent") === true);
          history.current = { index: -1, typed: text };
          refreshCompletion(text, event.target.selectionStart ?? text.length);
        }}
        onPaste={() => {
          typedByHand.current = false;
        }}
        onKeyDown={(event) => {
          const native = event.nativeEvent;
          if (completion) {
            if (event.key === "ArrowDown" || event.key === "ArrowUp") {
              event.preventDefault();
              const delta = event.key === "ArrowDown" ? 1 : -1;
              const highlight = Math.min(completion.entries.length - 1, Math.max(0, completion.highlight + delta));
              setCompletion({ ...completion, highlight } as Completion);
              return;
            }
            if ((event.key === "Enter" || event.key === "Tab") && !native.isComposing) {
              event.preventDefault();
              chooseCompletion(completion.highlight);
              return;
            }
            if (event.key === "Escape") {
              event.preventDefault();
              event.stopPropagation();
              setCompletion(undefined);
              return;
            }
            if (["ArrowLeft", "ArrowRight", "Home", "End"].includes(event.key)) setCompletion(undefined);
          }
          if (suggestion && event.key === "Tab" && !event.shiftKey && draft === "") {
            event.preventDefault();
            setDraft(suggestion, false);
            return;
          }
          if (suggestion && event.key === "Escape" && !running) {
            event.preventDefault();
            setDismissed(lastTurn?.id);
            return;
          }
          if (
            shellMode &&
            (event.key === "ArrowUp" || event.key === "ArrowDown") &&
            !event.shiftKey && !event.altKey && !event.metaKey && !event.ctrlKey &&
            !draft.includes("\n")
          ) {
            // Stepping starts from the draft as it is now, typed or restored.
            const cursor = history.current.index === -1 ? { index: -1, typed: draft } : history.current;
            const step = stepHistory(shellHistoryList, cursor, event.key === "ArrowUp" ? "older" : "newer");
            if (step) {
              event.preventDefault();
              history.current = step.cursor;
              // A recalled command was not typed here: it asks before it runs.
              setDraft(step.draft, false);
            }
            return;
          }
          const action = returnAction(
            { key: event.key, shift: event.shiftKey, alt: event.altKey, meta: event.metaKey, ctrl: event.ctrlKey, composing: native.isComposing, repeat: event.repeat },
            state,
          );
          if (action === "ignore" || action === "newline") {
            if (action === "ignore" && event.key === "Enter" && (event.metaKey || event.ctrlKey || event.repeat)) event.preventDefault();
            return;
          }
          event.preventDefault();
          if (typeof action === "object") toast(action.toast);
          else void send(action);
        }}
      />
      <div className="status-row">
        <button ref={plusButton} type="button" aria-label="Add context or run a command" onClick={openPlusMenu}>
          <Plus size={14} aria-hidden />
        </button>
        <button ref={modelChip} type="button" className="chip" title={`${info.label} · ${withShortcut("Change model", "⌘⇧M")}`} onClick={() => setModelMenu(modelMenu ? undefined : { query: "" })}>
          {model?.label ?? (thread.model || "CLI default")}
        </button>
        {(model?.efforts.length ?? 0) > 0 && (
          <button ref={effortChip} type="button" className="chip" title={`Reasoning effort · ${effortChipLabel(thread.effort, model)}`} onClick={openEffortMenu}>
            {effortChipLabel(thread.effort, model)}
          </button>
        )}
        <button
          ref={accessChip}
          type="button"
          className="chip"
          title={withShortcut("Access", "⌘⇧A")}
          onClick={openAccessMenu}
        >
          {accessLabel(thread.access, thread.provider).label}
        </button>
        {focusShown(project, thread) && (
          <button
            ref={focusChip}
            type="button"
            className="chip"
            title={thread.folder ? `${thread.folder} · Agents can use the full workspace` : project?.path}
            onClick={openFocusMenu}
          >
            {thread.folder && project ? folderDisplayName(project, thread.folder) : "Workspace"}
          </button>
        )}
        {!shellMode && <ElectricalChip threadId={threadId} />}
        <SessionMeter threadId={threadId} />
        <span className="spacer" />
        {missing ? (
          <button type="button" className="link" onClick={() => openSettings("agents", thread.provider)}>{`Set up ${info.label}`}</button>
        ) : running && draft.trim() ? (
          <span className="muted">
            Queue ↵{now ? ` · ${withShortcut(now === "steer" ? "Send now" : "Stop & send", "⌘↵")}` : ""}
          </span>
        ) : draft.trim() ? (
          <span className="muted">{`Send ${keyText}`}</span>
        ) : (
          <span className="composer-links">
            <button type="button" className="link" onClick={() => insertTrigger("/")}>Commands <kbd className="key-chip">/</kbd></button>
            <button type="button" className="link" onClick={() => insertTrigger("@")}>Files <kbd className="key-chip">@</kbd></button>
            <button type="button" className="link" onClick={() => insertTrigger("!")}>Shell <kbd className="key-chip">!</kbd></button>
          </span>
        )}
        {running && now && draft.trim() !== "" && !shellMode && (
          <button
            type="button"
            title={withShortcut(now === "steer" ? "Steer Codex now" : "Stop current turn and send now", "⌘↵")}
            onClick={() => void send(now)}
          >
            {now === "steer" ? "Send now" : "Stop & send"}
          </button>
        )}
        {running && <button type="button" title="Stop esc" onClick={() => void stopThread(threadId)}>Stop</button>}
        {(!running || draft.trim() !== "") && (
          <button type="button" className="primary" title={keyText} onClick={() => void send(isQueueing(state) ? "queue" : "send")}>
            {sendLabel}
          </button>
        )}
      </div>
    </div>
  );
}
