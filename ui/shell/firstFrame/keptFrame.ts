// The window's first frame for the next start. The html element's attributes and the root's
// markup as the loaded workspace is first committed go to the native side, a little later, with
// the workspace text they were drawn from. The next start serves the page with that frame in
// place (while the build and state.json are unchanged), its root inert, and the interface takes
// the same frame over when it mounts: the root's first commit replaces the markup, and the root
// takes input again.

import { native } from "../native/native";

// The attributes the interface sets on the html element (the platform's class, the theme).
const ATTRIBUTES = ["lang", "class", "style", "data-theme", "data-scheme"];
// What passes and would not be there at the next start's first frame.
const TRANSIENT = ".toast, [role='dialog'], .context-menu, .palette-backdrop, .modal-backdrop";
// The frame goes out after the start's own work, not beside it.
export const KEEP_AFTER_MS = 2000;

export interface FirstFrame {
  attributes: [string, string][];
  root: string;
}

/** The frame as it stands, or null while something passing (a toast, a dialog, a menu) is on it. */
export function captureFirstFrame(doc: Document = document): FirstFrame | null {
  const root = doc.getElementById("root");
  if (!root || !root.firstElementChild || root.querySelector(TRANSIENT)) return null;
  const html = doc.documentElement;
  const attributes: [string, string][] = [];
  for (const name of ATTRIBUTES) {
    const value = html.getAttribute(name);
    if (value !== null) attributes.push([name, value]);
  }
  return { attributes, root: root.innerHTML };
}

/** Whether the page came with a kept frame the interface has not taken over yet. */
export function servedWithKeptFrame(doc: Document = document): boolean {
  return doc.getElementById("root")?.hasAttribute("inert") ?? false;
}

/** After the interface's first commit: the root is the interface's, and takes input again. */
export function endKeptFrame(doc: Document = document): void {
  doc.getElementById("root")?.removeAttribute("inert");
}

/** Sends the frame; keeping it is a help to the next start, so a failure is not reported. */
export function keepFirstFrame(frame: FirstFrame, stateText: string): Promise<void> {
  return native.storeKeepFirstFrame(frame.attributes, frame.root, stateText).then(
    () => undefined,
    () => undefined,
  );
}
