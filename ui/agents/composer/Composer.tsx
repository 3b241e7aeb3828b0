// The composer: the message field with its send keys, shell mode (which runs a command at once
// only when it was typed by hand), saved-command expansion, steering and stop, the request and
// question card, and the queue. The draft lives on the thread, so it survives switching.

import { useEffect, useRef, useState } from "react";
import { confirmDialog } from "../../shell/overlays";
import { useWorkspace } from "../../shell/store";
import { updateThread } from "../../shell/threadActions";
import { toast } from "../../shell/toasts";
import { answerControl, queueOrSend, removeQueued, runShellCommand, stopAndSend, stopThread } from "../runtime";
import { currentRun } from "../runTable";
import { expandSavedCommand, savedCommandCall } from "./savedCommands";
import { isQueueing, nowAction, returnAction, type SendState } from "./sendKeys";

const NO_QUEUE: never[] = [];
const isShellDraft = (draft: string) => draft.startsWith("!") && !draft.startsWith("![");

function RequestCard({ threadId }: { threadId: string }) {
  const request = useWorkspace((state) => state.requests[threadId]?.[0]);
  const pending = useWorkspace((state) => state.requests[threadId]?.length ?? 0);
  const [failed, setFailed] = useState(false);
  if (!request || request.questions?.length) return null;
  const reply = async (allow: boolean, remember = false) => {
    // Codex request ids may be numbers; the driver matches the id as it sent it, so it goes back unchanged.
    const ok = await answerControl(threadId, { type: "approval", id: request.id as string, allow }, request.runId, remember);
    setFailed(!ok);
  };
  return (
    <div className="request-card" role="group" aria-label={request.title}>
      <h3>{request.title}</h3>
      {pending > 1 && <span>{`${pending} pending`}</span>}
      {request.reason && <p>{request.reason}</p>}
      {request.detail && <pre className="mono">{request.detail}</pre>}
      {failed && <p role="alert">Reply not sent. Check the request and try again.</p>}
      <div className="card-actions">
        <button type="button" onClick={() => void reply(false)}>Decline</button>
        {request.allowance && request.canAccept !== false && (
          <button
            type="button"
            title="Allow this exact request from this agent in the same project folder and access mode. Revoke it in Settings → General."
            onClick={() => void reply(true, true)}
          >
            Allow & remember
          </button>
        )}
        {request.canAccept !== false && (
          <button type="button" className="primary" onClick={() => void reply(true)}>
            Allow once
          </button>
        )}
      </div>
    </div>
  );
}

function QueueView({ threadId }: { threadId: string }) {
  const queue = useWorkspace((state) => state.threads.find((t) => t.id === threadId)?.queue ?? NO_QUEUE);
  const paused = useWorkspace((state) => state.threads.find((t) => t.id === threadId)?.queuePaused);
  if (queue.length === 0) return null;
  return (
    <div className="queue-view">
      <span>{`${queue.length} queued${paused ? " · paused" : ""}`}</span>
      {queue.map((item) => (
        <div key={item.id} className="queue-row">
          <span className="queue-text">{item.text}</span>
          <button type="button" aria-label="Remove from queue" onClick={() => removeQueued(threadId, item.id)}>×</button>
        </div>
      ))}
    </div>
  );
}

export function Composer({ threadId, projectId }: { threadId: string; projectId: string }) {
  const thread = useWorkspace((state) => state.threads.find((t) => t.id === threadId));
  const sendKey = useWorkspace((state) => state.settings.sendKey);
  const commands = useWorkspace((state) => state.settings.commands);
  const insert = useWorkspace((state) => state.composerInsert);
  const focusCount = useWorkspace((state) => state.focusComposer);
  const lastTurn = useWorkspace((state) => state.turns[threadId]?.at(-1));
  const field = useRef<HTMLTextAreaElement>(null);
  // Whether the shell command in the field was typed key by key into an empty composer.
  const typedByHand = useRef(false);
  const confirming = useRef(false);
  void projectId;

  useEffect(() => {
    typedByHand.current = false;
  }, [threadId]);
  useEffect(() => {
    field.current?.focus();
  }, [focusCount]);
  useEffect(() => {
    if (!insert || !thread) return;
    const draft = thread.draft ?? "";
    const text = draft === "" || /\s$/.test(draft) ? draft + insert.text : `${draft} ${insert.text}`;
    typedByHand.current = false;
    updateThread(threadId, { draft: text });
    field.current?.focus();
    // Each insertion is taken once, by its number.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [insert?.n]);

  if (!thread) return null;
  const draft = thread.draft ?? "";
  const shellMode = isShellDraft(draft);
  const running = thread.status === "running";
  const run = currentRun(threadId);
  const runningAgent = running && lastTurn?.status === "running" && !lastTurn.shell ? lastTurn.provider : undefined;
  const state: SendState = {
    running,
    runningAgent,
    shellMode,
    attachments: !!(thread.quotes?.length || thread.screenshots?.length),
    sameOptions: !!lastTurn && lastTurn.provider === thread.provider && lastTurn.model === thread.model && lastTurn.access === thread.access,
    sendKey,
  };

  const setDraft = (text: string, byHand: boolean) => {
    if (!byHand) typedByHand.current = false;
    else if (draft === "" && text === "!") typedByHand.current = true;
    else if (!isShellDraft(text)) typedByHand.current = false;
    updateThread(threadId, { draft: text });
  };

  const send = async (mode: "send" | "queue" | "steer" | "interrupt") => {
    const text = draft.trim();
    if ((text === "" && !thread.screenshots?.length) || confirming.current) return;
    if (shellMode) {
      const command = draft.slice(1).trim();
      if (running || command === "") return;
      if (!typedByHand.current || command.includes("\n")) {
        confirming.current = true;
        let ok = false;
        try {
          ok = await confirmDialog(command, { title: "Run this local command?", kind: "warning", okLabel: "Run", cancelLabel: "Cancel" });
        } finally {
          confirming.current = false;
        }
        const now = useWorkspace.getState().threads.find((t) => t.id === threadId);
        if (!ok || !now || now.draft !== draft || now.status === "running" || useWorkspace.getState().activeThreadId !== threadId) return;
      }
      updateThread(threadId, { draft: "" });
      typedByHand.current = false;
      await runShellCommand(threadId, command);
      return;
    }
    const call = savedCommandCall(text, commands);
    if (call) {
      const expansion = expandSavedCommand(call.command, call.args);
      setDraft(expansion.text, false);
      requestAnimationFrame(() => field.current?.setSelectionRange(expansion.start, expansion.end));
      return;
    }
    if (mode === "steer" && run) {
      const ok = await answerControl(threadId, { type: "steer", text }, run.turnId);
      if (ok && useWorkspace.getState().threads.find((t) => t.id === threadId)?.draft === draft) updateThread(threadId, { draft: "" });
      return;
    }
    const body = text === "" ? "Describe the attached screenshots." : text;
    if (mode === "interrupt" && run) {
      const ok = await stopAndSend(threadId, run.turnId, body, thread.quotes, thread.screenshots);
      if (!ok) return;
    } else {
      await queueOrSend(threadId, body, thread.quotes, thread.screenshots);
    }
    updateThread(threadId, { draft: "", quotes: [], screenshots: [], skipContext: false });
  };

  const placeholder = running
    ? nowAction(state)
      ? "Queue a follow-up or send now"
      : "Queue a follow-up"
    : lastTurn
      ? "Reply or type / for commands"
      : "Describe a task or type / for commands";

  return (
    <div className={`composer${shellMode ? " shell-mode" : ""}`}>
      <RequestCard threadId={threadId} />
      <QueueView threadId={threadId} />
      {shellMode && (
        <div className="shell-banner">
          <span>Local shell</span>
          <button type="button" onClick={() => setDraft(draft.slice(1), false)}>Leave shell mode</button>
          <span className="muted">{running ? "Wait for the current run to finish" : "Output stays in this thread"}</span>
          <span className="muted">Runs as you, outside agent permissions</span>
        </div>
      )}
      <textarea
        ref={field}
        aria-label="Message"
        value={draft}
        placeholder={placeholder}
        onChange={(event) => {
          // Paste, drop and undo put text in that nobody typed; only keystrokes count as typed.
          const kind = (event.nativeEvent as InputEvent).inputType;
          setDraft(event.target.value, kind === "insertText" || kind === "insertLineBreak" || kind?.startsWith("deleteContent") === true);
        }}
        onPaste={() => {
          typedByHand.current = false;
        }}
        onKeyDown={(event) => {
          if (event.key === "Escape" && running) {
            event.preventDefault();
            void stopThread(threadId);
            return;
          }
          const action = returnAction(
            { key: event.key, shift: event.shiftKey, alt: event.altKey, meta: event.metaKey, ctrl: event.ctrlKey, composing: event.nativeEvent.isComposing, repeat: event.repeat },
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
        {running && <button type="button" title="Stop esc" onClick={() => void stopThread(threadId)}>Stop</button>}
        {(!running || draft.trim() !== "") && (
          <button type="button" className="primary" title={sendKey === "enter" ? "↵" : "⌘↵"} onClick={() => void send(isQueueing(state) ? "queue" : "send")}>
            {shellMode ? "Run command" : isQueueing(state) ? "Queue message" : "Send message"}
          </button>
        )}
      </div>
    </div>
  );
}
