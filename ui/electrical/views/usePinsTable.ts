// The state and actions of the Pins table: the file's map from the project's profile, the
// component and text that filter the pads, how many rows are shown and which one is open, the
// map's problems and the design's changes to review, and the edits, shares, unlinks and exports
// (each saved from the profile as it is now).

import { useMemo, useState } from "react";
import { openMenuUnder } from "../../shell/frame/menuStore";
import { insertIntoComposer } from "../../shell/actions/layoutActions";
import type { Pin } from "../../shell/workspace/records";
import { useWorkspace } from "../../shell/workspace/store";
import { toast } from "../../shell/toasts";
import { contextPins } from "../agent/context";
import { skillPrompt } from "../agent/skills";
import type { PadRecord } from "../index/designIndex";
import { exportText } from "../panel/jobs";
import { updateProfile, updateSession } from "../panel/store";
import {
  PIN_PAGE,
  acceptChange,
  components,
  editPin,
  firmwareHeader,
  headerPins,
  pinChanges,
  pinMapCsv,
  pinMapJson,
  pinProblems,
  pinRows,
  sharePins,
  unlinkPins,
  type PinChange,
} from "../review/pins";
import { useIsProject, useProfile } from "./hooks";
import { importPinMap, saveMap } from "./pinActions";

export type PinField = "name" | "gpio" | "note";

export function usePinsTable(root: string, file: string, pads: PadRecord[]) {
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

  return {
    profile,
    pins,
    parts,
    component,
    setComponent,
    query,
    setQuery,
    rows,
    visible,
    more: rows.length > shown ? () => setShown(shown + PIN_PAGE) : undefined,
    expanded,
    setExpanded,
    problems,
    changes,
    unmapped,
    mappedShown,
    /** The firmware subprojects to choose from, in a project. */
    folders: isProject ? (folders ?? []) : undefined,
    setFirmware: (firmware: string | undefined) => updateProfile(root, { firmware }),
    /** The chat holds only part of the map: how much of it. */
    omitted: context?.omittedPins && context.pinSource === file ? { shared: context.pins.length, of: context.pinCount } : undefined,
    shareShown: () => save((current) => sharePins(current, unmapped.map((row) => row.pin))),
    forgetShown: () => save((current) => unlinkPins(current, mappedShown.map((row) => row.pin))),
    toggle: (pin: Pin, mapped: boolean) => save((current) => (mapped ? unlinkPins(current, [pin]) : sharePins(current, [pin]))),
    edit: (pad: Pin, field: PinField, value: string) => save((current) => editPin(current, pad, { [field]: value })),
    accept: (change: PinChange) => save((current) => acceptChange(current, change)),
    unlink: (change: PinChange) => save((current) => unlinkPins(current, [change.pin])),
    locate: (pin: Pin) => updateSession(root, { view: "design", focus: pin.net ? { kind: "net", value: pin.net } : { kind: "part", value: pin.ref } }),
    importMap: () => void importPinMap(root, file, pads),
    checkFirmware: () => insertIntoComposer(skillPrompt("pinout", file)),
    exportMenu: (element: Element) =>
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
      ]),
  };
}

export type PinsTableModel = ReturnType<typeof usePinsTable>;
