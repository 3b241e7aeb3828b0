// Services the window frame provides once it is mounted: the confirmation dialog, the folder
// chooser and the context menus. Until the frame registers them, calls fail with a clear text
// instead of guessing an answer, so nothing proceeds on a question nobody saw.

import type { MessageKind, OpenDialogOptions } from "./native/shellBuiltins";

export interface ConfirmOptions {
  title?: string;
  kind?: MessageKind;
  okLabel?: string;
  cancelLabel?: string;
}

export interface ChooseOptions extends OpenDialogOptions {
  filters?: { name: string; extensions: string[] }[];
}

export type MenuItem =
  | {
      label: string;
      hint?: string;
      icon?: unknown;
      shortcut?: string;
      checked?: boolean;
      disabled?: boolean;
      danger?: boolean;
      onClick?: () => void;
    }
  | { separator: true }
  | { header: string };

export interface FrameServices {
  confirmDialog(message: string, options?: ConfirmOptions): Promise<boolean>;
  chooseFolder(options?: ChooseOptions): Promise<string | string[] | null>;
  openMenu(event: { clientX: number; clientY: number; preventDefault(): void }, items: MenuItem[]): void;
  openMenuAt(element: Element, items: MenuItem[], alignRight?: boolean): void;
}

let frame: Partial<FrameServices> = {};

export function notMountedText(name: keyof FrameServices): string {
  return `${name} is not available: the window frame is not mounted`;
}

/** Called by the window frame when it mounts; answers the function that takes them back. */
export function registerFrameServices(services: Partial<FrameServices>): () => void {
  const previous = frame;
  frame = { ...frame, ...services };
  return () => {
    frame = previous;
  };
}

export function confirmDialog(message: string, options: ConfirmOptions = {}): Promise<boolean> {
  const service = frame.confirmDialog;
  return service ? service(message, options) : Promise.reject(new Error(notMountedText("confirmDialog")));
}

export function chooseFolder(options: ChooseOptions = {}): Promise<string | string[] | null> {
  const service = frame.chooseFolder;
  return service ? service(options) : Promise.reject(new Error(notMountedText("chooseFolder")));
}

export function openMenu(event: Parameters<FrameServices["openMenu"]>[0], items: MenuItem[]): void {
  const service = frame.openMenu;
  if (!service) throw new Error(notMountedText("openMenu"));
  service(event, items);
}

export function openMenuAt(element: Element, items: MenuItem[], alignRight = false): void {
  const service = frame.openMenuAt;
  if (!service) throw new Error(notMountedText("openMenuAt"));
  service(element, items, alignRight);
}
