// The terminals of every workspace, in creation order, and each workspace's selected one.
// Shared through the shell's `terminals` service: the preview starter creates
// development-server terminals here, the dev servers panel lists and closes them.

import { create } from "zustand";
import type { TerminalOwner, TerminalRecord } from "../shell/serviceTypes";
import { newId } from "../shell/workspace/ids";
import { native } from "../shell/native/native";
import { currentFolder, currentRoot, activeThread } from "../shell/workspace/selectors";
import { getWorkspace, setWorkspace } from "../shell/workspace/store";
import { toastError } from "../shell/toasts";
import { previewLinks } from "./previewLinks";
import { initialTitle } from "./titles";

export type { TerminalOwner, TerminalRecord };

interface TerminalState {
  terms: TerminalRecord[];
  active: Record<string, string>;
}

export const useTerminals = create<TerminalState>()(() => ({ terms: [], active: {} }));

/** The drawer's workspace: the current workspace folder, else the home folder. */
export function workspaceKey(): string {
  const state = getWorkspace();
  return currentFolder(state) ?? state.home;
}

export function findTerminal(id: string): TerminalRecord | undefined {
  return useTerminals.getState().terms.find((term) => term.id === id);
}

export function updateTerminal(id: string, patch: Partial<TerminalRecord>): void {
  useTerminals.setState((state) => ({ terms: state.terms.map((term) => (term.id === id ? { ...term, ...patch } : term)) }));
}

export function selectTerminal(id: string): void {
  const term = findTerminal(id);
  if (term) useTerminals.setState((state) => ({ active: { ...state.active, [term.workspace]: id } }));
}

/** Appends a terminal and makes it its workspace's active one; answers the new id. */
export function createTerminal(cwd: string, command?: string, workspace: string = cwd, previewPort?: number): string {
  const state = getWorkspace();
  const id = newId();
  const record: TerminalRecord = {
    id,
    cwd,
    workspace,
    root: currentRoot(state) ?? workspace,
    title: initialTitle(cwd, command, previewPort),
    command,
    previewPort,
  };
  if (previewPort !== undefined) {
    const thread = activeThread(state);
    if (thread) record.owner = { threadId: thread.id, title: thread.title, provider: thread.provider, startedAt: Date.now() };
  }
  useTerminals.setState((current) => ({ terms: [...current.terms, record], active: { ...current.active, [workspace]: id } }));
  return id;
}

/** Stops the session (unless it has ended) and removes the tab. */
export async function closeTerminal(id: string): Promise<void> {
  const term = findTerminal(id);
  if (!term || term.stopping) return;
  if (!term.exited) {
    updateTerminal(id, { stopping: true });
    try {
      await native.ptyKill(id);
    } catch (failure) {
      updateTerminal(id, { stopping: false });
      toastError(`Couldn’t stop ${term.title}`, failure);
      return;
    }
    if (term.previewPort !== undefined) previewLinks().forgetPreviewOrigin(term.previewPort, term.root);
  }
  const { terms, active } = useTerminals.getState();
  const rest = terms.filter((entry) => entry.id !== id);
  const sameWorkspace = rest.filter((entry) => entry.workspace === term.workspace);
  if (term.workspace === workspaceKey() && sameWorkspace.length === 0) setWorkspace({ ui: { ...getWorkspace().ui, terminal: false } });
  const nextActive = { ...active };
  if (active[term.workspace] === id) {
    const last = sameWorkspace[sameWorkspace.length - 1];
    if (last) nextActive[term.workspace] = last.id;
    else delete nextActive[term.workspace];
  }
  useTerminals.setState({ terms: rest, active: nextActive });
}

/** The store's operations under the names the other areas use. */
export const TerminalStore = {
  create: createTerminal,
  close: closeTerminal,
  select: selectTerminal,
  find: findTerminal,
  use: useTerminals,
  get: () => useTerminals.getState(),
};

/** Tests start over. */
export function resetTerminals(): void {
  useTerminals.setState({ terms: [], active: {} }, true);
}
