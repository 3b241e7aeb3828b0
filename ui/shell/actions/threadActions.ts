// Store actions on threads: creating (and reusing an untouched one), forking, opening, editing,
// moving between workspace folders, choosing models, and their turns.

import { newId } from "../workspace/ids";
import { native } from "../native/native";
import { joinWorkspacePath, stripTrailingSlashes } from "../paths";
import { deleteTranscript, loadTranscript, markTranscriptDirty } from "../workspace/persist";
import { addProject, rememberModelEffort, updateProject } from "./projectActions";
import { adjustEffort, defaultModel, findModel, modelKey, providerSetting } from "../providers";
import type { Project, ProviderId, Thread } from "../workspace/records";
import { activeThread, currentProject } from "../workspace/selectors";
import { getWorkspace, setWorkspace, type WorkspaceState } from "../workspace/store";
import type { Turn } from "../workspace/turnRecords";

const sameFolder = (a: string | undefined, b: string | undefined) => (a ?? "") === (b ?? "");

function findThread(id: string): Thread | undefined {
  return getWorkspace().threads.find((thread) => thread.id === id);
}

function findProject(id: string | undefined): Project | undefined {
  return id === undefined ? undefined : getWorkspace().projects.find((project) => project.id === id);
}

function hasFolder(project: Project, folder: string | undefined): boolean {
  return folder === undefined || folder === "" || (project.folders ?? []).some((entry) => entry.path === folder);
}

/** Unfolds a project and, when given, one of its workspace folders. */
function unfolded(projects: Project[], projectId: string, folder: string | undefined): Project[] {
  return projects.map((project) => {
    if (project.id !== projectId) return project;
    const folded = folder !== undefined && project.folders?.some((entry) => entry.path === folder && entry.collapsed);
    const folders = folded
      ? project.folders?.map((entry) => (entry.path === folder ? { ...entry, collapsed: false } : entry))
      : project.folders;
    return project.collapsed || folders !== project.folders ? { ...project, collapsed: false, folders } : project;
  });
}

export interface ThreadDefaults {
  provider: ProviderId;
  model: string;
  effort: string;
}

/** The agent, model and effort a new thread of this project folder starts with. */
export function threadDefaults(
  state: WorkspaceState,
  project: Project,
  folder: string | undefined,
  given: Partial<ThreadDefaults> = {},
): ThreadDefaults {
  const folderModel = folder ? project.folders?.find((entry) => entry.path === folder)?.preferredModel : undefined;
  const preferred = given.provider === undefined ? (folderModel ?? project.preferredModel) : undefined;
  const provider = given.provider ?? preferred?.provider ?? state.settings.provider;
  const model = given.model ?? preferred?.model ?? defaultModel(state, provider);
  const key = modelKey(provider, model);
  const wanted = project.modelEfforts?.[key] ?? state.settings.modelEfforts?.[key] ?? providerSetting(state.settings, provider, "Effort");
  return { provider, model, effort: adjustEffort(state, provider, model, wanted) };
}

/** Untouched: loaded with no turns, nothing typed or queued, default title, idle, no worktree. */
export function isEmptyThread(state: WorkspaceState, thread: Thread): boolean {
  const turns = state.turns[thread.id];
  return (
    turns !== undefined &&
    turns.length === 0 &&
    !thread.draft &&
    !thread.inbox?.length &&
    !thread.quotes?.length &&
    !thread.screenshots?.length &&
    !thread.queue?.length &&
    thread.title === "New thread" &&
    !thread.titleSet &&
    thread.status === "idle" &&
    !thread.worktree
  );
}

/**
 * Starts a thread in a project (given, else the current one, else the first). With no fields
 * but a folder, an untouched thread with the same settings is opened instead of a second one.
 */
export function newThread(projectId?: string, fields: Partial<Thread> = {}, background = false): Thread | undefined {
  const state = getWorkspace();
  const project = findProject(projectId) ?? (projectId === undefined ? (currentProject(state) ?? state.projects[0]) : undefined);
  if (!project) return undefined;
  let folder: string | undefined;
  if ("folder" in fields) folder = fields.folder;
  else if (projectId === undefined && !fields.worktree) folder = activeThread(state)?.folder;
  if (!hasFolder(project, folder)) return undefined;

  const defaults = threadDefaults(state, project, folder, fields);
  const access = project.defaultAccess ?? state.settings.access;
  if (Object.keys(fields).every((key) => key === "folder")) {
    const reusable = state.threads.find(
      (thread) =>
        thread.projectId === project.id &&
        sameFolder(thread.folder, folder) &&
        thread.provider === defaults.provider &&
        thread.model === defaults.model &&
        thread.effort === defaults.effort &&
        thread.access === access &&
        isEmptyThread(state, thread),
    );
    if (reusable) {
      openThread(reusable.id);
      setWorkspace({ focusComposer: getWorkspace().focusComposer + 1 });
      return reusable;
    }
  }

  const now = Date.now();
  const thread: Thread = {
    id: newId(),
    projectId: project.id,
    folder,
    title: "New thread",
    createdAt: now,
    updatedAt: now,
    ...defaults,
    access,
    sessions: {},
    status: "idle",
    ...fields,
  };
  if (thread.folder === undefined) delete thread.folder;
  const change: Partial<WorkspaceState> = {
    threads: [thread, ...state.threads],
    turns: { ...state.turns, [thread.id]: [] },
  };
  if (!background) {
    Object.assign(change, {
      activeThreadId: thread.id,
      activeProjectId: project.id,
      diff: undefined,
      panelExpanded: undefined,
      repository: undefined,
      projects: unfolded(state.projects, project.id, thread.folder),
      focusComposer: state.focusComposer + 1,
    });
  }
  setWorkspace(change);
  return thread;
}

/** A new thread continuing from a turn: the turns up to it come along, marked inherited. */
export function forkThread(source: Thread, turnId: string): Thread | undefined {
  const turns = getWorkspace().turns[source.id];
  const index = turns?.findIndex((turn) => turn.id === turnId) ?? -1;
  if (!turns || index < 0 || turns[index].status === "running") return undefined;
  const fields: Partial<Thread> = {
    provider: source.provider,
    model: source.model,
    effort: source.effort,
    access: source.access,
    skipContext: source.skipContext,
    folder: source.folder,
    worktree: source.worktree,
    titleSet: true,
    title: `Fork of ${source.title}`,
    forkedFrom: { id: source.id, title: source.title },
  };
  for (const key of Object.keys(fields) as (keyof Thread)[]) if (fields[key] === undefined) delete fields[key];
  if (source.folder === undefined) fields.folder = undefined;
  const thread = newThread(source.projectId, fields);
  if (!thread) return undefined;
  const inherited = turns.slice(0, index + 1).map((turn): Turn => ({ ...turn, inherited: true }));
  setWorkspace({ turns: { ...getWorkspace().turns, [thread.id]: inherited } });
  void markTranscriptDirty(thread.id, true);
  return thread;
}

/** Makes a thread active, unfolds where it lives and loads its turns. */
export function openThread(id: string): void {
  const state = getWorkspace();
  const thread = findThread(id);
  if (!thread) return;
  setWorkspace({
    activeThreadId: id,
    activeProjectId: thread.projectId,
    threadSelection: state.threadSelection + 1,
    projects: unfolded(state.projects, thread.projectId, thread.folder),
    threads: thread.unread ? state.threads.map((entry) => (entry.id === id ? { ...entry, unread: false } : entry)) : state.threads,
    repository: undefined,
    diff: undefined,
    panelExpanded: undefined,
  });
  void loadTranscript(id, true);
}

/** Merges fields into a thread; a new effort alone is also remembered for its model. */
export function updateThread(id: string, patch: Partial<Thread>): void {
  const thread = findThread(id);
  if (!thread) return;
  const next = { ...thread, ...patch };
  setWorkspace({ threads: getWorkspace().threads.map((entry) => (entry.id === id ? next : entry)) });
  if ("effort" in patch && !("model" in patch) && patch.effort !== undefined) {
    rememberModelEffort(next.projectId, next.provider, next.model, patch.effort);
  }
}

function successor(state: WorkspaceState, removed: Thread): Thread | undefined {
  const candidates = state.threads.filter(
    (thread) => thread.id !== removed.id && thread.projectId === removed.projectId && !thread.delegatedBy,
  );
  const rank = (thread: Thread): [number, number, number] => [
    sameFolder(thread.folder, removed.folder) ? 0 : 1,
    thread.pinned ? 0 : 1,
    -thread.updatedAt,
  ];
  return candidates.sort((a, b) => {
    const [x, y] = [rank(a), rank(b)];
    return x[0] - y[0] || x[1] - y[1] || x[2] - y[2];
  })[0];
}

/** Removes a thread and its file; an active one hands over to a sibling of the same project. */
export function deleteThread(id: string): void {
  const state = getWorkspace();
  const thread = findThread(id);
  if (!thread) return;
  if (thread.status === "running") {
    const running = state.turns[id]?.findLast((turn) => turn.status === "running");
    native.agentStop(id, running?.id).catch(() => undefined);
  }
  void deleteTranscript(id);
  const next = state.activeThreadId === id ? successor(state, thread) : undefined;
  const turns = { ...state.turns };
  delete turns[id];
  setWorkspace({
    threads: state.threads.filter((entry) => entry.id !== id),
    turns,
    ...(state.activeThreadId === id ? { activeThreadId: undefined } : {}),
  });
  if (next) openThread(next.id);
}

/** Replaces a thread's turns with change(old) and schedules the transcript's save. */
export function updateTurns(threadId: string, change: (turns: Turn[]) => Turn[]): void {
  const turns = getWorkspace().turns;
  setWorkspace({ turns: { ...turns, [threadId]: change(turns[threadId] ?? []) } });
  void markTranscriptDirty(threadId);
}

/** Applies change to one turn of a loaded thread. */
export function updateTurn(threadId: string, turnId: string, change: (turn: Turn) => Turn): void {
  const turns = getWorkspace().turns[threadId];
  if (!turns?.some((turn) => turn.id === turnId)) return;
  updateTurns(threadId, (list) => list.map((turn) => (turn.id === turnId ? change(turn) : turn)));
}

/** Moves a thread to another workspace folder of its project, when nothing of it is in flight. */
export function moveThreadToFolder(threadId: string, folder: string | undefined): void {
  const state = getWorkspace();
  const thread = findThread(threadId);
  const project = findProject(thread?.projectId);
  if (!thread || !project || thread.worktree || thread.status === "running") return;
  if (thread.queue?.length || thread.draft?.startsWith("!") || !hasFolder(project, folder)) return;
  const patch: Partial<Thread> = { folder: folder || undefined };
  const old = threadDefaults(state, project, thread.folder);
  if (
    isEmptyThread(state, thread) &&
    thread.provider === old.provider &&
    thread.model === old.model &&
    thread.effort === old.effort
  ) {
    Object.assign(patch, threadDefaults(state, project, folder || undefined));
  }
  const moved = { ...thread, ...patch };
  if (moved.folder === undefined) delete moved.folder;
  const active = state.activeThreadId === threadId;
  setWorkspace({
    threads: state.threads.map((entry) => (entry.id === threadId ? moved : entry)),
    projects: unfolded(state.projects, project.id, folder || undefined),
    ...(active ? { repository: undefined, diff: undefined, focusComposer: state.focusComposer + 1 } : {}),
  });
}

/** Opens the latest plain thread of a workspace folder, or starts one there. */
export function openFolderThread(projectId: string, folder: string | undefined): Thread | undefined {
  const latest = getWorkspace()
    .threads.filter((thread) => thread.projectId === projectId && sameFolder(thread.folder, folder) && !thread.worktree && !thread.delegatedBy)
    .sort((a, b) => b.updatedAt - a.updatedAt)[0];
  if (latest) {
    openThread(latest.id);
    return latest;
  }
  return newThread(projectId, { folder: folder || undefined });
}

/** Opens a folder: as a workspace folder of a known project when it is one, else as a project. */
export function openFolder(path: string): Thread | undefined {
  const folderPath = stripTrailingSlashes(path) || "/";
  const state = getWorkspace();
  if (!state.projects.some((project) => project.path === folderPath)) {
    const withFolders = state.projects
      .filter((project) => project.folders?.length)
      .sort((a, b) => b.path.length - a.path.length);
    for (const project of withFolders) {
      const folder = project.folders?.find((entry) => {
        try {
          return joinWorkspacePath(project.path, entry.path) === folderPath;
        } catch {
          return false;
        }
      });
      if (folder) return newThread(project.id, { folder: folder.path });
    }
  }
  const project = addProject(folderPath);
  return newThread(project.id);
}

/** Switches a thread's model, carrying over the effort remembered or last used with it. */
export function chooseThreadModel(thread: Thread, provider: ProviderId, model: string): void {
  const before = findProject(thread.projectId);
  if (before && before.modelEfforts?.[modelKey(thread.provider, thread.model)] === undefined) {
    rememberModelEffort(before.id, thread.provider, thread.model, thread.effort);
  }
  const state = getWorkspace();
  const project = findProject(thread.projectId);
  const lastUsed = state.turns[thread.id]?.findLast(
    (turn) => !turn.shell && turn.provider === provider && turn.model === model,
  )?.effort;
  const wanted = project?.modelEfforts?.[modelKey(provider, model)] ?? lastUsed ?? providerSetting(state.settings, provider, "Effort");
  const effort = adjustEffort(state, provider, model, wanted);
  updateThread(thread.id, { provider, model, effort, skipContext: false });
  if (project) updateProject(project.id, { preferredModel: { provider, model } });
}

/** Switches between the "persistent" effort and the default, for models that offer it. */
export function togglePersistentEffort(thread: Thread): void {
  const model = findModel(getWorkspace(), thread.provider, thread.model);
  if (!model?.efforts.includes("persistent")) return;
  updateThread(thread.id, { effort: thread.effort === "persistent" ? "" : "persistent" });
}
