// Plugs the settings dialog, the account client and button, and the update scheduler into the
// shell's slots.

import { AccountButton } from "../account/AccountButton";
import { startAccount } from "../account/client";
import { provideServices, registerDialog } from "../shell/slots";
import { startUpdateScheduler } from "../updates/updates";
import { SettingsDialog } from "./SettingsDialog";

export function registerSettingsArea(): () => void {
  const releases = [registerDialog("settings", SettingsDialog), provideServices({ startAccount, startUpdateScheduler: () => startUpdateScheduler(), AccountButton })];
  return () => releases.forEach((release) => release());
}
