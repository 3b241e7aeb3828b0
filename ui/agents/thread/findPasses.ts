// The find bar's passes over a thread, apart from React: a pass searches every turn of the thread
// (mounted or not) in time slices, so typing into a long thread stays responsive; the current
// match is brought into view, mounting its turn when it is not in the page; the matches of
// mounted turns are painted with named text highlights (or, without them, the current one's
// element is marked). The bar's hook keeps the state between passes and calls these.

import { getWorkspace } from "../../shell/workspace/store";
import { projectById } from "../../shell/workspace/selectors";
import { threadRoot } from "../../shell/workspace/threadState";
import { FindEngine, keepPlace, matchRange, scrollToMatch, type FindMatch } from "./find";
import { keepHit, ThreadFind, type FindHit } from "./findHits";
import { mountForFind } from "./findTarget";
import type { TurnPlace } from "./findTurns";

/** How long one pass reads turns before it lets the window draw: longer at first, which most
 * threads need no more than, then in short slices. */
const FIRST_SLICE_MS = 120;
const SLICE_MS = 40;
const FOUND_CLASS = "found-text";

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

export function clearShown(): void {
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

export function placeOf(threadId: string): TurnPlace {
  const state = getWorkspace();
  const thread = state.threads.find((entry) => entry.id === threadId);
  return { root: thread ? threadRoot(thread, projectById(state, thread.projectId)) : undefined };
}

export function turnsOf(threadId: string) {
  return getWorkspace().turns[threadId] ?? [];
}

/** The whole thread is in the store (a thread that is opening shows only its latest turns). */
export function arrived(threadId: string): boolean {
  return getWorkspace().turns[threadId] !== undefined;
}

/** What a bar keeps between its passes (in its hook's ref). */
export interface FindState {
  engine?: { page: FindEngine; thread: ThreadFind };
  hits: FindHit[];
  current: number;
  /** The debounce of a list change. */
  timer?: ReturnType<typeof setTimeout>;
  /** The step that waits for its turn to mount. */
  waiting: number;
  /** The pass whose slices are still to read. */
  reading: number;
}

export const freshFindState = (): FindState => ({ hits: [], current: 0, waiting: 0, reading: 0 });

/** The count and current match the bar shows. */
export type FindShown = { count: number; current: number };

export interface FindPasses {
  finder: (element: HTMLDivElement) => { page: FindEngine; thread: ThreadFind };
  /** One pass: `scroll` for opening, a new query or a step; a list change keeps the place. */
  pass: (mode: "scroll" | "keep", query?: string) => void;
  step: (delta: number) => void;
}

/** The passes of one bar: its thread, its list, the state it keeps and where it shows the count. */
export function findPasses(
  threadId: string,
  list: { current: HTMLDivElement | null },
  state: FindState,
  setShown: (shown: FindShown) => void,
  queryOf: () => string,
): FindPasses {
  const finder = (element: HTMLDivElement) => {
    if (!state.engine) {
      const page = new FindEngine(element);
      state.engine = { page, thread: new ThreadFind(page) };
    }
    return state.engine;
  };

  // A pass reads turns for a slice of time; the rest follow between frames, so typing into a
  // long thread stays responsive while the count grows to its final value.
  const searchSliced = (query: string, then: (found: FindHit[], done: boolean) => void) => {
    const element = list.current;
    if (!element) return;
    const ticket = ++state.reading;
    const slice = (budget: number) => {
      if (ticket !== state.reading || !list.current) return;
      const { hits: found, done } = finder(element).thread.searchUntil(query, turnsOf(threadId), placeOf(threadId), performance.now() + budget);
      then(found, done);
      if (!done) setTimeout(() => slice(SLICE_MS), 0);
    };
    slice(FIRST_SLICE_MS);
  };

  // The current match in view: shown at once when its turn is mounted, else once it mounts.
  const reveal = (scroll: boolean, defer = false) => {
    const element = list.current;
    const hit = state.hits[state.current];
    show(state.hits, state.current);
    if (!element || !hit) return;
    if (hit.match) {
      if (scroll) scrollToMatch(element, hit.match);
      return;
    }
    const ticket = ++state.waiting;
    // After a search the count is painted first; the turn mounts once that frame is drawn.
    if (defer) requestAnimationFrame(() => setTimeout(() => ticket === state.waiting && mountForFind(threadId, hit.turnId), 0));
    else mountForFind(threadId, hit.turnId);
    const settle = (frames: number) => {
      if (ticket !== state.waiting || !list.current) return;
      const mounted = Array.from(list.current.querySelectorAll<HTMLElement>("[data-turn]")).some((turn) => turn.dataset.turn === hit.turnId);
      if (!mounted) {
        if (frames > 0) requestAnimationFrame(() => settle(frames - 1));
        return;
      }
      // The turn's matches in the page take the places of those counted without it.
      const matches = finder(list.current).page.searchTurns(queryOf()).get(hit.turnId) ?? [];
      state.hits = state.hits.map((other) => (other.turnId === hit.turnId && matches[other.index] ? { ...other, match: matches[other.index] } : other));
      show(state.hits, state.current);
      const match = state.hits[state.current]?.match;
      if (match && scroll) scrollToMatch(list.current, match);
    };
    settle(120);
  };

  const pass = (mode: "scroll" | "keep", query = queryOf()) => {
    // The search runs once the whole thread has arrived.
    if (!list.current || !arrived(threadId)) return;
    const previous = state.hits[state.current];
    let first = true;
    searchSliced(query, (found, done) => {
      let index = state.current;
      if (first) {
        index = 0;
        if (mode === "keep" && previous) {
          // A match in the page keeps its place by node and offset, as edits move it.
          const same = previous.match && previous.match.startNode.isConnected ? found.filter((hit) => hit.turnId === previous.turnId && hit.match) : [];
          const byNode = same.length > 0 ? keepPlace(previous.match, same.map((hit) => hit.match as FindMatch), 0) : -1;
          index = byNode >= 0 && same[byNode] ? found.indexOf(same[byNode]) : keepHit(previous, found, new Map(turnsOf(threadId).map((turn, i) => [turn.id, i])), state.current);
          // The place may lie in turns not read yet: wait for them.
          if (!done && index === found.length - 1 && !(found[index]?.turnId === previous.turnId && found[index]?.index === previous.index)) return;
        }
      }
      index = Math.min(index, Math.max(0, found.length - 1));
      state.hits = found;
      state.current = index;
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
    const count = state.hits.length;
    if (count === 0) return;
    state.current = (state.current + delta + count) % count;
    setShown({ count, current: state.current });
    reveal(true);
  };

  return { finder, pass, step };
}
