// The Pins view: the pads of a board or netlist with the project's pin map for that file, where
// each pad gets its firmware name, GPIO and note, is shared with the agents' context or
// unlinked; the map's problems and the design's changes to review; the import of a
// pin-map.json and the three exports.

import "./designViews.css";
import { ChevronDown, ChevronRight, Link2, Unlink } from "lucide-react";
import { useMemo, useState } from "react";
import { IconButton } from "../../shell/frame/elements";
import { openMenuUnder } from "../../shell/frame/menuStore";
import { errorText } from "../../shell/native/ipc";
import { insertIntoComposer } from "../../shell/actions/layoutActions";
import { directCommands } from "../../shell/native/native";
import { chooseFolder, confirmDialog } from "../../shell/overlays";
import { baseName } from "../../shell/paths";
import type { Pin } from "../../shell/workspace/records";
import { useWorkspace } from "../../shell/workspace/store";
import { toast, toastError } from "../../shell/toasts";
import { contextPins } from "../agent/context";
import { skillPrompt } from "../agent/skills";
import type { PadRecord } from "../index/designIndex";
import { exportText } from "../panel/jobs";
import { isBoard } from "../panel/files";
import { profileOf, sessionOf, updateProfile, updateSession } from "../panel/store";
import { DESIGN_CHANGED, IMPORT_TITLE, NOTHING_NEW, checkPinImport, importPath, importSummary } from "../review/pinImport";
import {
  PIN_LIMITS,
  PIN_PAGE,
  acceptChange,
  changeText,
  components,
  editPin,
  firmwareHeader,
  headerPins,
  pinChanges,
  pinLabel,
  pinMapCsv,
  pinMapJson,
  pinProblems,
  pinRows,
  savePinMap,
  sharePins,
  unlinkPins,
  type PinChange,
} from "../review/pins";
import { Reading } from "./BomView";
import { useDesignIndex, useIsProject, useProfile, useSession, warningText } from "./hooks";
import { KicadText } from "./KicadText";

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

/** Saves the file's map from the profile as it is now (not as a render saw it). */
function saveMap(root: string, file: string, change: (pins: Pin[]) => Pin[]): void {
  const profile = profileOf(root);
  const pins = profile.maps?.find((map) => map.source === file)?.pins ?? [];
  const saved = savePinMap(profile, file, change([...pins]), Date.now());
  if ("error" in saved) toast(saved.error, "error");
  else updateProfile(root, saved);
}

/** Asks for a pin-map.json of the project, checks it against the design and merges it in. */
async function importPinMap(root: string, file: string, pads: readonly PadRecord[]): Promise<void> {
  try {
    const chosen = await chooseFolder({ title: IMPORT_TITLE, defaultPath: root, directory: false, multiple: false, filters: [{ name: "Pin map", extensions: ["json"] }] });
    if (typeof chosen !== "string") return;
    const path = importPath(root, chosen);
    if (typeof path !== "string") throw new Error(path.error);
    const before = { profile: profileOf(root), rev: sessionOf(root).rev };
    const bytes = await directCommands.eeRead(root, path);
    if (bytes.byteLength > PIN_LIMITS.importBytes) throw new Error("Pin map exceeds 4 MiB.");
    const text = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    const pins = before.profile.maps?.find((map) => map.source === file)?.pins ?? [];
    const result = checkPinImport(text, { source: file, pads, pins });
    if ("error" in result) throw new Error(result.error);
    if (result.added === 0 && result.updated === 0) {
      toast(NOTHING_NEW);
      return;
    }
    const summary = importSummary(result, path, baseName(file), before.profile.enabled);
    if (!(await confirmDialog(summary.message, { title: summary.title, okLabel: "Import pins", cancelLabel: "Cancel" }))) return;
    if (profileOf(root) !== before.profile || sessionOf(root).rev !== before.rev) throw new Error(DESIGN_CHANGED);
    const saved = savePinMap(before.profile, file, result.pins, Date.now());
    if ("error" in saved) throw new Error(saved.error);
    updateProfile(root, saved);
    toast("Pin map imported", "success");
  } catch (failure) {
    toastError("Import pin map", errorText(failure));
  }
}

function PinsTable({ root, file, pads, warning }: { root: string; file: string; pads: PadRecord[]; warning?: string }) {
  const profile = useProfile(root);
  const isProject = useIsProject(root);
  const folders = useWorkspace((state) => state.projects.find((entry) => entry.path === root)?.folders);
  const pins = useMemo(() => profile.maps?.find((map) => map.source === file)?.pins ?? [], [profile, file]);
  const parts = useMemo(() => components(pads), [pads]);
  const [component, setComponent] = useState<string | undefined>(() => parts[0]?.ref);
  const [query, setQuery] = useState("");
  const [shown, setShown] = useState(PIN_PAGE);
  const [expanded, setExpanded] = useState<string | undefined>();

  const rows = useMemo(() => pinRows(pads, pins, component, query), [pads, pins, component, query]);
  const problems = useMemo(() => pinProblems(pins, pads), [pins, pads]);
  const changes = useMemo(() => pinChanges(pins, pads), [pins, pads]);
  const context = profile.enabled ? contextPins(profile) : undefined;
  // "Share" and "Forget mapping" act on the pads in view.
  const visible = rows.slice(0, shown);
  const unmapped = visible.filter((row) => !row.mapped);
  const mappedShown = visible.filter((row) => row.mapped);

  const save = (change: (current: Pin[]) => Pin[]) => saveMap(root, file, change);
  const edit = (pad: Pin, field: "name" | "gpio" | "note", value: string) => save((current) => editPin(current, pad, { [field]: value }));
  const locate = (pin: Pin) =>
    updateSession(root, { view: "design", focus: pin.net ? { kind: "net", value: pin.net } : { kind: "part", value: pin.ref } });

  const exportMenu = (element: Element) =>
    openMenuUnder(element, [
      { label: "Pin map · JSON", onClick: () => void exportText(root, "pin-map.json", pinMapJson(file, profile.firmware, pins)) },
      { label: "Pin map · CSV", onClick: () => void exportText(root, "pin-map.csv", pinMapCsv(pins)) },
      {
        label: "Firmware header · C",
        disabled: problems.length > 0 || headerPins(pins).length === 0,
        onClick: () => {
          const header = firmwareHeader(pins, pads);
          if ("error" in header) toast(header.error, "error");
          else void exportText(root, "board_pins.h", header.text);
        },
      },
    ]);

  return (
    <div className="ee-pins">
      {warning ? <div className="ee-notice">{warning}</div> : null}
      <div className="ee-toolbar">
        <select aria-label="Component" value={component ?? ""} onChange={(event) => setComponent(event.target.value || undefined)}>
          <option value="">All parts</option>
          {parts.map((part) => (
            <option key={part.ref} value={part.ref}>
              {part.ref} · {part.count}
            </option>
          ))}
        </select>
        <input className="ee-query" value={query} placeholder="Find net or pin" aria-label="Find net or pin" onChange={(event) => setQuery(event.target.value)} />
        <button
          type="button"
          className="button small"
          title="Include these pins in the project’s EE context"
          disabled={unmapped.length === 0}
          onClick={() => save((current) => sharePins(current, unmapped.map((row) => row.pin)))}
        >
          {unmapped.length ? `Share ${unmapped.length}` : "Shared"}
        </button>
        {/* Always there, so that the toolbar keeps its lines when the first pad gets mapped. */}
        <button type="button" className="button small" disabled={mappedShown.length === 0} onClick={() => save((current) => unlinkPins(current, mappedShown.map((row) => row.pin)))}>
          Forget mapping
        </button>
      </div>
      <div className="ee-toolbar">
        {isProject ? (
          <select aria-label="Firmware subproject" value={profile.firmware ?? ""} onChange={(event) => updateProfile(root, { firmware: event.target.value || undefined })}>
            <option value="">Workspace</option>
            {(folders ?? []).map((folder) => (
              <option key={folder.path} value={folder.path}>
                {folder.path}
              </option>
            ))}
          </select>
        ) : null}
        <span className="ee-foot-text">{pins.length} mapped</span>
      </div>
      {context?.omittedPins && context.pinSource === file ? (
        <div className="ee-note">
          Chat includes {context.pins.length} of {context.pinCount} pins, with named assignments first. Export JSON to share the entire map.
        </div>
      ) : null}
      {changes.length ? <Changes changes={changes} onAccept={(change) => save((current) => acceptChange(current, change))} onUnlink={(change) => save((current) => unlinkPins(current, [change.pin]))} /> : null}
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
          <tbody>
            {rows.slice(0, shown).flatMap(({ pin, mapped }) => {
              const label = pinLabel(pin);
              const open = expanded === label;
              const row = (
                <tr key={label} className={mapped ? "mapped" : undefined}>
                  <td>
                    <button type="button" className="ee-pad" aria-expanded={open} onClick={() => setExpanded(open ? undefined : label)}>
                      {open ? <ChevronDown size={12} aria-hidden /> : <ChevronRight size={12} aria-hidden />}
                      <span dir="auto">{label}</span>
                    </button>
                  </td>
                  <td className="ee-signal" dir="auto">
                    <Connection signal={pin.signal} net={pin.net} />
                  </td>
                  <td>
                    <input value={pin.name} placeholder="Name" aria-label={`Firmware name of ${label}`} maxLength={PIN_LIMITS.name} onChange={(event) => edit(pin, "name", event.target.value)} />
                  </td>
                  <td>
                    <input value={pin.gpio} placeholder="ID" aria-label={`GPIO of ${label}`} maxLength={PIN_LIMITS.gpio} onChange={(event) => edit(pin, "gpio", event.target.value)} />
                  </td>
                  <td>
                    <IconButton
                      icon={mapped ? Unlink : Link2}
                      label={`${mapped ? "Unlink" : "Share"} ${label}`}
                      active={mapped}
                      onClick={() => save((current) => (mapped ? unlinkPins(current, [pin]) : sharePins(current, [pin])))}
                    />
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
                        <button type="button" className="button small" onClick={() => locate(pin)}>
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
                      onChange={(event) => edit(pin, "note", event.target.value)}
                    />
                  </td>
                </tr>,
              ];
            })}
          </tbody>
        </table>
        {rows.length === 0 ? <div className="ee-empty">No matching pins</div> : null}
        {rows.length > shown ? (
          <button type="button" className="button small ee-more" onClick={() => setShown(shown + PIN_PAGE)}>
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
      <div className="ee-foot">
        <span className="ee-foot-text">{profile.enabled ? "Edits join this project’s EE context." : "EE context off. Mappings stay local."}</span>
        <button type="button" className="button small" onClick={() => void importPinMap(root, file, pads)}>
          Import pin-map.json
        </button>
        <button type="button" className="button small" onClick={() => insertIntoComposer(skillPrompt("pinout", file))}>
          Check firmware
        </button>
        <button type="button" className="button small" disabled={pins.length === 0 || changes.length > 0} onClick={(event) => exportMenu(event.currentTarget)}>
          Export
          <ChevronDown size={12} aria-hidden />
        </button>
      </div>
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
