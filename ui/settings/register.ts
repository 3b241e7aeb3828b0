// Plugs the settings dialog and the update scheduler into the shell's slots. The dialog with its
// sections is a chunk of its own, loaded right after the window's first frame.

import { lazyView } from "../shell/frame/lazyView";
import { provideServices, registerDialog } from "../shell/slots";
import { startUpdateScheduler } from "./updates";
// The dialog's stylesheet stays in the first one, as before: added with the dialog's chunk after
// the first frame, it left the web process holding about 0.6 MiB more at 10 s.
import "./settings.css";

const SettingsDialog = lazyView(() => import("./SettingsDialog").then((module) => module.SettingsDialog), () => null, "soon");

export function registerSettingsArea(): () => void {
  const releases = [registerDialog("settings", SettingsDialog), provideServices({ startUpdateScheduler: () => startUpdateScheduler() })];
  return () => releases.forEach((release) => release());
}
