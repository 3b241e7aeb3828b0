// The window's capture-phase key handler: reads where the key was typed and what is open,
// asks the shortcut table, and performs the answer before the focused element sees the key.

import { runAction, BROWSER_KEY_EVENT, persistentAvailable } from "../palette/actions";
import { decideKey, type KeyContext } from "../palette/keymap";
import { activeThread } from "../workspace/selectors";
import { service } from "../slots";
import { useLatestTurns } from "../workspace/persist";
import { getWorkspace, setWorkspace } from "../workspace/store";
import { menuIsOpen } from "./menuStore";

export const TERMINAL_SELECTOR = ".xterm, .terminal-view";
export const BROWSER_SELECTOR = ".browser";
export const CODE_EDITOR_SELECTOR = ".code-editor";
// `[data-editing]`: a field that takes Escape itself while it holds text (a search it clears).
export const EDITING_SELECTOR =
  ".code-editor, .approval-card, .queue-editor, .thread-editor, .title-editor, .file-tree-rename, .pin-search, .find-bar, [data-editing]";
const OVERLAY_SELECTOR = ".popover, .completion-list, .context-preview, .find-bar";
const COMPOSER_SELECTOR = ".composer textarea";

// The browser panel the last pointer press or focus landed in, null when it was elsewhere. A
// click on a card or bar of the panel, or closing its find bar, leaves the focus on the page's
// body; the keys typed next still belong to the panel, never to the composer.
let pressedPanel: Element | null = null;

function notePanel(event: Event): void {
  const element = event.target instanceof Element ? event.target : null;
  pressedPanel = element?.closest(BROWSER_SELECTOR) ?? null;
}

const nothingFocused = (element: Element | null) => element === null || element === document.body || element === document.documentElement;

/** A key with nothing focused belongs to the browser panel the user last pressed or focused in, while it is the shown right tab. */
function inShownPanel(element: Element | null, state: ReturnType<typeof getWorkspace>): boolean {
  if (element?.closest(BROWSER_SELECTOR)) return true;
  const shown = state.ui.right && !state.ui.zen && state.ui.rightTab === "browser";
  return nothingFocused(element) && shown && !!pressedPanel?.isConnected;
}

export function keyContext(target: EventTarget | null): KeyContext {
  const state = getWorkspace();
  const element = target instanceof Element ? target : null;
  const within = (selector: string) => !!element?.closest(selector);
  const thread = activeThread(state);
  const focused = document.activeElement;
  const quietFocus =
    focused === null ||
    focused === document.body ||
    (focused instanceof HTMLTextAreaElement && focused.matches(COMPOSER_SELECTOR) && focused.value === "");
  return {
    inTerminal: within(TERMINAL_SELECTOR),
    inBrowser: inShownPanel(element, state),
    editing: within(EDITING_SELECTOR),
    inCodeEditor: within(CODE_EDITOR_SELECTOR),
    busyOverlay: menuIsOpen() || document.querySelector(OVERLAY_SELECTOR) !== null,
    menuOpen: menuIsOpen(),
    dialogOpen: state.dialog !== null,
    paletteOpen: state.palette !== null,
    rightExpanded: !!state.panelExpanded && state.ui.right && !state.ui.zen,
    activeThread: !!thread,
    activeRunning: thread?.status === "running",
    // The latest turns of a thread that is opening count: find opens on them.
    activeHasTurns: !!thread && ((state.turns[thread.id]?.length ?? 0) > 0 || (useLatestTurns.getState()[thread.id]?.length ?? 0) > 0),
    persistentAvailable: persistentAvailable(state),
    quietFocus,
  };
}

export function onWindowKey(event: KeyboardEvent): void {
  const outcome = decideKey(event, keyContext(event.target));
  switch (outcome.kind) {
    case "ignore":
      return;
    case "browser-key":
      event.preventDefault();
      event.stopPropagation();
      window.dispatchEvent(new CustomEvent(BROWSER_KEY_EVENT, { detail: outcome.key }));
      return;
    case "collapse-panel":
      setWorkspace({ panelExpanded: undefined });
      return;
    case "stop-thread": {
      const stop = service("stopThread");
      const thread = activeThread(getWorkspace());
      if (!stop || !thread) return;
      event.preventDefault();
      stop(thread.id);
      return;
    }
    case "action":
      // Checked before taking the key: a shortcut whose part of the interface is absent lets
      // the key through to the page.
      if (runAction(outcome.id, outcome.arg)) {
        event.preventDefault();
        event.stopPropagation();
      }
  }
}

export function installKeyHandler(): () => void {
  window.addEventListener("keydown", onWindowKey, true);
  window.addEventListener("pointerdown", notePanel, true);
  window.addEventListener("focusin", notePanel, true);
  return () => {
    window.removeEventListener("keydown", onWindowKey, true);
    window.removeEventListener("pointerdown", notePanel, true);
    window.removeEventListener("focusin", notePanel, true);
    pressedPanel = null;
  };
}
