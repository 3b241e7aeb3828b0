// What the terminals hand to the browser panel: loopback addresses printed in their output
// (kept under the terminal's project or worktree), the withdrawal of a preview's address when
// its server ends, and links to open in the panel (or outside, with Shift or Ctrl held). The
// browser area provides them through the shell's services; without it they go nowhere.

import type { PreviewLinks } from "../shell/serviceTypes";
import { service } from "../shell/slots";

export type { PreviewLinks };

const nowhere: PreviewLinks = { notePreviewOrigins: () => {}, forgetPreviewOrigin: () => {}, openInBrowser: () => {} };

export const previewLinks = (): PreviewLinks => service("previewLinks") ?? nowhere;

export const previewOrigin = (port: number): string => `http://127.0.0.1:${port}`;
