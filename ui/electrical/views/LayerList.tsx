// The layer list over the drawing of a board or a fabrication set: All and None, then each
// group (copper, silkscreen, mask, paste, fabrication, edge, drill, other) with a box for the
// whole group and one per layer.

import { useEffect, useRef } from "react";
import { layerSections, setAll, setGroup, type LayerChange } from "../review/layers";
import type { ViewerLayer } from "../viewer";

/** `names`: show a layer's own name beside a label of the board's ("top_layer", F.Cu). */
export function LayerList({ layers, names, onChange }: { layers: readonly ViewerLayer[]; names: boolean; onChange: (changes: LayerChange[]) => void }) {
  const sections = layerSections(layers);
  return (
    <div className="ee-layers popover" role="group" aria-label="Layers">
      <div className="ee-layers-head">
        <span>Layers</span>
        <button type="button" className="button small" onClick={() => onChange(setAll(layers, true))}>
          All
        </button>
        <button type="button" className="button small" onClick={() => onChange(setAll(layers, false))}>
          None
        </button>
      </div>
      {sections.map((section) => (
        <fieldset key={section.group} className="ee-layer-group">
          <legend>
            <label>
              <GroupBox shown={section.shown} onChange={(visible) => onChange(setGroup(layers, section.group, visible))} />
              {section.label}
            </label>
          </legend>
          {section.layers.map((layer) => (
            <label key={layer.name} className="ee-layer" title={layer.name}>
              <input type="checkbox" checked={layer.visible} onChange={(event) => onChange([{ name: layer.name, visible: event.target.checked }])} />
              <span className="ee-layer-swatch" style={{ background: layer.colour }} aria-hidden />
              <span className="ee-layer-name" dir="auto">
                {layer.label}
              </span>
              {names && layer.name !== layer.label ? <span className="ee-layer-hint">{layer.name}</span> : null}
            </label>
          ))}
        </fieldset>
      ))}
    </div>
  );
}

/** A group's box: ticked when all its layers show, half when some do. */
function GroupBox({ shown, onChange }: { shown: "all" | "some" | "none"; onChange: (visible: boolean) => void }) {
  const box = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (box.current) box.current.indeterminate = shown === "some";
  }, [shown]);
  return <input ref={box} type="checkbox" checked={shown === "all"} aria-checked={shown === "some" ? "mixed" : shown === "all"} onChange={() => onChange(shown !== "all")} />;
}
