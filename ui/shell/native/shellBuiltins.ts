// The desktop shell's own commands (window, dialogs, event emit), reserved under "shell_" names
// on the same road as the application's commands, with their types in nativeTypes.ts. The
// frame's dialogs and close guard build on these; nothing else calls the window directly.

import { call } from "./native";
import type { MessageDialogOptions, OpenDialogOptions } from "./nativeTypes";

export type { MessageDialogOptions, MessageKind, OpenDialogOptions } from "./nativeTypes";

export const shellWindow = {
  /** Closes the window without asking again. */
  destroy: () => call("shell_window_destroy", {}),
  setTitle: (title: string) => call("shell_window_set_title", { title }),
  startDragging: () => call("shell_window_start_dragging", {}),
  toggleMaximize: () => call("shell_window_toggle_maximize", {}),
  /** The text of the tooltip for what lies under the pointer; "" for none. */
  setTooltip: (text: string) => call("shell_tooltip", { text }),
};

/** The native open dialog: a path, a list of paths (with `multiple`), or null when cancelled. */
export function dialogOpen(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return call("shell_dialog_open", { ...options });
}

/** The native message dialog: true for OK, false for cancel. */
export function dialogMessage(message: string, options: MessageDialogOptions = {}): Promise<boolean> {
  return call("shell_dialog_message", { message, ...options });
}

/** Sends an event through the native side; it comes back through the event channel. */
export function emitEvent(event: string, payload: unknown): Promise<null> {
  return call("shell_event_emit", { event, payload });
}
