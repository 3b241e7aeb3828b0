// Plugs the terminals into the shell: the drawer as the terminal panel, "Open terminal here",
// the sessions for the other areas, and the upkeep of the live terminals (disposed when closed, restyled with the settings).

import "@xterm/xterm/css/xterm.css";
import "./terminals.css";
import { provideServices } from "../shell/slots";
import { useWorkspace } from "../shell/workspace/store";
import { openTerminalHere } from "./openTerminal";
import { TerminalDrawer } from "./TerminalDrawer";
import { TerminalStore, useTerminals } from "./TerminalStore";
import { loadedLiveTerminals } from "./viewChunk";

// xterm and the live terminals load with the first terminal view (./viewChunk); before that no
// terminal is live.
const liveTerminal = (id: string) => loadedLiveTerminals()?.liveTerminal(id);

/** The lines of a terminal's buffer, scroll-back included, as xterm has parsed them. */
function screenLines(id: string): string[] | null {
  const term = liveTerminal(id)?.term;
  if (!term) return null;
  const buffer = term.buffer.active;
  const lines: string[] = [];
  for (let i = 0; i < buffer.length; i++) lines.push(buffer.getLine(i)?.translateToString(true) ?? "");
  return lines;
}

export function provideTerminals(): () => void {
  const stopDisposing = useTerminals.subscribe((state, previous) => {
    const kept = new Set(state.terms.map((term) => term.id));
    for (const term of previous.terms) if (!kept.has(term.id)) loadedLiveTerminals()?.disposeLiveTerminal(term.id);
  });
  const stopRestyling = useWorkspace.subscribe((state, previous) => {
    if (state.theme !== previous.theme || state.settings.monoSize !== previous.settings.monoSize || state.settings.terminalFont !== previous.settings.terminalFont)
      loadedLiveTerminals()?.restyleLiveTerminals();
  });
  // Under WebDriver only (the end-to-end tests), the terminals' store is reachable too.
  if (navigator.webdriver) (window as unknown as { __brindlexTerminals?: unknown }).__brindlexTerminals = { ...TerminalStore, screen: screenLines, terminal: (id: string) => liveTerminal(id)?.term };
  const release = provideServices({
    TerminalPanel: TerminalDrawer,
    terminals: TerminalStore,
    openTerminal: (cwd: string, command?: string) => openTerminalHere(command, cwd),
  });
  return () => {
    release();
    stopDisposing();
    stopRestyling();
  };
}
