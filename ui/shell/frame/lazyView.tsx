// A view whose code loads as a chunk of its own the first time it is drawn, for the areas that
// plug into the shell. Unlike React.lazy under a Suspense boundary it shows the moment its chunk
// has loaded: React holds content revealed after a Suspense fallback back until 300 ms after the
// fallback first showed. Until then the fallback stands in its place (nothing by default); a chunk
// that fails to load is tried again the next time the view is drawn.

import { useEffect, useState, type ComponentType, type FunctionComponent, type ReactNode } from "react";

export function lazyView<P extends object>(load: () => Promise<ComponentType<P>>, fallback: (props: P) => ReactNode = () => null): FunctionComponent<P> {
  let loaded: ComponentType<P> | undefined;
  let loading: Promise<ComponentType<P>> | undefined;
  const start = () =>
    (loading ??= load().then(
      (view) => (loaded = view),
      (error: unknown) => {
        loading = undefined;
        throw error;
      },
    ));
  return function LazyView(props: P) {
    const [View, setView] = useState<ComponentType<P> | undefined>(() => loaded);
    useEffect(() => {
      if (View) return;
      let live = true;
      start().then(
        (view) => live && setView(() => view),
        (error: unknown) => console.error("A view's code did not load", error),
      );
      return () => {
        live = false;
      };
    }, [View]);
    return View ? <View {...props} /> : fallback(props);
  };
}
