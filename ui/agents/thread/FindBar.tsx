// The find bar above a thread's message list: the search field, the count and the buttons that
// step through the matches and close it. What it searches and when is its hook's
// (`useFindBar`); the passes themselves are `findPasses`.

import { ChevronDown, ChevronUp, X } from "lucide-react";
import type { RefObject } from "react";
import { FindEngine } from "./find";
import { ThreadFind } from "./findHits";
import { placeOf, turnsOf } from "./findPasses";
import { useFindBar } from "./useFindBar";

/** The turn of each match of a thread as a search with none of its turns in the page finds them. */
export function unmountedOrder(threadId: string, query: string): string[] {
  return new ThreadFind(new FindEngine(document.createElement("div"))).search(query, turnsOf(threadId), placeOf(threadId)).map((hit) => hit.turnId);
}

export function FindBar({ threadId, list }: { threadId: string; list: RefObject<HTMLDivElement | null> }) {
  const bar = useFindBar(threadId, list);
  if (!bar.open) return null;
  const refocus = () => bar.field.current?.focus();
  return (
    <div className="find-bar" role="search" aria-label="Find in thread">
      <input
        ref={bar.field}
        type="search"
        placeholder="Find in thread"
        aria-label="Find in thread"
        value={bar.query}
        onChange={(event) => bar.search(event.currentTarget.value)}
        onKeyDown={(event) => {
          if (event.nativeEvent.isComposing) return;
          if (event.key === "Enter" || event.key === "ArrowDown" || event.key === "ArrowUp") {
            event.preventDefault();
            bar.step(event.key === "ArrowUp" || (event.key === "Enter" && event.shiftKey) ? -1 : 1);
          }
        }}
      />
      <span className="find-status" aria-live="polite">{bar.status}</span>
      <button type="button" aria-label="Previous match" title="Previous match" disabled={bar.count === 0} onClick={() => (bar.step(-1), refocus())}>
        <ChevronUp size={14} aria-hidden />
      </button>
      <button type="button" aria-label="Next match" title="Next match" disabled={bar.count === 0} onClick={() => (bar.step(1), refocus())}>
        <ChevronDown size={14} aria-hidden />
      </button>
      <button type="button" aria-label="Close search" title="Close search" onClick={bar.close}>
        <X size={14} aria-hidden />
      </button>
    </div>
  );
}
