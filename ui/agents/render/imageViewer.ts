// Which image the image viewer shows: a reply's image, a browser capture or an attached
// screenshot (whose original is read again at full size). Kept apart from the viewer itself so
// that message rendering can open it without depending on the thread view.

import { create } from "zustand";

export interface ViewerImage {
  /** An object or data address of bytes the interface already holds. */
  src: string;
  name: string;
  /** An attached screenshot: the original is read with its path and digest. */
  screenshot?: { path: string; digest: string };
}

export const useImageViewer = create<{ image: ViewerImage | null }>(() => ({ image: null }));

export function openImageViewer(image: ViewerImage): void {
  useImageViewer.setState({ image });
}

export function closeImageViewer(): void {
  useImageViewer.setState({ image: null });
}
