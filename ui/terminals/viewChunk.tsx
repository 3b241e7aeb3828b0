// xterm.js and the live terminals are most of the terminals' code and none of it is needed to
// paint the window: they load as a chunk of their own with the first terminal view. Until then
// the view's host stands empty in its place, as it does until xterm has opened in it, and no
// terminal is live, so there is nothing to dispose or restyle.

import { lazyView } from "../shell/frame/lazyView";

type LiveTerminals = typeof import("./liveTerminals");

let loaded: LiveTerminals | undefined;

/** The live terminals, once the first terminal view has loaded them. */
export function loadedLiveTerminals(): LiveTerminals | undefined {
  return loaded;
}

export const TerminalView = lazyView<{ id: string; visible: boolean }>(
  () =>
    Promise.all([import("./TerminalView"), import("./liveTerminals")]).then(([view, live]) => {
      loaded = live;
      return view.TerminalView;
    }),
  ({ id, visible }) => <div className="xterm-host terminal-view" hidden={!visible} data-terminal={id} />,
);
