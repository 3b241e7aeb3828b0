// A copy-on-write working copy of a turn for one batch of folded lines. The turn handed in is
// never changed: the first change copies the turn, the first change to an item copies that item,
// and later changes in the same batch reuse those copies, so a flush of 128 streamed deltas costs
// one copy of the item list rather than one per line.

import type { Turn, TurnItem } from "../../shell/workspace/turnRecords";

export const COMMAND_OUTPUT_LIMIT = 64_000;
const RECENT = 16;
const POSITIONS = new WeakMap<readonly TurnItem[], Map<string, number>>();

export class TurnDraft {
  readonly base: Turn;
  private current: Turn;
  private itemsCopied = false;
  private readonly owned = new Set<TurnItem>();
  private readonly capped = new Set<string>();
  // Used once a lookup misses the last few items (a new item, usually), so that appending many
  // items to a long turn does not scan the turn for each one.
  private positions: Map<string, number> | undefined;

  constructor(base: Turn) {
    this.base = base;
    this.current = base;
  }

  get turn(): Turn {
    return this.current;
  }

  private edit(): Turn {
    if (this.current === this.base) this.current = { ...this.base };
    return this.current;
  }

  set<K extends keyof Turn>(key: K, value: Turn[K]): void {
    if (this.current[key] === value) return;
    this.edit()[key] = value;
  }

  unset(key: keyof Turn): void {
    if (!(key in this.current)) return;
    delete this.edit()[key];
  }

  private items(): TurnItem[] {
    const turn = this.edit();
    if (!this.itemsCopied) {
      turn.items = turn.items.slice();
      this.itemsCopied = true;
    }
    return turn.items;
  }

  /** Items are found from the end: the one a line is about is nearly always among the last. */
  indexOf(id: string): number {
    const items = this.current.items;
    const n = items.length;
    for (let i = n - 1; i >= 0 && i >= n - RECENT; i--) if (items[i].id === id) return i;
    if (n <= RECENT) return -1;
    const hint = this.positionsOf().get(id);
    if (hint === undefined) return -1;
    if (hint < n && items[hint].id === id) return hint;
    // A hint left by another copy of the same turn: search after all.
    for (let i = n - 1; i >= 0; i--) if (items[i].id === id) return i;
    return -1;
  }

  /**
   * Positions of the items by id, shared along a turn's successive copies: every id ever put
   * into one of them is there, so an id that is missing is in none. Built once per turn.
   */
  private positionsOf(): Map<string, number> {
    if (this.positions) return this.positions;
    const items = this.current.items;
    const known = POSITIONS.get(this.base.items);
    const positions = known ?? new Map<string, number>();
    // Later duplicates win, as a search from the end would find them first.
    for (let i = known ? this.base.items.length : 0; i < items.length; i++) positions.set(items[i].id, i);
    this.positions = positions;
    return positions;
  }

  find(id: string): TurnItem | undefined {
    const i = this.indexOf(id);
    return i < 0 ? undefined : this.current.items[i];
  }

  /** The item at `index`, copied once per batch so it may be changed in place. */
  mutable(index: number): TurnItem {
    const item = this.current.items[index];
    if (this.owned.has(item)) return item;
    const copy = { ...item } as TurnItem;
    this.items()[index] = copy;
    this.owned.add(copy);
    return copy;
  }

  /** Replaces the item with the same id, or appends it. */
  put(item: TurnItem): void {
    const i = this.indexOf(item.id);
    const items = this.items();
    if (i < 0) {
      items.push(item);
      this.positions?.set(item.id, items.length - 1);
    } else {
      items[i] = item;
    }
    this.owned.add(item);
  }

  /** Command output is trimmed once per batch rather than on every delta. */
  capLater(id: string): void {
    this.capped.add(id);
  }

  finish(): Turn {
    for (const id of this.capped) {
      const i = this.indexOf(id);
      if (i < 0) continue;
      const item = this.current.items[i];
      if (item.kind === "tool" && item.result !== undefined && item.result.length > COMMAND_OUTPUT_LIMIT) {
        (this.mutable(i) as typeof item).result = item.result.slice(-COMMAND_OUTPUT_LIMIT);
      }
    }
    this.capped.clear();
    if (this.positions) POSITIONS.set(this.current.items, this.positions);
    return this.current;
  }
}
