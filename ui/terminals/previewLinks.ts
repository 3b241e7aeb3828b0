// What the terminals hand to the browser panel: loopback addresses printed in their output
// (kept under the terminal's project or worktree), the withdrawal of a preview's address when
// its server ends, and links to open in the panel (or outside, with Shift or Ctrl held).

import { forgetPreviewOrigin, notePreviewOrigins, openInBrowser, scopeOfFolder } from "../browser/tabs";

export interface PreviewLinks {
  notePreviewOrigins: (text: string, root: string) => void;
  forgetPreviewOrigin: (port: number, root: string) => void;
  /** `outside`: Shift or Ctrl was held. */
  openInBrowser: (url: string, outside: boolean) => void;
}

const links: PreviewLinks = {
  notePreviewOrigins: (text, root) => notePreviewOrigins(scopeOfFolder(root), text),
  forgetPreviewOrigin: (port, root) => forgetPreviewOrigin(scopeOfFolder(root), port),
  openInBrowser: (url, outside) => void openInBrowser(url, outside),
};

export const previewLinks = (): PreviewLinks => links;

export const previewOrigin = (port: number): string => `http://127.0.0.1:${port}`;
