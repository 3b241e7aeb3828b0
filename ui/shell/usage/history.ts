// Each thread's usage records: the turns of the loaded threads, else the samples of their usage
// history, read once and kept until the thread's turns load. The usage views, the project
// overview and the account's sync read them.

import { native } from "../native/native";
import { getWorkspace } from "../workspace/store";
import { threadSamples, type UsageRecord } from "./samples";

// The samples of threads whose transcripts are not loaded.
let sampleCache = new Map<string, UsageRecord[]>();

/**
 * Each thread's turns by thread id: the loaded ones, else samples from the usage history (cached
 * until the thread's turns load). `projectId` narrows it to one project's threads; `reread` reads
 * their history again.
 */
export async function threadUsageRecords(options: { projectId?: string; reread?: boolean } = {}): Promise<Map<string, UsageRecord[]>> {
  const state = getWorkspace();
  const ids = new Set(state.threads.map((thread) => thread.id));
  for (const id of [...sampleCache.keys()]) if (!ids.has(id) || state.turns[id]) sampleCache.delete(id);
  const scope = options.projectId === undefined ? state.threads : state.threads.filter((thread) => thread.projectId === options.projectId);
  const missing = scope.filter((thread) => !state.turns[thread.id] && (options.reread || !sampleCache.has(thread.id)));
  if (missing.length > 0) {
    const history = await native.usageHistory(missing.map((thread) => thread.id));
    for (const thread of missing) sampleCache.set(thread.id, threadSamples(history[thread.id] ?? [], thread.sessions?.claude));
  }
  const byThread = new Map<string, UsageRecord[]>();
  for (const thread of scope) byThread.set(thread.id, (state.turns[thread.id] as UsageRecord[] | undefined) ?? sampleCache.get(thread.id) ?? []);
  return byThread;
}

/** Forgets the samples read (tests). */
export function resetUsageHistory(): void {
  sampleCache = new Map();
}
