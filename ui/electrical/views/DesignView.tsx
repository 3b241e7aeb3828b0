// The viewer views: the Design view (a schematic or board, with Before and After for a routed
// board), the Gerbers view (a ZIP, or a layer with the rest of its set) and a board in 3D with
// its linked models. The drawing with its layer list and cover while it opens or after it
// failed, a schematic's sub-sheet with the way back up, and the footer's search, status line and
// chat action; what they show and do is the hook's (`useDesignView`).

import "./designViews.css";
import { Layers } from "lucide-react";
import { Spinner } from "../../shell/frame/elements";
import { LazyViewerElement } from "../lazyViews";
import type { DesignMode } from "../review/designLoad";
import { CompareBar, DesignFoot, SheetBar } from "./DesignParts";
import { LayerList } from "./LayerList";
import { NO_ASSETS } from "./designSteps";
import { useDesignView, type DesignModel } from "./useDesignView";

export function DesignView({ root, file, mode }: { root: string; file: string; mode: DesignMode }) {
  const design = useDesignView(root, file, mode);
  const { status, sheets } = design;
  return (
    <div className="ee-design" data-state={status.state}>
      {design.comparison ? <CompareBar {...design.comparison} /> : null}
      {sheets.length > 1 && status.state === "ready" ? <SheetBar sheets={sheets} onLevel={design.showSheetLevel} /> : null}
      <DesignCanvas design={design} />
      <DesignFoot design={design} />
    </div>
  );
}

/** The drawing, with the layer list, the 3D models' progress and the cover of a load. */
function DesignCanvas({ design }: { design: DesignModel }) {
  const { status, layers, linking, current } = design;
  return (
    <div className="ee-canvas">
      <LazyViewerElement theme={design.theme} assetPaths={current?.assetPaths ?? NO_ASSETS} loadAsset={current?.loadAsset} onViewer={design.setViewer} />
      {layers && layers.list.length && status.state === "ready" ? (
        <span ref={layers.box}>
          <button type="button" className={["ee-layers-toggle", layers.open && "open"].filter(Boolean).join(" ")} aria-expanded={layers.open} onClick={() => layers.setOpen(!layers.open)}>
            <Layers size={14} aria-hidden />
            Layers
          </button>
          {layers.open ? <LayerList layers={layers.list} names={layers.kind === "board"} onChange={layers.change} /> : null}
        </span>
      ) : null}
      {linking ? <progress className="ee-model-progress" max={linking.total} value={linking.done} aria-label="Linking 3D models" /> : null}
      {status.state === "opening" ? (
        <div className="ee-canvas-cover">
          <Spinner size={14} /> Opening {design.name}…
        </div>
      ) : status.state === "failed" ? (
        <div className="ee-canvas-cover failed" role="alert">
          {status.text}
        </div>
      ) : null}
    </div>
  );
}
