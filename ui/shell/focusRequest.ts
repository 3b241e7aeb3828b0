// A focus asked for now and given later, once code or a file has loaded: it is given only when
// the focus has not moved since the request, so what the user began typing meanwhile (in the
// composer, say) stays where it was typed.

const asked = new WeakMap<object, Element | null>();

/** Remembers where the focus is as `request` (any object standing for it) is made. */
export function noteFocusRequest(request: object): void {
  asked.set(request, document.activeElement);
}

/** Whether the focus may be taken for `request`: it is where it was, or nothing holds it since the element that did went away. */
export function focusUnmoved(request: object): boolean {
  if (!asked.has(request)) return true;
  const before = asked.get(request) ?? null;
  const now = document.activeElement;
  if (now === before) return true;
  const idle = now === null || now === document.body;
  return idle && (before === null || !before.isConnected);
}
