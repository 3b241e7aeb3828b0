// The find bar above a thread's message list: opened by the window event `brindlex:find`, it
// searches every turn of the thread (mounted or not), highlights the matches of mounted turns with
// named text highlights (or marks the element of the current one), steps through them, mounting
// the turn of a match that is not in the page, and closes on Escape. While open, changes of the
// list or of the thread's turns search again 220 ms after the first change of a burst, keeping the
// current match by place without scrolling. While closed, it reads the thread's texts ahead in
// idle time, so a search has only to look them up. While a thread opens, only its latest turns
// are shown: the bar opens and takes the keys at once, and reads "Searching…" until the whole
// thread is in the store, when the search runs.

import { ChevronDown, ChevronUp, X } from "lucide-react";
import { useEffect, useRef, useState, type RefObject } from "react";
import { create } from "zustand";
import { menuIsOpen } from "../../shell/frame/menuStore";
import { focusComposer } from "../../shell/actions/layoutActions";
import { projectById } from "../../shell/workspace/selectors";
import { getWorkspace, useWorkspace } from "../../shell/workspace/store";
import { threadRoot } from "../run/threadState";
import { FindEngine, findStatus, keepPlace, matchRange, scrollToMatch, selectionQuery, type FindMatch } from "./find";
import { keepHit, prepareTurns, ThreadFind, type FindHit } from "./findHits";
import { mountForFind } from "./findTarget";
import type { TurnPlace } from "./findTurns";

export const FIND_DEBOUNCE_MS = 220;
/** How long one pass reads turns before it lets the window draw: longer at first, which most
 * threads need no more than, then in short slices. */
const FIRST_SLICE_MS = 120;
const SLICE_MS = 40;
/** While the bar is closed, the thread's texts are read ahead in idle slices this long. */
const PREPARE_MS = 8;
const FOUND_CLASS = "found-text";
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

type HighlightRegistry = Map<string, unknown>;
type HighlightCtor = new (...ranges: AbstractRange[]) => { priority: number };

function highlights(): { registry: HighlightRegistry; Highlight: HighlightCtor } | undefined {
  const registry = (globalThis.CSS as unknown as { highlights?: HighlightRegistry } | undefined)?.highlights;
  const Highlight = (globalThis as unknown as { Highlight?: HighlightCtor }).Highlight;
  return registry && Highlight ? { registry, Highlight } : undefined;
}

function staticRange(match: FindMatch): AbstractRange {
  if (typeof StaticRange === "function") {
    return new StaticRange({ startContainer: match.startNode, startOffset: match.startOffset, endContainer: match.endNode, endOffset: match.endOffset });
  }
  return matchRange(match);
}

// The highlights on show, cleared before others take their names: a highlight that is only
// replaced in the registry may leave its old ranges painted.
let shownHighlights: { clear(): void }[] = [];

function clearShown(): void {
  const api = highlights();
  for (const highlight of shownHighlights) highlight.clear();
  shownHighlights = [];
  api?.registry.delete("brindlex-find");
  api?.registry.delete("brindlex-match");
  for (const element of Array.from(document.getElementsByClassName(FOUND_CLASS))) element.classList.remove(FOUND_CLASS);
}

/** Shows the matches of mounted turns, replacing whatever an earlier pass showed. */
function show(hits: readonly FindHit[], current: number): void {
  clearShown();
  const api = highlights();
  const mounted = hits.flatMap((hit) => (hit.match && hit.match.startNode.isConnected ? [hit.match] : []));
  const mark = hits[current]?.match;
  if (api) {
    const all = new api.Highlight(...mounted.map(staticRange));
    const one = new api.Highlight(...(mark ? [staticRange(mark)] : []));
    one.priority = 1;
    shownHighlights = [all, one] as unknown as { clear(): void }[];
    api.registry.set("brindlex-find", all);
    api.registry.set("brindlex-match", one);
    return;
  }
  mark?.startNode.parentElement?.classList.add(FOUND_CLASS);
}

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

function placeOf(threadId: string): TurnPlace {
  const state = getWorkspace();
  const thread = state.threads.find((entry) => entry.id === threadId);
  return { root: thread ? threadRoot(thread, projectById(state, thread.projectId)) : undefined };
}

function turnsOf(threadId: string) {
  return getWorkspace().turns[threadId] ?? [];
}

/** The whole thread is in the store (a thread that is opening shows only its latest turns). */
function arrived(threadId: string): boolean {
  return getWorkspace().turns[threadId] !== undefined;
}

/** The turn of each match of a thread as a search with none of its turns in the page finds them. */
export function unmountedOrder(threadId: string, query: string): string[] {
  return new ThreadFind(new FindEngine(document.createElement("div"))).search(query, turnsOf(threadId), placeOf(threadId)).map((hit) => hit.turnId);
}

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

export function FindBar({ threadId, list }: { threadId: string; list: RefObject<HTMLDivElement | null> }) {
  const bar = useFindBars((state) => state.bars[threadId]) ?? { open: false, query: "" };
  const whole = useWorkspace((state) => state.turns[threadId] !== undefined);
  const field = useRef<HTMLInputElement>(null);
  const engine = useRef<{ page: FindEngine; thread: ThreadFind } | undefined>(undefined);
  const hits = useRef<FindHit[]>([]);
  const [shown, setShown] = useState({ count: 0, current: 0 });
  const current = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // The step that waits for its turn to mount.
  const waiting = useRef(0);

  const finder = (element: HTMLDivElement) => {
    if (!engine.current) {
      const page = new FindEngine(element);
      engine.current = { page, thread: new ThreadFind(page) };
    }
    return engine.current;
  };

  // A pass reads turns for a slice of time; the rest follow between frames, so typing into a
  // long thread stays responsive while the count grows to its final value.
  const reading = useRef(0);
  const searchSliced = (query: string, then: (found: FindHit[], done: boolean) => void) => {
    const element = list.current;
    if (!element) return;
    const ticket = ++reading.current;
    const slice = (budget: number) => {
      if (ticket !== reading.current || !list.current) return;
      const { hits: found, done } = finder(element).thread.searchUntil(query, turnsOf(threadId), placeOf(threadId), performance.now() + budget);
      then(found, done);
      if (!done) setTimeout(() => slice(SLICE_MS), 0);
    };
    slice(FIRST_SLICE_MS);
  };

  // The current match in view: shown at once when its turn is mounted, else once it mounts.
  const reveal = (scroll: boolean, defer = false) => {
    const element = list.current;
    const hit = hits.current[current.current];
    show(hits.current, current.current);
    if (!element || !hit) return;
    if (hit.match) {
      if (scroll) scrollToMatch(element, hit.match);
      return;
    }
    const ticket = ++waiting.current;
    // After a search the count is painted first; the turn mounts once that frame is drawn.
    if (defer) requestAnimationFrame(() => setTimeout(() => ticket === waiting.current && mountForFind(threadId, hit.turnId), 0));
    else mountForFind(threadId, hit.turnId);
    const settle = (frames: number) => {
      if (ticket !== waiting.current || !list.current) return;
      const mounted = Array.from(list.current.querySelectorAll<HTMLElement>("[data-turn]")).some((turn) => turn.dataset.turn === hit.turnId);
      if (!mounted) {
        if (frames > 0) requestAnimationFrame(() => settle(frames - 1));
        return;
      }
      // The turn's matches in the page take the places of those counted without it.
      const query = useFindBars.getState().bars[threadId]?.query ?? "";
      const matches = finder(list.current).page.searchTurns(query).get(hit.turnId) ?? [];
      hits.current = hits.current.map((other) => (other.turnId === hit.turnId && matches[other.index] ? { ...other, match: matches[other.index] } : other));
      show(hits.current, current.current);
      const match = hits.current[current.current]?.match;
      if (match && scroll) scrollToMatch(list.current, match);
    };
    settle(120);
  };

  // One pass: `scroll` for opening, a new query or a step; a list change keeps the place.
  const pass = (mode: "scroll" | "keep", query = useFindBars.getState().bars[threadId]?.query ?? "") => {
    // The search runs once the whole thread has arrived.
    if (!list.current || !arrived(threadId)) return;
    const previous = hits.current[current.current];
    let first = true;
    searchSliced(query, (found, done) => {
      let index = current.current;
      if (first) {
        index = 0;
        if (mode === "keep" && previous) {
          // A match in the page keeps its place by node and offset, as edits move it.
          const same = previous.match && previous.match.startNode.isConnected ? found.filter((hit) => hit.turnId === previous.turnId && hit.match) : [];
          const byNode = same.length > 0 ? keepPlace(previous.match, same.map((hit) => hit.match as FindMatch), 0) : -1;
          index = byNode >= 0 && same[byNode] ? found.indexOf(same[byNode]) : keepHit(previous, found, new Map(turnsOf(threadId).map((turn, i) => [turn.id, i])), current.current);
          // The place may lie in turns not read yet: wait for them.
          if (!done && index === found.length - 1 && !(found[index]?.turnId === previous.turnId && found[index]?.index === previous.index)) return;
        }
      }
      index = Math.min(index, Math.max(0, found.length - 1));
      hits.current = found;
      current.current = index;
      setShown({ count: found.length, current: index });
      if (first && found.length > 0) {
        first = false;
        reveal(mode === "scroll" || !previous, true);
      } else if (done || found.length === 0) {
        show(found, index);
      }
    });
  };

  const step = (delta: number) => {
    const count = hits.current.length;
    if (count === 0) return;
    current.current = (current.current + delta + count) % count;
    setShown({ count, current: current.current });
    reveal(true);
  };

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

  // A closed bar reads the thread's texts ahead when the window is idle, so Ctrl+F in a long
  // thread only has to search them; turns that change are read again, one by one.
  useEffect(() => {
    if (bar.open) return;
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
  }, [bar.open, threadId]);

  useEffect(() => {
    if (!bar.open || !list.current) return;
    const element = list.current;
    engine.current = undefined;
    const { page } = finder(element);
    const later = () => {
      timer.current ??= setTimeout(() => {
        timer.current = undefined;
        pass("keep");
      }, FIND_DEBOUNCE_MS);
    };
    page.watch(later);
    // Turns that are not mounted change in the store only. The whole thread's arrival, while
    // the bar waited for it, is searched at once.
    const unsubscribe = useWorkspace.subscribe((state, before) => {
      if (state.turns[threadId] === before.turns[threadId]) return;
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
      engine.current?.page.stop();
      engine.current = undefined;
      waiting.current++;
      reading.current++;
      if (timer.current !== undefined) clearTimeout(timer.current);
      timer.current = undefined;
      hits.current = [];
      clearShown();
    };
    // Opened or closed, or another list; queries are searched by their own handler.
  }, [bar.open, threadId]);

  const close = () => {
    setBar(threadId, { open: false });
    focusComposer();
  };

  if (!bar.open) return null;
  const status = !whole && bar.query !== "" ? SEARCHING : findStatus(bar.query, shown.count, shown.current);
  const refocus = () => field.current?.focus();
  return (
    <div className="find-bar" role="search" aria-label="Find in thread">
      <input
        ref={field}
        type="search"
        placeholder="Find in thread"
        aria-label="Find in thread"
        value={bar.query}
        onChange={(event) => {
          const query = event.currentTarget.value;
          setBar(threadId, { query });
          pass("scroll", query);
        }}
        onKeyDown={(event) => {
          if (event.nativeEvent.isComposing) return;
          if (event.key === "Enter" || event.key === "ArrowDown" || event.key === "ArrowUp") {
            event.preventDefault();
            step(event.key === "ArrowUp" || (event.key === "Enter" && event.shiftKey) ? -1 : 1);
          }
        }}
      />
      <span className="find-status" aria-live="polite">{status}</span>
      <button type="button" aria-label="Previous match" title="Previous match" disabled={shown.count === 0} onClick={() => (step(-1), refocus())}>
        <ChevronUp size={14} aria-hidden />
      </button>
      <button type="button" aria-label="Next match" title="Next match" disabled={shown.count === 0} onClick={() => (step(1), refocus())}>
        <ChevronDown size={14} aria-hidden />
      </button>
      <button type="button" aria-label="Close search" title="Close search" onClick={close}>
        <X size={14} aria-hidden />
      </button>
    </div>
  );
}
