// The header's "Dev servers" button: shown while a development-server preview runs in any
// project's terminal, it opens a panel listing each one with its owner, its address and Stop.
// The terminals and the browser panel are reached through the shell's services.

import { Server } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { currentProject } from "../../shell/workspace/selectors";
import { useWorkspace } from "../../shell/workspace/store";
import type { TerminalList } from "../../shell/serviceTypes";
import { service, useSlots } from "../../shell/slots";
import { devServerRows, isLivePreview, type DevServerRow } from "./overview";
import { useDismiss } from "../../shell/frame/dismiss";

function ServerRow({ row, onOpened }: { row: DevServerRow; onOpened: () => void }) {
  const current = useWorkspace((state) => currentProject(state)?.id);
  const address = `127.0.0.1:${row.port}`;
  return (
    <li className="dev-server">
      <div className="dev-server-text">
        <div className="dev-server-name" dir="auto">
          {row.name}
        </div>
        {row.owner ? (
          <div className="dev-server-owner" dir="auto" title={row.started}>
            {row.owner}
          </div>
        ) : null}
      </div>
      <button
        type="button"
        className="link-button"
        disabled={row.stopping}
        onClick={() => {
          onOpened();
          void service("openBrowser")?.(`http://${address}`, row.projectId !== current);
        }}
      >
        {address}
      </button>
      <button
        type="button"
        className="button small"
        aria-label={`Stop ${row.name} on port ${row.port}`}
        disabled={row.stopping}
        onClick={() => void service("terminals")?.close(row.id)}
      >
        {row.stopping ? "Stopping…" : "Stop"}
      </button>
    </li>
  );
}

const NO_TERMINALS: TerminalList = { terms: [], active: {} };
const noTerminals = <T,>(select: (list: TerminalList) => T): T => select(NO_TERMINALS);

export function DevServersButton() {
  // Registered before the shell mounts, so the same hook runs at every draw.
  const useTerminalList = useSlots((state) => state.services.terminals?.use) ?? noTerminals;
  const terms = useTerminalList((list) => list.terms);
  const projects = useWorkspace((state) => state.projects);
  const threads = useWorkspace((state) => state.threads);
  const live = terms.filter(isLivePreview).length;
  const rows = useMemo(() => devServerRows(terms, projects, threads), [terms, projects, threads]);
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLSpanElement>(null);

  useDismiss(open, setOpen, box);
  useEffect(() => {
    if (live === 0) setOpen(false);
  }, [live]);

  if (live === 0) return null;
  return (
    <span className="dev-servers" ref={box}>
      <button
        type="button"
        className="button small dev-servers-button"
        title="Dev servers"
        aria-label={`Dev servers (${live})`}
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <Server size={13} aria-hidden />
        {live}
      </button>
      {open ? (
        <div className="popover dev-servers-panel" role="dialog" aria-label="Dev servers">
          <div className="dev-servers-head">
            <strong>Dev servers</strong>
            <span className="muted">All projects</span>
          </div>
          <ul>
            {rows.map((row) => (
              <ServerRow key={row.id} row={row} onOpened={() => setOpen(false)} />
            ))}
          </ul>
        </div>
      ) : null}
    </span>
  );
}
