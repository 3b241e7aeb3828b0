// The electrical views whose code loads on first use, each a chunk of its own (three.js and
// the viewer stay out of the start-up bundle).
//
//   LazyViewerElement: <ViewerElement …/> (viewer/ViewerElement.tsx), through lazyView
//   LazyModelView: <ModelView root path rev/> (ModelView.tsx), through lazyView
//   loadViewer() → the viewer module (KiCadViewer, readZip) for code that drives it directly

import { lazyView } from "../shell/frame/lazyView";
import type { ModelViewProps } from "./model/ModelView";
import type { ViewerElementProps } from "./viewer/ViewerElement";

export const LazyViewerElement = lazyView<ViewerElementProps>(() => import("./viewer/ViewerElement").then((m) => m.ViewerElement));
export const LazyModelView = lazyView<ModelViewProps>(() => import("./model/ModelView").then((m) => m.ModelView));
export const loadViewer = () => import("./viewer");
