// The Pins table: the pads of a board or netlist with the project's pin map for that file, where
// each pad gets its firmware name, GPIO and note, is shared with the agents' context or
// unlinked; the map's problems and the design's changes to review; the import of a
// pin-map.json and the three exports. What it holds and does is the hook's (`usePinsTable`).

import { ChevronDown, ChevronRight, Link2, Unlink } from "lucide-react";
import { IconButton } from "../../shell/frame/elements";
import type { Pin } from "../../shell/workspace/records";
import type { PadRecord } from "../index/designIndex";
import { isBoard } from "../panel/files";
import { PIN_LIMITS, changeText, pinLabel, type PinChange } from "../review/pins";
import { KicadText } from "./KicadText";
import { usePinsTable, type PinsTableModel } from "./usePinsTable";

export function PinsTable({ root, file, pads, warning }: { root: string; file: string; pads: PadRecord[]; warning?: string }) {
  const table = usePinsTable(root, file, pads);
  const { problems, changes } = table;
  return (
    <div className="ee-pins">
      {warning ? <div className="ee-notice">{warning}</div> : null}
      <PinsToolbars table={table} />
      {table.omitted ? (
        <div className="ee-note">
          Chat includes {table.omitted.shared} of {table.omitted.of} pins, with named assignments first. Export JSON to share the entire map.
        </div>
      ) : null}
      {changes.length ? <Changes changes={changes} onAccept={table.accept} onUnlink={table.unlink} /> : null}
      <div className="ee-table-wrap">
        <table className="ee-table ee-pin-table">
          <thead>
            <tr>
              <th>Pad</th>
              <th>Signal / net</th>
              <th>Firmware name</th>
              <th>GPIO</th>
              <th>
                <span className="ee-hidden-label">Share</span>
              </th>
            </tr>
          </thead>
          <tbody>{table.visible.flatMap(({ pin, mapped }) => padRows(table, file, pin, mapped))}</tbody>
        </table>
        {table.rows.length === 0 ? <div className="ee-empty">No matching pins</div> : null}
        {table.more ? (
          <button type="button" className="button small ee-more" onClick={table.more}>
            Show more
          </button>
        ) : null}
      </div>
      {/* Below the table: a problem that the first typed key brings moves no row under the pointer. */}
      {problems.length ? (
        <div className="ee-notice ee-pin-problem" role="status">
          {problems.length > 1 ? `${problems[0]} (+${problems.length - 1})` : problems[0]}
        </div>
      ) : null}
      <PinsFoot table={table} />
    </div>
  );
}

/** The filters and the actions on the pads in view; the firmware subproject and the count. */
function PinsToolbars({ table }: { table: PinsTableModel }) {
  const { unmapped, mappedShown, profile } = table;
  return (
    <>
      <div className="ee-toolbar">
        <select aria-label="Component" value={table.component ?? ""} onChange={(event) => table.setComponent(event.target.value || undefined)}>
          <option value="">All parts</option>
          {table.parts.map((part) => (
            <option key={part.ref} value={part.ref}>
              {part.ref} · {part.count}
            </option>
          ))}
        </select>
        <input className="ee-query" value={table.query} placeholder="Find net or pin" aria-label="Find net or pin" onChange={(event) => table.setQuery(event.target.value)} />
        <button type="button" className="button small" title="Include these pins in the project’s EE context" disabled={unmapped.length === 0} onClick={table.shareShown}>
          {unmapped.length ? `Share ${unmapped.length}` : "Shared"}
        </button>
        {/* Always there, so that the toolbar keeps its lines when the first pad gets mapped. */}
        <button type="button" className="button small" disabled={mappedShown.length === 0} onClick={table.forgetShown}>
          Forget mapping
        </button>
      </div>
      <div className="ee-toolbar">
        {table.folders ? (
          <select aria-label="Firmware subproject" value={profile.firmware ?? ""} onChange={(event) => table.setFirmware(event.target.value || undefined)}>
            <option value="">Workspace</option>
            {table.folders.map((folder) => (
              <option key={folder.path} value={folder.path}>
                {folder.path}
              </option>
            ))}
          </select>
        ) : null}
        <span className="ee-foot-text">{table.pins.length} mapped</span>
      </div>
    </>
  );
}

/** A pad's row, and under it, while it is open, its facts and note. */
function padRows(table: PinsTableModel, file: string, pin: Pin, mapped: boolean) {
  const label = pinLabel(pin);
  const open = table.expanded === label;
  const row = (
    <tr key={label} className={mapped ? "mapped" : undefined}>
      <td>
        <button type="button" className="ee-pad" aria-expanded={open} onClick={() => table.setExpanded(open ? undefined : label)}>
          {open ? <ChevronDown size={12} aria-hidden /> : <ChevronRight size={12} aria-hidden />}
          <span dir="auto">{label}</span>
        </button>
      </td>
      <td className="ee-signal" dir="auto">
        <Connection signal={pin.signal} net={pin.net} />
      </td>
      <td>
        <input value={pin.name} placeholder="Name" aria-label={`Firmware name of ${label}`} maxLength={PIN_LIMITS.name} onChange={(event) => table.edit(pin, "name", event.target.value)} />
      </td>
      <td>
        <input value={pin.gpio} placeholder="ID" aria-label={`GPIO of ${label}`} maxLength={PIN_LIMITS.gpio} onChange={(event) => table.edit(pin, "gpio", event.target.value)} />
      </td>
      <td>
        <IconButton icon={mapped ? Unlink : Link2} label={`${mapped ? "Unlink" : "Share"} ${label}`} active={mapped} onClick={() => table.toggle(pin, mapped)} />
      </td>
    </tr>
  );
  if (!open) return [row];
  return [
    row,
    <tr key={`${label}-more`} className="ee-pin-more">
      <td colSpan={5}>
        <div className="ee-pin-facts">
          <span dir="auto">
            {pin.type || "Pin"} · {pin.net ? <KicadText text={pin.net} /> : "Not connected"}
          </span>
          {isBoard(file) ? (
            <button type="button" className="button small" onClick={() => table.locate(pin)}>
              Locate on board
            </button>
          ) : null}
        </div>
        <input
          className="ee-note-input"
          value={pin.note}
          placeholder="Polarity, alternate function, notes…"
          aria-label={`Note of ${label}`}
          maxLength={PIN_LIMITS.note}
          onChange={(event) => table.edit(pin, "note", event.target.value)}
        />
      </td>
    </tr>,
  ];
}

function PinsFoot({ table }: { table: PinsTableModel }) {
  return (
    <div className="ee-foot">
      <span className="ee-foot-text">{table.profile.enabled ? "Edits join this project’s EE context." : "EE context off. Mappings stay local."}</span>
      <button type="button" className="button small" onClick={table.importMap}>
        Import pin-map.json
      </button>
      <button type="button" className="button small" onClick={table.checkFirmware}>
        Check firmware
      </button>
      <button type="button" className="button small" disabled={table.pins.length === 0 || table.changes.length > 0} onClick={(event) => table.exportMenu(event.currentTarget)}>
        Export
        <ChevronDown size={12} aria-hidden />
      </button>
    </div>
  );
}

function Changes({ changes, onAccept, onUnlink }: { changes: PinChange[]; onAccept: (change: PinChange) => void; onUnlink: (change: PinChange) => void }) {
  return (
    <details className="ee-changes" open>
      <summary>Review {changes.length} changes</summary>
      <ul>
        {changes.map((change) => (
          <li key={pinLabel(change.pin)}>
            <span dir="auto">
              <KicadText text={changeText(change)} />
            </span>
            {change.design ? (
              <button type="button" className="button small" onClick={() => onAccept(change)}>
                Accept change
              </button>
            ) : null}
            <button type="button" className="button small" onClick={() => onUnlink(change)}>
              Unlink
            </button>
          </li>
        ))}
      </ul>
    </details>
  );
}

/** "Signal / net" as KiCad shows the names. */
function Connection({ signal, net }: { signal: string; net: string }) {
  if (!signal && !net) return <>—</>;
  return (
    <>
      {signal ? <KicadText text={signal} /> : null}
      {signal && net ? " / " : null}
      {net ? <KicadText text={net} /> : null}
    </>
  );
}
