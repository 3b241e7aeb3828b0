// The turn find asks the thread view to mount: the one holding the current match, shown in its
// place above the mounted turns until another is asked for.

import { create } from "zustand";

export interface FindTarget {
  threadId: string;
  turnId: string;
}

export const useFindTarget = create<{ target?: FindTarget }>()(() => ({}));

export function mountForFind(threadId: string, turnId: string): void {
  const target = useFindTarget.getState().target;
  if (target?.threadId === threadId && target.turnId === turnId) return;
  useFindTarget.setState({ target: { threadId, turnId } });
}
