// Opening the image viewer, the shell's "image" dialog: a reply's image, a browser capture, an
// attached screenshot (whose original is read again at full size) or a project image from the
// files tab. Kept apart from the viewer itself so that message rendering and the files tab can
// open it without loading the thread view; the agent area registers the viewer.

import { baseName } from "../paths";
import { setWorkspace } from "../workspace/store";

export interface ViewerImage {
  /** An object or data address of bytes the interface already holds. */
  src: string;
  name: string;
  /** An attached screenshot: the original is read with its path and digest. */
  screenshot?: { path: string; digest: string };
}

export function openImageViewer(image: ViewerImage): void {
  setWorkspace({
    dialog: { kind: "image", image: image.src, name: image.name, path: image.screenshot?.path, digest: image.screenshot?.digest },
  });
}

/** The name the viewer shows for a dialog that names none (a project image gives its path). */
export const viewerName = (name: string | undefined, path: string | undefined): string => name || (path ? baseName(path) : "Image");
