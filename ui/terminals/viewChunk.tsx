// xterm.js and the live terminals are most of the terminals' code and none of it is needed to
// paint the window: they load as a chunk of their own with the first terminal view. Until then
// the view's host stands empty in its place, as it does until xterm has opened in it, and no
// terminal is live, so there is nothing to dispose or restyle.

import { lazy, Suspense } from "react";

type LiveTerminals = typeof import("./liveTerminals");

let loaded: LiveTerminals | undefined;

/** The live terminals, once the first terminal view has loaded them. */
export function loadedLiveTerminals(): LiveTerminals | undefined {
  return loaded;
}

const LazyView = lazy(() =>
  Promise.all([import("./TerminalView"), import("./liveTerminals")]).then(([view, live]) => {
    loaded = live;
    return { default: view.TerminalView };
  }),
);

export function TerminalView({ id, visible }: { id: string; visible: boolean }) {
  return (
    <Suspense fallback={<div className="xterm-host terminal-view" hidden={!visible} data-terminal={id} />}>
      <LazyView id={id} visible={visible} />
    </Suspense>
  );
}
