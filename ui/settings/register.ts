// Plugs the settings dialog and the update scheduler into the shell's slots.

import { provideServices, registerDialog } from "../shell/slots";
import { startUpdateScheduler } from "./updates";
import { SettingsDialog } from "./SettingsDialog";

export function registerSettingsArea(): () => void {
  const releases = [registerDialog("settings", SettingsDialog), provideServices({ startUpdateScheduler: () => startUpdateScheduler() })];
  return () => releases.forEach((release) => release());
}
