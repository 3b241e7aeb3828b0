// The Pins view: the pads of a board or netlist with the project's pin map for that file (the
// table and its tools: `PinsTable`), or what to do while the design is read, when it failed and
// when the file has no pads.

import "./designViews.css";
import { updateSession } from "../panel/store";
import { Reading } from "./BomView";
import { useDesignIndex, useSession, warningText } from "./hooks";
import { PinsTable } from "./PinsTable";

export function PinsView({ root, file }: { root: string; file: string }) {
  const session = useSession(root);
  const indexed = useDesignIndex(root, file, session.rev);
  if (indexed.state === "reading") return <Reading name={indexed.name} />;
  if (indexed.state === "failed") return <div className="ee-problem" role="alert">{indexed.text}</div>;
  if (indexed.doc.pads.length === 0) {
    return (
      <div className="ee-placeholder">
        <p>Select a board or a KiCad netlist for pin connections.</p>
        <button type="button" className="button small" onClick={() => updateSession(root, { view: "tools" })}>
          Export a netlist
        </button>
      </div>
    );
  }
  return <PinsTable root={root} file={file} pads={indexed.doc.pads} warning={warningText(indexed.doc.warnings)} />;
}
