// What the terminals hand to the browser panel: loopback addresses printed in their output,
// the withdrawal of a preview's address, and links to open. The browser panel plugs its own
// functions in; until it does, addresses are not collected and links open outside.

import { native } from "../shell/native";

export interface PreviewLinks {
  notePreviewOrigins: (text: string, root: string) => void;
  forgetPreviewOrigin: (origin: string) => void;
  /** `outside`: Shift or Ctrl was held. */
  openInBrowser: (url: string, outside: boolean) => void;
}

const standalone: PreviewLinks = {
  notePreviewOrigins: () => undefined,
  forgetPreviewOrigin: () => undefined,
  openInBrowser: (url) => void native.openUrl(url).catch(() => undefined),
};

let links: PreviewLinks = standalone;

export function providePreviewLinks(next: Partial<PreviewLinks>): () => void {
  const previous = links;
  links = { ...links, ...next };
  return () => {
    links = previous;
  };
}

export const previewLinks = (): PreviewLinks => links;

export const previewOrigin = (port: number): string => `http://127.0.0.1:${port}`;
