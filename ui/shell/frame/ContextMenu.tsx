// The context menu: placed inside the window, driven by the keyboard while open (captured, so
// the rest of the page does not see those keys), closed by any outside press, blur or resize.

import { Check } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type ComponentType } from "react";
import { shortcutText } from "../keys";
import type { MenuItem } from "../overlays";
import { menuMinWidth, placeMenu } from "./menuPlacement";
import { closeMenu, useMenu, type OpenMenu } from "./menuStore";

type Action = Extract<MenuItem, { label: string }>;

const isAction = (item: MenuItem): item is Action => "label" in item;
const selectable = (item: MenuItem) => isAction(item) && !item.disabled;

function run(item: Action): void {
  closeMenu();
  item.onClick?.();
}

export function ContextMenu() {
  const open = useMenu((state) => state.open);
  return open ? <MenuList key={`${open.x}:${open.y}:${open.items.length}`} menu={open} /> : null;
}

function MenuList({ menu }: { menu: OpenMenu }) {
  const box = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | undefined>();
  const [highlight, setHighlight] = useState(() => menu.items.findIndex((item) => isAction(item) && item.checked && !item.disabled));

  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const size = { width: element.offsetWidth, height: element.offsetHeight };
    setPlace(placeMenu(menu, size, { width: window.innerWidth, height: window.innerHeight }));
  }, [menu]);

  useEffect(() => {
    const move = (step: 1 | -1) => {
      const count = menu.items.length;
      let at = highlight;
      for (let i = 0; i < count; i++) {
        at = (at + step + count) % count;
        if (selectable(menu.items[at])) {
          setHighlight(at);
          return;
        }
      }
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Tab" || event.key === "Escape") closeMenu();
      else if (event.key === "ArrowDown") move(1);
      else if (event.key === "ArrowUp") move(-1);
      else if (event.key === "Enter") {
        const item = menu.items[highlight];
        if (item && selectable(item)) run(item as Action);
      } else return;
      event.preventDefault();
      event.stopPropagation();
    };
    const onPress = (event: MouseEvent) => {
      if (!box.current?.contains(event.target as Node)) closeMenu();
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("mousedown", onPress, true);
    window.addEventListener("blur", closeMenu);
    window.addEventListener("resize", closeMenu);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("mousedown", onPress, true);
      window.removeEventListener("blur", closeMenu);
      window.removeEventListener("resize", closeMenu);
    };
  }, [menu, highlight]);

  return (
    <div
      ref={box}
      className="context-menu"
      role="menu"
      style={{ left: place?.left ?? -9999, top: place?.top ?? -9999, minWidth: menuMinWidth(menu), visibility: place ? "visible" : "hidden" }}
      onContextMenu={(event) => event.preventDefault()}
    >
      {menu.items.map((item, index) => {
        if ("separator" in item) return <div key={index} className="menu-separator" role="separator" />;
        if ("header" in item) return <div key={index} className="menu-header">{item.header}</div>;
        const Icon = item.icon as ComponentType<{ size?: number; "aria-hidden"?: boolean }> | undefined;
        const classes = ["menu-item", index === highlight && "highlight", item.danger && "danger"].filter(Boolean).join(" ");
        return (
          <button
            key={index}
            type="button"
            role={item.checked === undefined ? "menuitem" : "menuitemcheckbox"}
            aria-checked={item.checked === undefined ? undefined : item.checked}
            className={classes}
            disabled={item.disabled}
            onMouseEnter={() => !item.disabled && setHighlight(index)}
            onClick={() => run(item)}
          >
            <span className="menu-icon">{Icon ? <Icon size={14} aria-hidden /> : item.checked ? <Check size={14} aria-hidden /> : null}</span>
            <span className="menu-label" dir="auto">{item.label}</span>
            {item.hint ? <span className="menu-hint">{item.hint}</span> : null}
            {item.shortcut ? <kbd className="menu-shortcut">{shortcutText(item.shortcut)}</kbd> : null}
            {Icon && item.checked ? <Check className="menu-check" size={14} aria-hidden /> : null}
          </button>
        );
      })}
    </div>
  );
}
