// The terminal drawer under the thread view: a drag bar, the current workspace's tabs with
// their buttons, and the body holding every terminal's view (only the selected terminal of the
// current workspace is displayed; the others stay alive, hidden). Once shown, the drawer stays
// mounted and is only hidden: showing it again lays out what is already there instead of
// rebuilding the drawer and moving every terminal back into a new host.

import { ExternalLink, Plus, SquareTerminal, X } from "lucide-react";
import { useEffect, useState, type MouseEvent as ReactMouseEvent } from "react";
import { Resizer } from "../shell/frame/elements";
import { setLayout } from "../shell/actions/layoutActions";
import { shortcutText } from "../shell/keys";
import { currentFolder } from "../shell/workspace/selectors";
import { useWorkspace } from "../shell/workspace/store";
import { openInTerminalApp } from "./openTerminal";
import { TerminalView } from "./viewChunk";
import { closeTerminal, createTerminal, selectTerminal, useTerminals } from "./TerminalStore";
import { tabTitles } from "./titles";

export const DEFAULT_TERMINAL_HEIGHT = 260;

/** The drawer's height for the layout's value in a window this tall. */
export function drawerHeight(terminalHeight: number | undefined, windowHeight: number): number {
  return Math.min(terminalHeight ?? DEFAULT_TERMINAL_HEIGHT, Math.max(120, windowHeight - 370));
}

/** The layout's height after dragging the bar by `delta` pixels (down is positive). */
export function draggedHeight(previous: number, delta: number, windowHeight: number): number {
  return Math.max(120, Math.min(windowHeight - 200, previous - delta));
}

function useWindowHeight(): number {
  const [height, setHeight] = useState(() => window.innerHeight);
  useEffect(() => {
    const update = () => setHeight(window.innerHeight);
    window.addEventListener("resize", update);
    return () => window.removeEventListener("resize", update);
  }, []);
  return height;
}

/** The drawer is shown while the layout's terminal flag is on and zen mode is off. */
function drawerShown(ui: { terminal?: boolean; zen?: boolean }): boolean {
  return !!ui.terminal && !ui.zen;
}

export function TerminalDrawer() {
  const shown = useWorkspace((state) => drawerShown(state.ui));
  // Nothing is drawn (and xterm's code is not loaded) before the drawer is first shown.
  const [used, setUsed] = useState(shown);
  if (shown && !used) setUsed(true);
  return used ? <Drawer shown={shown} /> : null;
}

function Drawer({ shown }: { shown: boolean }) {
  const folder = useWorkspace((state) => currentFolder(state));
  const home = useWorkspace((state) => state.home);
  const terminalHeight = useWorkspace((state) => state.ui.terminalHeight);
  const workspace = folder ?? home;
  const terms = useTerminals((state) => state.terms);
  const active = useTerminals((state) => state.active[workspace]);
  const windowHeight = useWindowHeight();
  const height = drawerHeight(terminalHeight, windowHeight);
  const tabs = terms.filter((term) => term.workspace === workspace);
  const titles = tabTitles(tabs.map((term) => term.title));
  const selected = tabs.some((term) => term.id === active) ? active : tabs[tabs.length - 1]?.id;

  useEffect(() => {
    if (shown && workspace && tabs.length === 0) createTerminal(workspace, undefined, workspace);
  }, [shown, workspace, tabs.length]);

  const middleClose = (id: string) => (event: ReactMouseEvent) => {
    if (event.button === 1) {
      event.preventDefault();
      void closeTerminal(id);
    }
  };

  return (
    <section className="terminal-drawer" style={{ height }} hidden={!shown}>
      <Resizer axis="y" className="terminal-resizer" label="Resize terminal" onDelta={(delta) => setLayout({ terminalHeight: draggedHeight(height, delta, window.innerHeight) })} />
      <div className="terminal-tabs" role="tablist">
        {tabs.map((term, index) => {
          const title = titles[index];
          const classes = ["term-tab", term.id === selected && "active", term.exited && "exited"].filter(Boolean).join(" ");
          return (
            <div key={term.id} className={classes} role="tab" aria-selected={term.id === selected} onClick={() => selectTerminal(term.id)} onMouseDown={middleClose(term.id)} onAuxClick={(event) => event.preventDefault()}>
              <SquareTerminal size={13} strokeWidth={1.8} aria-hidden />
              <span className="term-title">{title}</span>
              <button
                type="button"
                className="tab-x"
                aria-label={`Close ${title}`}
                title={`Close ${title}`}
                onClick={(event) => {
                  event.stopPropagation();
                  void closeTerminal(term.id);
                }}
              >
                <X size={12} strokeWidth={1.8} aria-hidden />
              </button>
            </div>
          );
        })}
        <button type="button" className="terminal-action" title="New terminal" aria-label="New terminal" onClick={() => workspace && createTerminal(workspace, undefined, workspace)}>
          <Plus size={13} strokeWidth={1.8} aria-hidden />
        </button>
        <span className="terminal-tabs-space" />
        {folder ? (
          <button type="button" className="terminal-action" title="Open in terminal app" aria-label="Open in terminal app" onClick={() => void openInTerminalApp(folder)}>
            <ExternalLink size={13} strokeWidth={1.8} aria-hidden />
          </button>
        ) : null}
        <button type="button" className="terminal-action terminal-hide" onClick={() => setLayout({ terminal: false })}>
          {`Hide ${shortcutText("⌘J")}`}
        </button>
      </div>
      <div className="terminal-body">
        {terms.map((term) => (
          <TerminalView key={term.id} id={term.id} visible={shown && term.workspace === workspace && term.id === selected} />
        ))}
      </div>
    </section>
  );
}
