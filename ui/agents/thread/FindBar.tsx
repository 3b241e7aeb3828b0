// The find bar above a thread's message list: opened by the window event `brindlex:find`, it
// highlights every match with named text highlights (or marks the element of the current one),
// steps through them and closes on Escape. While open, changes of the list search again 220 ms
// after the first change of a burst, keeping the current match by place without scrolling.

import { ChevronDown, ChevronUp, X } from "lucide-react";
import { useEffect, useRef, useState, type RefObject } from "react";
import { create } from "zustand";
import { menuIsOpen } from "../../shell/frame/menuStore";
import { focusComposer } from "../../shell/actions/layoutActions";
import { getWorkspace } from "../../shell/workspace/store";
import { FindEngine, findStatus, keepPlace, matchRange, scrollToMatch, selectionQuery, type FindMatch } from "./find";

export const FIND_DEBOUNCE_MS = 220;
const FOUND_CLASS = "found-text";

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

function clearShown(): void {
  const api = highlights();
  api?.registry.delete("brindlex-find");
  api?.registry.delete("brindlex-match");
  for (const element of Array.from(document.getElementsByClassName(FOUND_CLASS))) element.classList.remove(FOUND_CLASS);
}

function show(matches: readonly FindMatch[], current: number): void {
  const api = highlights();
  if (api) {
    api.registry.set("brindlex-find", new api.Highlight(...matches.map(staticRange)));
    const mark = new api.Highlight(...(matches[current] ? [staticRange(matches[current])] : []));
    mark.priority = 1;
    api.registry.set("brindlex-match", mark);
    return;
  }
  for (const element of Array.from(document.getElementsByClassName(FOUND_CLASS))) element.classList.remove(FOUND_CLASS);
  matches[current]?.startNode.parentElement?.classList.add(FOUND_CLASS);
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
  const field = useRef<HTMLInputElement>(null);
  const engine = useRef<FindEngine | undefined>(undefined);
  const matches = useRef<FindMatch[]>([]);
  const [shown, setShown] = useState({ count: 0, current: 0 });
  const current = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  // One pass: `scroll` for opening, a new query or a step; a list change keeps the place.
  const pass = (mode: "scroll" | "keep", query = useFindBars.getState().bars[threadId]?.query ?? "") => {
    const element = list.current;
    if (!element) return;
    engine.current ??= new FindEngine(element);
    const previous = matches.current[current.current];
    const found = engine.current.search(query);
    const index = mode === "keep" && previous ? keepPlace(previous, found, current.current) : 0;
    matches.current = found;
    current.current = index;
    setShown({ count: found.length, current: index });
    show(found, index);
    if ((mode === "scroll" || !previous) && found[index]) scrollToMatch(element, found[index]);
  };

  const step = (delta: number) => {
    const count = matches.current.length;
    if (count === 0) return;
    current.current = (current.current + delta + count) % count;
    setShown({ count, current: current.current });
    show(matches.current, current.current);
    if (list.current) scrollToMatch(list.current, matches.current[current.current]);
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

  useEffect(() => {
    if (!bar.open || !list.current) return;
    const element = list.current;
    engine.current = new FindEngine(element);
    engine.current.watch(() => {
      timer.current ??= setTimeout(() => {
        timer.current = undefined;
        pass("keep");
      }, FIND_DEBOUNCE_MS);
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
      engine.current?.stop();
      engine.current = undefined;
      if (timer.current !== undefined) clearTimeout(timer.current);
      timer.current = undefined;
      matches.current = [];
      clearShown();
    };
    // Opened or closed, or another list; queries are searched by their own handler.
  }, [bar.open, threadId]);

  const close = () => {
    setBar(threadId, { open: false });
    focusComposer();
  };

  if (!bar.open) return null;
  const status = findStatus(bar.query, shown.count, shown.current);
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
