// Closing a small popover: a press outside its box, or Escape (taken before other key handlers).

import { useEffect, type RefObject } from "react";

export function useDismiss(open: boolean, setOpen: (open: boolean) => void, box: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    if (!open) return;
    const away = (event: MouseEvent) => box.current && !box.current.contains(event.target as Node) && setOpen(false);
    const key = (event: KeyboardEvent) => event.key === "Escape" && (event.preventDefault(), setOpen(false));
    document.addEventListener("mousedown", away);
    window.addEventListener("keydown", key, true);
    return () => {
      document.removeEventListener("mousedown", away);
      window.removeEventListener("keydown", key, true);
    };
  }, [open, setOpen, box]);
}
