// The composer's actions on the store: changing the access level (with the full-access
// question), and the built-in slash commands. Each one acts on the thread as it is when it runs.

import { openSettings, openWorkspaceDialog, setLayout, showRightTab } from "../../shell/actions/layoutActions";
import { confirmDialog } from "../../shell/overlays";
import { currentRepository } from "../../shell/workspace/selectors";
import type { AccessLevel, Thread } from "../../shell/workspace/records";
import { refreshGitStatus } from "../../shell/actions/repositoryActions";
import { getWorkspace, setWorkspace } from "../../shell/workspace/store";
import { forkThread, newThread, openThread, togglePersistentEffort, updateThread } from "../../shell/actions/threadActions";
import { toast } from "../../shell/toasts";
import { openBrowser, openElectrical } from "../../shell/markdown/openers";
import { stopThread } from "../run/runtime";
import { REVIEW_TEXT } from "./completion/completion";
import { FULL_ACCESS_OPTIONS, FULL_ACCESS_QUESTION, needsFullAccessConfirmation, nextAccess } from "./menus/menus";

/** Sets a thread's access level; moving to full access asks first. True when it changed. */
export async function changeAccess(thread: Thread, access: AccessLevel): Promise<boolean> {
  if (thread.access === access) return false;
  if (needsFullAccessConfirmation(thread.access, access)) {
    let ok = false;
    try {
      ok = await confirmDialog(FULL_ACCESS_QUESTION, FULL_ACCESS_OPTIONS);
    } catch {
      ok = false;
    }
    if (!ok) return false;
  }
  const now = getWorkspace().threads.find((entry) => entry.id === thread.id);
  if (!now || now.access !== thread.access) return false;
  updateThread(thread.id, { access });
  return true;
}

export function cycleAccess(thread: Thread): Promise<boolean> {
  return changeAccess(thread, nextAccess(thread.access));
}

/** What a built-in command needs besides the thread. */
export interface BuiltinEffects {
  openModelMenu(query?: string): void;
  openAccessMenu(): void;
  openEffortMenu(): void;
  setDraft(text: string, typedByHand: boolean): void;
}

function latestFinished(threadId: string) {
  return getWorkspace().turns[threadId]?.findLast((turn) => turn.status === "done" && !turn.shell);
}

/** Runs a built-in command; answers whether the draft should be cleared afterwards. */
export function runBuiltin(name: string, thread: Thread, effects: BuiltinEffects): boolean {
  const state = getWorkspace();
  switch (name) {
    case "browser":
      void openBrowser();
      return true;
    case "model":
      effects.openModelMenu();
      return true;
    case "workspace":
      openWorkspaceDialog(thread.projectId);
      return true;
    case "notes":
      openWorkspaceDialog(thread.projectId, true);
      return true;
    case "context":
      setWorkspace({ dialog: { kind: "context", threadId: thread.id } });
      return true;
    case "usage":
      openSettings("usage");
      return true;
    case "persistent":
      togglePersistentEffort(thread);
      return true;
    case "plan":
      void changeAccess(thread, "plan");
      return true;
    case "access":
      effects.openAccessMenu();
      return true;
    case "effort":
      effects.openEffortMenu();
      return true;
    case "opinion": {
      const turn = latestFinished(thread.id);
      if (turn) setWorkspace({ dialog: { kind: "opinion", threadId: thread.id, turnId: turn.id } });
      else toast("Choose a finished reply first");
      return true;
    }
    case "review":
      effects.setDraft(REVIEW_TEXT, false);
      return false;
    case "superbuild":
      setWorkspace({ dialog: { kind: "superbuild", projectId: thread.projectId } });
      return true;
    case "pins":
      showRightTab("context");
      return true;
    case "diff":
      showRightTab("changes");
      return true;
    case "files":
      showRightTab("files");
      return true;
    case "terminal":
      setLayout({ terminal: true });
      return true;
    case "shell":
      effects.setDraft("!", true);
      return false;
    case "new": {
      const created = newThread(thread.projectId, { folder: thread.folder });
      if (created) openThread(created.id);
      return true;
    }
    case "fork": {
      const latest = state.turns[thread.id]?.findLast((turn) => turn.status !== "running");
      const fork = latest ? forkThread(thread, latest.id) : undefined;
      if (fork) openThread(fork.id);
      return true;
    }
    case "commit": {
      const repository = currentRepository(state);
      if (!repository) {
        showRightTab("changes");
        return true;
      }
      void refreshGitStatus(repository).then((status) => {
        if (status) setWorkspace({ dialog: { kind: "commit", cwd: repository } });
        else showRightTab("changes");
      });
      return true;
    }
    case "stop":
      void stopThread(thread.id);
      return true;
    case "commands":
      openSettings("commands");
      return true;
    case "settings":
      openSettings("general");
      return true;
    case "help":
      openSettings("shortcuts");
      return true;
    case "ee":
      openElectrical();
      return true;
    default:
      return false;
  }
}
