// System notifications for threads that finish or need input while the window is in the
// background. Delivered silently; the first attempt before the user decided only asks.

export function windowFocused(): boolean {
  return typeof document === "undefined" || document.hasFocus();
}

export function notifySystem(title: string, body: string): void {
  const facility = (globalThis as { Notification?: typeof Notification }).Notification;
  if (!facility) return;
  if (facility.permission === "default") {
    void Promise.resolve(facility.requestPermission()).catch(() => undefined);
    return;
  }
  if (facility.permission !== "granted") return;
  try {
    new facility(title, { body, silent: true });
  } catch {
    // A notification that cannot be shown is not worth an error of its own.
  }
}
