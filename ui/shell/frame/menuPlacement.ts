// Where a context menu goes: at the point (from its right edge when aligned right), kept 8 px
// inside the window, opening upwards when it would run past the bottom.

export const MENU_MARGIN = 8;
export const MENU_MIN_WIDTH = 180;

export interface MenuAnchor {
  x: number;
  y: number;
  /** Where the menu's bottom goes when it opens upwards; the point minus 8 otherwise. */
  above?: number;
  alignRight?: boolean;
  minWidth?: number;
}

export function menuMinWidth(anchor: MenuAnchor): number {
  return Math.max(MENU_MIN_WIDTH, anchor.minWidth ?? 0);
}

export function placeMenu(
  anchor: MenuAnchor,
  size: { width: number; height: number },
  viewport: { width: number; height: number },
): { left: number; top: number } {
  let left = anchor.alignRight ? anchor.x - size.width : anchor.x;
  left = Math.min(left, viewport.width - MENU_MARGIN - size.width);
  let top = anchor.y;
  if (top + size.height > viewport.height - MENU_MARGIN) {
    top = (anchor.above ?? anchor.y - MENU_MARGIN) - size.height;
  }
  return { left: Math.max(MENU_MARGIN, left), top: Math.max(MENU_MARGIN, top) };
}
