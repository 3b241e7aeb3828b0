// The smaller pieces around the message field: the queue with editing and reordering, the
// screenshot chips, the hand-off bar, the suggested follow-up, the shell mode banner and the
// Yes / Not now replies.

import { ArrowDown, ArrowUp, Pause, Pencil, Play, X } from "lucide-react";
import { useState } from "react";
import { ProviderIcon } from "../../shell/frame/ProviderIcon";
import { findModel } from "../../shell/providers";
import type { ScreenshotAttachment, Thread } from "../../shell/workspace/records";
import { useWorkspace } from "../../shell/workspace/store";
import { updateThread } from "../../shell/actions/threadActions";
import { openImageViewer } from "../../shell/actions/imageViewer";
import { editQueued, moveQueued, queueOrSend, removeQueued, startNextQueued } from "../run/runtime";
import type { Turn } from "../../shell/workspace/turnRecords";
import { QuoteChips } from "../thread/QuoteChips";
import type { HandoffBar } from "./followUps";
import { queueTooltip } from "./followUps";

const NO_QUEUE: never[] = [];
const nameOf = (path: string) => path.slice(path.lastIndexOf("/") + 1);
// The native side hands the thumbnail over as a whole JPEG data address; anything else (a
// record from elsewhere) shows no picture rather than a broken one or a foreign address.
const thumbnail = (preview: string) => (preview.startsWith("data:image/jpeg;base64,") ? preview : undefined);

export function ScreenshotChips({ shots, onRemove }: { shots: readonly ScreenshotAttachment[] | undefined; onRemove?: (shot: ScreenshotAttachment) => void }) {
  if (!shots?.length) return null;
  return (
    <div className="screenshot-chips">
      {shots.map((shot) => {
        const src = thumbnail(shot.preview);
        return (
          <span key={shot.digest} className="screenshot-chip">
            <button
              type="button"
              aria-label={`Enlarge ${nameOf(shot.path)}`}
              onClick={() => openImageViewer({ src: src ?? "", name: nameOf(shot.path), screenshot: { path: shot.path, digest: shot.digest } })}
            >
              {src ? <img alt="" src={src} /> : null}
            </button>
            {onRemove && (
              <button type="button" aria-label={`Remove ${nameOf(shot.path)}`} onClick={() => onRemove(shot)}>
                <X size={10} aria-hidden />
              </button>
            )}
          </span>
        );
      })}
    </div>
  );
}

export function QueueView({ thread }: { thread: Thread }) {
  const queue = thread.queue ?? NO_QUEUE;
  const settings = useWorkspace((state) => state.settings);
  const claudeModels = useWorkspace((state) => state.claudeModels);
  const codexModels = useWorkspace((state) => state.codexModels);
  const agyModels = useWorkspace((state) => state.agyModels);
  const models = { settings, claudeModels, codexModels, agyModels };
  const [expanded, setExpanded] = useState(false);
  const [editing, setEditing] = useState<{ id: string; text: string } | undefined>();
  if (queue.length === 0) return null;
  const running = thread.status === "running";
  const shown = expanded || queue.length === 1 ? queue : queue.slice(0, 1);
  const startEdit = (id: string, text: string) => {
    updateThread(thread.id, { queuePaused: true });
    setEditing({ id, text });
  };
  const save = () => {
    if (!editing || editing.text.trim() === "") return;
    if (editQueued(thread.id, editing.id, editing.text)) setEditing(undefined);
  };
  return (
    <div className="queue-view" role="region" aria-label="Queue">
      <div className="queue-head">
        {queue.length > 1 ? (
          <button type="button" className="button quiet" aria-expanded={expanded} onClick={() => setExpanded(!expanded)}>
            {`${queue.length} queued${thread.queuePaused ? " · paused" : ""}`}
          </button>
        ) : (
          <span>{`${queue.length} queued${thread.queuePaused ? " · paused" : ""}`}</span>
        )}
        <button
          type="button"
          className="button quiet"
          disabled={!!thread.question}
          onClick={() => {
            if (running) updateThread(thread.id, { queuePaused: !thread.queuePaused });
            else void startNextQueued(thread.id);
          }}
        >
          {running && !thread.queuePaused ? <Pause size={12} aria-hidden /> : <Play size={12} aria-hidden />}
          {running && !thread.queuePaused ? "Pause" : "Resume"}
        </button>
      </div>
      {shown.map((item, i) => {
        const label = findModel(models, item.provider, item.model)?.label ?? (item.model || "CLI default");
        if (editing?.id === item.id) {
          return (
            <div key={item.id} className="queue-row editing queue-editor">
              <span className="muted">Paused</span>
              <ScreenshotChips shots={item.screenshots} />
              <QuoteChips quotes={item.quotes} />
              <textarea
                aria-label="Edit queued message"
                value={editing.text}
                autoFocus
                onChange={(event) => setEditing({ id: item.id, text: event.target.value })}
                onKeyDown={(event) => {
                  if (event.key === "Enter" && (event.metaKey || event.ctrlKey)) {
                    event.preventDefault();
                    save();
                  } else if (event.key === "Escape") {
                    event.preventDefault();
                    event.stopPropagation();
                    setEditing(undefined);
                  }
                }}
              />
              <button type="button" className="button quiet" onClick={() => setEditing(undefined)}>Cancel</button>
              <button type="button" className="button quiet primary" disabled={editing.text.trim() === ""} onClick={save}>Save</button>
            </div>
          );
        }
        return (
          <div key={item.id} className="queue-row" title={queueTooltip(item, label)}>
            <ProviderIcon provider={item.provider} size={12} />
            <span className="queue-model">{label}</span>
            {item.screenshots?.length ? <span className="muted">{`(${item.screenshots.length})`}</span> : null}
            <span className="queue-text">{item.text}</span>
            <button type="button" className="icon-button small" aria-label="Move up" disabled={i === 0} onClick={() => moveQueued(thread.id, item.id, -1)}>
              <ArrowUp size={12} aria-hidden />
            </button>
            <button type="button" className="icon-button small" aria-label="Move down" disabled={i === queue.length - 1} onClick={() => moveQueued(thread.id, item.id, 1)}>
              <ArrowDown size={12} aria-hidden />
            </button>
            <button type="button" className="icon-button small" aria-label="Edit queued message" onClick={() => startEdit(item.id, item.text)}>
              <Pencil size={12} aria-hidden />
            </button>
            <button type="button" className="icon-button small" aria-label="Remove from queue" onClick={() => removeQueued(thread.id, item.id)}>
              <X size={12} aria-hidden />
            </button>
          </div>
        );
      })}
    </div>
  );
}

export function HandoffBarView({ thread, bar }: { thread: Thread; bar: HandoffBar }) {
  const [preview, setPreview] = useState(false);
  return (
    <div className="handoff-bar">
      {bar.preview ? (
        <button type="button" className="link" onClick={() => setPreview(!preview)}>{bar.text}</button>
      ) : (
        <span>{bar.text}</span>
      )}
      <button type="button" className="button quiet" onClick={() => updateThread(thread.id, { skipContext: !thread.skipContext })}>{bar.toggle}</button>
      {bar.busyNote && <span className="muted">{bar.busyNote}</span>}
      {preview && bar.preview && (
        <div className="handoff-preview popover" role="dialog" aria-label={bar.preview.title}>
          <h4>{bar.preview.title}</h4>
          <pre>{bar.preview.text}</pre>
          <button type="button" className="button quiet" onClick={() => setPreview(false)}>Close preview</button>
        </div>
      )}
    </div>
  );
}

export function SuggestionChip({ text, onUse, onDismiss }: { text: string; onUse: () => void; onDismiss: () => void }) {
  return (
    <div className="suggestion-chip" role="group" aria-label="Suggested follow-up">
      <button type="button" onClick={onUse}>
        <span>{text}</span> <kbd className="key-chip">Tab</kbd>
      </button>
      <button type="button" aria-label="Dismiss suggestion" onClick={onDismiss}>
        <X size={10} aria-hidden />
      </button>
    </div>
  );
}

export function ShellBanner({ folder, running, history, onLeave }: { folder: string | undefined; running: boolean; history: boolean; onLeave: () => void }) {
  return (
    <div className="shell-banner">
      <span>{`Local shell ${folder ?? ""}`.trim()}</span>
      <button type="button" className="button quiet" onClick={onLeave}>Leave shell mode</button>
      <span className="muted">{running ? "Wait for the current run to finish" : "Output stays in this thread"}</span>
      <span className="muted">Runs as you, outside agent permissions</span>
      {history && <span className="muted">↑ ↓ History</span>}
    </div>
  );
}

// Replies already dismissed, by turn id; transient like the other chips.
const dismissedReplies = new Set<string>();

export function SuggestedReplies({ threadId, turn }: { threadId: string; turn: Turn }) {
  const [, setTick] = useState(0);
  if (dismissedReplies.has(turn.id)) return null;
  const send = (word: string) => {
    updateThread(threadId, { skipContext: false });
    void queueOrSend(threadId, word);
  };
  return (
    <div className="suggested-replies" role="group" aria-label="Suggested replies">
      <button type="button" className="button quiet suggested-reply primary" onClick={() => send("Yes")}>Yes</button>
      <button type="button" className="button quiet suggested-reply" onClick={() => send("Not now")}>Not now</button>
      <button
        type="button"
        className="button quiet"
        aria-label="Dismiss suggestions"
        onClick={() => {
          dismissedReplies.add(turn.id);
          setTick((n) => n + 1);
        }}
      >
        <X size={10} aria-hidden />
      </button>
    </div>
  );
}
