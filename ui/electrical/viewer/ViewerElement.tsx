// A React host for one KiCadViewer: made on mount and whenever its options change, disposed
// on unmount; the owner drives it through `onViewer`.
//
//   <ViewerElement theme assetPaths? loadAsset? onViewer={(viewer | undefined) => …} />

import "../model/modelView.css";
import { useEffect, useRef } from "react";
import { KiCadViewer, type ViewerOptions } from "./KiCadViewer";

export type ViewerElementProps = {
  theme: ViewerOptions["theme"];
  assetPaths?: string[];
  loadAsset?: ViewerOptions["loadAsset"];
  /** Called with the new viewer, and with undefined before it is disposed. */
  onViewer: (viewer: KiCadViewer | undefined) => void;
};

export function ViewerElement({ theme, assetPaths, loadAsset, onViewer }: ViewerElementProps) {
  const host = useRef<HTMLDivElement>(null);
  const latest = useRef(onViewer);
  latest.current = onViewer;
  useEffect(() => {
    if (!host.current) return;
    const viewer = new KiCadViewer(host.current, { theme, inspectOnSelect: false, assetPaths, loadAsset });
    latest.current(viewer);
    return () => {
      latest.current(undefined);
      viewer.dispose();
    };
  }, [theme, assetPaths, loadAsset]);
  return <div className="ee-viewer-host" ref={host} />;
}

export default ViewerElement;
