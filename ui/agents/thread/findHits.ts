// Find over a whole thread: mounted turns are searched in the page, the others in the texts they
// would show once mounted, so the count and order are those of a search with every turn mounted
// while only the turns in view are in the page. Counts of unmounted turns are kept per turn
// record and query, so a pass after a change reads only the turns that changed. A turn's texts
// are kept per turn record for every search, and can be read ahead while the window is idle. A
// reply is read by blocks: only those that may hold the query, the next turns' with it.

import type { Turn } from "../../shell/workspace/turnRecords";
import { MATCH_LIMIT, queryPattern, type FindEngine, type FindMatch } from "./find";
import { blocksPageTexts, markdownBlocks } from "../render/pageText";
import { looseQuery, mayHold, plainForm, rewrites, turnSearchables, type LoosePart, type Searchable, type TurnPlace } from "./findTurns";

/** One match: the turn it is in, its place among that turn's matches, its range once mounted. */
export interface FindHit {
  turnId: string;
  index: number;
  match?: FindMatch;
}

/** A run of a reply's top-level blocks that reads alone: its source, and its page text once read. */
interface Block {
  source: string;
  rewritten?: boolean;
  page?: string;
}

interface Readable {
  searchable: Searchable;
  /** Whether the reply holds constructs the quick test cannot see through. */
  rewritten?: boolean;
  /** The reply's plain form for the quick test, made ahead of searches. */
  plain?: string;
  /** The reply's blocks, once a search had to read any of them. */
  blocks?: Block[];
  /** Whether every block has been read. */
  read?: boolean;
  /** The last query the quick test was asked about, and its answer. */
  tested?: string;
  mayHold?: boolean;
}

interface TurnTexts {
  root: string | undefined;
  readables: Readable[];
  /** Whether the replies' plain forms have been made. */
  prepared?: boolean;
}

interface TurnCount {
  query: string;
  root: string | undefined;
  count: number;
}

function countIn(text: string, pattern: RegExp): number {
  let count = 0;
  pattern.lastIndex = 0;
  for (let found = pattern.exec(text); found && count < MATCH_LIMIT; found = pattern.exec(text)) {
    if (found[0].length === 0) {
      pattern.lastIndex++;
      continue;
    }
    count++;
  }
  return count;
}

// The texts of turn records, whichever search reads them: a record never changes (a change
// makes a new one), and one that goes takes its texts with it.
const texts = new WeakMap<Turn, TurnTexts>();

// How many turns after the one being counted have their blocks read with it.
const READ_AHEAD_TURNS = 24;

function readables(turn: Turn, place: TurnPlace): Readable[] {
  const known = texts.get(turn);
  if (known && known.root === place.root) return known.readables;
  // Every field a search may set is there from the start: objects that keep their shape stay fast.
  const readables = turnSearchables(turn, place).map(
    (searchable): Readable => ({ searchable, rewritten: "markdown" in searchable ? rewrites(searchable.markdown) : undefined, plain: undefined, blocks: undefined, read: false, tested: undefined, mayHold: false }),
  );
  texts.set(turn, { root: place.root, readables });
  return readables;
}

const NONE: Block[] = [];

/**
 * The blocks of a reply that a count must read and has not: none when the quick test tells the
 * reply cannot hold the query, else those that may hold it (all of them for a query across lines).
 */
function unread(readable: Readable, query: string, parts: readonly LoosePart[] | undefined): Block[] {
  const searchable = readable.searchable;
  if (!("markdown" in searchable) || readable.read) return NONE;
  // Reading ahead and counting ask the same question of a reply: it is answered once.
  if (readable.tested !== query) {
    readable.rewritten ??= rewrites(searchable.markdown);
    readable.mayHold = mayHold(searchable.markdown, readable.rewritten, parts, readable.plain);
    readable.tested = query;
  }
  if (!readable.mayHold) return NONE;
  const across = /[\n\r]/.test(query);
  const blocks = (readable.blocks ??= markdownBlocks(searchable.markdown).map((source): Block => ({ source })));
  return blocks.filter((block) => block.page === undefined && (across || blocks.length === 1 || mayHold(block.source, (block.rewritten ??= rewrites(block.source)), parts)));
}

function readBlocks(blocks: Block[], root: string | undefined): void {
  if (blocks.length === 0) return;
  const pages = blocksPageTexts(blocks.map((block) => block.source), root);
  blocks.forEach((block, index) => (block.page = pages[index]));
}

/**
 * Reads the searchable texts of turns ahead of a search until `deadline` (a `performance.now()`
 * time); false when turns are left for a later call.
 */
export function prepareTurns(turns: readonly Turn[], place: TurnPlace, deadline: number): boolean {
  for (const turn of turns) {
    const known = texts.get(turn);
    if (known?.prepared && known.root === place.root) continue;
    if (performance.now() > deadline) return false;
    for (const readable of readables(turn, place)) {
      if ("markdown" in readable.searchable && !readable.rewritten) readable.plain = plainForm(readable.searchable.markdown);
    }
    (texts.get(turn) as TurnTexts).prepared = true;
  }
  return true;
}

export class ThreadFind {
  private counts = new WeakMap<Turn, TurnCount>();

  constructor(private readonly engine: FindEngine) {}

  // The pass under way, for reading ahead: its turns, where it is, and the turns in the page.
  private pass: { turns: readonly Turn[]; at: number; mounted: ReadonlyMap<string, unknown> } | undefined;

  /** How many matches a turn that is not mounted would show. */
  count(turn: Turn, place: TurnPlace, query: string, pattern: RegExp, parts: readonly LoosePart[] | undefined): number {
    const known = this.counts.get(turn);
    if (known && known.query === query && known.root === place.root) return known.count;
    const replies = readables(turn, place);
    const across = /[\n\r]/.test(query);
    let ahead = true;
    let count = 0;
    for (let at = 0; at < replies.length; at++) {
      const readable = replies[at];
      const searchable = readable.searchable;
      if ("text" in searchable) {
        count += countIn(searchable.text, pattern);
      } else {
        const blocks = unread(readable, query, parts);
        if (blocks.length > 0) {
          // The first reply to read takes the rest of the turn's and the next turns' with it.
          if (ahead) {
            for (let rest = at + 1; rest < replies.length; rest++) blocks.push(...unread(replies[rest], query, parts));
            this.withNext(blocks, turn, place, query, parts);
            ahead = false;
          }
          readBlocks(blocks, place.root);
        }
        if (readable.blocks && (readable.read || readable.mayHold)) {
          readable.read ||= readable.blocks.every((block) => block.page !== undefined);
          // A reply's page text is its blocks' joined by line breaks, so only a query that holds a
          // line break can match across two of them (and a reply it needs is read whole).
          if (across) count += readable.read ? countIn(readable.blocks.map((block) => block.page).join("\n"), pattern) : 0;
          else for (const block of readable.blocks) if (block.page !== undefined) count += countIn(block.page, pattern);
        }
      }
      if (count >= MATCH_LIMIT) break;
    }
    this.counts.set(turn, { query, root: place.root, count });
    return count;
  }

  // Adds to the blocks a turn must read those of the next turns the pass will count: they are read
  // together, as each parse costs the same setting up however short its text, and most blocks a
  // query needs are short.
  private withNext(blocks: Block[], turn: Turn, place: TurnPlace, query: string, parts: readonly LoosePart[] | undefined): void {
    const pass = this.pass;
    if (!pass || pass.turns[pass.at] !== turn) return;
    for (let next = pass.at + 1; next < pass.turns.length && next <= pass.at + READ_AHEAD_TURNS; next++) {
      const later = pass.turns[next];
      if (pass.mounted.has(later.id) || this.known(later, place, query)) continue;
      for (const readable of readables(later, place)) blocks.push(...unread(readable, query, parts));
    }
  }

  /** Every match of the thread in document order, at most 2,000. */
  search(query: string, turns: readonly Turn[], place: TurnPlace): FindHit[] {
    return this.searchUntil(query, turns, place, Infinity).hits;
  }

  /**
   * The same, but reading turns not read before for this query only until `deadline` (a
   * `performance.now()` time): `done` is false when turns after the hits were left for a later
   * call, which goes on from the cache.
   */
  searchUntil(query: string, turns: readonly Turn[], place: TurnPlace, deadline: number): { hits: FindHit[]; done: boolean } {
    const pattern = queryPattern(query);
    if (!pattern) return { hits: [], done: true };
    const mounted = this.engine.searchTurns(query);
    const parts = looseQuery(query);
    const out: FindHit[] = [];
    const pass = (this.pass = { turns, at: 0, mounted });
    try {
      for (; pass.at < turns.length; pass.at++) {
        const turn = turns[pass.at];
        const matches = mounted.get(turn.id);
        if (matches) {
          for (let index = 0; index < matches.length && out.length < MATCH_LIMIT; index++) out.push({ turnId: turn.id, index, match: matches[index] });
        } else {
          if (!this.known(turn, place, query) && performance.now() > deadline) return { hits: out, done: false };
          const count = this.count(turn, place, query, pattern, parts);
          for (let index = 0; index < count && out.length < MATCH_LIMIT; index++) out.push({ turnId: turn.id, index });
        }
        if (out.length >= MATCH_LIMIT) break;
      }
    } finally {
      this.pass = undefined;
    }
    return { hits: out, done: true };
  }

  private known(turn: Turn, place: TurnPlace, query: string): boolean {
    const known = this.counts.get(turn);
    return known !== undefined && known.query === query && known.root === place.root;
  }
}

/**
 * The index that keeps the current match by place after a new pass: the same turn and place in
 * it, else the first match after it, else the last one.
 */
export function keepHit(previous: FindHit | undefined, hits: readonly FindHit[], order: ReadonlyMap<string, number>, fallback: number): number {
  if (hits.length === 0) return 0;
  const at = previous ? order.get(previous.turnId) : undefined;
  if (!previous || at === undefined) return Math.min(Math.max(0, fallback), hits.length - 1);
  const same = hits.findIndex((hit) => hit.turnId === previous.turnId && hit.index === previous.index);
  if (same >= 0) return same;
  const next = hits.findIndex((hit) => {
    const turn = order.get(hit.turnId) ?? -1;
    return turn > at || (turn === at && hit.index > previous.index);
  });
  return next >= 0 ? next : hits.length - 1;
}
