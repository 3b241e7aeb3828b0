// What Return does in the message field, by modifier, run state and the send-key setting. One
// table; the composer only reads its answer.

export type SendAction = "newline" | "send" | "queue" | "steer" | "interrupt" | "ignore" | { toast: string };

export interface KeyPress {
  key: string;
  shift?: boolean;
  alt?: boolean;
  /** ⌘ on a Mac keyboard; Ctrl counts the same. */
  meta?: boolean;
  ctrl?: boolean;
  composing?: boolean;
  repeat?: boolean;
}

export interface SendState {
  /** The thread has a run in flight. */
  running: boolean;
  /** The run in flight is an agent turn: its provider; undefined for shell runs or none. */
  runningAgent?: "claude" | "codex" | "antigravity";
  shellMode: boolean;
  /** The thread has quotes or screenshots attached. */
  attachments: boolean;
  /** The thread's provider, model and access equal the running turn's. */
  sameOptions: boolean;
  sendKey: "enter" | "cmdenter";
}

/** "steer", "interrupt" or nothing: what sending now means while a run is busy. */
export function nowAction(state: SendState): "steer" | "interrupt" | undefined {
  if (!state.runningAgent) return undefined;
  return state.runningAgent === "codex" && !state.attachments && state.sameOptions ? "steer" : "interrupt";
}

export function isQueueing(state: SendState): boolean {
  return state.running && !state.shellMode;
}

export const QUEUE_HINT = "Press Return to queue until this run finishes.";

export function returnAction(press: KeyPress, state: SendState): SendAction {
  if (press.key !== "Enter" || press.composing) return "ignore";
  const action = pressAction(press, state);
  // A held key may go on adding lines, but it never sends, queues or steers a second time.
  return press.repeat && action !== "newline" ? "ignore" : action;
}

function pressAction(press: KeyPress, state: SendState): SendAction {
  const command = press.meta || press.ctrl;
  if (press.shift) return "newline";
  if (press.alt && !command && state.runningAgent === "codex" && !state.attachments) return "steer";
  if (!command) {
    if (isQueueing(state)) return "queue";
    return state.sendKey === "enter" ? "send" : "newline";
  }
  if (isQueueing(state)) return nowAction(state) ?? { toast: QUEUE_HINT };
  if (state.shellMode && state.sendKey === "enter") return "ignore";
  return "send";
}
