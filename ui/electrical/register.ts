// What the electrical area offers the shell: the settings' Electrical section and the right
// panel's electrical tab (each view loads when first shown), `electricalBusy` for the close
// guard, and opening the electrical panel with the rule for the files it shows; and for the
// agents, the composer's EE chip, the tool check before a board job is sent, and the skills and
// context block of their prompts (loaded with the agent engine). Registered once, before the
// shell mounts; the answer takes them back.

import { afterFirstFrame } from "../shell/frame/afterFirstFrame";
import { lazyView } from "../shell/frame/lazyView";
import { withShortcut } from "../shell/keys";
import { provideServices, registerRightTab, registerSettingsSection } from "../shell/slots";
import { ElectricalChip } from "./agent/ElectricalChip";
import { isElectricalFile } from "./panel/files";
import { electricalBusy, openElectrical } from "./panel/runtime";
import { ensureEeTools } from "./setup";
import "./electrical.css";

/** What the settings search finds the section by. */
export const ELECTRICAL_TERMS = [
  "KiCad CLI",
  "KiCad Routing Tools",
  "Freerouting",
  "PCB design",
  "BOM",
  "Gerber",
  "Firmware",
  "Pin maps",
  "EE context",
  "Install missing tools on first use",
  "Auto-install",
  "Python 3.15",
];

const ElectricalSettings = lazyView(() => import("./ElectricalSettings").then((module) => module.ElectricalSettings));
// The panel's views, the viewer and the index worker load the first time the tab shows.
const ElectricalPanel = lazyView(() => import("./views/ElectricalPanel").then((module) => module.ElectricalPanel));

export function provideElectrical(): () => void {
  // Under WebDriver only (the window tests): the panel's store and operations, before the panel
  // that will call them is there. Their chunk loads after the first frame, as the rest of what
  // the frame does not draw, so a driven start paints as a user's does.
  if (typeof navigator !== "undefined" && navigator.webdriver) {
    afterFirstFrame(() =>
      import("./panel/testHandle").then((handle) => Object.assign(window, { __brindlexElectricalPanel: handle.panelTestHandle })),
    );
  }
  const releases = [
    provideServices({
      electricalBusy,
      openElectrical,
      isElectricalFile,
      ElectricalChip,
      confirmElectricalTools: ensureEeTools,
      electricalAgent: () => import("./agent/parts").then((module) => module.electricalAgentParts),
    }),
    registerSettingsSection({ id: "electrical", label: "Electrical", terms: ELECTRICAL_TERMS, body: ElectricalSettings }),
    registerRightTab({ tab: "electrical", label: "Electrical", title: withShortcut("Electrical engineering", "⌘⇧I"), body: ElectricalPanel }),
  ];
  return () => releases.forEach((release) => release());
}
