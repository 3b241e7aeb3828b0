// The host of one terminal: moves the terminal's element in, fits it to the host whenever the
// host changes size while shown, and fits and focuses it when it becomes visible.

import { useEffect, useRef } from "react";
import { fitTerminal, openLiveTerminal } from "./liveTerminals";

export function TerminalView({ id, visible }: { id: string; visible: boolean }) {
  const host = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const element = host.current;
    if (!element) return;
    const entry = openLiveTerminal(id);
    element.appendChild(entry.element);
    const observer = typeof ResizeObserver === "undefined" ? undefined : new ResizeObserver(() => fitTerminal(entry));
    observer?.observe(element);
    return () => {
      observer?.disconnect();
      // The terminal lives on (hidden drawer, other tab); closing it disposes it.
      if (entry.element.parentElement === element) element.removeChild(entry.element);
    };
  }, [id]);

  useEffect(() => {
    if (!visible) return;
    const frame = requestAnimationFrame(() => {
      const entry = openLiveTerminal(id);
      fitTerminal(entry);
      entry.term.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [id, visible]);

  return <div ref={host} className="xterm-host terminal-view" hidden={!visible} data-terminal={id} />;
}
