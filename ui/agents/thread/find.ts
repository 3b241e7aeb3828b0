// Find in thread, the search itself: the literal, case-insensitive pattern of a query, the
// matches of one turn's searchable elements (a match may run across neighbouring text nodes of
// one element), and an engine that searches again only the turns added or changed since its
// last pass and merges their matches in document order, at most 2,000 in all.

export const MATCH_LIMIT = 2_000;

/** Elements of the message list whose text find sees. */
export const SEARCHABLE = [
  ".user-message .prompt",
  ".markdown",
  ".shell-head",
  ".shell-output",
  ".steer",
  ".tool-text",
  ".thinking-body",
  ".file-chip",
].join(", ");

/** Text inside these is never matched: code-block headers, quotes of other threads, hidden text. */
export const EXCLUDED = ".code-head, .quote-chips, [aria-hidden='true']";

const TURN = "[data-turn]";

export interface FindMatch {
  startNode: Text;
  startOffset: number;
  endNode: Text;
  endOffset: number;
}

/** The query as a literal pattern: every character with a meaning in patterns is escaped. */
export function queryPattern(query: string): RegExp | undefined {
  if (query === "") return undefined;
  return new RegExp(query.replace(/[\\^$.*+?()[\]{}|/]/g, "\\$&"), "giu");
}

// A walker without a filter: a filter is a call into script for every node, which made a
// search several times slower than reading the text. Excluded parts are few and small, so their
// text nodes are collected first and skipped.
function textNodes(element: Element): Text[] {
  const document = element.ownerDocument;
  let skipped: Set<Node> | undefined;
  for (const excluded of Array.from(element.querySelectorAll(EXCLUDED))) {
    skipped ??= new Set();
    const inner = document.createTreeWalker(excluded, NodeFilter.SHOW_TEXT);
    for (let node = inner.nextNode(); node; node = inner.nextNode()) skipped.add(node);
  }
  const nodes: Text[] = [];
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!skipped?.has(node)) nodes.push(node as Text);
  }
  return nodes;
}

/** The matches in one element's text, mapped back onto its text nodes. */
export function searchElement(element: Element, pattern: RegExp, limit = MATCH_LIMIT, out: FindMatch[] = []): FindMatch[] {
  const nodes = textNodes(element);
  if (nodes.length === 0) return out;
  const starts: number[] = [];
  let joined = "";
  for (const node of nodes) {
    starts.push(joined.length);
    joined += node.data;
  }
  // The node holding character `index` (the last node that starts at or before it).
  const nodeAt = (index: number, from: number): number => {
    let i = from;
    while (i + 1 < nodes.length && starts[i + 1] <= index) i++;
    return i;
  };
  pattern.lastIndex = 0;
  let at = 0;
  for (let found = pattern.exec(joined); found && out.length < limit; found = pattern.exec(joined)) {
    const start = found.index;
    const end = start + found[0].length;
    if (end === start) {
      pattern.lastIndex++;
      continue;
    }
    at = nodeAt(start, at);
    // Skip empty nodes so a match never starts at the very end of one.
    while (starts[at] + nodes[at].data.length === start && at + 1 < nodes.length) at++;
    const last = nodeAt(end - 1, at);
    out.push({ startNode: nodes[at], startOffset: start - starts[at], endNode: nodes[last], endOffset: end - starts[last] });
  }
  return out;
}

/** The searchable elements of a turn, outermost only, in document order. */
function searchables(turn: Element): Element[] {
  const found = Array.from(turn.querySelectorAll(SEARCHABLE));
  return found.filter((element) => {
    const outer = element.parentElement?.closest(SEARCHABLE);
    return !outer || !turn.contains(outer);
  });
}

function searchTurn(turn: Element, pattern: RegExp): FindMatch[] {
  const out: FindMatch[] = [];
  for (const element of searchables(turn)) {
    if (element.closest(EXCLUDED)) continue;
    searchElement(element, pattern, MATCH_LIMIT, out);
    if (out.length >= MATCH_LIMIT) break;
  }
  return out;
}

/**
 * Searches a message list. Each pass re-searches only turns that were added or changed (as the
 * list's mutations report them) and reuses the matches of the rest.
 */
export class FindEngine {
  private query = "";
  private cache = new WeakMap<Element, FindMatch[]>();
  private dirty = new Set<Element>();
  private observer: MutationObserver | undefined;

  constructor(private readonly list: Element) {}

  /** Starts noting changed turns; `changed` is told about every mutation. */
  watch(changed: () => void): void {
    this.observer?.disconnect();
    this.observer = new MutationObserver((records) => {
      for (const record of records) {
        const target = record.target.nodeType === Node.ELEMENT_NODE ? (record.target as Element) : record.target.parentElement;
        const turn = target?.closest(TURN);
        if (turn && this.list.contains(turn)) this.dirty.add(turn);
      }
      changed();
    });
    this.observer.observe(this.list, { childList: true, characterData: true, subtree: true });
  }

  stop(): void {
    this.observer?.disconnect();
    this.observer = undefined;
    this.forget();
  }

  /** Forgets every cached turn, so the next pass searches the whole list. */
  forget(): void {
    this.cache = new WeakMap();
    this.dirty.clear();
  }

  /** Starts a pass for `query`: undefined for an empty one. */
  private begin(query: string): RegExp | undefined {
    if (query !== this.query) {
      this.query = query;
      this.forget();
    }
    const pattern = queryPattern(query);
    if (!pattern) return undefined;
    // Mutations not yet delivered to the observer count too.
    if (this.observer) {
      const pending = this.observer.takeRecords();
      for (const record of pending) {
        const target = record.target.nodeType === Node.ELEMENT_NODE ? (record.target as Element) : record.target.parentElement;
        const turn = target?.closest(TURN);
        if (turn) this.dirty.add(turn);
      }
    }
    for (const turn of this.dirty) if (!turn.isConnected) this.dirty.delete(turn);
    return pattern;
  }

  private matchesOf(turn: Element, pattern: RegExp): FindMatch[] {
    let matches = this.dirty.has(turn) ? undefined : this.cache.get(turn);
    if (!matches) {
      matches = searchTurn(turn, pattern);
      this.cache.set(turn, matches);
      this.dirty.delete(turn);
    }
    return matches;
  }

  /** The matches of the mounted turns, by turn id, searching again only changed ones. */
  searchTurns(query: string): Map<string, FindMatch[]> {
    const out = new Map<string, FindMatch[]>();
    const pattern = this.begin(query);
    if (!pattern) return out;
    for (const turn of Array.from(this.list.querySelectorAll(TURN))) {
      const id = (turn as HTMLElement).dataset.turn;
      if (id !== undefined && !out.has(id)) out.set(id, this.matchesOf(turn, pattern));
    }
    return out;
  }

  search(query: string): FindMatch[] {
    const pattern = this.begin(query);
    if (!pattern) return [];
    const out: FindMatch[] = [];
    for (const turn of Array.from(this.list.querySelectorAll(TURN))) {
      const matches = this.matchesOf(turn, pattern);
      for (const match of matches) {
        if (out.length >= MATCH_LIMIT) break;
        out.push(match);
      }
      if (out.length >= MATCH_LIMIT) break;
    }
    return out;
  }
}

/** True when match `b` starts after the point (node, offset) in document order. */
function startsAfter(node: Node, offset: number, b: FindMatch): boolean {
  if (b.startNode === node) return b.startOffset > offset;
  return (node.compareDocumentPosition(b.startNode) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
}

/**
 * The index that keeps the current match by place after a new pass: the same start node and
 * offset, else the first match after it, else the last one.
 */
export function keepPlace(previous: FindMatch | undefined, matches: readonly FindMatch[], fallback: number): number {
  if (matches.length === 0) return 0;
  if (!previous || !previous.startNode.isConnected) return Math.min(Math.max(0, fallback), matches.length - 1);
  const same = matches.findIndex((m) => m.startNode === previous.startNode && m.startOffset === previous.startOffset);
  if (same >= 0) return same;
  const next = matches.findIndex((m) => startsAfter(previous.startNode, previous.startOffset, m));
  return next >= 0 ? next : matches.length - 1;
}

export function matchRange(match: FindMatch): Range {
  const range = match.startNode.ownerDocument.createRange();
  range.setStart(match.startNode, match.startOffset);
  range.setEnd(match.endNode, match.endOffset);
  return range;
}

/** "<current> / <count>", "+" at the limit, "No matches" for a query without any. */
export function findStatus(query: string, count: number, current: number): string {
  if (query === "") return "";
  if (count === 0) return "No matches";
  return `${current + 1} / ${count}${count === MATCH_LIMIT ? "+" : ""}`;
}

/** The selection's text when it starts inside the list and is 1 to 200 characters once trimmed. */
export function selectionQuery(list: Element, selection: Selection | null): string | undefined {
  if (!selection || selection.rangeCount === 0 || !selection.anchorNode) return undefined;
  const start = selection.getRangeAt(0).startContainer;
  if (!list.contains(start)) return undefined;
  const text = selection.toString().trim();
  return text.length >= 1 && text.length <= 200 ? text : undefined;
}

/** Scrolls a preformatted block so the match sits 24 px inside it, then the list to 38 %. */
export function scrollToMatch(list: HTMLElement, match: FindMatch): void {
  const range = matchRange(match);
  if (typeof range.getBoundingClientRect !== "function") return;
  const pre = match.startNode.parentElement?.closest("pre");
  if (pre instanceof HTMLElement && list.contains(pre)) {
    const box = range.getBoundingClientRect();
    const frame = pre.getBoundingClientRect();
    const margin = 24;
    if (box.left < frame.left + margin || box.right > frame.right - margin) pre.scrollLeft += box.left - frame.left - margin;
    if (box.top < frame.top + margin || box.bottom > frame.bottom - margin) pre.scrollTop += box.top - frame.top - margin;
  }
  const box = range.getBoundingClientRect();
  const frame = list.getBoundingClientRect();
  list.scrollTop += box.top - frame.top - list.clientHeight * 0.38;
}
