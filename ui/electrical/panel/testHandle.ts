// What a window test drives of the panel while no panel is drawn: its store and operations
// (loaded only under WebDriver, see register.ts).

import { refreshEeTools } from "../setup";
import { useEeTools } from "../toolsStore";
import { openElectricalFile, scanRoot } from "./design";
import { exportText, startJob, stopJob } from "./jobs";
import { openInKicad } from "./kicad";
import { electricalBusy, mountElectricalPanel, openElectrical } from "./runtime";
import { usePanel } from "./store";

export const panelTestHandle = {
  store: usePanel,
  tools: useEeTools,
  refreshEeTools,
  scanRoot,
  openElectricalFile,
  openElectrical,
  startJob,
  stopJob,
  exportText,
  openInKicad,
  electricalBusy,
  mountElectricalPanel,
};
