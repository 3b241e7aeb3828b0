// Small elements every panel shares: icon button, spinner, working bars, key chip, empty
// state, resizer and the brand mark.

import { useRef, type ComponentType, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import { shortcutText } from "../keys";

type IconType = ComponentType<{ size?: number; strokeWidth?: number; "aria-hidden"?: boolean }>;

export interface IconButtonProps {
  icon: IconType;
  /** Tooltip, and the accessible label. */
  label: string;
  onClick?: (event: ReactMouseEvent<HTMLButtonElement>) => void;
  active?: boolean;
  danger?: boolean;
  disabled?: boolean;
  size?: number;
  className?: string;
  children?: ReactNode;
}

export function IconButton({ icon: Icon, label, onClick, active, danger, disabled, size = 15, className, children }: IconButtonProps) {
  const classes = ["icon-button", active && "active", danger && "danger", className].filter(Boolean).join(" ");
  return (
    <button type="button" className={classes} title={label} aria-label={label} aria-pressed={active ? true : undefined} disabled={disabled} onClick={onClick}>
      <Icon size={size} strokeWidth={1.8} aria-hidden />
      {children}
    </button>
  );
}

export function Spinner({ size = 12, label }: { size?: number; label?: string }) {
  return <span className="spinner" style={{ width: size, height: size }} role={label ? "status" : undefined} aria-label={label} aria-hidden={label ? undefined : true} />;
}

export function WorkingBars({ label }: { label?: string }) {
  return (
    <span className="working-bars" role={label ? "img" : undefined} aria-label={label} title={label} aria-hidden={label ? undefined : true}>
      <i />
      <i />
      <i />
    </span>
  );
}

/** A shortcut as this platform writes it. */
export function KeyChip({ shortcut }: { shortcut: string }) {
  return <kbd className="key-chip">{shortcutText(shortcut)}</kbd>;
}

export function EmptyState({ icon: Icon, title, children }: { icon: IconType; title: string; children?: ReactNode }) {
  return (
    <div className="empty-state">
      <Icon size={22} strokeWidth={1.6} aria-hidden />
      <div className="empty-title">{title}</div>
      {children ? <div className="empty-body">{children}</div> : null}
    </div>
  );
}

/**
 * A drag handle: while the button is held it reports each movement as a delta in pixels and
 * marks the page "resizing-x" or "resizing-y", so the resize cursor shows everywhere.
 */
export function Resizer({ axis, onDelta, className, label }: { axis: "x" | "y"; onDelta: (delta: number) => void; className?: string; label?: string }) {
  const last = useRef(0);
  // A drag outlives the render that started it; always report to the latest handler.
  const report = useRef(onDelta);
  report.current = onDelta;
  const start = (event: ReactMouseEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    last.current = axis === "x" ? event.clientX : event.clientY;
    const marker = axis === "x" ? "resizing-x" : "resizing-y";
    document.documentElement.classList.add(marker);
    const move = (moved: MouseEvent) => {
      const at = axis === "x" ? moved.clientX : moved.clientY;
      const delta = at - last.current;
      last.current = at;
      if (delta !== 0) report.current(delta);
    };
    const stop = () => {
      document.documentElement.classList.remove(marker);
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", stop);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", stop);
  };
  return <div className={["resizer", `resizer-${axis}`, className].filter(Boolean).join(" ")} role="separator" aria-orientation={axis === "x" ? "vertical" : "horizontal"} aria-label={label} onMouseDown={start} />;
}

/** The brand mark: a ringed planet cut from two arcs. */
export function BrandMark({ size = 18 }: { size?: number }) {
  return (
    <svg className="brand-mark" width={size} height={size} viewBox="0 0 32 32" aria-hidden>
      <circle cx="16" cy="16" r="8.5" fill="var(--accent, #a7bcff)" />
      <ellipse cx="16" cy="16" rx="14" ry="5.2" fill="none" stroke="var(--text, #edf0f8)" strokeWidth="2" transform="rotate(-24 16 16)" />
      <circle cx="16" cy="16" r="8.5" fill="none" stroke="var(--bg, #15171d)" strokeWidth="1.2" />
    </svg>
  );
}
