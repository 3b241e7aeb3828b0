// The desktop shell's own commands (window, dialogs, event emit), reserved under "shell_" names
// on the same road as the application's commands. The frame's dialogs and close guard build on
// these; nothing else calls the window directly.

import { invoke } from "./ipc";

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
}

export type MessageKind = "info" | "warning" | "error";

export interface MessageDialogOptions {
  title?: string;
  kind?: MessageKind;
  okLabel?: string;
  cancelLabel?: string;
}

export const shellWindow = {
  /** Closes the window without asking again. */
  destroy: () => invoke<null>("shell_window_destroy"),
  setTitle: (title: string) => invoke<null>("shell_window_set_title", { title }),
  startDragging: () => invoke<null>("shell_window_start_dragging"),
  toggleMaximize: () => invoke<null>("shell_window_toggle_maximize"),
  /** The text of the tooltip for what lies under the pointer; "" for none. */
  setTooltip: (text: string) => invoke<null>("shell_tooltip", { text }),
};

/** The native open dialog: a path, a list of paths (with `multiple`), or null when cancelled. */
export function dialogOpen(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("shell_dialog_open", { ...options });
}

/** The native message dialog: true for OK, false for cancel. */
export function dialogMessage(message: string, options: MessageDialogOptions = {}): Promise<boolean> {
  return invoke<boolean>("shell_dialog_message", { message, ...options });
}

/** Sends an event through the native side; it comes back through the event channel. */
export function emitEvent(event: string, payload: unknown): Promise<null> {
  return invoke<null>("shell_event_emit", { event, payload });
}
