// The modal frame every dialog uses: a backdrop that closes on its own mouse-down, a labelled
// box with a head, body and optional footer, focus kept inside while open and given back after.

import { X } from "lucide-react";
import { useEffect, useId, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { menuIsOpen } from "./menuStore";

export interface ModalFrameProps {
  title: ReactNode;
  onClose: () => void;
  width?: number;
  footer?: ReactNode;
  className?: string;
  /** Accessible name when the title is not plain text. */
  label?: string;
  /** The dialog draws its own head (and close button) inside the body. */
  bare?: boolean;
  children?: ReactNode;
}

// Everything Tab reaches on its own, also the summaries of folded sections and links.
const FOCUSABLE =
  "button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), summary, a[href], [tabindex='0']";

function visible(element: HTMLElement): boolean {
  return !element.hidden && element.getClientRects().length > 0 && getComputedStyle(element).visibility !== "hidden";
}

/** Popovers of the dialog's own controls take Escape first. */
const popoverOpen = () => menuIsOpen() || document.querySelector(".popover") !== null;

export function ModalFrame({ title, onClose, width = 520, footer, className, label, bare, children }: ModalFrameProps) {
  const box = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    const element = box.current;
    if (element && !element.contains(document.activeElement)) element.focus();
    return () => {
      if (previous && previous.isConnected && typeof previous.focus === "function") previous.focus();
    };
  }, []);

  // A press can leave the focus on the page itself (a button that turned disabled or went away
  // under it); Escape then reaches the document, not the box, and still closes the dialog.
  useEffect(() => {
    const stray = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented || popoverOpen()) return;
      if (event.target !== document.body && event.target !== document.documentElement) return;
      event.preventDefault();
      closeRef.current();
    };
    document.addEventListener("keydown", stray);
    return () => document.removeEventListener("keydown", stray);
  }, []);

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key === "Escape") {
      if (popoverOpen()) return;
      event.stopPropagation();
      closeRef.current();
      return;
    }
    if (event.key !== "Tab" || !box.current) return;
    const items = [...box.current.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(visible);
    if (items.length === 0) {
      event.preventDefault();
      return;
    }
    const at = items.indexOf(document.activeElement as HTMLElement);
    const next = event.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : at === items.length - 1 ? 0 : at + 1;
    event.preventDefault();
    items[next].focus();
  };

  return createPortal(
    <div
      className={["modal-backdrop", className].filter(Boolean).join(" ")}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) closeRef.current();
      }}
    >
      <div
        ref={box}
        className="modal"
        role="dialog"
        aria-modal="true"
        aria-label={label ?? (typeof title === "string" ? title : undefined)}
        aria-labelledby={label === undefined && typeof title !== "string" ? titleId : undefined}
        tabIndex={-1}
        style={{ width }}
        onKeyDown={onKeyDown}
      >
        {bare ? null : (
          <div className="modal-head">
            <div className="modal-title" id={titleId}>
              {title}
            </div>
            <button type="button" className="icon-button" title="Close" aria-label="Close" onClick={() => closeRef.current()}>
              <X size={15} aria-hidden />
            </button>
          </div>
        )}
        <div className="modal-body">{children}</div>
        {footer ? <div className="modal-foot">{footer}</div> : null}
      </div>
    </div>,
    document.body,
  );
}
