// A view whose code loads as a chunk of its own the first time it is drawn, for the areas that
// plug into the shell. Unlike React.lazy under a Suspense boundary it shows the moment its chunk
// has loaded: React holds content revealed after a Suspense fallback back until 300 ms after the
// fallback first showed. Until then the fallback stands in its place (nothing by default); a chunk
// that fails to load is tried again the next time the view is drawn. A view the first frame does
// not draw but that used to come with the first script loads right after that frame ("soon",
// frame/afterFirstFrame), so it shows in the same frame as the key or click that opens it.

import { useEffect, useState, type ComponentType, type FunctionComponent, type ReactNode } from "react";
import { afterFirstFrame } from "./afterFirstFrame";

export type LoadWhen = "when drawn" | "soon";

export function lazyView<P extends object>(
  load: () => Promise<ComponentType<P>>,
  fallback: (props: P) => ReactNode = () => null,
  when: LoadWhen = "when drawn",
): FunctionComponent<P> {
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
  if (when === "soon") afterFirstFrame(start);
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
