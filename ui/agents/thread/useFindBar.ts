// The find bar's state and actions. One bar per thread, opened by the window event
// `brindlex:find` (taking the selected words as its query) and closed by Escape. While open,
// changes of the list or of the thread's turns search again 220 ms after the first change of a
// burst, keeping the current match by place without scrolling. While closed, it reads the
// thread's texts ahead in idle time, so a search has only to look them up. While a thread opens,
// only its latest turns are shown: the bar opens and takes the keys at once, and reads
// "Searching…" until the whole thread is in the store, when the search runs.

import { useEffect, useRef, useState, type RefObject } from "react";
import { create } from "zustand";
import { menuIsOpen } from "../../shell/frame/menuStore";
import { focusComposer } from "../../shell/actions/layoutActions";
import { getWorkspace, useWorkspace } from "../../shell/workspace/store";
import { findStatus, selectionQuery } from "./find";
import { prepareTurns } from "./findHits";
import { clearShown, findPasses, freshFindState, placeOf, turnsOf, type FindPasses, type FindState } from "./findPasses";

export const FIND_DEBOUNCE_MS = 220;
/** While the bar is closed, the thread's texts are read ahead in idle slices this long. */
const PREPARE_MS = 8;
/** The status while the thread's turns are still on their way. */
export const SEARCHING = "Searching…";

interface BarState {
  open: boolean;
  query: string;
}

/** One bar per thread; a thread never seen starts closed and empty. */
export const useFindBars = create<{ bars: Record<string, BarState> }>()(() => ({ bars: {} }));

function setBar(threadId: string, patch: Partial<BarState>): void {
  const bars = useFindBars.getState().bars;
  useFindBars.setState({ bars: { ...bars, [threadId]: { ...(bars[threadId] ?? { open: false, query: "" }), ...patch } } });
}

const queryOf = (threadId: string) => useFindBars.getState().bars[threadId]?.query ?? "";

type IdleCallback = (run: () => void) => () => void;

/** Runs `run` when the window is idle (or soon, where idle callbacks are missing); answers a cancel. */
const whenIdle: IdleCallback = (run) => {
  const idle = globalThis as unknown as { requestIdleCallback?: (run: () => void, options: { timeout: number }) => number; cancelIdleCallback?: (id: number) => void };
  if (idle.requestIdleCallback && idle.cancelIdleCallback) {
    const id = idle.requestIdleCallback(run, { timeout: 1000 });
    return () => idle.cancelIdleCallback?.(id);
  }
  const id = setTimeout(run, 50);
  return () => clearTimeout(id);
};

/** Escape belongs to whatever else is showing: a dialog, the palette, a menu, a popover. */
function escapeTaken(event: KeyboardEvent): boolean {
  const state = getWorkspace();
  return (
    event.defaultPrevented ||
    event.isComposing ||
    state.dialog !== null ||
    state.palette !== null ||
    menuIsOpen() ||
    document.querySelector(".popover, .completion-list, .context-preview, [role='menu'], [role='listbox']") !== null
  );
}

/** What the bar's view shows and does. */
export interface FindBarModel {
  open: boolean;
  query: string;
  status: string;
  count: number;
  field: RefObject<HTMLInputElement | null>;
  search: (query: string) => void;
  step: (delta: number) => void;
  close: () => void;
}

export function useFindBar(threadId: string, list: RefObject<HTMLDivElement | null>): FindBarModel {
  const bar = useFindBars((state) => state.bars[threadId]) ?? { open: false, query: "" };
  const whole = useWorkspace((state) => state.turns[threadId] !== undefined);
  const field = useRef<HTMLInputElement>(null);
  const kept = useRef<FindState>(freshFindState());
  const [shown, setShown] = useState({ count: 0, current: 0 });
  const { pass, step, finder } = findPasses(threadId, list, kept.current, setShown, () => queryOf(threadId));
  const close = () => {
    setBar(threadId, { open: false });
    focusComposer();
  };

  useOpenOnFind(threadId, list, field, pass);
  useReadAhead(bar.open, threadId);
  useSearchWhileOpen(bar.open, threadId, list, kept.current, { pass, finder }, close);

  return {
    open: bar.open,
    query: bar.query,
    status: !whole && bar.query !== "" ? SEARCHING : findStatus(bar.query, shown.count, shown.current),
    count: shown.count,
    field,
    search: (query) => {
      setBar(threadId, { query });
      pass("scroll", query);
    },
    step,
    close,
  };
}

/** `brindlex:find` on the active thread opens its bar, taking the selected words as the query. */
function useOpenOnFind(threadId: string, list: RefObject<HTMLDivElement | null>, field: RefObject<HTMLInputElement | null>, pass: FindPasses["pass"]): void {
  useEffect(() => {
    const open = () => {
      if (getWorkspace().activeThreadId !== threadId) return;
      const taken = list.current ? selectionQuery(list.current, window.getSelection()) : undefined;
      const wasOpen = useFindBars.getState().bars[threadId]?.open === true;
      setBar(threadId, { open: true, ...(taken !== undefined ? { query: taken } : {}) });
      // A bar that just opened searches as it mounts; one already open searches its new query.
      if (wasOpen && taken !== undefined) pass("scroll", taken);
      requestAnimationFrame(() => {
        field.current?.focus();
        field.current?.select();
      });
    };
    window.addEventListener("brindlex:find", open);
    return () => window.removeEventListener("brindlex:find", open);
  });
}

/** A closed bar reads the thread's texts ahead when the window is idle, so Ctrl+F in a long
 * thread only has to search them; turns that change are read again, one by one. */
function useReadAhead(open: boolean, threadId: string): void {
  useEffect(() => {
    if (open) return;
    let cancel: (() => void) | undefined;
    const slice = () => {
      cancel = undefined;
      if (!prepareTurns(turnsOf(threadId), placeOf(threadId), performance.now() + PREPARE_MS)) cancel = whenIdle(slice);
    };
    const schedule = () => {
      cancel ??= whenIdle(slice);
    };
    schedule();
    const unsubscribe = useWorkspace.subscribe((state, before) => {
      if (state.turns[threadId] !== before.turns[threadId]) schedule();
    });
    return () => {
      unsubscribe();
      cancel?.();
    };
  }, [open, threadId]);
}

/** While the bar is open: a search as it opens, again after changes of the list or of the
 * thread's turns, and Escape to close it. */
function useSearchWhileOpen(
  open: boolean,
  threadId: string,
  list: RefObject<HTMLDivElement | null>,
  state: FindState,
  { pass, finder }: Pick<FindPasses, "pass" | "finder">,
  close: () => void,
): void {
  useEffect(() => {
    if (!open || !list.current) return;
    const element = list.current;
    state.engine = undefined;
    const { page } = finder(element);
    const later = () => {
      state.timer ??= setTimeout(() => {
        state.timer = undefined;
        pass("keep");
      }, FIND_DEBOUNCE_MS);
    };
    page.watch(later);
    // Turns that are not mounted change in the store only. The whole thread's arrival, while
    // the bar waited for it, is searched at once.
    const unsubscribe = useWorkspace.subscribe((now, before) => {
      if (now.turns[threadId] === before.turns[threadId]) return;
      if (before.turns[threadId] === undefined) pass("scroll");
      else later();
    });
    pass("scroll");
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || escapeTaken(event)) return;
      event.preventDefault();
      close();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      unsubscribe();
      state.engine?.page.stop();
      state.engine = undefined;
      state.waiting++;
      state.reading++;
      if (state.timer !== undefined) clearTimeout(state.timer);
      state.timer = undefined;
      state.hits = [];
      clearShown();
    };
    // Opened or closed, or another list; queries are searched by their own handler.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- pass, finder and close are made anew each render from threadId, the list and the kept state: a new copy is the same work
  }, [open, threadId, list, state]);
}
